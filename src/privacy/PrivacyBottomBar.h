#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/MovieClip.h"
#include "runtime/TextField.h"

namespace privacy {

// The EU strip at the bottom of the screen: a cookie and privacy notice ending in a link, and an
// OK button. The notice comes from the consent service and is shown as plain text.
class PrivacyBottomBar : public rt::MovieClip {
public:
    static constexpr const char* SYMBOL = "McPrivacyBottomBar";
    static constexpr int WIDTH_MARGIN = 0;
    static constexpr uint32_t LINK_COLOR = 0xFF9715;
    static constexpr const char* LINK_EVENT = "event:hndShowPrivacy";
    static constexpr const char* DEFAULT_MESSAGE =
        "Privacy Policy and Terms of Service. Click on Learn More to know your options.";
    static constexpr const char* DEFAULT_LEARN_MORE = "Learn More";

    // The bar on the library's artwork (a bare stand-in without it).
    static std::shared_ptr<PrivacyBottomBar> create();

    // Link press and OK press; the owner decides what they do beyond the ping.
    std::function<void()> onShowPolicy;
    std::function<void()> onOkay;

    void show(rt::DisplayObject& container, double height = 150, const std::string& notice = "",
              const std::string& linkWords = "", const std::string& linkAddress = "",
              const std::string& buttonLabel = "Okay");
    double barHeight() const { return _height; }
    void setBarHeight(double h);
    void setHeight(double h) override { setBarHeight(h); }

    // Bold, shrunk from the start size (the field's own when -1) until it fits in maxLines lines.
    void writeInArea(rt::TextField& field, const std::string& text, int maxLines = 1, int startSize = -1,
                     bool centre = true);
    // Lines of the field's text in the format, breaking it where it overflows (1000 more for a
    // break without a space); the field keeps the broken text.
    int lineCount(rt::TextField& field, const rt::TextFormat& format);

    void pressLink();
    void pressOk();

    const std::string& message() const { return _message; }
    const std::string& learnMoreLink() const { return _learnMoreLink; }
    double stageHeight() const { return _stageHeight; }
    double widthFactor() const { return _dSclX; }
    int linkStart() const { return _linkStart; }
    const std::shared_ptr<rt::TextField>& txt() const { return _txt; }
    const rt::DisplayPtr& bg() const { return _bg; }
    const rt::MovieClipPtr& link() const { return _link; }
    const rt::MovieClipPtr& btnOk() const { return _btnOk; }
    std::shared_ptr<rt::TextField> okLabel() const;

    std::string className() const override { return "PrivacyBottomBar"; }

protected:
    void onTimelineAttached() override;

private:
    PrivacyBottomBar() = default;
    void bindChildren();

    std::shared_ptr<rt::TextField> _txt;
    rt::DisplayPtr _bg;
    rt::MovieClipPtr _link, _btnOk;
    double _height = 200;
    double _stageHeight = 0;
    std::string _message = DEFAULT_MESSAGE;
    std::string _learnMore = DEFAULT_LEARN_MORE;
    std::string _learnMoreLink;
    double _dSclX = 1;
    int _linkStart = -1;
};

// Text shown through an HTML field as it is: &, < and > escaped.
std::string escapeHtmlText(const std::string& text);

}  // namespace privacy
