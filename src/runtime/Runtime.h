#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Loop.h"
#include "runtime/MovieClip.h"

namespace rt {

// Source of Math.random-style draws in [0, 1).
class Random {
public:
    virtual ~Random() = default;
    virtual double next() = 0;
};

class SeededRandom : public Random {
public:
    explicit SeededRandom(uint64_t seed) : _gen(seed) {}
    double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(_gen); }

private:
    std::mt19937_64 _gen;
};

// Hands out the given values in order, then falls back to a seeded source (tests).
class ScriptedRandom : public Random {
public:
    explicit ScriptedRandom(std::vector<double> values, uint64_t seed = 1) : _values(std::move(values)), _rest(seed) {}
    void push(double v) { _values.push_back(v); }
    double next() override { return _i < _values.size() ? _values[_i++] : _rest.next(); }

private:
    std::vector<double> _values;
    size_t _i = 0;
    SeededRandom _rest;
};

// One-shot or repeating timer; repeatCount 0 repeats for ever. Running timers are kept alive by the
// loop. Stopping and starting again begins a fresh full delay.
class Timer : public EventDispatcher, public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> create(double delayMs, int repeatCount = 0);
    Timer(double delayMs, int repeatCount) : delay(delayMs), repeatCount(repeatCount) {}
    ~Timer() override;

    double delay;
    int repeatCount;
    int currentCount() const { return _count; }
    bool running() const { return _running; }
    void start();
    void stop();
    // Stops and sets the count back to 0.
    void reset();

private:
    friend class Runtime;
    void fire();
    int _count = 0;
    bool _running = false;
    uint64_t _schedId = 0;
};

enum class Easing { Linear, EaseOut, EaseInOut };

// Tween of one numeric property of a display object over a time; dispatches "motionFinish".
class Tween : public EventDispatcher, public std::enable_shared_from_this<Tween> {
public:
    static constexpr const char* MOTION_FINISH = "motionFinish";
    static std::shared_ptr<Tween> create(DisplayPtr obj, std::string prop, Easing e, double from, double to,
                                         double durationMs);
    Tween(DisplayPtr obj, std::string prop, Easing e, double from, double to, double durationMs);
    void start();
    void stop();
    bool running() const { return _running; }
    double position() const;
    DisplayPtr target() const { return _obj; }

private:
    friend class Runtime;
    void update(double now);
    DisplayPtr _obj;
    std::string _prop;
    Easing _easing;
    double _from, _to, _duration, _start = 0;
    bool _running = false;
};

// The loop: one thread, a clock (virtual under tests and headless runs), timers, the enter-frame
// pass, loop sources and posted callbacks.
class Runtime {
public:
    static Runtime& instance();
    // A fresh stage, clock at 0, no timers, tweens, sources or posted work (tests).
    static void reset();

    const std::shared_ptr<Stage>& stage() const { return _stage; }
    double now() const { return _now; }
    double tickInterval() const { return 1000.0 / (_stage->frameRate > 0 ? _stage->frameRate : 30); }
    uint64_t tickCount() const { return _ticks; }

    // Run exactly n ticks, firing the timers that fall between them.
    void runTicks(int n);
    // Move the clock forward, firing timers and ticks that fall due on the way.
    void advanceMs(double ms);
    void advanceTo(double t);
    // The pass of one tick: playheads advance, frame scripts, enter-frame listeners, tweens.
    void enterFramePass();
    // Delivers completions of loop sources and posted callbacks.
    void pollSources();
    bool anyInFlight() const;
    // While sources are in flight, the virtual clock waits for the real one.
    void setRealTimePacing(bool on) { _pacing = on; }
    // Real milliseconds the last tick took on this thread: the timers since the one before, its
    // enter-frame pass and the completions delivered meanwhile, without the pacing's waits.
    double lastTickWorkMs() const { return _lastTickWorkMs; }
    // Earliest time at which something is due (next tick or timer).
    double nextDue() const;

    // Timers by id, as setInterval and setTimeout give them.
    uint64_t setInterval(std::function<void()> fn, double ms);
    uint64_t setTimeout(std::function<void()> fn, double ms);
    void clearInterval(uint64_t id) { cancel(id); }
    void clearTimeout(uint64_t id) { cancel(id); }

    int calendarYear() const;
    void setCalendarYear(int y) { _yearOverride = y; }

    Random& random() { return *_random; }
    void setRandom(std::unique_ptr<Random> r) { _random = std::move(r); }

    // The application: activate, deactivate, exiting; leaving the app.
    EventDispatcher& nativeApp() { return *_app; }
    void activate();
    void deactivate();
    // Dispatches "exiting" (cancelable); returns true when the app goes on to exit.
    bool exiting();
    void exit(int code = 0);
    bool exitRequested() const { return _exitRequested; }
    int exitCode() const { return _exitCode; }
    bool active() const { return _active; }

    // Called after every tick (the renderer hooks in here).
    std::function<void()> onTick;

    void addSource(LoopSource* s);
    void removeSource(LoopSource* s);
    void post(std::function<void()> fn);

    // Per-tick work of services that are no display objects (a download queue, a carousel):
    // runs in the enter-frame pass after the enter-frame listeners, in the order added. The
    // handle removes exactly that hook; removing an unknown or already removed one does nothing.
    uint64_t addTickHook(std::string name, std::function<void()> fn);
    void removeTickHook(uint64_t handle);
    bool hasTickHook(const std::string& name) const;

private:
    friend class Timer;
    friend class Tween;
    Runtime();
    struct Sched {
        double due;
        uint64_t id;
        std::shared_ptr<Timer> timer;  // or a callback
        std::function<void()> fn;
        double interval;  // 0: one-shot callback
    };
    uint64_t schedule(double due, Sched s);
    void cancel(uint64_t id);
    void fireNext();
    void pace(double target);

    std::shared_ptr<Stage> _stage;
    std::unique_ptr<EventDispatcher> _app;
    double _now = 0, _lastTick = 0;
    uint64_t _ticks = 0;
    std::map<std::pair<double, uint64_t>, Sched> _sched;
    std::map<uint64_t, double> _dueOf;
    uint64_t _nextId = 1;
    std::vector<std::shared_ptr<Tween>> _tweens;
    std::vector<LoopSource*> _sources;
    std::vector<std::function<void()>> _posted;
    struct TickHook {
        uint64_t id;
        std::string name;
        std::function<void()> fn;
    };
    std::vector<TickHook> _tickHooks;
    std::unique_ptr<Random> _random;
    int _yearOverride = 0;
    bool _pacing = false, _paced = false;
    double _realAnchor = 0, _virtAnchor = 0;
    double _tickWorkMs = 0, _lastTickWorkMs = 0;
    bool _exitRequested = false, _active = true;
    int _exitCode = 0;
};

}  // namespace rt
