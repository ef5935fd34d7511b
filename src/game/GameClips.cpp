/*
 * Gives the game's library clips their behaviour: when attached, a clip hangs scripts on its
 * timeline frames and listeners on its pointer events. Clips report upward with a bubbling signal
 * and read the level or a slot's orders through a bubbling query, whose answer counts only if ask
 * returns true. GamePanel instead reaches the root directly and changes level, scores and bonus as
 * its pages turn. Names carry data: slots, bubble indexes, cups and layers come from digits in
 * instance or symbol names, so a renamed clip changes what it stands for.
 */
#include "game/GameClips.h"

#include <algorithm>
#include <cmath>

#include "runtime/Runtime.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;

namespace {
std::shared_ptr<MovieClip> childClip(const rt::DisplayObjectContainer& c, std::string_view name) {
    return c.child<MovieClip>(name);
}
}  // namespace

// ---------------------------------------------------------------- buttons

void GameButton::onTimelineAttached() {
    buttonMode = true;
    useHandCursor = true;
    mouseChildren = false;
}

void ResumeClip::onTimelineAttached() {
    // The base call is needed because this override replaces it; without it the clip would still
    // resume on a click but lose the hand cursor and the single pointer target.
    GameButton::onTimelineAttached();
    addEventListener(MouseEvent::CLICK, [this](Event&) {
        signal(*this, GameSignal::Kind::Resume);
    });
}

// ---------------------------------------------------------------- customers

void CustomerClip::onTimelineAttached() {
    // Only the four look frames lay the slot out; entering the empty frame 5 runs no script, so an
    // empty place never asks for orders.
    for (int look = 1; look <= 4; ++look) addFrameScript(look, [this] { layout(); });
    // The slot rests on whatever frame it is sent to.
    stop();
}

// The face is reset before any check, so it returns to waiting even when the slot number is bad or
// no root answers; the bubbles are then left as they were.
void CustomerClip::layout() {
    if (auto face = childClip(*this, "p")) face->gotoAndStop(1);
    int n = slot();
    if (n < 1 || n > SLOTS) return;
    GameQuery q(n);
    if (!q.ask(*this) || !q.record) return;
    const OrderRecord& rec = *q.record;
    auto b1 = child<OrderBubble>("server_mc1");
    auto b2 = child<OrderBubble>("server_mc2");
    // Bubbles are placed by their top-left corner; their centres go over the customer.
    if (b1) {
        // At scale 1 a lone bubble starts at 90 - 28 = 62. With two orders the first moves to
        // 35.95 and the second to 88.05, so their centres lie 26.05 either side of 90.
        double left = BUBBLE_CENTRE_X - BUBBLE_HALF_WIDTH * b1->scaleX;
        b1->x = rec.count == 2 ? left - BUBBLE_SHIFT : left;
        b1->refresh();
    }
    if (b2) {
        // The shift is applied whatever the count, because refresh hides this bubble unless there
        // are two orders.
        b2->x = BUBBLE_CENTRE_X - BUBBLE_HALF_WIDTH * b2->scaleX + BUBBLE_SHIFT;
        b2->refresh();
    }
    // Two orders share one bubble: two bubbles at these offsets would overlap.
    bool pair = rec.count == 2;
    if (auto shared = getChildByName("bubble_pair")) shared->visible = pair;
    for (auto& b : {b1, b2})
        if (b)
            if (auto back = b->getChildByName("back")) back->visible = !pair;
}

// Offsets are measured from the starting x and do not add up: a bubble at 62 goes to 70, 54, 67,
// 59 and back to 62. Hidden parts are skipped, so one order shakes one bubble, while a pair moves
// together with its shared background.
void CustomerClip::shakeBubbles() {
    // Offsets from where each bubble stands, a few frames apart; the last step puts it back.
    static constexpr struct {
        double dx, atMs;
    } STEPS[] = {{8, 0}, {-8, 60}, {5, 120}, {-3, 180}, {0, 240}};
    for (const char* name : {"bubble_pair", "server_mc1", "server_mc2"}) {
        auto b = getChildByName(name);
        if (!b || !b->visible) continue;
        // The timeouts may outlive the bubble, so they hold it weakly and do nothing once it is
        // gone.
        std::weak_ptr<rt::DisplayObject> w = b;
        const double home = b->x;
        for (const auto& step : STEPS)
            rt::Runtime::instance().setTimeout(
                [w, home, dx = step.dx] {
                    if (auto o = w.lock()) o->x = home + dx;
                },
                step.atMs);
    }
}

