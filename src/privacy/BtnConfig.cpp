/*
 * Builds the settings widget from library artwork, puts it near a screen corner and lends it the
 * framework's two shared buttons. create() attaches the timeline, which yields the menu and the
 * toggle; the rest waits until the widget reaches the stage, when begin() runs once to pick the
 * corner, place the holder and adopt the buttons from PrivacyPolicy. From then on a stage tick
 * watches the holder's container and takes the holder out when that screen is left.
 */
#include "privacy/BtnConfig.h"

#include <algorithm>

#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"
#include "privacy/PolicyTextView.h"
#include "privacy/PrivacyPolicy.h"

namespace privacy {

namespace {

// Far outside a stage of usual size, so that the clamp in place() brings the widget back to
// exactly the margin of the chosen corner.
constexpr double MAGNET = 5000;

// Puts the framework's button where the placeholder's first child was.
void adopt(const rt::MovieClipPtr& menu, const char* placeholder, const rt::MovieClipPtr& button) {
    if (!menu || !button) return;
    auto ph = menu->child<rt::DisplayObjectContainer>(placeholder);
    if (!ph) return;
    if (ph->numChildren() > 0) {
        auto old = ph->getChildAt(0);
        if (old == button) return;
        // The button inherits the position of the art it replaces, so the layout drawn in the
        // library decides where it sits.
        button->x = old->x, button->y = old->y;
        ph->removeChildAt(0);
    } else {
        button->x = button->y = 0;
    }
    ph->addChildAt(button, 0);
}

}  // namespace

std::shared_ptr<BtnConfig> BtnConfig::create() {
    auto& lib = rt::ClipLibrary::instance();
    if (!lib.hasSymbol(SYMBOL)) return nullptr;
    std::shared_ptr<BtnConfig> w(new BtnConfig());
    w->name = "btnConfig_mc";
    w->attachTimeline(lib.symbol(SYMBOL));
    return w;
}

bool BtnConfig::addTo(rt::DisplayObjectContainer& holder) {
    auto w = create();
    if (!w) return false;
    w->x = 0, w->y = 0;
    holder.addChild(w);
    return true;
}

BtnConfig::~BtnConfig() {
    _addedHandle.remove();
    _tickHandle.remove();
}

void BtnConfig::onTimelineAttached() {
    // The artwork's child order is a contract: child 0 is the menu and child 1 the toggle.
    if (numChildren() < 2) throw rt::LibraryError(std::string("library: symbol ") + SYMBOL + " needs a menu and a toggle");
    menu = std::dynamic_pointer_cast<rt::MovieClip>(getChildAt(0));
    btnConfig = std::dynamic_pointer_cast<rt::MovieClip>(getChildAt(1));
    if (!menu || !btnConfig) throw rt::LibraryError(std::string("library: symbol ") + SYMBOL + " needs clips for its menu and toggle");
    menu->stop();
    btnConfig->stop();
    btnConfig->visible = false;
    _addedHandle = addEventListener(rt::Event::ADDED_TO_STAGE, [this](rt::Event& e) {
        if (e.target == this && !_started) begin();
    });
}

int BtnConfig::cornerOf() const {
    const rt::Stage* st = stage();
    if (!st) return 1;
    rt::Point p = localToGlobal({0, 0});
    const double cx = st->stageWidth / 2, cy = st->stageHeight / 2;
    // On a 1280 by 768 stage the centre is 640, 384: a point at 1000, 100 gives 2 and one at 1000,
    // 600 gives 3.
    if (p.x < cx && p.y < cy) return 1;
    if (p.x > cx && p.y < cy) return 2;
    if (p.x > cx && p.y > cy) return 3;
    if (p.x < cx && p.y > cy) return 4;
    return 1;
}

void BtnConfig::begin() {
    _started = true;
    _addedHandle.remove();
    _orientation = cornerOf();
    // Listeners hold the widget weakly: the toggle is its own child, and a strong capture there
    // would form a cycle.
    std::weak_ptr<BtnConfig> weak = std::static_pointer_cast<BtnConfig>(shared_from_this());
    _toggleHandle = btnConfig->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
        if (auto w = weak.lock()) w->toggle();
    });
    // Each corner owns two menu frames, starting at 1, 3, 5 and 7; the second of the pair is for a
    // menu with the consent button.
    menu->gotoAndStop(1 + 2 * (_orientation - 1));
    place();

    PrivacyPolicy& pp = PrivacyPolicy::INS();
    auto consent = pp.btnMainConsent();
    adopt(menu, "btnPrv", pp.btnMainPrivacy());
    adopt(menu, "btnCns", consent);

    if (auto holder = parent()) {
        if (auto container = holder->parent()) {
            container->setChildIndex(holder, container->numChildren() - 1);
            _stg = container;
            _stgSet = true;
            _stgFrm = frameOf(container.get());
        }
    }
    // Ticks come from the stage: the widget itself stops receiving them once it leaves it.
    if (auto* st = stage()) {
        _tickHandle = st->addEventListener(rt::Event::ENTER_FRAME, [weak](rt::Event&) {
            if (auto w = weak.lock()) w->tick();
        });
    }
    // A consent button with scaleX 0 counts as switched off, and the menu stays on the first frame
    // of its pair.
    if (consent && consent->scaleX > 0) menu->nextFrame();
}

void BtnConfig::place() {
    auto holder = parent();
    if (!holder) return;
    PrivacyPolicy& pp = PrivacyPolicy::INS();
    if (pp.btnConfigMagnetCorner) {
        static const double corners[4][2] = {{-MAGNET, -MAGNET}, {MAGNET, -MAGNET}, {MAGNET, MAGNET}, {-MAGNET, MAGNET}};
        holder->x = corners[_orientation - 1][0];
        holder->y = corners[_orientation - 1][1];
    }
    // The scale must be set before localToGlobal() below, which depends on it.
    holder->scaleX = holder->scaleY = pp.btnConfigSize;
    const int margin = pp.btnConfigBorder - 10;
    const int hw = static_cast<int>(btnConfig->width() / 2);
    const int hh = static_cast<int>(btnConfig->height() / 2);
    const rt::Stage* st = stage();
    if (!st) return;
    rt::Point p = localToGlobal({0, 0});
    // With a toggle 60 wide and a margin of 10 on a 1280 stage, x stays between 40 and 1240.
    const double loX = hw + margin, hiX = st->stageWidth - (hw + margin);
    const double loY = hh + margin, hiY = st->stageHeight - (hh + margin);
    p.x = std::max(loX, std::min(p.x, hiX));
    p.y = std::max(loY, std::min(p.y, hiY));
    // The clamp works in stage coordinates, while x and y are relative to the holder.
    rt::Point local = holder->globalToLocal(p);
    x = local.x, y = local.y;
}

void BtnConfig::tick() {
    auto container = _stg.lock();
    // A container that was destroyed, or that moved to another frame than at the start, means the
    // screen is gone.
    const bool screenLeft = _stgSet && (!container || frameOf(container.get()) != _stgFrm);
    if (onStage() && !screenLeft) return;
    _tickHandle.remove();
    auto holder = parent();
    if (container && holder && holder->parentRaw() == container.get()) container->removeChild(holder);
}

void BtnConfig::toggle() {
    menu->visible = !menu->visible;
    btnConfig->gotoAndStop(menu->visible ? 2 : 1);
}

}  // namespace privacy
