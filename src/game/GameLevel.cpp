/*
 * Sets up a level, runs its clock, keeps its score and settles the result. The numbers follow from
 * gameLevel: initGame turns it into goal, play time and clock interval, and the interval then
 * moves the clock clip frame by frame. timeUp compares score with goalScore, stores the next level
 * on a win and opens the overlay on the matching page. Loading and saving share one store, which
 * is taken when first needed and then kept.
 */
#include "game/GameRoot.h"

#include "game/GameClips.h"
#include "game/GameEnv.h"
#include "game/LevelStore.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

// Level 1 needs 50 points and each further level 30 more, so level 3 needs 110.
int goalFor(int level) { return 50 + 30 * (level - 1); }
// Level 2 with 5 bonus seconds gives 90 + 30 + 5 = 125 seconds.
int gameTimeFor(int level, int bonusSeconds) { return 90 + 30 * (level - 1) + bonusSeconds; }
// Whole milliseconds of a sixtieth of the play time; integer arithmetic keeps 183 s at exactly 3,050.
int eachTimeFor(int gameTimeSeconds) { return static_cast<int>(int64_t(gameTimeSeconds) * 1000 / 60); }

void GameRoot::setLevelStore(std::shared_ptr<LevelStore> store) { gameEnv().levelStore = std::move(store); }

std::shared_ptr<LevelStore> GameRoot::levelStore() {
    // With no store set, each call builds a new memory store, so the root has to keep the result
    // in _store or a saved level would be lost.
    if (auto& store = gameEnv().levelStore) return store;
    return std::make_shared<MemoryLevelStore>();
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

void GameRoot::setHudTexts(bool showLevel) {
    if (auto t = text("level_Txt")) setFittedText(*t, showLevel ? std::to_string(gameLevel) : "");
    if (auto t = text("goal_Txt")) setFittedText(*t, showLevel ? std::to_string(goalScore) : "");
    if (auto t = text("score_Txt")) setFittedText(*t, showLevel ? std::to_string(score) : "");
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
    // Must follow the line that sets eachTime, because restartClock reads it as the interval
    // length.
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
    // Zero stands for no interval; clockRunning relies on it, and a second stopClock then does
    // nothing.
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

void GameRoot::saveWonLevel() {
    if (!_store) _store = levelStore(), _storeOpened = true;
    _store->save(gameLevel + 1);
    _store->flush();
}

void GameRoot::timeUp() {
    stopClock();
    sendTrayHome();
    if (auto s = clip("spawner_mc")) s->stop();
    // Reaching the goal exactly already wins; gameLevel itself stays unchanged here.
    if (score >= goalScore) saveWonLevel();
    if (auto p = panel()) p->showPage(score >= goalScore ? GamePanel::WIN : GamePanel::LOSE);
    openOverlay();
    emptySlots();
}

void GameRoot::changeScore(int change) {
    // A loss is taken only if points remain afterwards: 8 points with -5 become 3, while 5 points
    // with -5 stay 5.
    if (change > 0) score += change;
    else if (change < 0 && score + change > 0) score += change;
    if (auto t = text("score_Txt")) setFittedText(*t, std::to_string(score));
}

}  // namespace game
