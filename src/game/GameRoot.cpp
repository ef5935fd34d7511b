#include "game/GameRoot.h"

#include "privacy/BootUp.h"

#include <algorithm>
#include <cmath>

#include "game/GameClips.h"
#include "game/LevelStore.h"
#include "platform/ClipLibrary.h"
#include "platform/services/Platform.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

// ---------------------------------------------------------------- formulas and helpers

int goalFor(int level) { return 50 + 30 * (level - 1); }
int gameTimeFor(int level, int bonusSeconds) { return 90 + 30 * (level - 1) + bonusSeconds; }
// Whole milliseconds of a sixtieth of the play time; integer arithmetic keeps 183 s at exactly 3,050.
int eachTimeFor(int gameTimeSeconds) { return static_cast<int>(int64_t(gameTimeSeconds) * 1000 / 60); }

int cupcakeCoins(const std::array<int, 6>& layers) {
    int coins = layers[1] != 0 ? 1 : 0;
    for (int i = 2; i <= LAYERS; ++i)
        if (layers[i] != 0) coins += 5;
    return coins;
}

GameRoot* findRoot(const rt::DisplayObject* o) {
    for (; o; o = o->parentRaw())
        if (auto* r = dynamic_cast<const GameRoot*>(o)) return const_cast<GameRoot*>(r);
    return nullptr;
}

