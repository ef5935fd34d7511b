/*
 * Draws the desktop's test ads and rating dialog as ordinary sprites on the stage. The show
 * methods build a view, wire its taps through onTap() and add it to the stage last, so it lies
 * above what is there at that moment. A presenter keeps one view of a kind, and showing another
 * removes the one before. The ad's close button and the rating buttons take their view down first
 * and call back afterwards.
 */
#include "platform/services/DisplayPresenters.h"

#include "platform/TextField.h"

namespace rt {

namespace {
constexpr uint32_t INK = 0x5B3A29;

// The box is 1.6 times the text size high, so size 30 gives 48. The field takes no mouse input,
// which leaves taps on the text to the sprite that holds it.
std::shared_ptr<TextField> label(const std::string& text, double size, double w, uint32_t color = INK) {
    auto t = std::make_shared<TextField>();
    t->defaultTextFormat = TextFormat("_sans", size, color, true);
    t->defaultTextFormat.align = "center";
    t->setBoxSize(w, size * 1.6);
    t->mouseEnabled = false;
    t->selectable = false;
    t->setText(text);
    return t;
}

std::shared_ptr<Sprite> button(const std::string& name, const std::string& text, double w, double h, uint32_t fill) {
    auto b = std::make_shared<Sprite>();
    b->name = name;
    b->buttonMode = true;
    b->graphics.lineStyle(5, INK);
    b->graphics.beginFill(fill);
    b->graphics.drawRoundRect(0, 0, w, h, 36);
    auto t = label(text, 30, w);
    // 48 is the height of a size 30 label, so in a button 100 high the text starts at 26. If the
    // size changes, this number must follow.
    t->y = (h - 48) / 2;
    b->addChild(t);
    return b;
}

void onTap(const std::shared_ptr<Sprite>& s, std::function<void()> fn) {
    s->addEventListener(MouseEvent::CLICK, [fn = std::move(fn)](Event& e) {
        e.stopPropagation();
        fn();
    });
}

// Native views lie above everything the app draws, in design units.
Rect toDesign(const Stage& st, const PixelRect& r) {
    // Design units per screen pixel, separately for the two axes: 2000 units across 1000 pixels
    // give 2, so x = 50 becomes 100. max() avoids a division by zero while the screen size is 0.
    double sx = st.stageWidth / std::max(1, st.fullScreenWidth), sy = st.stageHeight / std::max(1, st.fullScreenHeight);
    return {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}
}  // namespace

void DisplayAdPresenter::showBanner(const PixelRect& rect, std::function<void()> onClick) {
    hideBanner();
    Rect d = toDesign(*_stage, rect);
    _banner = std::make_shared<Sprite>();
    _banner->name = BANNER;
    _banner->buttonMode = true;
    _banner->graphics.lineStyle(3, INK);
    _banner->graphics.beginFill(0xFFD166);
    _banner->graphics.drawRect(0, 0, d.width, d.height);
    // Text takes 45% of the banner's height but at least 12: height 100 gives size 45, and height
    // 20 gives 12 rather than 9.
    auto t = label("Test ad", std::max(12.0, d.height * 0.45), d.width);
    t->y = (d.height - t->boxHeight()) / 2;
    _banner->addChild(t);
    _banner->x = d.x, _banner->y = d.y;
    onTap(_banner, std::move(onClick));
    _stage->addChild(_banner);
}

void DisplayAdPresenter::hideBanner() {
    if (_banner && _banner->parent()) _banner->removeFromParent();
    _banner.reset();
}

void DisplayAdPresenter::showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) {
    if (_interstitial && _interstitial->parent()) _interstitial->removeFromParent();
    auto ad = std::make_shared<Sprite>();
    _interstitial = ad;
    ad->name = INTERSTITIAL;
    double w = _stage->stageWidth, h = _stage->stageHeight;
    ad->graphics.beginFill(0x2E2A4F);
    ad->graphics.drawRect(0, 0, w, h);
    auto card = std::make_shared<Sprite>();
    card->name = "card_mc";
    card->buttonMode = true;
    card->graphics.lineStyle(6, INK);
    card->graphics.beginFill(0xFFF3E6);
    card->graphics.drawRoundRect(0, 0, 760, 440, 60);
    card->x = (w - 760) / 2, card->y = (h - 440) / 2;
    auto mark = label("Test ad", 72, 760, 0xFF6B8B);
    mark->name = "mark_txt";
    mark->y = 110;
    card->addChild(mark);
    auto kind = label(rewarded ? "Rewarded video" : "Interstitial", 36, 760);
    kind->y = 240;
    card->addChild(kind);
    onTap(card, std::move(onClick));
    ad->addChild(card);
    auto close = button("close_btn", "X", 90, 90, 0xFF8FB1);
    close->x = w - 120, close->y = 30;
    // The ad is off the stage and the slot empty before onClose runs, so onClose can show the next
    // interstitial at once. The comparison keeps the closing of an older ad from emptying a slot
    // that holds a newer one.
    onTap(close, [this, ad, onClose = std::move(onClose)] {
        if (ad->parent()) ad->removeFromParent();
        if (_interstitial == ad) _interstitial.reset();
        if (onClose) onClose();
    });
    ad->addChild(close);
    _stage->addChild(ad);
}

void DisplayRatingPresenter::showRatingDialog(const RatingDialogTexts& texts, std::function<void(RatingChoice)> onChoice) {
    if (_dialog && _dialog->parent()) _dialog->removeFromParent();
    auto d = std::make_shared<Sprite>();
    _dialog = d;
    d->name = DIALOG;
    double w = _stage->stageWidth, h = _stage->stageHeight;
    d->graphics.beginFill(0x000000, 0.45);
    d->graphics.drawRect(0, 0, w, h);
    auto card = std::make_shared<Sprite>();
    card->graphics.lineStyle(6, INK);
    card->graphics.beginFill(0xFFF3E6);
    card->graphics.drawRoundRect(0, 0, 820, 460, 60);
    card->x = (w - 820) / 2, card->y = (h - 460) / 2;
    auto title = label(texts.title, 44, 820);
    title->y = 40;
    card->addChild(title);
    auto msg = label(texts.message, 28, 740);
    msg->wordWrap = true;
    // label() made a box 28 * 1.6 = 44.8 high; a wrapped message needs more. 150 ends at 270,
    // above the buttons at 320.
    msg->setBoxSize(740, 150);
    msg->setText(texts.message);
    msg->x = 40, msg->y = 120;
    card->addChild(msg);
    struct B {
        const char* name;
        const std::string& text;
        RatingChoice choice;
        uint32_t fill;
    };
    const B buttons[] = {{"rate_btn", texts.rateLabel, RatingChoice::Rate, 0x7FD1AE},
                         {"later_btn", texts.laterLabel, RatingChoice::Later, 0xFFD166},
                         {"never_btn", texts.neverLabel, RatingChoice::Never, 0xFF8FB1}};
    // Buttons 235 wide in steps of 250 start at 40, 290 and 540, so the last ends at 775 inside
    // the 820 card.
    double x = 40;
    for (auto& b : buttons) {
        auto s = button(b.name, b.text, 235, 100, b.fill);
        s->x = x, s->y = 320;
        x += 250;
        onTap(s, [this, d, c = b.choice, onChoice] {
            if (d->parent()) d->removeFromParent();
            if (_dialog == d) _dialog.reset();
            if (onChoice) onChoice(c);
        });
        card->addChild(s);
    }
    d->addChild(card);
    _stage->addChild(d);
}

}  // namespace rt
