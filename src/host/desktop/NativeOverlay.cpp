/*
 * Builds a test banner, a full-screen ad and a rating dialog out of sprites and hangs them on one
 * layer, where replace keeps at most one of each by name. Each show call ends in raise, which puts
 * the layer on the runtime's current stage and watches that stage for additions. The watch and a
 * per-frame listener both use placeOnTop to restore the layer's position while something is shown.
 * Taps and keys come back through the callbacks given to the show calls, which need a stage to
 * exist because they size their content from it.
 */
#include "host/desktop/NativeOverlay.h"

#include "runtime/Runtime.h"
#include "runtime/TextField.h"
#include "platform/Platform.h"
#include "host/desktop/DesktopAdService.h"

namespace rt {

namespace {

constexpr uint32_t INK = 0x5B3A29;

std::shared_ptr<rt::TextField> label(const std::string& text, double size, uint32_t color, double width,
                                     bool wrap = false) {
    auto t = std::make_shared<rt::TextField>();
    t->selectable = false;
    t->mouseEnabled = false;
    rt::TextFormat f("_sans", size, color, true);
    f.align = "center";
    t->setDefaultTextFormat(f);
    t->multiline = t->wordWrap = wrap;
    // A single line gets 1.5 times the type size, so 42 at size 28, the height button subtracts to
    // centre its text.
    t->setBoxSize(width, wrap ? size * 4 : size * 1.5);
    t->setText(text);
    return t;
}

// onClick must hold a callable, since the listener calls it unchecked; the callers here pass
// lambdas that test the outside callbacks themselves.
std::shared_ptr<rt::Sprite> button(const std::string& name, const std::string& text, double w, double h,
                                   uint32_t fill, std::function<void()> onClick) {
    auto b = std::make_shared<rt::Sprite>();
    b->name = name;
    b->buttonMode = true;
    b->mouseChildren = false;
    b->graphics.lineStyle(5, INK);
    b->graphics.beginFill(fill);
    b->graphics.drawRoundRect(0, 0, w, h, 36);
    if (!text.empty()) {
        auto t = label(text, 28, INK, w);
        t->y = (h - 42) / 2;
        b->addChild(t);
    }
    b->addEventListener(rt::MouseEvent::CLICK, [f = std::move(onClick)](rt::Event&) { f(); });
    return b;
}

// Device pixels to design units.
rt::Rect toDesign(const rt::PixelRect& r, const rt::Stage& stage) {
    const auto& dev = rt::platform().device;
    // Without a device or a known screen size the stage's full-screen size stands in. With a
    // screen 2000 pixels wide and a stage of 1000 units, sx is 0.5 and x = 300 becomes 150.
    double pw = dev && dev->screenWidthPx > 0 ? dev->screenWidthPx : stage.fullScreenWidth;
    double ph = dev && dev->screenHeightPx > 0 ? dev->screenHeightPx : stage.fullScreenHeight;
    double sx = stage.stageWidth / pw, sy = stage.stageHeight / ph;
    return {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

}  // namespace

NativeOverlay::NativeOverlay() : _layer(std::make_shared<rt::Sprite>()) {
    _layer->name = "nativeOverlay";
    rt::Sprite* layer = _layer.get();
    // The listener holds a plain pointer because the layer owns it; a shared one would keep the
    // layer alive for good.
    _layer->addEventListener(rt::Event::ENTER_FRAME, [layer](rt::Event&) {
        if (auto* stage = layer->stage(); stage && layer->numChildren() > 0) placeOnTop(*stage, *layer);
    });
}

// Whatever the app adds to the stage stays below what the native services draw; only the
// grown-ups' gate, on the stage as "parentGate", lies above them (it stands in front of their
// ways out too).
void NativeOverlay::placeOnTop(rt::Stage& stage, rt::Sprite& layer) {
    auto self = layer.shared_from_this();
    if (layer.parentRaw() != &stage) stage.addChild(self);
    int top = stage.numChildren() - 1;
    if (top > 0 && stage.getChildAt(top).get() != &layer && stage.getChildAt(top)->name == "parentGate") --top;
    // This runs every frame while something is shown, so the order is touched only when the layer
    // is out of place.
    if (stage.getChildIndex(&layer) != top) stage.setChildIndex(self, top);
}

// The stage can live on after the overlay, so the listeners holding the layer's plain pointer or
// this must go, and so must the stage's own reference to the layer.
NativeOverlay::~NativeOverlay() {
    _stageAdded.remove();
    _adKeys.remove();
    _layer->removeFromParent();
}

void NativeOverlay::raise() {
    auto stage = rt::Runtime::instance().stage();
    placeOnTop(*stage, *_layer);
    watchStage(*stage);
}

void NativeOverlay::watchStage(rt::Stage& stage) {
    // Repeated raises on the same stage keep the one listener; a new stage gets a fresh one in
    // place of the old.
    if (_watched == &stage && _stageAdded.active()) return;
    _stageAdded.remove();
    _watched = &stage;
    // Waiting for the next tick would leave the app's own cover (the black rectangle of an
    // interstitial) over the ad for a frame, swallowing the first tap on its close button.
    rt::Sprite* layer = _layer.get();
    _stageAdded = stage.addEventListener(rt::Event::ADDED, [layer](rt::Event& e) {
        auto* stage = layer->stage();
        auto* added = dynamic_cast<rt::DisplayObject*>(e.target);
        // Only direct children of the stage can cover the layer, so additions deeper down are
        // ignored, as are the layer's own arrival and anything added while the layer is empty.
        if (!stage || !added || added == layer || added->parentRaw() != stage || layer->numChildren() == 0) return;
        placeOnTop(*stage, *layer);
    });
}

void NativeOverlay::replace(const char* name, const rt::DisplayPtr& content) {
    // The old content goes first, so null content simply removes, and does nothing if the name
    // isn't there. The emptied layer stays on the stage.
    if (auto old = _layer->getChildByName(name)) _layer->removeChild(old);
    if (content) {
        content->name = name;
        _layer->addChild(content);
        raise();
    }
}

void NativeOverlay::showBanner(const rt::PixelRect& rect, std::function<void()> onClick) {
    const auto& stage = *rt::Runtime::instance().stage();
    rt::Rect r = toDesign(rect, stage);
    auto b = std::make_shared<rt::Sprite>();
    b->mouseChildren = false;
    b->buttonMode = true;
    b->x = r.x, b->y = r.y;
    b->graphics.lineStyle(3, 0x2E2E2E);
    b->graphics.beginFill(0x3B3B3B);
    b->graphics.drawRect(0, 0, r.width, r.height);
    // The type is 45% of the banner's height, held between 12 and 28: a height of 50 gives 22.5,
    // while 90 would give 40.5 and is cut to 28.
    double size = std::max(12.0, std::min(28.0, r.height * 0.45));
    auto t = label("Test ad - banner", size, 0xFFFFFF, r.width);
    t->y = (r.height - size * 1.35) / 2;
    b->addChild(t);
    b->addEventListener(rt::MouseEvent::CLICK, [f = std::move(onClick)](rt::Event&) {
        if (f) f();
    });
    replace("banner", b);
}

void NativeOverlay::hideBanner() { replace("banner", nullptr); }

void NativeOverlay::showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) {
    const auto& stage = *rt::Runtime::instance().stage();
    double W = stage.stageWidth, H = stage.stageHeight;
    auto ad = std::make_shared<rt::Sprite>();
    // The dimmed back catches every touch, as a full-screen ad does.
    ad->graphics.beginFill(0x000000, 0.75);
    ad->graphics.drawRect(0, 0, W, H);
    auto card = std::make_shared<rt::Shape>();
    card->name = "card";
    card->graphics.lineStyle(6, 0xD9668A);
    card->graphics.beginFill(0xFFF3E6);
    card->graphics.drawRoundRect(W * 0.2, H * 0.14, W * 0.6, H * 0.72, 60);
    ad->addChild(card);
    auto title = label("Test ad", 72, INK, W * 0.6);
    title->x = W * 0.2, title->y = H * 0.25;
    ad->addChild(title);
    auto kind = label(rewarded ? "rewarded video" : "interstitial", 34, INK, W * 0.6);
    kind->x = W * 0.2, kind->y = H * 0.25 + 110;
    ad->addChild(kind);

    // The close button belongs to the ad, so a shared pointer in its handler would be a cycle that
    // never frees the ad.
    std::weak_ptr<rt::Sprite> weak = ad;
    auto close = button("close", "X", 90, 90, 0xFFFFFF, [this, weak, onClose]() {
        if (auto a = weak.lock(); a && a->parentRaw() == _layer.get()) _layer->removeChild(a);
        if (onClose) onClose();
    });
    // The card's right edge is at W * 0.8, so 110 leaves a margin of 20 beside the 90 wide button.
    // Likewise the visit button, 100 high, ends 50 above the card's lower edge at H * 0.86.
    close->x = W * 0.8 - 110, close->y = H * 0.14 + 20;
    ad->addChild(close);
    auto visit = button("visit", "Visit", 260, 100, 0x7FD1AE, [onClick]() {
        if (onClick) onClick();
    });
    visit->x = (W - 260) / 2, visit->y = H * 0.86 - 150;
    ad->addChild(visit);
    replace("interstitial", ad);

    // The back key closes the ad, as the phone's does; no key reaches the app beneath it.
    _adKeys.remove();
    _adKeys = rt::Runtime::instance().stage()->addEventListener(
        rt::KeyboardEvent::KEY_DOWN,
        [this, weak, onClose](rt::Event& e) {
            auto a = weak.lock();
            // The close button leaves this listener in place, so the first key after that finds
            // the ad gone, unregisters the listener and passes on to the app.
            if (!a || a->parentRaw() != _layer.get()) {
                _adKeys.remove();
                return;
            }
            // Stopped before the key is looked at, so that keys other than back are swallowed too.
            e.stopImmediatePropagation();
            auto* k = dynamic_cast<rt::KeyboardEvent*>(&e);
            if (!k || k->key != "back") return;
            e.preventDefault();
            _layer->removeChild(a);
            // The handle is cleared before onClose runs: if that callback shows another ad,
            // clearing it afterwards would drop the new ad's key listener.
            _adKeys.remove();
            if (onClose) onClose();
        },
        false, KEY_PRIORITY);
}

void NativeOverlay::showRatingDialog(const rt::RatingDialogTexts& texts,
                                     std::function<void(rt::RatingChoice)> onChoice) {
    const auto& stage = *rt::Runtime::instance().stage();
    double W = stage.stageWidth, H = stage.stageHeight;
    double cw = 760, ch = 420, cx = (W - cw) / 2, cy = (H - ch) / 2;
    auto dlg = std::make_shared<rt::Sprite>();
    dlg->graphics.beginFill(0x000000, 0.5);
    dlg->graphics.drawRect(0, 0, W, H);
    dlg->graphics.lineStyle(6, INK);
    dlg->graphics.beginFill(0xFFFFFF);
    dlg->graphics.drawRoundRect(cx, cy, cw, ch, 50);
    auto title = label(texts.title, 38, INK, cw - 40);
    title->x = cx + 20, title->y = cy + 24;
    dlg->addChild(title);
    auto msg = label(texts.message, 26, INK, cw - 60, true);
    msg->x = cx + 30, msg->y = cy + 90;
    dlg->addChild(msg);

    std::weak_ptr<rt::Sprite> weak = dlg;
    auto choose = [this, weak, onChoice](rt::RatingChoice c) {
        // "Rate Now" keeps the dialog until its store page has gone out (closeRatingDialog).
        if (auto d = weak.lock(); d && d->parentRaw() == _layer.get() && c != rt::RatingChoice::Rate)
            _layer->removeChild(d);
        if (onChoice) onChoice(c);
    };
    // The table points into texts and is used only during this call; the click handlers copy their
    // choice, so they don't depend on it later.
    const struct {
        const char* name;
        const std::string* text;
        rt::RatingChoice choice;
        uint32_t fill;
    } buttons[] = {{"rate", &texts.rateLabel, rt::RatingChoice::Rate, 0x7FD1AE},
                   {"later", &texts.laterLabel, rt::RatingChoice::Later, 0xFFD166},
                   {"never", &texts.neverLabel, rt::RatingChoice::Never, 0xFF8FB1}};
    // Three buttons and two gaps take 700 of the dialog's 760, so the row starts 30 in from its
    // left edge, with buttons at 30, 270 and 510.
    double bw = 220, gap = 20, bx = cx + (cw - 3 * bw - 2 * gap) / 2;
    for (const auto& b : buttons) {
        auto btn = button(b.name, *b.text, bw, 96, b.fill, [choose, c = b.choice]() { choose(c); });
        btn->x = bx, btn->y = cy + ch - 130;
        bx += bw + gap;
        dlg->addChild(btn);
    }
    replace("rating", dlg);
}

// Takes the dialog down without reporting a choice; this is how it goes away after Rate, which
// choose leaves on screen.
void NativeOverlay::closeRatingDialog() { replace("rating", nullptr); }

}  // namespace rt
