#include "game/GameRoot.h"

#include "game/GameServices.h"

namespace game {

void GameRoot::startConsent() {
    if (!_services) return;
    if (auto boot = _services->startConsent()) addChild(boot);
}

// A game given no services has no consent to wait for.
bool GameRoot::consentKnown() const { return !_services || _services->consentKnown(); }

}  // namespace game
