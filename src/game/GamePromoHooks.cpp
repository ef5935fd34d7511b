#include "game/GameRoot.h"

namespace game {

void GameRoot::startPromotion() {
    // The promotion client receives the game key here.
}

void GameRoot::promotionTick() {
    // The promotion client is started here, once consent is known.
}

}  // namespace game
