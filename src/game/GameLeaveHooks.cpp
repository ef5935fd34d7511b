#include "game/GameRoot.h"

namespace game {

void GameRoot::startRating() {
    // The rating prompt is created here where ads are supported.
}

void GameRoot::startLeaveOverlay() {
    // The leave overlay is created here.
}

bool GameRoot::handOverAllowed() const {
    // The leave overlay adds its two conditions here.
    return true;
}

void GameRoot::menuRatingCheck() {
    // The rating prompt is offered here, before the count rises.
}

}  // namespace game
