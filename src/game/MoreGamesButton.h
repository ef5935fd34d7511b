#pragma once
#include "runtime/MovieClip.h"

namespace game {

// The more-games button: one button, more_btn, that opens the more-games panel through the
// GameRoot above it. It can stand on any screen and wires itself when it is shown.
class MoreGamesButton : public rt::MovieClip {
public:
    std::string className() const override { return "MoreGamesButton"; }

protected:
    void onTimelineAttached() override;

private:
    rt::ListenerHandle _press;
};

}  // namespace game
