/*
 * Runs the overlay that covers the game when the app is left or sent to the background. create()
 * builds the children and then subscribes to keys, app events and taps; those handlers put the
 * overlay on the display root and switch between the resume and leave panels. Arriving on the
 * stage centres it, asks for the promotion banner and hides the ad banner; leaving the stage
 * brings the ad banner back. The stage and the host are held weakly, so each use locks them first
 * and does nothing when they are gone.
 */
#include "services/LeaveUi.h"

#include <stdexcept>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

namespace services {

using rt::Event;

namespace {
constexpr const char* TAG = "[LEAVEUI] ";

// A panel from the clip library; without its symbol the overlay still works, with nothing drawn.
std::shared_ptr<rt::DisplayObjectContainer> makePanel(const char* symbol, const char* name) {
    std::shared_ptr<rt::DisplayObjectContainer> p;
    auto& lib = rt::ClipLibrary::instance();
    if (lib.hasSymbol(symbol)) p = lib.create(symbol);
    else {
        rt::log(std::string(TAG) + "no symbol " + symbol + " in the clip library");
        p = std::make_shared<rt::Sprite>();
    }
    p->name = name;
    p->visible = false;
    return p;
}
}  // namespace

std::shared_ptr<LeaveUi> LeaveUi::create(const std::shared_ptr<rt::Stage>& displayRoot, std::weak_ptr<GameHost> host,
                                         int width, int height) {
    auto ui = std::make_shared<LeaveUi>(displayRoot, std::move(host), width, height);
    ui->build();
    // Comes last because it attaches listeners to the panels from build(), and outside the
    // constructor because shared_from_this() needs a shared owner.
    ui->subscribe();
    return ui;
}

LeaveUi::LeaveUi(const std::shared_ptr<rt::Stage>& displayRoot, std::weak_ptr<GameHost> host, int width, int height)
    : _displayRoot(displayRoot), _host(std::move(host)) {
    if (!displayRoot) throw std::logic_error("LeaveUi needs the display root");
    if (width < 0 || height < 0) throw std::logic_error("LeaveUi: width and height must not be negative");
    // Read once; the cover and the centring rely on these values from here on.
    _displayWidth = static_cast<int>(displayRoot->stageWidth);
    _displayHeight = static_cast<int>(displayRoot->stageHeight);
    // Integer arithmetic, rounded down. On a display 1000 wide, both sides at 0 give a width of
    // 950 and a height of 950 * 480 / 800 = 570; a height of 240 alone gives a width of 400.
    if (width == 0 && height == 0) {
        width = _displayWidth * 95 / 100;
        height = width * DESIGN_HEIGHT / DESIGN_WIDTH;
    } else if (height == 0) {
        height = width * DESIGN_HEIGHT / DESIGN_WIDTH;
    } else if (width == 0) {
        width = DESIGN_WIDTH * height / DESIGN_HEIGHT;
    }
    // The two ratios are separate, so a caller that passes both sides may stretch the design. 950
    // x 570 gives 1.1875 for both.
    _widthRatio = double(width) / DESIGN_WIDTH;
    _heightRatio = double(height) / DESIGN_HEIGHT;
    _uiWidth = width;
    _uiHeight = height;
    name = STAGE_NAME;
    visible = false;
}

// Children need the overlay owned first.
void LeaveUi::build() {
    // An invisible cover of the whole display under the panels: a tap or a drag in the panels'
    // margins or rounded corners reaches nothing beneath the overlay.
    _cover = std::make_shared<rt::Sprite>();
    _cover->name = "cover";
    // Undoes the offset that onAddedToStage() gives the overlay, so the cover starts at the
    // display's corner. With a display 1000 wide and an overlay 950 wide, the overlay sits at x =
    // 25 and the cover at -25 inside it.
    _cover->x = -(_displayWidth - _uiWidth) / 2.0;
    _cover->y = -(_displayHeight - _uiHeight) / 2.0;
    _cover->graphics.beginFill(0x000000, 1);
    _cover->graphics.drawRect(0, 0, _displayWidth, _displayHeight);
    _cover->hitOnly = true;
    addChild(_cover);
    _resume = makePanel(RESUME_SYMBOL, "resume_ui");
    _leave = makePanel(LEAVE_SYMBOL, "leave_ui");
    for (auto& p : {_resume, _leave}) {
        p->scaleX = _widthRatio;
        p->scaleY = _heightRatio;
        addChild(p);
    }
    // The promotion banner goes here, above both panels.
    _bannerHolder = std::make_shared<rt::Sprite>();
    _bannerHolder->name = BANNER_HOLDER;
    // The same 206 and 300 as in bannerArguments(); change them together.
    _bannerHolder->x = 206 * _widthRatio;
    _bannerHolder->y = 300 * _heightRatio;
    addChild(_bannerHolder);
}

LeaveUi::~LeaveUi() {
    // The stage and the app can outlive the overlay, so the listeners on them are taken off here.
    _key.remove();
    _deactivate.remove();
    _activate.remove();
    _exiting.remove();
}

void LeaveUi::subscribe() {
    // The listeners capture a weak pointer: a shared one, held by the overlay's own listeners,
    // would keep the overlay alive for good.
    std::weak_ptr<LeaveUi> w = std::static_pointer_cast<LeaveUi>(shared_from_this());
    if (auto stage = _displayRoot.lock())
        _key = stage->addEventListener(rt::KeyboardEvent::KEY_DOWN, [w](Event& e) {
            auto* k = dynamic_cast<rt::KeyboardEvent*>(&e);
            if (auto s = w.lock(); s && k) s->onKeyDown(*k);
        });
    auto& app = rt::Runtime::instance().nativeApp();
    _deactivate = app.addEventListener(Event::DEACTIVATE, [w](Event&) {
        if (auto s = w.lock()) s->onDeactivate();
    });
    _exiting = app.addEventListener(Event::EXITING, [w](Event&) {
        if (auto s = w.lock()) s->onExiting();
    });
    _activate = app.addEventListener(Event::ACTIVATE, [w](Event&) {
        if (auto s = w.lock()) s->onActivate();
    });
    addEventListener(Event::ADDED_TO_STAGE, [w](Event& e) {
        // Only the overlay's own arrival counts; an event whose target is a child must not centre
        // it or request the banner again.
        if (auto s = w.lock(); s && e.target == s.get()) s->onAddedToStage();
    });
    addEventListener(Event::REMOVED_FROM_STAGE, [w](Event& e) {
        if (auto s = w.lock(); s && e.target == s.get()) s->onRemovedFromStage();
    });
    // Nor do the stage's own listeners see a press on the overlay.
    for (const char* type : {rt::MouseEvent::MOUSE_DOWN, rt::MouseEvent::MOUSE_UP, rt::MouseEvent::CLICK})
        addEventListener(type, [](Event& e) { e.stopPropagation(); });
    _resume->addEventListener(rt::MouseEvent::CLICK, [w](Event&) {
        if (auto s = w.lock()) s->onResumeTap();
    });
    // The pair reacts on press, not on release.
    if (auto yes = _leave->getChildByName("leaveui_yes"))
        yes->addEventListener(rt::MouseEvent::MOUSE_DOWN, [w](Event&) {
            if (auto s = w.lock()) s->onYes();
        });
    // A panel made without its symbol is an empty sprite with no such child, so the lookup may
    // find nothing.
    if (auto no = _leave->getChildByName("leaveui_no"))
        no->addEventListener(rt::MouseEvent::MOUSE_DOWN, [w](Event&) {
            if (auto s = w.lock()) s->onNo();
        });
}

PromotionBannerArgs LeaveUi::bannerArguments() const {
    const double wr = _widthRatio, hr = _heightRatio;
    // Scales from the 780 x 300 design to the 386 x 148 box. With both ratios at 1, a container
    // width of 742 becomes about 367.2 and a height of 264 becomes 130.24.
    const double a = 386.0 / 780.0, b = 148.0 / 300.0;
    PromotionBannerArgs p;
    p.type = "horizontal";
    p.x = 206 * wr;
    p.y = 300 * hr;
    p.width = 386 * wr;
    p.height = 148 * hr;
    p.containerX = 20 * a * wr;
    p.containerY = 20 * b * hr;
    p.containerWidth = 742 * a * wr;
    p.containerHeight = 264 * b * hr;
    // One number serves for the thumb, so it follows the horizontal scale alone.
    p.thumbSize = 242 * a * wr;
    return p;
}

void LeaveUi::hostSound(bool on) {
    if (auto h = _host.lock()) h->activateSound(on);
}

void LeaveUi::putOnDisplayRoot() {
    // Already there, it only comes to the front.
    if (auto stage = _displayRoot.lock()) stage->addChild(shared_from_this());
}

void LeaveUi::takeOffDisplayRoot() {
    // Does nothing when the overlay has no parent, so callers need not check.
    if (parentRaw()) removeFromParent();
}

// Both tests are needed: leaving the stage clears the overlay's visible flag but not the panel's.
bool LeaveUi::leavePanelUp() const { return onStage() && _leave->visible; }

void LeaveUi::onKeyDown(rt::KeyboardEvent& e) {
    if (e.key == "back") {
        // The app stays: the system does not close it.
        e.preventDefault();
        putOnDisplayRoot();
        displayLeaveUI();
    } else if (e.key == "menu") {
        putOnDisplayRoot();
        displayLeaveUI();
    } else if (e.key == "search") {
    } else {
        // The empty search branch above keeps that key from ending up here, where the host's sound
        // is turned off.
        hostSound(false);
    }
}

void LeaveUi::onDeactivate() {
    backgroundMode = true;
    // With the host gone both flags are false, and the resume panel opens.
    auto h = _host.lock();
    bool preloader = h && h->isPreloaderActive();
    bool chartBoost = h && h->chartBoostInterstitial();
    if (!preloader && !chartBoost) displayResumeUI();
    // Cleared after one use, so the next deactivation opens the resume panel again unless the host
    // sets the flag anew. chartBoost can be true only with a live host, so h is not null here.
    if (chartBoost) h->clearChartBoostInterstitial();
}

void LeaveUi::onActivate() {
    // Coming back does not close the resume panel or restore the sound; that waits for the tap in
    // onResumeTap().
    backgroundMode = false;
    rt::log("onActivate");
}

void LeaveUi::onExiting() { hostSound(false); }

void LeaveUi::displayResumeUI() {
    rt::log(std::string(TAG) + "displayResumeUIonResumeUI");
    hostSound(false);
    putOnDisplayRoot();
    // Sent once the overlay is in place but before the panels switch, so a listener still sees the
    // previous panel flags.
    Event e(EVENT_RESUME_OPEN);
    dispatchEvent(e);
    _leave->visible = false;
    _resume->visible = true;
    resumeOn = true;
}

// Unlike displayResumeUI(), this does not put the overlay on the display root; onKeyDown() does
// that first. Off the stage, leavePanelUp() stays false and the yes and no handlers ignore
// presses.
void LeaveUi::displayLeaveUI() {
    Event e(EVENT_LEAVE_OPEN);
    dispatchEvent(e);
    _leave->visible = true;
    _resume->visible = false;
    resumeOn = false;
}

void LeaveUi::onResumeTap() {
    // Ignores a tap that arrives after the panel has closed or given way to the leave panel, so
    // the close event and the sound are not triggered twice.
    if (!resumeOn || !_resume->visible) return;
    Event e(EVENT_RESUME_CLOSE);
    dispatchEvent(e);
    _resume->visible = false;
    takeOffDisplayRoot();
    resumeOn = false;
    hostSound(true);
}

void LeaveUi::onYes() {
    if (!leavePanelUp()) return;
    // What the player did so far must be on disk before the app goes.
    if (auto& flush = leaveRateEnv().flushStores) flush();
    rt::Runtime::instance().exit(0);
}

void LeaveUi::onNo() {
    if (!leavePanelUp()) return;
    // Taken down before the event goes out, so a listener finds the overlay already gone;
    // onResumeTap() announces first and closes afterwards.
    takeOffDisplayRoot();
    _leave->visible = false;
    resumeOn = false;
    // The host lets its level go on again.
    Event e(EVENT_LEAVE_CLOSE);
    dispatchEvent(e);
}

void LeaveUi::onAddedToStage() {
    visible = true;
    // Divides as double, so an odd difference leaves a half unit. A 950 x 570 overlay on a 1000 x
    // 600 display lands at 25, 15.
    x = (_displayWidth - _uiWidth) / 2.0;
    y = (_displayHeight - _uiHeight) / 2.0;
    showPromotionBanner();
    if (auto h = _host.lock(); h && h->adBannerSupported()) h->setAdBannerVisibility(false);
}

void LeaveUi::onRemovedFromStage() {
    visible = false;
    // Counterpart of the hiding in onAddedToStage(); it runs however the overlay left the stage,
    // not only after a tap.
    if (auto h = _host.lock(); h && h->adBannerSupported()) h->setAdBannerVisibility(true);
}

// The one place the overlay asks for the promotion banner.
void LeaveUi::showPromotionBanner() {
    auto& show = leaveRateEnv().showPromotionBanner;
    if (!show) return;
    // A failing banner is only logged. Otherwise the exception would leave onAddedToStage() before
    // it hides the ad banner.
    try {
        show(bannerArguments(), *this);
    } catch (const std::exception& e) {
        rt::log(std::string(TAG) + "promotion banner: " + e.what());
    }
}

const rt::PropTable& LeaveUi::properties() const {
    using T = LeaveUi;
    using rt::PropTable;
    using rt::ValueType;
    // Built on the first call and shared by all overlays, which works because each getter is
    // handed the object it reads. The Sprite table is passed in as the base.
    static const PropTable table(
        &rt::Sprite::properties(),
        {
            PropTable::readOnly<T>("resumeOn", ValueType::Bool, [](const T& o) { return o.resumeOn; }),
            PropTable::readOnly<T>("backgroundMode", ValueType::Bool, [](const T& o) { return o.backgroundMode; }),
            PropTable::readOnly<T>("uiWidth", ValueType::Int, [](const T& o) { return int32_t(o.uiWidth()); }),
            PropTable::readOnly<T>("uiHeight", ValueType::Int, [](const T& o) { return int32_t(o.uiHeight()); }),
            PropTable::readOnly<T>("widthRatio", ValueType::Number, [](const T& o) { return o.widthRatio(); }),
            PropTable::readOnly<T>("heightRatio", ValueType::Number, [](const T& o) { return o.heightRatio(); }),
        });
    return table;
}

}  // namespace services
