/*
 * Covers the root's start-up and preloader, the dispatch of what its clips signal and ask, and the
 * read-out of its state. Frame scripts drive the flow: frame 1 runs startUp, whose ticks fill the
 * progress bar until doLoadGame lets the timeline play on to the menu. Signals and queries from
 * the clips end here, where onSignal calls the matching handler and onQuery writes its answers
 * into the event. Screens are set up through pending flags, which onEnterFrame checks until the
 * needed children exist.
 */
#include "game/GameRoot.h"

#include <algorithm>
#include <cmath>

#include "game/GameClips.h"
#include "game/GameEnv.h"
#include "services/LeaveUi.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

namespace {
// Writes the count, then each order as kind and values. A cupcake with layers 5,1,0,2,0 and drink
// 3 give "2|1:5,1,0,2,0|2:3"; a customer who has gone gives "0".
std::string recordText(const OrderRecord& r) {
    std::string s = std::to_string(r.count);
    // The second bound is the size of orders, so a larger count cannot read past the array.
    for (int i = 0; i < r.count && i < 2; ++i) {
        const Order& o = r.orders[i];
        s += "|" + std::to_string(o.kind) + ":";
        int last = o.kind == KIND_DRINK ? 1 : LAYERS;
        for (int k = 1; k <= last; ++k) s += (k > 1 ? "," : "") + std::to_string(o.v[k]);
    }
    return s;
}

// Takes a half-open range: end points one past the last number, and an empty range gives an empty
// text.
std::string listText(const int* begin, const int* end) {
    std::string s;
    for (const int* p = begin; p != end; ++p) s += (p != begin ? "," : "") + std::to_string(*p);
    return s;
}
}  // namespace

// The search starts with the object itself, so a GameRoot finds itself; null, or a chain without a
// root, gives nullptr.
GameRoot* findRoot(const rt::DisplayObject* o) {
    for (; o; o = o->parentRaw())
        if (auto* r = dynamic_cast<const GameRoot*>(o)) return const_cast<GameRoot*>(r);
    return nullptr;
}

