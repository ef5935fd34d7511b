#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Display.h"

namespace rt {

struct Timeline;

// A sprite with a timeline from the clip library: numbered frames (1-based), labels, children that
// exist while the playhead is inside their span, keyframe tweens and frame scripts.
class MovieClip : public Sprite {
public:
    MovieClip();
    ~MovieClip() override;

    DisplayKind kind() const override { return DisplayKind::MovieClip; }
    bool isDynamic() const override { return true; }
    const PropTable& properties() const override;
    std::string className() const override;

    int currentFrame() const { return _frame; }
    int totalFrames() const { return _totalFrames; }
    // Label of the current frame or the nearest one before it; "" when none.
    std::string currentLabel() const;
    // Label placed exactly on the current frame; "" when none.
    std::string currentFrameLabel() const;
    bool isPlaying() const { return _playing; }
    // Frame number of a label; 0 when there is none.
    int frameOfLabel(std::string_view label) const;

    void play() {
        _playing = true;
        if (totalFrames() > 1) noteKept(KEEP_PLAYING);
    }
    void stop() { _playing = false; }
    void gotoAndStop(int frame);
    void gotoAndPlay(int frame);
    // A label, or a frame number as digits / a number value.
    void gotoAndStop(const Value& frameOrLabel);
    void gotoAndPlay(const Value& frameOrLabel);
    void nextFrame();
    void prevFrame();

    // Runs when the playhead enters the frame (by playing or by goto), after its children exist.
    // One script per frame; a new one replaces the old, an empty function removes it.
    void addFrameScript(int frame, std::function<void()> fn);
    void addFrameScript(std::string_view label, std::function<void()> fn);

    // Attaches the symbol's timeline and builds frame 1; its script runs at the next frame-script
    // phase of the loop. Called by the library.
    void attachTimeline(std::shared_ptr<const Timeline> t);
    const Timeline* timeline() const { return _timeline.get(); }

    // Loop internals: advance the playhead one tick; run the pending frame script.
    void advanceTick();
    bool runPendingScript();
    uint8_t keepBits() const override {
        return DisplayObject::keepBits() | (_playing && totalFrames() > 1 ? KEEP_PLAYING : 0) |
               (_scriptPending ? KEEP_PENDING : 0);
    }

protected:
    // Where a class bound to a symbol sets up its frame scripts and children links;
    // runs once the timeline (and frame 1's children) exist.
    virtual void onTimelineAttached() {}

private:
    int resolveFrame(const Value& v) const;
    void enterFrame(int frame, bool runNow);
    bool frameHasWork(int frame) const;
    void applyFrame(int frame);
    // The common step of a playing clip: its children only take their keys. False when a child
    // enters or leaves, and nothing was done.
    bool keysOnly(int frame);

    std::shared_ptr<const Timeline> _timeline;
    int _frame = 1;
    int _totalFrames = 1;  // of the attached timeline, asked for on every tick
    bool _playing = true;
    bool _scriptPending = false;
    std::map<int, std::function<void()>> _scripts;
    mutable std::vector<bool> _workFrames;  // by frame: a script or a stop is there
    mutable bool _workKnown = false;
    // Frames over which no child enters or leaves, found by the last plain step; empty when unknown.
    int _keysFrom = 1, _keysTo = 0;
    std::vector<DisplayPtr> _live;  // by placement index: the instance while inside its span
};

using MovieClipPtr = std::shared_ptr<MovieClip>;

}  // namespace rt