void PatienceBar::onTimelineAttached() {
    // Steps 3 and 4 double as face frame numbers in GameRoot::customerMood; step 5 means patience
    // has run out and ends the visit.
    addFrameScript(IMPATIENT_FRAME, [this] { mood(3); });
    addFrameScript(UNHAPPY_FRAME, [this] { mood(4); });
    addFrameScript(LAST_FRAME, [this] {
        stop();
        mood(5);
    });
}

// The slot number is taken from the parent's name, since the bar's own name does not tell which
// customer it belongs to. The step travels in the signal's value.
void PatienceBar::mood(int step) {
    auto p = parent();
    if (!p) return;
    int n = trailingDigit(p->name);
    if (n >= 1 && n <= SLOTS) signal(*this, GameSignal::Kind::CustomerMood, nullptr, n, uint64_t(step));
}

void OrderBubble::onTimelineAttached() {
    addFrameScript(1, [this] { refresh(); });
}

// The served mark is cleared before any check. GameRoot::orderServed reads these marks as its
// record of progress, so a refresh in the middle of a visit would forget what was already served.
void OrderBubble::refresh() {
    if (auto ok = getChildByName("ok_mc")) ok->visible = false;
    auto picture = child<OrderPicture>("server_mc");
    auto p = parent();
    if (!p) return;
    int n = trailingDigit(p->name);
    if (n < 1 || n > SLOTS) return;
    GameQuery q(n);
    if (!q.ask(*this) || !q.record) return;
    const OrderRecord& rec = *q.record;
    int i = index();
    // Bubbles count from 1 and orders from 0. With one order, bubble 1 gets orders[0] and bubble 2
    // gets null, which hides it and blanks its picture.
    const Order* order = (i == 1 && rec.count >= 1) || (i == 2 && rec.count == 2) ? &rec.orders[i - 1] : nullptr;
    // A one-order customer shows one bubble.
    visible = order != nullptr;
    if (picture) picture->draw(order);
}

void OrderPicture::draw(const Order* order) {
    if (!order || (order->kind != KIND_CUPCAKE && order->kind != KIND_DRINK)) {
        gotoAndStop(NOTHING_FRAME);
        return;
    }
    if (order->kind == KIND_CUPCAKE) {
        gotoAndStop(CUPCAKE_FRAME);
        // All five layer values are passed even if the level uses fewer; createServer leaves the
        // unused ones at their default.
        GameRoot::displayPerson({5, order->v[1], order->v[2], order->v[3], order->v[4], order->v[5]}, *this);
    } else {
        gotoAndStop(DRINK_FRAME);
        // The cup clip is looked up after the frame change, so the search runs on the drink
        // frame's children. A value below 1 is no frame number and leaves the clip alone.
        if (auto drink = childClip(*this, "p"); drink && order->v[1] >= 1) drink->gotoAndStop(order->v[1]);
    }
}

// ---------------------------------------------------------------- spawner and leave timer

void CustomerSpawner::onTimelineAttached() {
    stop();
    addFrameScript(10, [this] { signal(*this, GameSignal::Kind::SpawnCustomer); });
    // Each pass crosses frame 10 once and so asks for one customer. The loop point sets the pace:
    // level 1 turns back at frame 110, while level 4 runs on to frame 194.
    addFrameScript(110, [this] { loopIf([](int level) { return level == 1; }); });
    addFrameScript(135, [this] { loopIf([](int level) { return level == 2; }); });
    addFrameScript(163, [this] { loopIf([](int level) { return level == 3; }); });
    addFrameScript(194, [this] { loopIf([](int level) { return level > 3; }); });
}

void CustomerSpawner::loopIf(bool (*levelMatches)(int)) {
    GameQuery q;
    if (!q.ask(*this)) return;
    // An empty counter overrides the level: at level 4 with nobody waiting, the timeline already
    // turns back at frame 110, bringing the next customer sooner. An unanswered query lets it run
    // on.
    if (q.allSlotsEmpty || levelMatches(q.gameLevel)) gotoAndPlay(2);
}

