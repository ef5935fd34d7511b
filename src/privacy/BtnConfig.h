#pragma once
#include <memory>

#include "runtime/MovieClip.h"

namespace privacy {

// The settings widget: a small menu in the screen corner nearest to its holder, carrying the
// framework's privacy button and, when the consent flow enabled it, the consent-settings button.
// It takes its settings and the two buttons from PrivacyPolicy when it first reaches the stage.
class BtnConfig : public rt::MovieClip {
public:
    static constexpr const char* SYMBOL = "BtnConfigMc";

    // A widget on the library's artwork; none without it.
    static std::shared_ptr<BtnConfig> create();
    // Adds a new widget to the holder at its origin; false without the artwork.
    static bool addTo(rt::DisplayObjectContainer& holder);
    ~BtnConfig() override;

    rt::MovieClipPtr menu;
    rt::MovieClipPtr btnConfig;

    int orientation() const { return _orientation; }
    bool started() const { return _started; }
    bool watching() const { return _tickHandle.active(); }
    // 1 top left, 2 top right, 3 bottom right, 4 bottom left; 1 on a centre line or off stage.
    int cornerOf() const;
    void place();
    void toggle();

    std::string className() const override { return "BtnConfig"; }

protected:
    void onTimelineAttached() override;

private:
    BtnConfig() = default;
    void begin();
    void tick();

    int _orientation = 1;
    std::weak_ptr<rt::DisplayObjectContainer> _stg;
    int _stgFrm = 1;
    bool _stgSet = false;
    bool _started = false;
    rt::ListenerHandle _addedHandle, _tickHandle, _toggleHandle;
};

}  // namespace privacy
