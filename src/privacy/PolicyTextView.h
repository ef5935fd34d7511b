#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/MovieClip.h"
#include "runtime/TextField.h"

namespace privacy {

// The privacy policy as a full-screen panel: the page from the consent service, cached on the
// device, scrolled by dragging. The page is outside input; it is shown only through the text
// engine's small HTML subset, and its links open only through the platform's link rules.
class PolicyTextView : public rt::MovieClip {
public:
    static constexpr const char* SYMBOL = "McPolicy";
    static constexpr const char* TXT_PLEASE_CONNECT = "Please connect to Internet to read our Privacy Rules";
    static constexpr const char* TEXT_PATH = "privacy.mobile.html";
    static constexpr const char* LINK_COLOR = "#FF9715";
    static constexpr uint32_t LINK_RGB = 0xFF9715;
    static constexpr int MIN_TEXT_LEN = 3000;
    // Ticks, despite the name.
    static constexpr int CALL_TRY_EVERY_SEC = 240;
    static constexpr int CALL_TRY_MAX = 5;
    static constexpr int CLEAN_PASSES = 500;
    // Where a usable text starts, and the thumb's travel.
    static constexpr double TEXT_TOP = -340;
    static constexpr double THUMB_TOP = -260;
    static constexpr double THUMB_TRAVEL = 555;

    // The folder and files in the app folder (length-prefixed texts).
    static constexpr const char* DIRECTORY = "privacyPolicyQuillmora";
    static constexpr const char* POLICY_FILE = "privacyPolicyQuillmora/privacypolicy.ptx";
    static constexpr const char* AGREE_FILE = "privacyPolicyQuillmora/agree.ptx";

    // The view on the library's artwork (a bare stand-in without it). Does not start any work.
    static std::shared_ptr<PolicyTextView> create();
    ~PolicyTextView() override;

    // The work of creation: the retry handler, the cached text, the first request.
    void start();

    // On top of the stage, centred, scaled by stage height / 768.
    void show(rt::Stage* stage);
    void hide();
    bool shown() const { return parent() != nullptr; }
    // Removes the scrolling, press and pointer-up handlers.
    void disposeScrolling();
    // Stops the retry handler.
    void disposeLoading();
    // The retry handler stops once this container shows another frame than it does now.
    void watchContainer(const std::shared_ptr<rt::DisplayObjectContainer>& container);

    // A text from the service is cleaned first; the cached one is not.
    void showText(std::optional<std::string_view> text, bool clean);
    // Five hundred passes of space, tab and break removal (one scan when they would finish), then the body.
    static std::string cleanPage(std::string text);
    double thumbYFor(double fieldY) const;

    const std::shared_ptr<rt::TextField>& txt() const { return _txt; }
    const rt::DisplayPtr& btnScroll() const { return _btnScroll; }
    const rt::DisplayPtr& btnClose() const { return _btnClose; }
    double txtYs() const { return _txtYs; }
    double txtYm() const { return _txtYm; }
    int callCount() const { return _callCount; }
    bool retrying() const { return _retryHandle.active(); }
    bool dragging() const { return _press; }
    bool inited() const { return _inited; }
    std::string pageUrl() const;

    std::string className() const override { return "PolicyTextView"; }

protected:
    void onTimelineAttached() override;

private:
    PolicyTextView() = default;
    void bindChildren();
    void request();
    void retryTick();
    void scrollTick();
    void onPress(rt::Event& e);
    void onTextClick(rt::Event& e);
    double localPointerY() const;
    void placeThumb();
    bool showsMessage() const;

    std::shared_ptr<rt::TextField> _txt;
    rt::DisplayPtr _btnScroll, _btnClose;
    rt::TextFormat _designFormat;
    double _txtYs = TEXT_TOP;
    double _txtYm = 0;
    int _callDelay = CALL_TRY_EVERY_SEC;
    int _callCount = 0;
    bool _press = false;
    double _lastMouseY = 0;
    bool _inited = false;
    bool _hasPolicy = false;
    std::weak_ptr<rt::DisplayObjectContainer> _par;
    bool _parSet = false;
    int _parFrm = 1;
    std::weak_ptr<rt::Stage> _stage;
    rt::ListenerHandle _retryHandle, _tickHandle, _pressHandle, _upHandle, _linkHandle;
};

// Frame shown by a container: a clip's current frame, 1 for anything else.
int frameOf(const rt::DisplayObjectContainer* container);

// The two files of the view and the bar, through the platform's files; without them every read
// is the empty text and writes go nowhere.
std::optional<std::string> readPolicyFile(std::string_view name);
bool writePolicyFile(std::string_view name, std::string_view text);

}  // namespace privacy
