#pragma once
#include <functional>

namespace rt {

// Something outside the display tree that the loop polls once a turn, after the enter-frame pass
// (network transfers, picture decodes, native-service events).
class LoopSource {
public:
    virtual ~LoopSource() = default;
    // Deliver whatever has completed. Runs on the loop thread.
    virtual void poll() = 0;
    // True while work is outstanding whose completion depends on real time (an open request):
    // a headless loop then never lets its virtual clock run ahead of the real one.
    virtual bool inFlight() const { return false; }
};

// Registers a source with the running loop (the runtime's singleton); the source must
// unregister before it dies.
void addLoopSource(LoopSource* s);
void removeLoopSource(LoopSource* s);

// Runs fn on the loop, in the completion phase of the next turn, never inside the caller.
void postToLoop(std::function<void()> fn);

// The loop's clock in milliseconds (virtual in tests and headless runs).
double nowMs();

}  // namespace rt
