/*
 * Declares a button that leaves its look to two child elements, which exist from create() on, so
 * the setters use them unchecked.
 */
#pragma once
#include "privacy/elements/KelEf.h"

namespace privacy {

class KelPicture;
class KelText;

// A background picture with a label above it; the press script is the base's.
class KelButton : public KelEf {
public:
    static constexpr int DFL_SIZE = 36;
    static std::shared_ptr<KelButton> create();

    // Added to the text size to get the label's height.
    int adt = 10;

    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelButton"; }

    void setText(const std::string& text);
    void setTextSize(int size);
    void setTextColor(const std::string& colorText);
    void setColor(const std::string& colorText);

    std::shared_ptr<KelPicture> background() const { return _bg; }
    std::shared_ptr<KelText> label() const { return _txt; }
    void dispose() override;

protected:
    KelButton() = default;
    void build() override;
    // KelEf::make() calls the protected constructor, and then build().
    friend class KelEf;

private:
    std::shared_ptr<KelPicture> _bg;
    std::shared_ptr<KelText> _txt;
};

}  // namespace privacy
