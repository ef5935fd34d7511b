#pragma once
#include <memory>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "services/GameHost.h"
#include "services/LeaveRateEnv.h"

namespace services {

// The centred overlay with the resume panel (opened when the app went to the background; a tap
// resumes) and the leave panel (opened by the back or menu key; yes leaves the app, no stays).
// While it is on the display root it shows the promotion banner and hides the ad banner.
class LeaveUi : public rt::Sprite {
public:
    static constexpr const char* EVENT_RESUME_OPEN = "LEAVEUI_RESUME_OPEN";
    static constexpr const char* EVENT_LEAVE_OPEN = "LEAVEUI_LEAVE_OPEN";
    static constexpr const char* EVENT_RESUME_CLOSE = "LEAVEUI_RESUME_CLOSE";
    // Declared with the others; nothing dispatches it.
    static constexpr const char* EVENT_LEAVE_CLOSE = "LEAVEUI_LEAVE_CLOSE";

    static constexpr int DESIGN_WIDTH = 800, DESIGN_HEIGHT = 480;
    // Symbols of the two panels in the clip library.
    static constexpr const char* RESUME_SYMBOL = "LeaveUiResume";
    static constexpr const char* LEAVE_SYMBOL = "LeaveUiLeave";

    // Sizes itself from the display root (0 means "from the other side", both 0: 95 % of the
    // display width) and listens to the app's keys, deactivation, exiting and activation.
    static std::shared_ptr<LeaveUi> create(const std::shared_ptr<rt::Stage>& displayRoot, std::weak_ptr<GameHost> host,
                                           int width = 0, int height = 0);
    LeaveUi(const std::shared_ptr<rt::Stage>& displayRoot, std::weak_ptr<GameHost> host, int width, int height);
    ~LeaveUi() override;

    bool resumeOn = false;
    bool backgroundMode = false;

    int uiWidth() const { return _uiWidth; }
    int uiHeight() const { return _uiHeight; }
    double widthRatio() const { return _widthRatio; }
    double heightRatio() const { return _heightRatio; }

    // The banner's place for this overlay's size.
    PromotionBannerArgs bannerArguments() const;

    void displayResumeUI();
    void displayLeaveUI();

    std::shared_ptr<rt::DisplayObjectContainer> resumePanel() const { return _resume; }
    std::shared_ptr<rt::DisplayObjectContainer> leavePanel() const { return _leave; }
    std::shared_ptr<rt::Sprite> bannerHolder() const { return _bannerHolder; }

    const rt::PropTable& properties() const override;
    std::string className() const override { return "LeaveUi"; }

    static constexpr const char* STAGE_NAME = "leaveUi";
    static constexpr const char* BANNER_HOLDER = "banner_holder";

private:
    void build();
    void subscribe();
    void onKeyDown(rt::KeyboardEvent& e);
    void onDeactivate();
    void onActivate();
    void onExiting();
    void onAddedToStage();
    void onRemovedFromStage();
    void onResumeTap();
    void onYes();
    void onNo();
    void putOnDisplayRoot();
    void takeOffDisplayRoot();
    void showPromotionBanner();
    void hostSound(bool on);
    bool leavePanelUp() const;

    std::weak_ptr<rt::Stage> _displayRoot;
    std::weak_ptr<GameHost> _host;
    int _uiWidth = DESIGN_WIDTH, _uiHeight = DESIGN_HEIGHT;
    double _widthRatio = 1, _heightRatio = 1;
    int _displayWidth = 0, _displayHeight = 0;
    std::shared_ptr<rt::DisplayObjectContainer> _resume, _leave;
    std::shared_ptr<rt::Sprite> _bannerHolder;
    std::shared_ptr<rt::Sprite> _cover;
    rt::ListenerHandle _key, _deactivate, _activate, _exiting;
};

}  // namespace services