void LeaveTimer::onTimelineAttached() {
    stop();
    addFrameScript(DONE_FRAME, [this] {
        stop();
        // Removal can drop the last reference to this timer while its own script is running, so
        // one is held until the end. The signal must go first, because it bubbles through the
        // parent that removal detaches.
        auto keep = shared_from_this();
        signal(*this, GameSignal::Kind::LeaveDone, nullptr, slot, visit);
        removeFromParent();
    });
    // Playing waits for a later tick than the one begin ran in, so the length does not depend on
    // when within a tick the timer was made: one held tick plus 23 steps from frame 2 to 25 gives
    // 24.
    addEventListener(Event::ENTER_FRAME, [this](Event&) {
        if (_held && rt::Runtime::instance().tickCount() > _startTick) {
            _held = false;
            play();
        }
    });
}

// Call this after slot and visit are set and the timer is attached, as startLeave does; they are
// what the final signal reports.
void LeaveTimer::begin() {
    gotoAndStop(2);
    _startTick = rt::Runtime::instance().tickCount();
    _held = true;
}

// ---------------------------------------------------------------- assembly

int LayerPalette::layer() const {
    // The symbol's trailing digit wins if it is a valid layer. Otherwise the instance name is
    // scanned and its last digit from 1 to 5 is used; with none, the out-of-range number is
    // returned as it is.
    int m = trailingDigit(className());
    if (m >= 1 && m <= LAYERS) return m;
    for (char c : name)
        if (c >= '1' && c <= '5') m = c - '0';
    return m;
}

void LayerPalette::onTimelineAttached() {
    addFrameScript(1, [this] { setUp(); });
}

void LayerPalette::setUp() {
    int m = layer();
    for (int i = 1; i <= 6; ++i) {
        auto b = childClip(*this, "p" + std::to_string(i));
        if (!b) continue;
        // The variant n and layer m are stored on the button itself, so whoever receives the
        // signal can read the piece from its source.
        b->set("n", rt::Value(int32_t(i)));
        b->set("m", rt::Value(int32_t(m)));
        b->gotoAndStop(i);
        b->buttonMode = true;
        b->useHandCursor = true;
        b->mouseChildren = false;
        // The listener belongs to the button, so a strong pointer in it would make the button keep
        // itself alive.
        std::weak_ptr<MovieClip> wb = b;
        // clang 14 cannot capture a structured binding: the pair's members are copied out
        for (auto on : {std::pair{MouseEvent::MOUSE_OVER, GameSignal::Kind::PointerOver},
                        std::pair{MouseEvent::MOUSE_OUT, GameSignal::Kind::PointerOut},
                        std::pair{MouseEvent::MOUSE_DOWN, GameSignal::Kind::PieceGrab}}) {
            auto kind = on.second;
            b->addEventListener(on.first, [wb, kind](Event&) {
                if (auto s = wb.lock()) signal(*s, kind, s.get());
            });
        }
    }
}

void DrinkCup::onTimelineAttached() {
    // Read once here, so the cup needs its instance name before it is attached; the tap reads its
    // number at each press instead.
    drinkNumber = trailingDigit(name);
    addFrameScript(2, [this] { signal(*this, GameSignal::Kind::Pour); });
    addEventListener(MouseEvent::MOUSE_DOWN, [this](Event&) { signal(*this, GameSignal::Kind::CupPress, this); });
}

void DrinkTap::onTimelineAttached() {
    buttonMode = true;
    mouseChildren = false;
    addEventListener(MouseEvent::MOUSE_OVER, [this](Event&) { signal(*this, GameSignal::Kind::PointerOver, this); });
    addEventListener(MouseEvent::MOUSE_OUT, [this](Event&) { signal(*this, GameSignal::Kind::PointerOut, this); });
    addEventListener(MouseEvent::MOUSE_DOWN, [this](Event&) { signal(*this, GameSignal::Kind::TapPress, this, cup()); });
}

// ---------------------------------------------------------------- clock, overlay, intro

void LevelClock::onTimelineAttached() {
    stop();
    addFrameScript(LAST_FRAME, [this] { signal(*this, GameSignal::Kind::TimeUp); });
}

void PanelOverlay::onTimelineAttached() {
    addFrameScript(1, [this] { signal(*this, GameSignal::Kind::PanelOpened); });
}

