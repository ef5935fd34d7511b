#include "game/GameRoot.h"

#include "runtime/Value.h"

namespace game {

void GameRoot::startAds() {
    // The ad manager is created here.
}

bool GameRoot::adBannerSupported() const { return false; }

void GameRoot::setAdBannerVisibility(bool) {}

void GameRoot::playGame() {
    // Where ads are supported, an interstitial is offered before the play screen.
    gotoAndStop(rt::Value("game"));
}

}  // namespace game
