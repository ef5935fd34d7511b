/*
 * Drives the program on one thread: advanceTo() steps a clock from event to event, taking the
 * earlier of the next scheduled callback and the next tick. A tick runs enterFramePass(), then
 * pollSources(), then onTick. Timers, intervals and timeouts share one map sorted by due time and
 * id, while tweens sit in a list of their own that each pass updates last. The Runtime is made on
 * first use, and reset() puts a fresh one in its place.
 */
#include "runtime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "runtime/Reset.h"

namespace rt {

namespace {
std::unique_ptr<Runtime>& slot() {
    static std::unique_ptr<Runtime> r;
    return r;
}
double realMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Runtime& Runtime::instance() {
    auto& s = slot();
    if (!s) {
        s.reset(new Runtime());
        onReset("runtime", &Runtime::reset);
    }
    return *s;
}

void Runtime::reset() {
    auto& s = slot();
    if (s) {
        // Timers keep themselves alive through the schedule; break that before the loop dies.
        auto sched = std::move(s->_sched);
        for (auto& [k, e] : sched)
            if (e.timer) e.timer->_running = false, e.timer->_schedId = 0;
    }
    s.reset(new Runtime());
    // resetAll() empties its list before it calls this, so the new runtime has to register again;
    // on a direct call an entry still listed stays as it is.
    onReset("runtime", &Runtime::reset);
}

Runtime::Runtime()
    : _stage(std::make_shared<Stage>()),
      _app(std::make_unique<EventDispatcher>()),
      _random(std::make_unique<SeededRandom>(1)) {}

// ---------------------------------------------------------------- tick hooks

namespace {
// Handles stay unique across resets, so a stale one never removes a newer hook.
uint64_t nextTickHookId = 1;
}  // namespace

uint64_t Runtime::addTickHook(std::string name, std::function<void()> fn) {
    uint64_t id = nextTickHookId++;
    _tickHooks.push_back({id, std::move(name), std::move(fn)});
    return id;
}

void Runtime::removeTickHook(uint64_t handle) {
    std::erase_if(_tickHooks, [handle](auto& h) { return h.id == handle; });
}

bool Runtime::hasTickHook(const std::string& name) const {
    return std::any_of(_tickHooks.begin(), _tickHooks.end(), [&](auto& h) { return h.name == name; });
}

// ---------------------------------------------------------------- scheduling

uint64_t Runtime::schedule(double due, Sched s) {
    s.due = due;
    // An id of 0 asks for a new one. fireNext() passes the old id for an interval, so the number
    // its caller holds still cancels it.
    if (s.id == 0) s.id = _nextId++;
    uint64_t id = s.id;
    // The map key is due time and id, so entries due at the same moment run in the order of their
    // ids. _dueOf keeps the time, without which cancel() could not build the key.
    _dueOf[id] = due;
    _sched.emplace(std::make_pair(due, id), std::move(s));
    return id;
}

void Runtime::cancel(uint64_t id) {
    auto it = _dueOf.find(id);
    if (it == _dueOf.end()) return;
    _sched.erase({it->second, id});
    _dueOf.erase(it);
}

uint64_t Runtime::setInterval(std::function<void()> fn, double ms) {
    // At least 1 ms: fireNext() takes an interval of 0 for a one-shot, and advanceTo() needs each
    // repeat to lie later than the last, or it would never get past it.
    ms = std::max(ms, 1.0);
    return schedule(_now + ms, Sched{0, 0, nullptr, std::move(fn), ms});
}

uint64_t Runtime::setTimeout(std::function<void()> fn, double ms) {
    return schedule(_now + std::max(ms, 0.0), Sched{0, 0, nullptr, std::move(fn), 0});
}

void Runtime::fireNext() {
    auto it = _sched.begin();
    // The entry leaves both maps before any callback runs, since the callback may itself schedule
    // or cancel.
    Sched s = std::move(it->second);
    _sched.erase(it);
    _dueOf.erase(s.id);
    _now = std::max(_now, s.due);
    if (s.timer) {
        auto t = s.timer;
        t->_schedId = 0;
        t->fire();
    } else if (s.interval > 0) {
        // Scheduled again before the call, so the callback can clear its own id. Counting from the
        // due time and not from the clock avoids drift: an interval of 40 first due at 40 goes on
        // to 80 and 120.
        auto fn = s.fn;
        schedule(s.due + s.interval, Sched{0, s.id, nullptr, s.fn, s.interval});
        fn();
    } else {
        s.fn();
    }
}

double Runtime::nextDue() const {
    double next = _lastTick + tickInterval();
    if (!_sched.empty()) next = std::min(next, _sched.begin()->first.first);
    return next;
}

// Holds virtual time back while sources work. The first call with a source in flight pins a real
// and a virtual moment together. Pinned at virtual 100, a target of 140 waits until 40 real
// milliseconds have gone by or nothing is in flight.
void Runtime::pace(double target) {
    if (!_pacing) return;
    if (!anyInFlight()) {
        _paced = false;
        return;
    }
    if (!_paced) {
        _paced = true;
        _realAnchor = realMs();
        _virtAnchor = _now;
    }
    while (anyInFlight() && target - _virtAnchor > realMs() - _realAnchor) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        double t0 = realMs();
        pollSources();
        _tickWorkMs += realMs() - t0;
    }
    if (!anyInFlight()) _paced = false;
}

// With a tick every 40 ms, advancing from 0 to 100 runs ticks at 40 and 80 and leaves the clock at
// 100, with the next tick due at 120. A timer due at 40 fires before that tick, because the
// comparison is <=.
void Runtime::advanceTo(double target) {
    while (true) {
        double nextTick = _lastTick + tickInterval();
        bool timerFirst = !_sched.empty() && _sched.begin()->first.first <= nextTick;
        double next = timerFirst ? _sched.begin()->first.first : nextTick;
        // The small slack lets a target that rounding left a hair below the tick still reach it.
        if (next > target + 1e-9) break;
        pace(next);
        double t0 = realMs();
        if (timerFirst) {
            fireNext();
            _tickWorkMs += realMs() - t0;
        } else {
            _now = nextTick;
            _lastTick = nextTick;
            ++_ticks;
            enterFramePass();
            pollSources();
            _lastTickWorkMs = _tickWorkMs + realMs() - t0;
            _tickWorkMs = 0;
            if (onTick) onTick();
        }
        if (_exitRequested) return;
    }
    _now = std::max(_now, target);
}

void Runtime::advanceMs(double ms) { advanceTo(_now + ms); }

void Runtime::runTicks(int n) {
    for (int i = 0; i < n && !_exitRequested; ++i) advanceTo(_lastTick + tickInterval());
}

// ---------------------------------------------------------------- the tick

void Runtime::enterFramePass() {
    // The stage keeps its playing clips, pending scripts and listeners in tree order; the pass takes
    // each list as it stands when the step begins and holds on to what it took, since scripts and
    // listeners may take objects out of the tree meanwhile.
    Stage& stage = *_stage;
    auto clips = stage.keptObjects(KEEP_PLAYING);
    // Everything taken stands on the stage until the tree changes.
    uint64_t version = displayTreeVersion();
    for (auto& c : clips)
        if (displayTreeVersion() == version || c->onStage()) static_cast<MovieClip&>(*c).advanceTick();
    // Frame scripts, also of clips that new frames or scripts bring onto the stage in this pass;
    // the listeners are those of the last round's start.
    std::vector<DisplayPtr> listeners;
    uint64_t listenersVersion = 0;
    // A round that runs no script ends the loop; the limit of eight stops scripts that keep
    // bringing in new ones from holding up the tick for ever.
    for (int round = 0; round < 8; ++round) {
        clips = stage.keptObjects(KEEP_PENDING);
        listeners = stage.keptObjects(KEEP_ENTER_FRAME);
        version = listenersVersion = displayTreeVersion();
        bool ran = false;
        for (auto& m : clips)
            if (displayTreeVersion() == version || m->onStage()) ran |= static_cast<MovieClip&>(*m).runPendingScript();
        if (!ran) break;
    }
    for (auto& o : listeners) {
        if (displayTreeVersion() != listenersVersion && !o->onStage()) continue;
        Event e(Event::ENTER_FRAME);
        e.target = o.get();
        e.eventPhase = EventPhase::AtTarget;
        o->invokeListeners(e, false);
    }
    if (!_tickHooks.empty()) {
        // A hook may add or remove hooks; the ones removed meanwhile do not run.
        std::vector<uint64_t> ids;
        // Ids are noted because a hook that adds or removes hooks would invalidate iterators. A
        // hook added here first runs on the next tick.
        for (auto& h : _tickHooks) ids.push_back(h.id);
        for (uint64_t id : ids) {
            auto it = std::find_if(_tickHooks.begin(), _tickHooks.end(), [id](auto& h) { return h.id == id; });
            if (it == _tickHooks.end()) continue;
            // Copied, because a hook that removes itself would destroy the function being run.
            auto fn = it->fn;
            fn();
        }
    }
    // A copy, because a motionFinish listener may start a tween and so grow _tweens. That tween
    // gets its first update in the next pass.
    auto tweens = _tweens;
    for (auto& t : tweens) t->update(_now);
    _tweens.erase(std::remove_if(_tweens.begin(), _tweens.end(), [](auto& t) { return !t->_running; }),
                  _tweens.end());
}

// ---------------------------------------------------------------- sources

void Runtime::addSource(LoopSource* s) {
    // Held as a plain pointer, so a source has to be removed before it is destroyed.
    if (std::find(_sources.begin(), _sources.end(), s) == _sources.end()) _sources.push_back(s);
}
void Runtime::removeSource(LoopSource* s) { _sources.erase(std::remove(_sources.begin(), _sources.end(), s), _sources.end()); }
void Runtime::post(std::function<void()> fn) { _posted.push_back(std::move(fn)); }

void Runtime::pollSources() {
    auto sources = _sources;
    for (auto* s : sources)
        if (std::find(_sources.begin(), _sources.end(), s) != _sources.end()) s->poll();
    // Taken out first: what a callback posts waits for the next poll, so callbacks that post
    // themselves again cannot keep this one going.
    auto posted = std::move(_posted);
    _posted.clear();
    for (auto& fn : posted) fn();
}

bool Runtime::anyInFlight() const {
    for (auto* s : _sources)
        if (s->inFlight()) return true;
    return false;
}

void addLoopSource(LoopSource* s) { Runtime::instance().addSource(s); }
void removeLoopSource(LoopSource* s) { Runtime::instance().removeSource(s); }
void postToLoop(std::function<void()> fn) { Runtime::instance().post(std::move(fn)); }
double nowMs() { return Runtime::instance().now(); }

// ---------------------------------------------------------------- app lifecycle

int Runtime::calendarYear() const {
    if (_yearOverride) return _yearOverride;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

void Runtime::activate() {
    _active = true;
    Event e(Event::ACTIVATE);
    _app->dispatchEvent(e);
    Event s(Event::ACTIVATE);
    s.target = _stage.get();
    _stage->invokeListeners(s, false);
}

void Runtime::deactivate() {
    _active = false;
    Event e(Event::DEACTIVATE);
    _app->dispatchEvent(e);
    Event s(Event::DEACTIVATE);
    s.target = _stage.get();
    _stage->invokeListeners(s, false);
}

bool Runtime::exiting() {
    Event e(Event::EXITING, false, true);
    return _app->dispatchEvent(e);
}

void Runtime::exit(int code) {
    _exitRequested = true;
    _exitCode = code;
}

// ---------------------------------------------------------------- timer

std::shared_ptr<Timer> Timer::create(double delayMs, int repeatCount) {
    return std::make_shared<Timer>(delayMs, repeatCount);
}

Timer::~Timer() = default;

void Timer::start() {
    if (_running) return;
    if (repeatCount > 0 && _count >= repeatCount) return;
    _running = true;
    auto& r = Runtime::instance();
    // The schedule holds a shared pointer, so the timer has to be owned by one, as create() makes
    // it.
    _schedId = r.schedule(r.now() + std::max(delay, 1.0), Runtime::Sched{0, 0, shared_from_this(), nullptr, 0});
}

void Timer::stop() {
    if (!_running) return;
    _running = false;
    if (_schedId) Runtime::instance().cancel(_schedId);
    _schedId = 0;
}

void Timer::reset() {
    stop();
    _count = 0;
}

// With repeatCount 2 the first call counts 1 and schedules the next; the second counts 2 and is
// done. This is settled before the listeners run, so a listener can stop the timer. If one resets
// and starts it on the last round, _running is true again and no completion event is sent.
void Timer::fire() {
    auto self = shared_from_this();
    ++_count;
    bool done = repeatCount > 0 && _count >= repeatCount;
    auto& r = Runtime::instance();
    if (!done) _schedId = r.schedule(r.now() + std::max(delay, 1.0), Runtime::Sched{0, 0, self, nullptr, 0});
    else _running = false;
    TimerEvent e(TimerEvent::TIMER);
    dispatchEvent(e);
    if (done && !_running) {
        TimerEvent c(TimerEvent::TIMER_COMPLETE);
        dispatchEvent(c);
    }
}

// ---------------------------------------------------------------- tween

std::shared_ptr<Tween> Tween::create(DisplayPtr obj, std::string prop, Easing e, double from, double to,
                                     double durationMs) {
    auto t = std::make_shared<Tween>(std::move(obj), std::move(prop), e, from, to, durationMs);
    t->start();
    return t;
}

Tween::Tween(DisplayPtr obj, std::string prop, Easing e, double from, double to, double durationMs)
    : _obj(std::move(obj)), _prop(std::move(prop)), _easing(e), _from(from), _to(to), _duration(durationMs) {}

void Tween::start() {
    auto& r = Runtime::instance();
    _start = r.now();
    if (!_running) r._tweens.push_back(shared_from_this());
    _running = true;
    _obj->setProperty(_prop, Value(_from));
}

void Tween::stop() { _running = false; }

double Tween::position() const {
    Value v;
    _obj->getProperty(_prop, v);
    return v.toNumber();
}

void Tween::update(double now) {
    if (!_running) return;
    double t = _duration <= 0 ? 1 : std::clamp((now - _start) / _duration, 0.0, 1.0);
    // Halfway, at t = 0.5, EaseOut gives 0.75, so a move from 0 to 100 stands at 75. EaseInOut
    // gives 0.125 at a quarter and 0.875 at three quarters; both curves reach 1 at t = 1.
    double k = t;
    if (_easing == Easing::EaseOut) k = 1 - (1 - t) * (1 - t);
    else if (_easing == Easing::EaseInOut) k = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    _obj->setProperty(_prop, Value(_from + (_to - _from) * k));
    if (t >= 1) {
        _running = false;
        auto self = shared_from_this();
        Event e(MOTION_FINISH);
        dispatchEvent(e);
    }
}

}  // namespace rt