void TimeShopStepper::onTimelineAttached() {
    auto wire = [this](const char* name, void (GamePanel::*fn)()) {
        auto b = getChildByName(name);
        if (!b) return;
        b->addEventListener(MouseEvent::MOUSE_DOWN, [this, fn](Event&) {
            // The arrows live in this clip but the price lives in the panel around it. The parent
            // is looked up at each press, and under any other kind of parent the press does
            // nothing.
            if (auto p = std::dynamic_pointer_cast<GamePanel>(parent())) ((*p).*fn)();
        });
    };
    wire("next_btn", &GamePanel::plus);
    wire("prev_btn", &GamePanel::minus);
}

// The text is set before measuring because the width depends on it. With 40 of room, size 30 and a
// width of 60, the first step gives 30 * 40 / 60 = 20; the second runs only if the text is still
// too wide. Size never goes below 8, so very long text can still overflow.
void setFittedText(rt::TextField& field, const std::string& text) {
    field.setText(text);
    const double room = field.boxWidth() - 4;
    const double base = field.defaultTextFormat.size.value_or(12);
    // Widths grow with the size almost linearly; two steps settle hinting and rounding.
    for (int step = 0; step < 2 && room > 0 && field.textWidth() > room; ++step) {
        double size = field.getTextFormat().size.value_or(base) * room / field.textWidth();
        rt::TextFormat f;
        f.size = std::max(8.0, std::floor(size));
        field.setTextFormat(f);
    }
}

void LevelIntro::onTimelineAttached() {
    addFrameScript(SHOW_FROM, [this] {
        GameQuery q;
        if (!q.ask(*this)) return;
        if (auto t = child<rt::TextField>("level_Txt")) setFittedText(*t, std::to_string(q.gameLevel));
        signal(*this, GameSignal::Kind::LevelShown);
    });
    addFrameScript(WAIT, [this] {
        auto b = getChildByName("play_btn");
        if (!b) return;
        b->addEventListener(MouseEvent::CLICK, [this](Event&) {
            // Handling the signal may release the intro, and play() still needs it afterwards.
            auto keep = shared_from_this();
            signal(*this, GameSignal::Kind::LevelStart);
            play();
        });
    });
}

// ---------------------------------------------------------------- the panel

void GamePanel::onTimelineAttached() {
    // Pages are frames, so entering one runs its script, which fills the texts from the root's
    // current values and wires that page's buttons.
    addFrameScript(START, [this] {
        auto* r = root();
        if (!r) return;
        setText("level_Txt", std::to_string(r->gameLevel));
        setText("goal_Txt", std::to_string(r->goalScore));
        onClick("start_btn", &GamePanel::startHandler);
    });
    addFrameScript(LOSE, [this] {
        auto* r = root();
        if (!r) return;
        setText("income_Txt", std::to_string(r->score));
        setText("total_Txt", std::to_string(r->totalScore));
        // A loss is counted on entering this page, whereas a win is counted only when next is
        // clicked.
        r->countPlay += 1;
        onClick("replay_btn", &GamePanel::replayHandler);
    });
    addFrameScript(WIN, [this] {
        auto* r = root();
        if (!r) return;
        // Added before the texts are set, so the total shown includes this income: 100 plus a
        // score of 40 shows 140. Each entry adds the score again, so this page must be entered
        // once per win.
        r->totalScore += r->score;
        setText("income_Txt", std::to_string(r->score));
        setText("total_Txt", std::to_string(r->totalScore));
        onClick("next_btn", &GamePanel::nextHandler);
        onClick("buy_btn", &GamePanel::bHandler);
        if (auto b = getChildByName("menu_btn"))
            b->addEventListener(MouseEvent::CLICK, [this](Event&) {
                if (auto* r = root()) r->menuHandler();
            });
    });
    addFrameScript(PAUSE, [this] {
        if (auto b = getChildByName("resume_btn"))
            b->addEventListener(MouseEvent::CLICK, [this](Event&) {
                if (auto* r = root()) r->resumeHandler();
            });
    });
    addFrameScript(SHOP, [this] { showShop(); });
    addFrameScript(CONFIRM, [this] {
        auto* r = root();
        if (r) {
            setText("s_Txt", std::to_string(r->mScore));
            setText("m_Txt", std::to_string(r->mScore * 20));
        }
        onClick("yes_btn", &GamePanel::yesHandler);
        onClick("no_btn", &GamePanel::noHandler);
    });
}

