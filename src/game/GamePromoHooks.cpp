#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "game/GameRoot.h"

namespace game {

void GameRoot::startPromotion() {
    // Only keeps the key: the client starts once consent is known.
    crosspromo::KelVantor::init(crosspromo::promoEnv().gameKey);
}

void GameRoot::promotionTick() {
    // The first call starts the client; later ones do nothing.
    crosspromo::KelVantor::initByEvent();
}

}  // namespace game