// Reads a single digit, so "p2" gives 2 but a name ending in 12 also gives 2. That is enough for
// slots 1 to 6.
int trailingDigit(const std::string& name) {
    if (name.empty()) return 0;
    char c = name.back();
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

GameRoot::GameRoot() {
    _glow.color = 0xFFFF00;
    _glow.alpha = 1;
    _glow.blurX = 15;
    _glow.blurY = 15;
    _glow.strength = 2;
    _glow.quality = 3;
    _glow.inner = false;
    _glow.knockout = false;
    cusArr = {0, 1, 2, 3, 4, 5, 6};
}

// The runtime holds the intervals, not the root, so they have to be cleared here or they would go
// on firing. Their callbacks hold weak pointers and would then find no root.
GameRoot::~GameRoot() {
    if (intervalWaitLoadGame) rt::Runtime::instance().clearInterval(intervalWaitLoadGame);
    if (timeControlId) rt::Runtime::instance().clearInterval(timeControlId);
    if (timerPreloader) timerPreloader->stop();
}

// Frame 4 stands for the play screen, and playing on from it reaches frame 5, which jumps back to
// "start"; menuHandler leaves a level this way.
void GameRoot::onTimelineAttached() {
    addFrameScript(1, [this] { startUp(); });
    addFrameScript(2, [this] { enterMenu(); });
    addFrameScript(4, [this] { enterPlayScreen(); });
    addFrameScript(5, [this] { gotoAndStop(Value("start")); });
    listenForScreenInits();
    _signals = addEventListener(GameSignal::TYPE, [this](Event& e) {
        if (auto* s = dynamic_cast<GameSignal*>(&e)) onSignal(*s);
    });
    _queries = addEventListener(GameQuery::TYPE, [this](Event& e) {
        if (auto* q = dynamic_cast<GameQuery*>(&e)) onQuery(*q);
    });
}

void GameRoot::onSignal(GameSignal& s) {
    // The root is the one place that handles signals, so nothing above it gets to see them.
    s.stopPropagation();
    using K = GameSignal::Kind;
    // Null when the source is missing or is not a movie clip; the cases that need one check it
    // before use.
    auto* clip = dynamic_cast<MovieClip*>(s.source);
    switch (s.kind) {
        case K::Resume: resumeHandler1(); break;
        case K::SpawnCustomer: createCus(); break;
        case K::CustomerMood:
            // The mood handler works on a slot's data, so numbers outside 1 to 6 are dropped here.
            if (s.slot >= 1 && s.slot <= SLOTS) customerMood(s.slot, int(s.value), false);
            break;
        // The value carries the visit number. initGame and enterPlayScreen give every slot a new
        // one, which lets a timer from an earlier visit be told apart.
        case K::LeaveDone: leaveDone(s.slot, s.value); break;
        case K::PointerOver:
            if (s.source) mouseOverFun(*s.source);
            break;
        case K::PointerOut:
            if (s.source) mouseOutFun(*s.source);
            break;
        case K::PieceGrab:
            if (clip) pieceGrab(*clip);
            break;
        case K::CupPress:
            if (auto* cup = dynamic_cast<DrinkCup*>(s.source)) cupPress(*cup);
            break;
        case K::TapPress: tapPress(s.slot); break;
        case K::Pour:
            if (toggleOn()) rt::SoundSystem::current().play("pourSound", 1);
            break;
        case K::TimeUp: timeUp(); break;
        case K::PanelOpened: init1(); break;
        case K::LevelShown:
            // The head-up medal announces the new level with the intro, not only once play starts.
            if (auto hud = text("level_Txt")) setFittedText(*hud, std::to_string(gameLevel));
            break;
        case K::LevelStart: initGame(); break;
        case K::MoreGames: btnLinkHandler(); break;
    }
}

// The answer is written into the event itself, so the asking clip can read it as soon as its
// dispatch returns. The answered flag tells it that a root was there.
void GameRoot::onQuery(GameQuery& q) {
    q.stopPropagation();
    q.answered = true;
    q.gameLevel = gameLevel;
    q.allSlotsEmpty = true;
    for (int n = 1; n <= SLOTS; ++n) q.allSlotsEmpty = q.allSlotsEmpty && slotEmpty(n);
    // Hands out a pointer to the live record, not a copy: later changes to the order show through
    // it, and it must not be kept beyond the root's life. A slot outside 1 to 6 gets null.
    q.record = q.slot >= 1 && q.slot <= SLOTS ? &customerServerArr[q.slot] : nullptr;
}

std::shared_ptr<MovieClip> GameRoot::clip(std::string_view name) const { return child<MovieClip>(name); }
std::shared_ptr<rt::TextField> GameRoot::text(std::string_view name) const { return child<rt::TextField>(name); }
std::shared_ptr<MovieClip> GameRoot::person(int slot) const { return clip("person_mc" + std::to_string(slot)); }
// The panel is a child of the overlay, so it is null while either is absent, and callers have to
// check.
std::shared_ptr<GamePanel> GameRoot::panel() const {
    auto o = overlay();
    return o ? o->child<GamePanel>("panel_mc") : nullptr;
}

void GameRoot::openOverlay() {
    if (auto o = overlay()) o->gotoAndPlay(PanelOverlay::OPEN_FROM);
}

void GameRoot::closeOverlay() {
    auto o = overlay();
    if (!o) return;
    // Resting on OPEN, the overlay just plays on into its closing part. Still opening, it jumps
    // there. From CLOSE_FROM onwards it is already closing and is left alone, so a second call
    // does not restart the animation.
    if (o->currentFrame() == PanelOverlay::OPEN) o->play();
    else if (o->currentFrame() < PanelOverlay::CLOSE_FROM) o->gotoAndPlay(PanelOverlay::CLOSE_FROM);
}

void GameRoot::listenForScreenInits() {
    // Ahead of the preloader's tick, where it always stood.
    if (!_tick.active()) _tick = addEventListener(Event::ENTER_FRAME, [this](Event&) { onEnterFrame(); }, false, 1);
}

void GameRoot::onEnterFrame() {
    // The flag is cleared before initC runs, so the set-up happens once per visit to the menu,
    // even if initC itself causes further events.
    if (_pendingInitC && clip("title_mc") && clip("play_btn")) {
        _pendingInitC = false;
        initC();
    }
    // initA shows a page on the panel, so it waits for the panel as well as for the tray.
    if (_pendingInitA && clip("tray_mc") && overlay() && panel()) {
        _pendingInitA = false;
        initA();
    }
    // Nothing waits for its screen: a level's ticks need no listener of the root.
    if (!_pendingInitC && !_pendingInitA) _tick.remove();
}

void GameRoot::startUp() {
    // Frame 1 may be entered again, and a second run would start the services and the preloader
    // timer twice.
    if (_started) return;
    _started = true;
    // Has to come before the service hooks; startPromotion, for one, returns at once when there
    // are no services.
    _services = gameEnv().services;
    stop();
    // The consent bootstrap first: the ad manager's consent view reads it once it is created.
    startConsent();
    startAds();
    startPromotion();
    startRating();
    muteActive = false;
    auto& stage = *rt::Runtime::instance().stage();
    stage.align = "TL";
    stage.scaleMode = "exactFit";
    stage.displayState = "fullScreenInteractive";
    _progressTick = addEventListener(Event::ENTER_FRAME, [this](Event&) { progressing(); });
    totalFrameToLoad = 0, frameLoaded = 0, percentage = 0;
    delaycount = 5;
    if (auto bar = clip("bar_content")) {
        if (auto t = bar->child<rt::TextField>("Loader_txt")) t->setText("");
        if (auto lb = bar->child<MovieClip>("loadbar"))
            if (auto b = lb->getChildByName("bar")) b->scaleX = 0;
    }
    interstitialSkip = 0;
    preloaderActive = true;
    // Runs once, after 5 seconds, independently of the progress bar. It only sets
    // interstitialSkip, which doLoadGame waits for, so a full bar alone does not open the menu.
    timerPreloader = rt::Timer::create(delaycount * 1000.0, 1);
    std::weak_ptr<GameRoot> w = weakSelf();
    timerPreloader->addEventListener(rt::TimerEvent::TIMER, [w](Event&) {
        if (auto r = w.lock()) r->startGamePreloader();
    });
    timerPreloader->start();
    startLeaveOverlay();
    if (auto bar = clip("bar_content")) bar->gotoAndStop(2);
}

void GameRoot::progressing() {
    try {
        // Until consent is known the tick does nothing; then the promotion client is started first.
        if (!consentKnown()) return;
        promotionTick();
        double fps = rt::Runtime::instance().stage()->frameRate;
        // The bar counts frames, not time: at 30 frames a second the total is 150, so the 75th
        // counted tick shows 50%. Ticks before consent is known are not counted.
        totalFrameToLoad = fps * delaycount;
        frameLoaded += 1;
        percentage = frameLoaded / totalFrameToLoad;
        // Rounded down, so 149 of 150 frames show 99% and the hand-over starts only with the last
        // one.
        int pct = static_cast<int>(std::floor(percentage * 100));
        if (auto bar = clip("bar_content")) {
            if (auto t = bar->child<rt::TextField>("Loader_txt")) t->setText(std::to_string(pct) + "%");
            if (auto lb = bar->child<MovieClip>("loadbar"))
                if (auto b = lb->getChildByName("bar")) b->scaleX = std::min(percentage, 1.0);
        }
        if (pct >= 100) {
            // Without this the next tick would set up another interval and overwrite the id of the
            // first, which could then no longer be cleared.
            _progressTick.remove();
            std::weak_ptr<GameRoot> w = weakSelf();
            intervalWaitLoadGame = rt::Runtime::instance().setInterval(
                [w] {
                    if (auto r = w.lock()) r->doLoadGame();
                },
                1000);
        }
    } catch (...) {
        // The next tick tries again.
    }
}

void GameRoot::doLoadGame() {
    // Called every second until the 5-second timer has run out and the hand-over is allowed; until
    // then it returns and the interval stays.
    if (!interstitialSkip || !handOverAllowed()) return;
    preloaderActive = false;
    // Cleared before play, or the timeline would be started again each second while the menu is
    // up.
    rt::Runtime::instance().clearInterval(intervalWaitLoadGame);
    intervalWaitLoadGame = 0;
    play();
}

// Opens the gate for doLoadGame but does not move the timeline itself.
void GameRoot::startGamePreloader() {
    preloaderActive = false;
    interstitialSkip = 1;
}

const rt::PropTable& GameRoot::properties() const {
    using T = GameRoot;
    using rt::PropTable;
    using rt::ValueType;
    auto i = [](int v) { return int32_t(v); };
    // Built once and shared by all roots, so the accessors take the object as an argument and must
    // not capture this. Entries not found here are looked up in the MovieClip table given as
    // parent.
    static const PropTable table(
        &MovieClip::properties(),
        {
            PropTable::readOnly<T>("gameLevel", ValueType::Int, [i](const T& o) { return i(o.gameLevel); }),
            PropTable::readOnly<T>("score", ValueType::Int, [i](const T& o) { return i(o.score); }),
            PropTable::readOnly<T>("goalScore", ValueType::Int, [i](const T& o) { return i(o.goalScore); }),
            PropTable::readOnly<T>("gameTime", ValueType::Int, [i](const T& o) { return i(o.gameTime); }),
            PropTable::readOnly<T>("eachTime", ValueType::Int, [i](const T& o) { return i(o.eachTime); }),
            PropTable::readOnly<T>("totalScore", ValueType::Int, [i](const T& o) { return i(o.totalScore); }),
            PropTable::readOnly<T>("mScore", ValueType::Int, [i](const T& o) { return i(o.mScore); }),
            PropTable::readOnly<T>("countPlay", ValueType::Int, [i](const T& o) { return i(o.countPlay); }),
            PropTable::readOnly<T>("muteActive", ValueType::Bool, [](const T& o) { return o.muteActive; }),
            PropTable::readWrite<T>("preloaderActive", ValueType::Bool, [](const T& o) { return o.preloaderActive; },
                                    [](T& o, const Value& v) { o.preloaderActive = v.toBool(); }),
            PropTable::readOnly<T>("interstitialSkip", ValueType::Int,
                                   [i](const T& o) { return i(o.interstitialSkip); }),
            PropTable::readOnly<T>("delaycount", ValueType::Int, [i](const T& o) { return i(o.delaycount); }),
            PropTable::readOnly<T>("totalFrameToLoad", ValueType::Number,
                                   [](const T& o) { return o.totalFrameToLoad; }),
            PropTable::readOnly<T>("frameLoaded", ValueType::Number, [](const T& o) { return o.frameLoaded; }),
            PropTable::readOnly<T>("percentage", ValueType::Number, [](const T& o) { return o.percentage; }),
            PropTable::readOnly<T>("sf", ValueType::Bool, [](const T& o) { return o.sf; }),
            PropTable::readOnly<T>("volumeSize", ValueType::Number, [](const T& o) { return o.volumeSize; }),
            PropTable::readOnly<T>("musicStarted", ValueType::Bool, [](const T& o) { return o.musicStarted; }),
            PropTable::readOnly<T>("dragLayer", ValueType::Int, [i](const T& o) { return i(o.dragLayer); }),
            PropTable::readOnly<T>("dragVariant", ValueType::Int, [i](const T& o) { return i(o.dragVariant); }),
            PropTable::readOnly<T>("clockRunning", ValueType::Bool, [](const T& o) { return o.clockRunning(); }),
            PropTable::readOnly<T>("cusArr", ValueType::Text,
                                   [](const T& o) { return listText(o.cusArr.data(), o.cusArr.data() + o.cusArr.size()); }),
            PropTable::readOnly<T>("trayLayers", ValueType::Text,
                                   [](const T& o) { return listText(o.trayLayers.data(), o.trayLayers.data() + 6); }),
            PropTable::readOnly<T>("currentArr", ValueType::Text,
                                   [](const T& o) { return listText(o.currentArr.data(), o.currentArr.data() + 6); }),
            PropTable::readOnly<T>("customerServerArr1", ValueType::Text,
                                   [](const T& o) { return recordText(o.customerServerArr[1]); }),
            PropTable::readOnly<T>("customerServerArr2", ValueType::Text,
                                   [](const T& o) { return recordText(o.customerServerArr[2]); }),
            PropTable::readOnly<T>("customerServerArr3", ValueType::Text,
                                   [](const T& o) { return recordText(o.customerServerArr[3]); }),
            PropTable::readOnly<T>("customerServerArr4", ValueType::Text,
                                   [](const T& o) { return recordText(o.customerServerArr[4]); }),
            PropTable::readOnly<T>("customerServerArr5", ValueType::Text,
                                   [](const T& o) { return recordText(o.customerServerArr[5]); }),
            PropTable::readOnly<T>("customerServerArr6", ValueType::Text,
                                   [](const T& o) { return recordText(o.customerServerArr[6]); }),
            rt::Prop{"leaveui", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> rt::DisplayPtr { return static_cast<T&>(h).leaveui; }},
            rt::Prop{"parentGate", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost&) -> rt::DisplayPtr { return gameEnv().parentGate; }},
        });
    return table;
}

}  // namespace game