// A handler may turn the page or close the overlay, so the panel is kept alive until it returns. A
// button absent from the page is skipped.
void GamePanel::onClick(std::string_view button, void (GamePanel::*fn)()) {
    if (auto b = getChildByName(button))
        b->addEventListener(MouseEvent::CLICK, [this, fn](Event&) {
            auto keep = shared_from_this();
            (this->*fn)();
        });
}

// Fires on press rather than click, so buying reacts at the same moment as the stepper's arrows.
void GamePanel::onPress(std::string_view button, void (GamePanel::*fn)()) {
    if (auto b = getChildByName(button))
        b->addEventListener(MouseEvent::MOUSE_DOWN, [this, fn](Event&) {
            auto keep = shared_from_this();
            (this->*fn)();
        });
}

void GamePanel::setText(std::string_view field, const std::string& text) {
    if (auto t = child<rt::TextField>(field)) setFittedText(*t, text);
}

void GamePanel::startHandler() {
    auto* r = root();
    if (!r) return;
    showPage(BLANK);
    r->closeOverlay();
    r->initGame();
}

void GamePanel::replayHandler() {
    auto* r = root();
    if (!r) return;
    // Every third time an interstitial comes first; the lose page stays while it runs.
    if (r->replayWaitsForAd()) return;
    r->initGame();
    showPage(BLANK);
    r->closeOverlay();
}

void GamePanel::nextHandler() {
    auto* r = root();
    if (!r) return;
    r->countPlay += 1;
    r->gameLevel += 1;
    // Saved before the interstitial check, so the new level is already stored while an advert
    // runs. Unlike replay, the page is blanked and the overlay closed in both cases.
    r->saveLacalData();
    // Every third time the level starts only after an interstitial.
    if (!r->nextWaitsForAd()) r->initGame();
    showPage(BLANK);
    r->closeOverlay();
}

// Raises and saves the level like nextHandler but does not start it; play goes on through the
// shop, its confirmation and the intro.
void GamePanel::bHandler() {
    auto* r = root();
    if (!r) return;
    r->gameLevel += 1;
    r->saveLacalData();
    showPage(SHOP);
}

void GamePanel::showShop() {
    auto* r = root();
    if (!r) return;
    _price = 0;
    setText("total_Txt", std::to_string(r->totalScore));
    setText("m_Txt", "0");
    setText("s_Txt", "0");
    onPress("buy_btn", &GamePanel::buyHandler);
}

// The price is only pending: totalScore stays untouched until yesHandler. With a total of 50, two
// presses reach 40 and show 10 left; a third is refused since 60 exceeds 50.
void GamePanel::plus() {
    auto* r = root();
    if (!r || currentFrame() != SHOP || _price + 20 > r->totalScore) return;
    _price += 20;
    setText("total_Txt", std::to_string(r->totalScore - _price));
    setText("m_Txt", std::to_string(_price));
    setText("s_Txt", std::to_string(_price / 20));
}

void GamePanel::minus() {
    auto* r = root();
    if (!r || currentFrame() != SHOP || _price < 20) return;
    _price -= 20;
    setText("total_Txt", std::to_string(r->totalScore - _price));
    setText("m_Txt", std::to_string(_price));
    setText("s_Txt", std::to_string(_price / 20));
}

void GamePanel::buyHandler() {
    auto* r = root();
    if (!r || _price > r->totalScore) return;
    // Remembered before mScore is overwritten so that noHandler can restore it. A price of 60
    // gives 60 / 20 = 3.
    _bonusBefore = r->mScore;
    r->mScore = _price / 20;
    showPage(CONFIRM);
}

void GamePanel::yesHandler() {
    auto* r = root();
    if (!r) return;
    r->totalScore -= r->mScore * 20;
    startIntro();
}

void GamePanel::noHandler() {
    auto* r = root();
    if (!r) return;
    // No cancels this purchase: the seconds chosen are not given for free, and a bonus bought
    // before (already paid for) stays.
    r->mScore = _bonusBefore;
    startIntro();
}

// Both answers to the confirmation end here. Entering SHOW_FROM makes the intro print the level
// number, which was raised before the shop opened.
void GamePanel::startIntro() {
    auto* r = root();
    if (!r) return;
    if (auto intro = r->clip("intro_mc")) intro->gotoAndPlay(LevelIntro::SHOW_FROM);
    showPage(BLANK);
    r->closeOverlay();
}

}  // namespace game
