#pragma once
#include "runtime/MovieClip.h"

namespace game {

// The menu's holder of the privacy settings widget: its first frame asks the consent bootstrap
// for a widget.
class PrivacyTxtHolder : public rt::MovieClip {
protected:
    void onTimelineAttached() override;
};

}  // namespace game
