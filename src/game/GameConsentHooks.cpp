#include "game/GameRoot.h"

#include "privacy/BootUp.h"

namespace game {

void GameRoot::startConsent() { addChild(privacy::BootUp::init()); }

bool GameRoot::consentKnown() const { return privacy::BootUp::instance().isInit(); }

}  // namespace game
