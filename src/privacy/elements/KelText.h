#pragma once
#include <optional>

#include "runtime/TextField.h"
#include "privacy/elements/KelEf.h"

namespace privacy {

class KelButton;

// A text with the element's base format and at most one inline link with a press script.
class KelText : public KelEf {
public:
    static std::shared_ptr<KelText> create();

    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelText"; }

    void setText(const std::string& text);
    void setTextSize(int size);
    void setFont(const std::string& font);
    void setAlign(const std::string& align);
    // A colour text for the base format ("0x" and six hex digits, or decimal; anything else is black).
    void setColor(const std::string& colorText);
    // Colours the whole field's text at once.
    void setTextColor(uint32_t color);
    void setFieldWidth(double w);
    void setFieldHeight(double h);

    int textSize() const;
    std::string color() const { return _colorText.value_or("null"); }
    uint32_t textColor() const { return _tf->textColor(); }
    const rt::TextFormat& baseFormat() const { return _txtFormat; }

    rt::TextFieldPtr tf() const { return _tf; }
    std::shared_ptr<KelButton> linkButton() const { return _btn; }
    void dispose() override;

protected:
    KelText() = default;
    void build() override;
    friend class KelEf;

private:
    void applyFormat();
    void showLink(const std::string& text, size_t tagStart, size_t tagEnd, size_t closeTag);

    rt::TextFieldPtr _tf;
    std::shared_ptr<KelButton> _btn;
    std::string _txt;
    rt::TextFormat _txtFormat;
    std::optional<std::string> _colorText;
};

}  // namespace privacy
