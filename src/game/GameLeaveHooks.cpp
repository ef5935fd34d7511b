/*
 * Connects the root to the rating prompt and the leave overlay. When an overlay screen opens, a
 * running level is held; when it closes, the clock, spawner and patience bars go on. _overlayHold
 * pairs the two, so a close without a hold changes nothing.
 */
#include "game/GameRoot.h"

#include "game/GameServices.h"
#include "services/LeaveUi.h"
#include "services/RateBoxExample.h"

namespace game {

bool GameRoot::nativeAdsSupported() const { return _services && _services->nativeAdsSupported(); }

void GameRoot::startRating() {
    if (!nativeAdsSupported() || rateBox) return;
    rateBox = _services->makeRatingPrompt();
}

void GameRoot::startLeaveOverlay() {
    if (leaveui || !_services) return;
    leaveui = _services->makeLeaveOverlay(std::weak_ptr<services::GameHost>(self()));
    if (!leaveui) return;
    // The root holds the overlay, so listeners with a strong pointer back would keep both alive.
    std::weak_ptr<GameRoot> w = weakSelf();
    const char* opens[] = {services::LeaveUi::EVENT_RESUME_OPEN, services::LeaveUi::EVENT_LEAVE_OPEN};
    const char* closes[] = {services::LeaveUi::EVENT_RESUME_CLOSE, services::LeaveUi::EVENT_LEAVE_CLOSE};
    for (int i = 0; i < 2; ++i) {
        _overlayOpen[i] = leaveui->addEventListener(opens[i], [w](rt::Event&) {
            if (auto r = w.lock()) r->holdForOverlay();
        });
        _overlayClose[i] = leaveui->addEventListener(closes[i], [w](rt::Event&) {
            if (auto r = w.lock()) r->releaseFromOverlay();
        });
    }
}

void GameRoot::holdForOverlay() {
    // Only a running level is held; a paused one, or the menu, has nothing that runs.
    if (_overlayHold || !clockRunning()) return;
    _overlayHold = true;
    auto s = clip("spawner_mc");
    // Read before holdLevel, so that release restarts the spawner only if it was running
    // beforehand.
    _spawnerHeld = s && s->isPlaying();
    holdLevel();
}

void GameRoot::releaseFromOverlay() {
    if (!_overlayHold) return;
    _overlayHold = false;
    restartClock();
    if (auto s = clip("spawner_mc"); s && _spawnerHeld) s->play();
    playPatienceBars();
}

// Without an overlay nothing stands in the way; with one, both its resume screen and background
// mode must be off.
bool GameRoot::handOverAllowed() const { return !leaveui || (!leaveui->resumeOn && !leaveui->backgroundMode); }

bool GameRoot::resumePanelShown() const { return leaveui && leaveui->resumeOn; }

void GameRoot::menuRatingCheck() {
    if (!nativeAdsSupported() || !rateBox) return;
    // Reaching the menu is the significant event; it counts after this visit's check.
    if (rateBox->areRatingConditionsMet() && !rateBox->didRateCurrentVersion()) rateBox->showRatingDialog();
    rateBox->incrementEventCounter();
}

}  // namespace game