int trailingDigit(const std::string& name) {
    if (name.empty()) return 0;
    char c = name.back();
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

namespace {
std::shared_ptr<LevelStore>& storeSlot() {
    static std::shared_ptr<LevelStore> s;
    return s;
}

// Cupcake pieces are drawn in one 160 x 180 frame; what counts for dragging and dropping is the
// band each layer occupies in it.
const rt::Rect kPieceBox[LAYERS + 1] = {
    {}, {13, 109, 134, 68}, {9, 75, 142, 60}, {17, 35, 126, 81}, {25, 47, 110, 64}, {54, 0, 58, 54},
};

class PieceGraphic : public rt::Sprite {
public:
    explicit PieceGraphic(int layer) : _box(kPieceBox[layer]) {}
    rt::Rect contentBounds() const override { return _box; }

private:
    rt::Rect _box;
};

std::string recordText(const OrderRecord& r) {
    std::string s = std::to_string(r.count);
    for (int i = 0; i < r.count && i < 2; ++i) {
        const Order& o = r.orders[i];
        s += "|" + std::to_string(o.kind) + ":";
        int last = o.kind == KIND_DRINK ? 1 : LAYERS;
        for (int k = 1; k <= last; ++k) s += (k > 1 ? "," : "") + std::to_string(o.v[k]);
    }
    return s;
}

std::string listText(const int* begin, const int* end) {
    std::string s;
    for (const int* p = begin; p != end; ++p) s += (p != begin ? "," : "") + std::to_string(*p);
    return s;
}
}  // namespace

void GameRoot::setLevelStore(std::shared_ptr<LevelStore> store) { storeSlot() = std::move(store); }

std::shared_ptr<LevelStore> GameRoot::levelStore() {
    if (storeSlot()) return storeSlot();
    if (auto stores = rt::platform().stores) return std::make_shared<StoresLevelStore>(stores);
    return std::make_shared<MemoryLevelStore>();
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

GameRoot::~GameRoot() {
    if (intervalWaitLoadGame) rt::Runtime::instance().clearInterval(intervalWaitLoadGame);
    if (timeControlId) rt::Runtime::instance().clearInterval(timeControlId);
    if (timerPreloader) timerPreloader->stop();
}

void GameRoot::onTimelineAttached() {
    addFrameScript(1, [this] { startUp(); });
    addFrameScript(2, [this] { enterMenu(); });
    addFrameScript(4, [this] { enterPlayScreen(); });
    addFrameScript(5, [this] { gotoAndStop(Value("start")); });
    _tick = addEventListener(Event::ENTER_FRAME, [this](Event&) { onEnterFrame(); });
}

std::shared_ptr<MovieClip> GameRoot::clip(std::string_view name) const { return child<MovieClip>(name); }
std::shared_ptr<rt::TextField> GameRoot::text(std::string_view name) const { return child<rt::TextField>(name); }
std::shared_ptr<MovieClip> GameRoot::person(int slot) const { return clip("person_mc" + std::to_string(slot)); }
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
    if (o->currentFrame() == PanelOverlay::OPEN) o->play();
    else if (o->currentFrame() < PanelOverlay::CLOSE_FROM) o->gotoAndPlay(PanelOverlay::CLOSE_FROM);
}

void GameRoot::onEnterFrame() {
    if (_pendingInitC && clip("title_mc") && clip("play_btn")) {
        _pendingInitC = false;
        initC();
    }
    if (_pendingInitA && clip("tray_mc") && overlay() && panel()) {
        _pendingInitA = false;
        initA();
    }
}

// ---------------------------------------------------------------- start-up and preloader

void GameRoot::startUp() {
    if (_started) return;
    _started = true;
    stop();
    // The consent bootstrap first: the ad manager reads it when it is created. The ad manager,
    // the promotion client and the rating prompt start here after it, in that order.
    addChild(privacy::BootUp::init());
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
    timerPreloader = rt::Timer::create(delaycount * 1000.0, 1);
    std::weak_ptr<GameRoot> w = weakSelf();
    timerPreloader->addEventListener(rt::TimerEvent::TIMER, [w](Event&) {
        if (auto r = w.lock()) r->startGamePreloader();
    });
    timerPreloader->start();
    // The leave overlay is created here.
    if (auto bar = clip("bar_content")) bar->gotoAndStop(2);
}

void GameRoot::progressing() {
    try {
        // Until consent is known the tick does nothing; then the promotion client is started first.
        if (!privacy::BootUp::instance().isInit()) return;
        double fps = rt::Runtime::instance().stage()->frameRate;
        totalFrameToLoad = fps * delaycount;
        frameLoaded += 1;
        percentage = frameLoaded / totalFrameToLoad;
        int pct = static_cast<int>(std::floor(percentage * 100));
        if (auto bar = clip("bar_content")) {
            if (auto t = bar->child<rt::TextField>("Loader_txt")) t->setText(std::to_string(pct) + "%");
            if (auto lb = bar->child<MovieClip>("loadbar"))
                if (auto b = lb->getChildByName("bar")) b->scaleX = std::min(percentage, 1.0);
        }
        if (pct >= 100) {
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
    // The leave overlay adds its two conditions to this test.
    if (!interstitialSkip) return;
    preloaderActive = false;
    rt::Runtime::instance().clearInterval(intervalWaitLoadGame);
    intervalWaitLoadGame = 0;
    play();
}

void GameRoot::startGamePreloader() {
    preloaderActive = false;
    interstitialSkip = 1;
}

// ---------------------------------------------------------------- sound

bool GameRoot::toggleOn() const {
    if (auto m = clip("music_mc")) return m->currentFrame() == 1;
    return sf;
}

bool GameRoot::effectsAudible() const { return toggleOn() && !muteActive; }

void GameRoot::playEffect(const char* asset) {
    if (effectsAudible()) rt::SoundSystem::current().play(asset, 1);
}

void GameRoot::startMusic() {
    // One music channel at a time: a restart replaces the old one.
    if (myChannel) myChannel->stop();
    myChannel = rt::SoundSystem::current().play("backgroundMusic", 9999);
}

void GameRoot::activateSound(bool on) {
    if (currentFrame() == 1) return;
    if (on) {
        if (!toggleOn()) return;
        muteActive = false;
        startMusic();
    } else {
        muteActive = true;
        rt::SoundSystem::current().stopAll();
    }
}

void GameRoot::mouseClick() {
    if (!myChannel) return;
    if (sf) {
        volumeSize = 0;
        sf = false;
    } else {
        volumeSize = 1;
        sf = true;
        startMusic();
    }
    myChannel->setVolume(volumeSize, 0);
    if (auto m = clip("music_mc")) m->gotoAndStop(sf ? 1 : 2);
}

// ---------------------------------------------------------------- menu

void GameRoot::enterMenu() {
    _pendingInitA = false;
    // The rating prompt is offered here, before the count rises.
    countPlay += 1;
    // Effects are played by asset name; there is nothing to load first.
    volumeSize = 1;
    stop();
    if (!musicStarted) {
        sf = true;
        startMusic();
        musicStarted = true;
    }
    _pendingInitC = true;
    loadLevel();
    dragLayer = 0, dragVariant = 0;
}

void GameRoot::initC() {
    if (auto title = clip("title_mc")) {
        title->y = -200;
        rt::Tween::create(title, "y", rt::Easing::EaseOut, -200, 256.9, 1000);
    }
    if (auto m = clip("music_mc")) {
        _toggleClick.remove();
        std::weak_ptr<GameRoot> w = weakSelf();
        _toggleClick = m->addEventListener(MouseEvent::CLICK, [w](Event&) {
            if (auto r = w.lock()) r->mouseClick();
        });
        m->gotoAndStop(sf ? 1 : 2);
        m->mouseChildren = false;
        m->buttonMode = true;
        m->useHandCursor = true;
    }
    if (auto b = clip("play_btn")) {
        std::weak_ptr<GameRoot> w = weakSelf();
        b->addEventListener(MouseEvent::MOUSE_DOWN, [w](Event&) {
            if (auto r = w.lock()) r->playGame();
        });
    }
}

void GameRoot::playGame() {
    // Where ads are supported, an interstitial is offered before the play screen.
    gotoAndStop(Value("game"));
}

void GameRoot::loadLevel() {
    if (!_storeOpened) {
        _store = levelStore();
        _storeOpened = true;
    }
    auto saved = _store ? _store->load() : std::nullopt;
    gameLevel = saved ? *saved : 1;
}

void GameRoot::saveLacalData() {
    if (!_store) _store = levelStore(), _storeOpened = true;
    _store->save(gameLevel);
    _store->flush();
}

// ---------------------------------------------------------------- play screen

void GameRoot::enterPlayScreen() {
    _pendingInitC = false;
    totalScore = 0;
    score = 0;
    mScore = 0;
    goalScore = goalFor(gameLevel);
    cusArr = {0, 1, 2, 3, 4, 5, 6};
    for (int n = 1; n <= SLOTS; ++n) {
        customerServerArr[n] = OrderRecord{};
        _visit[n] = ++_visits;
        _leaving[n] = false;
    }
    trayLayers = {5, 0, 0, 0, 0, 0};
    currentArr = {5, 0, 0, 0, 0, 0};
    _pendingInitA = true;
}

void GameRoot::initA() {
    auto tray = clip("tray_mc");
    if (tray) {
        tray->x = 653.1, tray->y = 623;
        trayHomeX = tray->x, trayHomeY = tray->y;
    }
    openOverlay();
    if (auto p = panel()) p->showPage(GamePanel::START);
    std::weak_ptr<GameRoot> w = weakSelf();
    if (tray) {
        tray->buttonMode = true;
        tray->mouseChildren = false;
        tray->addEventListener(MouseEvent::MOUSE_DOWN, [w](Event&) {
            if (auto r = w.lock()) r->trayPress();
        });
    }
    if (auto station = clip("yl_mc"))
        for (int k = 1; k <= 2; ++k)
            if (auto cup = station->child<DrinkCup>("p" + std::to_string(k))) {
                cup->drinkNumber = k;
                cup->homeX = cup->x, cup->homeY = cup->y;
            }
    auto wire = [&](const char* name, void (GameRoot::*fn)()) {
        if (auto b = getChildByName(name))
            b->addEventListener(MouseEvent::CLICK, [w, fn](Event&) {
                if (auto r = w.lock()) ((*r).*fn)();
            });
    };
    wire("cd_btn", &GameRoot::cdHandler);
    wire("pause_btn", &GameRoot::pauseHandler);
    wire("menu_btn", &GameRoot::menuHandler);
    init1();
}

void GameRoot::setHudTexts(bool showLevel) {
    if (auto t = text("level_Txt")) t->setText(showLevel ? std::to_string(gameLevel) : "");
    if (auto t = text("goal_Txt")) t->setText(showLevel ? std::to_string(goalScore) : "");
    if (auto t = text("score_Txt")) t->setText(showLevel ? std::to_string(score) : "");
}

void GameRoot::init1() {
    score = 0;
    goalScore = goalFor(gameLevel);
    setHudTexts(false);
    if (auto s = clip("spawner_mc")) s->gotoAndStop(1);
    emptySlots();
    resetPositions();
    if (auto c = clip("timeControl_mc")) c->gotoAndStop(1);
    showTray();
}

void GameRoot::initGame() {
    sendTrayHome();
    clearTray();
    showTray();
    score = 0;
    gameTime = gameTimeFor(gameLevel, mScore);
    eachTime = eachTimeFor(gameTime);
    timeFun();
    goalScore = goalFor(gameLevel);
    setHudTexts(true);
    cusArr = {0, 1, 2, 3, 4, 5, 6};
    for (int n = 1; n <= SLOTS; ++n) {
        // Leave timers of the last level no longer count: every slot is free again.
        _visit[n] = ++_visits;
        _leaving[n] = false;
    }
    if (auto s = clip("spawner_mc")) s->gotoAndPlay(1);
    emptySlots();
    resetPositions();
}

// ---------------------------------------------------------------- clock and coins

void GameRoot::timeFun() {
    if (auto c = clip("timeControl_mc")) c->gotoAndStop(1);
    restartClock();
}

void GameRoot::timeControlFunction() {
    auto c = clip("timeControl_mc");
    if (!c) {
        stopClock();
        return;
    }
    if (c->currentFrame() < LevelClock::LAST_FRAME) c->gotoAndStop(c->currentFrame() + 1);
}

void GameRoot::stopClock() {
    if (timeControlId) rt::Runtime::instance().clearInterval(timeControlId);
    timeControlId = 0;
}

void GameRoot::restartClock() {
    stopClock();
    std::weak_ptr<GameRoot> w = weakSelf();
    timeControlId = rt::Runtime::instance().setInterval(
        [w] {
            if (auto r = w.lock()) r->timeControlFunction();
        },
        eachTime);
}

void GameRoot::timeUp() {
    stopClock();
    sendTrayHome();
    if (auto s = clip("spawner_mc")) s->stop();
    if (auto p = panel()) p->showPage(score >= goalScore ? GamePanel::WIN : GamePanel::LOSE);
    openOverlay();
    emptySlots();
}

void GameRoot::changeScore(int change) {
    if (change > 0) score += change;
    else if (change < 0 && score + change > 0) score += change;
    if (auto t = text("score_Txt")) t->setText(std::to_string(score));
}

// ---------------------------------------------------------------- customers

int GameRoot::randRange(int a, int b) {
    double r = rt::Runtime::instance().random().next();
    r = std::clamp(r, 0.0, std::nextafter(1.0, 0.0));
    return static_cast<int>(std::floor(r * (b - a + 1))) + a;
}

bool GameRoot::slotEmpty(int slot) const {
    auto p = person(slot);
    return !p || p->currentFrame() == CustomerClip::EMPTY_FRAME;
}

void GameRoot::emptySlots() {
    for (int n = 1; n <= SLOTS; ++n)
        if (auto p = person(n)) p->gotoAndStop(CustomerClip::EMPTY_FRAME);
}

void GameRoot::createCus() {
    if (cusArr.size() < 2) return;
    int pos = randRange(1, static_cast<int>(cusArr.size()) - 1);
    int slot = cusArr[pos];
    cusArr.erase(cusArr.begin() + pos);
    createServer(slot);
    showCus(slot);
}

void GameRoot::createServer(int slot) {
    if (slot < 1 || slot > SLOTS) return;
    int level = gameLevel;
    OrderRecord rec;
    rec.count = level <= 2 ? 1 : randRange(1, 2);
    int layers = level <= 1 ? 2 : level == 2 ? 3 : level == 3 ? 4 : 5;
    for (int i = 0; i < rec.count; ++i) {
        Order& o = rec.orders[i];
        o.kind = randRange(1, 2);
        if (o.kind == KIND_CUPCAKE)
            for (int k = 1; k <= layers; ++k) o.v[k] = randRange(1, 6);
        else
            o.v[1] = randRange(1, 2);
    }
    customerServerArr[slot] = rec;
}

void GameRoot::showCus(int slot) {
    auto p = person(slot);
    if (!p) return;
    _visit[slot] = ++_visits;
    _leaving[slot] = false;
    int look = randRange(1, 4);
    p->gotoAndStop(look);
    if (auto bar = p->child<MovieClip>("jdt_mc")) bar->gotoAndPlay(1);
    playEffect(look <= 2 ? "customerVoiceFemale" : "customerVoiceMale");
}

void GameRoot::customerMood(int slot, int step, bool happy) {
    if (slot < 1 || slot > SLOTS || slotEmpty(slot)) return;
    auto p = person(slot);
    auto face = p->child<MovieClip>("p");
    if (step == 3 || step == 4) {
        if (face && !_leaving[slot]) face->gotoAndStop(step);
        return;
    }
    if (step != 5 || _leaving[slot]) return;
    if (auto bar = p->child<MovieClip>("jdt_mc")) bar->stop();
    if (happy) {
        if (face) face->gotoAndStop(2);
    } else {
        if (face) face->gotoAndStop(4);
        playEffect("serveWrongSound");
    }
    startLeave(slot);
}

void GameRoot::orderServed(int slot, int order) {
    auto p = person(slot);
    if (!p) return;
    auto mark = [&](int i) -> std::shared_ptr<rt::DisplayObject> {
        auto b = p->child<MovieClip>("server_mc" + std::to_string(i));
        return b ? b->getChildByName("ok_mc") : nullptr;
    };
    if (auto ok = mark(order)) ok->visible = true;
    auto ok1 = mark(1), ok2 = mark(2);
    if (ok1 && ok2 && ok1->visible && ok2->visible) {
        if (auto bar = p->child<MovieClip>("jdt_mc")) bar->stop();
        if (auto face = p->child<MovieClip>("p")) face->gotoAndStop(2);
        startLeave(slot);
    }
}

void GameRoot::startLeave(int slot) {
    // One leave per visit, so the slot goes back to the free list once.
    if (slot < 1 || slot > SLOTS || _leaving[slot]) return;
    _leaving[slot] = true;
    auto t = rt::ClipLibrary::instance().create<LeaveTimer>("LeaveTimer");
    t->slot = slot;
    t->visit = _visit[slot];
    t->x = -1000, t->y = -1000;
    addChild(t);
    t->begin();
}

void GameRoot::leaveDone(int slot, uint64_t visit) {
    // A timer of an earlier level: that level's start gave every slot back already.
    if (slot < 1 || slot > SLOTS || visit != _visit[slot]) return;
    _visit[slot] = ++_visits;
    _leaving[slot] = false;
    if (auto p = person(slot)) p->gotoAndStop(CustomerClip::EMPTY_FRAME);
    customerServerArr[slot] = OrderRecord{};
    if (std::find(cusArr.begin() + 1, cusArr.end(), slot) != cusArr.end()) return;
    if (slot < static_cast<int>(cusArr.size())) cusArr.insert(cusArr.begin() + slot, slot);
    else cusArr.push_back(slot);
}

void GameRoot::stopPatienceBars() {
    for (int n = 1; n <= SLOTS; ++n)
        if (!slotEmpty(n))
            if (auto bar = person(n)->child<MovieClip>("jdt_mc")) bar->stop();
}

void GameRoot::playPatienceBars() {
    // A leaving customer's bar stays where it stopped.
    for (int n = 1; n <= SLOTS; ++n)
        if (slotWaiting(n))
            if (auto bar = person(n)->child<MovieClip>("jdt_mc");
                bar && bar->currentFrame() < PatienceBar::LAST_FRAME)
                bar->play();
}

// ---------------------------------------------------------------- assembly and serving

void GameRoot::mouseOverFun(rt::DisplayObject& o) { o.filters = {_glow}; }
void GameRoot::mouseOutFun(rt::DisplayObject& o) { o.filters.clear(); }

void GameRoot::displayPerson(const std::array<int, 6>& layers, MovieClip& clip) {
    for (int i = 1; i <= LAYERS; ++i) {
        auto layer = clip.child<MovieClip>("p" + std::to_string(i));
        if (!layer) continue;
        int v = layers[i];
        layer->gotoAndStop(v >= 1 && v < layer->totalFrames() ? v : layer->totalFrames());
    }
}

void GameRoot::showTray() {
    if (auto tray = clip("tray_mc")) displayPerson(trayLayers, *tray);
}

void GameRoot::clearTray() {
    trayLayers = {5, 0, 0, 0, 0, 0};
    currentArr = {5, 0, 0, 0, 0, 0};
}

void GameRoot::endTrayDrag() {
    _trayUp.remove();
    _trayDragging = false;
    if (auto tray = clip("tray_mc")) tray->stopDrag();
}

void GameRoot::sendTrayHome() {
    endTrayDrag();
    if (auto tray = clip("tray_mc")) tray->x = trayHomeX, tray->y = trayHomeY;
}

void GameRoot::resetPositions() {
    if (auto station = clip("yl_mc"))
        for (int k = 1; k <= 2; ++k)
            if (auto cup = station->child<DrinkCup>("p" + std::to_string(k))) cup->homeX = cup->x, cup->homeY = cup->y;
    sendTrayHome();
}

void GameRoot::pieceGrab(MovieClip& button) {
    if (dragPiece) return;
    Value m, n;
    button.getProperty("m", m);
    button.getProperty("n", n);
    int layer = m.toInt(), variant = n.toInt();
    if (layer < 1 || layer > LAYERS || variant < 1 || variant > 6) return;
    dragLayer = layer, dragVariant = variant;
    auto& lib = rt::ClipLibrary::instance();
    std::string id = "p" + std::to_string(layer) + "c" + std::to_string(variant);
    auto [w, h] = lib.artSize(id);
    auto piece = std::make_shared<PieceGraphic>(layer);
    piece->name = "dragPiece";
    piece->addChild(std::make_shared<rt::ArtShape>(id, w > 0 ? w : 160, h > 0 ? h : 180));
    piece->mouseEnabled = false;
    piece->mouseChildren = false;
    piece->filters = button.filters;
    addChild(piece);
    auto& stage = *rt::Runtime::instance().stage();
    rt::Point local = globalToLocal({stage.mouseX, stage.mouseY});
    const rt::Rect& box = kPieceBox[layer];
    piece->x = local.x - (box.x + box.width / 2);
    piece->y = local.y - (box.y + box.height / 2);
    dragPiece = piece;
    piece->startDrag(false);
    _pieceUp.remove();
    std::weak_ptr<GameRoot> wr = weakSelf();
    _pieceUp = stage.addEventListener(MouseEvent::MOUSE_UP, [wr](Event&) {
        if (auto r = wr.lock()) r->pieceDrop();
    });
}

void GameRoot::pieceDrop() {
    _pieceUp.remove();
    auto piece = std::dynamic_pointer_cast<rt::Sprite>(dragPiece);
    dragPiece = nullptr;
    if (!piece) return;
    auto area = clip("hit_mc");
    if (area && piece->hitTestObject(*area) && dragLayer >= 1 && dragLayer <= LAYERS) {
        trayLayers[dragLayer] = dragVariant;
        showTray();
    }
    piece->stopDrag();
    piece->removeFromParent();
}

namespace {
// The first slot whose customer the object overlaps; an empty place is not a target.
int slotUnder(const GameRoot& r, const rt::DisplayObject& o) {
    for (int n = 1; n <= SLOTS; ++n) {
        auto p = r.person(n);
        if (p && p->currentFrame() != CustomerClip::EMPTY_FRAME && o.hitTestObject(*p)) return n;
    }
    return 0;
}
}  // namespace

void GameRoot::trayPress() {
    if (trayLayers[1] == 0 || trayLayers[2] == 0) return;
    auto tray = clip("tray_mc");
    if (!tray) return;
    playEffect("pickUpSound");
    tray->startDrag(true);
    _trayDragging = true;
    _trayUp.remove();
    std::weak_ptr<GameRoot> w = weakSelf();
    _trayUp = rt::Runtime::instance().stage()->addEventListener(MouseEvent::MOUSE_UP, [w](Event&) {
        if (auto r = w.lock()) r->trayRelease();
    });
}

void GameRoot::trayRelease() {
    _trayUp.remove();
    if (!_trayDragging) return;
    auto tray = clip("tray_mc");
    if (!tray || trayLayers[1] == 0 || trayLayers[2] == 0) return;
    currentArr = {5, trayLayers[1], trayLayers[2], trayLayers[3], trayLayers[4], trayLayers[5]};
    auto trash = getChildByName("rush_mc");
    int slot = slotUnder(*this, *tray);
    if (trash && tray->hitTestObject(*trash)) {
        clearTray();
        sendTrayHome();
    } else if (slot && slotWaiting(slot)) {
        judgeServe(slot, KIND_CUPCAKE);
        clearTray();
    } else {
        // Empty counter, or a customer who is already leaving: the cupcake comes back as it was.
        sendTrayHome();
    }
    showTray();
}

void GameRoot::cupPress(DrinkCup& cup) {
    if (!cup.full()) return;
    playEffect("pickUpSound");
    cup.startDrag(true);
    _draggedCup = std::static_pointer_cast<DrinkCup>(cup.shared_from_this());
    _cupUp.remove();
    std::weak_ptr<GameRoot> w = weakSelf();
    std::weak_ptr<DrinkCup> wc = _draggedCup;
    _cupUp = rt::Runtime::instance().stage()->addEventListener(MouseEvent::MOUSE_UP, [w, wc](Event&) {
        auto r = w.lock();
        auto c = wc.lock();
        if (r && c) r->cupRelease(*c);
        else if (r) r->_cupUp.remove();
    });
}

void GameRoot::cupRelease(DrinkCup& cup) {
    _cupUp.remove();
    _draggedCup.reset();
    if (!cup.full()) {
        cup.stopDrag();
        return;
    }
    currentArr = {5, cup.drinkNumber, 0, 0, 0, 0};
    auto trash = getChildByName("rush_mc");
    int slot = slotUnder(*this, cup);
    if (trash && cup.hitTestObject(*trash)) {
        cup.gotoAndStop(DrinkCup::EMPTY_FRAME);
    } else if (slot && slotWaiting(slot)) {
        judgeServe(slot, KIND_DRINK);
        cup.gotoAndStop(DrinkCup::EMPTY_FRAME);
    }
    cup.stopDrag();
    cup.goHome();
}

void GameRoot::tapPress(int k) {
    auto station = clip("yl_mc");
    if (!station) return;
    auto cup = station->child<DrinkCup>("p" + std::to_string(k));
    if (cup && cup->currentFrame() == DrinkCup::EMPTY_FRAME) cup->gotoAndPlay(2);
}

void GameRoot::successSound(int) { playEffect("serveRightSound"); }

void GameRoot::judgeServe(int slot, int what) {
    if (slot < 1 || slot > SLOTS) return;
    OrderRecord& rec = customerServerArr[slot];
    auto cupcakeMatches = [&](const Order& o) {
        if (o.kind != KIND_CUPCAKE) return false;
        for (int k = 1; k <= LAYERS; ++k)
            if (currentArr[k] != o.v[k]) return false;
        return true;
    };
    auto drinkMatches = [&](const Order& o) { return o.kind == KIND_DRINK && o.v[1] != 0 && currentArr[1] == o.v[1]; };
    int coins = what == KIND_CUPCAKE ? cupcakeCoins(currentArr) : DRINK_COINS;
    auto right = [&] {
        successSound(slot);
        if (auto coin = clip("coin_mc" + std::to_string(slot))) coin->gotoAndPlay(2);
        changeScore(coins);
    };
    auto wrong = [&] {
        changeScore(-WRONG_SERVE_PENALTY);
        customerMood(slot, 5, false);
    };
    if (rec.count == 1) {
        const Order& o = rec.orders[0];
        bool match = what == KIND_CUPCAKE ? cupcakeMatches(o) : drinkMatches(o);
        if (o.kind == what && match) {
            right();
            customerMood(slot, 5, true);
        } else {
            wrong();
        }
    } else if (rec.count == 2) {
        bool served = false;
        for (int i = 0; i < 2 && !served; ++i) {
            Order& o = rec.orders[i];
            if (what == KIND_CUPCAKE ? cupcakeMatches(o) : drinkMatches(o)) {
                right();
                if (what == KIND_CUPCAKE) o = Order{};
                else o.v[1] = 0;
                orderServed(slot, i + 1);
                served = true;
            }
        }
        if (!served) wrong();
    }
    sendTrayHome();
    showTray();
}

// ---------------------------------------------------------------- pause, card, resume, menu

void GameRoot::holdLevel() {
    stopClock();
    sendTrayHome();
    if (auto s = clip("spawner_mc")) s->stop();
    stopPatienceBars();
}

void GameRoot::pauseHandler() {
    holdLevel();
    if (auto p = panel()) p->showPage(GamePanel::PAUSE);
    openOverlay();
}

void GameRoot::cdHandler() {
    holdLevel();
    if (auto p = panel()) p->showPage(GamePanel::CARD);
    openOverlay();
}

void GameRoot::resumeHandler() {
    restartClock();
    if (auto s = clip("spawner_mc")) s->play();
    playPatienceBars();
    if (auto p = panel()) p->showPage(GamePanel::BLANK);
    if (auto o = overlay()) o->gotoAndPlay(PanelOverlay::CLOSE_FROM);
}

void GameRoot::resumeHandler1() { resumeHandler(); }

void GameRoot::menuHandler() {
    holdLevel();
    play();
}

// ---------------------------------------------------------------- published members

const rt::PropTable& GameRoot::properties() const {
    using T = GameRoot;
    using rt::PropTable;
    using rt::ValueType;
    auto i = [](int v) { return int32_t(v); };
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
        });
    return table;
}

}  // namespace game
