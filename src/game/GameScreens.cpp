/*
 * Sets up the menu and the play screen and handles the buttons that pause, resume or leave a
 * level. Each screen is entered in two steps: the frame script resets the state and sets a pending
 * flag, and initC or initA runs from the tick once the children exist. Pause, card and menu first
 * halt the level through holdLevel, and resumeHandler starts the halted parts again.
 */
#include "game/GameRoot.h"

#include "game/GameClips.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

void GameRoot::enterMenu() {
    // Cancels a play screen set-up that is still waiting, so initA cannot run while the menu is
    // up.
    _pendingInitA = false;
    menuRatingCheck();
    countPlay += 1;
    // Effects are played by asset name; there is nothing to load first.
    volumeSize = 1;
    stop();
    // The music starts on the first visit only; later visits keep the player's choice in sf.
    if (!musicStarted) {
        sf = true;
        startMusic();
        musicStarted = true;
    }
    _pendingInitC = true;
    listenForScreenInits();
    loadLevel();
    dragLayer = 0, dragVariant = 0;
}

void GameRoot::initC() {
    if (auto title = clip("title_mc")) {
        title->y = -200;
        rt::Tween::create(title, "y", rt::Easing::EaseOut, -200, 256.9, 1000);
    }
    if (auto m = clip("music_mc")) {
        // The menu is entered many times, and a second listener on the same clip would undo the
        // first one's toggle.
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

void GameRoot::enterPlayScreen() {
    _pendingInitC = false;
    totalScore = 0;
    score = 0;
    mScore = 0;
    goalScore = goalFor(gameLevel);
    cusArr = {0, 1, 2, 3, 4, 5, 6};
    for (int n = 1; n <= SLOTS; ++n) {
        customerServerArr[n] = OrderRecord{};
        // A new number per slot makes leave timers from the previous game count as outdated.
        _visit[n] = ++_visits;
        _leaving[n] = false;
    }
    trayLayers = {5, 0, 0, 0, 0, 0};
    currentArr = {5, 0, 0, 0, 0, 0};
    _pendingInitA = true;
    listenForScreenInits();
}

void GameRoot::initA() {
    auto tray = clip("tray_mc");
    if (tray) {
        tray->x = 653.1, tray->y = 623;
        // Recorded before init1 at the end of this method calls resetPositions.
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
    // A missing button is skipped. The inner handler copies w and fn because it outlives this
    // call.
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

// What stops here has to be started again in resumeHandler; a new moving part belongs in both.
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
    // The clock clip keeps its frame, but the interval starts from zero: paused 1,000 ms into a
    // 1,500 ms step, it waits the full 1,500 ms again.
    restartClock();
    if (auto s = clip("spawner_mc")) s->play();
    playPatienceBars();
    if (auto p = panel()) p->showPage(GamePanel::BLANK);
    if (auto o = overlay()) o->gotoAndPlay(PanelOverlay::CLOSE_FROM);
}

void GameRoot::resumeHandler1() { resumeHandler(); }

void GameRoot::menuHandler() {
    holdLevel();
    // Playing on from frame 4 reaches frame 5, whose script goes to the menu.
    play();
}

}  // namespace game
