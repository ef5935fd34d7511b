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
}

bool GameRoot::handOverAllowed() const { return !leaveui || (!leaveui->resumeOn && !leaveui->backgroundMode); }

bool GameRoot::resumePanelShown() const { return leaveui && leaveui->resumeOn; }

void GameRoot::menuRatingCheck() {
    if (!nativeAdsSupported() || !rateBox) return;
    // Reaching the menu is the significant event; it counts after this visit's check.
    if (rateBox->areRatingConditionsMet() && !rateBox->didRateCurrentVersion()) rateBox->showRatingDialog();
    rateBox->incrementEventCounter();
}

}  // namespace game
