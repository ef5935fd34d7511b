/*
 * Hooks the clip's first frame to the consent bootstrap, doing nothing when none exists.
 */
#include "game/PrivacyTxtHolder.h"

#include "privacy/BootUp.h"

namespace game {

void PrivacyTxtHolder::onTimelineAttached() {
    addFrameScript(1, [this] {
        if (privacy::BootUp::exists()) privacy::BootUp::instance().addConfigBtn(*this);
    });
}

}  // namespace game
