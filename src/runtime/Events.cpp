/*
 * Keeps each dispatcher's listeners in one priority-ordered table and runs the matching ones for
 * an event. The dispatcher owns the table and handles hold it weakly, so a handle may outlive its
 * dispatcher. Adding, removing and dispatching all work on that table by registration id, and the
 * cached enter-frame count must follow every change to it.
 */
#include "runtime/Events.h"

#include <algorithm>

namespace rt {

namespace {
uint64_t g_captureVersion = 0;
}  // namespace

uint64_t captureListenerVersion() { return g_captureVersion; }

struct ListenerHandle::Table {
    struct Entry {
        uint64_t id;
        std::string type;
        bool capture;
        int priority;
        std::shared_ptr<Listener> fn;
    };
    std::vector<Entry> entries;  // sorted by priority, descending, stable
    uint64_t nextId = 1;
    int enterFrame = 0;  // entries of that type, asked for on every tick
    void recount() {
        enterFrame = 0;
        for (auto& x : entries) enterFrame += x.type == Event::ENTER_FRAME;
    }
};

void ListenerHandle::remove() {
    // The lock fails for a default-built handle or once the table is gone, which makes removal a
    // no-op.
    if (auto t = _table.lock()) {
        auto& e = t->entries;
        e.erase(std::remove_if(e.begin(), e.end(), [&](auto& x) { return x.id == _id; }), e.end());
        t->recount();
    }
    _table.reset();
}

bool ListenerHandle::active() const {
    auto t = _table.lock();
    if (!t) return false;
    for (auto& x : t->entries)
        if (x.id == _id) return true;
    return false;
}

EventDispatcher::EventDispatcher() : _table(std::make_shared<ListenerHandle::Table>()) {}
EventDispatcher::~EventDispatcher() = default;

ListenerHandle EventDispatcher::addEventListener(const std::string& type, Listener fn, bool useCapture,
                                                 int priority) {
    auto& e = _table->entries;
    uint64_t id = _table->nextId++;
    // Stops at the first strictly lower priority, so equals keep their order: with 5, 0, 0 stored,
    // a new 3 lands second and a new 0 last.
    auto pos = std::find_if(e.begin(), e.end(), [&](auto& x) { return x.priority < priority; });
    e.insert(pos, {id, type, useCapture, priority, std::make_shared<Listener>(std::move(fn))});
    // Only additions raise the version; removals leave it as it was.
    if (useCapture) ++g_captureVersion;
    ListenerHandle h(_table, id);
    if (type == Event::ENTER_FRAME) {
        // Counted before the hook runs, so an override that asks hasEnterFrameListener() already
        // gets true.
        ++_table->enterFrame;
        enterFrameListenerAdded();
    }
    return h;
}

void EventDispatcher::removeAllListeners(const std::string& type) {
    auto& e = _table->entries;
    e.erase(std::remove_if(e.begin(), e.end(), [&](auto& x) { return x.type == type; }), e.end());
    _table->recount();
}

bool EventDispatcher::hasEnterFrameListener() const { return _table->enterFrame > 0; }

bool EventDispatcher::hasCaptureListener(const std::string& type) const {
    for (auto& x : _table->entries)
        if (x.capture && x.type == type) return true;
    return false;
}

bool EventDispatcher::hasEventListener(const std::string& type) const {
    for (auto& x : _table->entries)
        if (x.type == type) return true;
    return false;
}

void EventDispatcher::invokeListeners(Event& ev, bool capturePhase) {
    // Snapshot: listeners added during dispatch wait for the next event; removed ones are skipped.
    auto table = _table;
    std::vector<std::pair<uint64_t, std::shared_ptr<Listener>>> todo;
    // Copying the shared pointer keeps a callback alive while it runs, even if it removes its own
    // registration.
    for (auto& x : table->entries)
        if (x.type == ev.type && x.capture == capturePhase) todo.emplace_back(x.id, x.fn);
    ev.currentTarget = this;
    for (auto& [id, fn] : todo) {
        bool still = false;
        // Looked up by id again because an earlier listener may have changed the table; ids only
        // count up, so a newcomer can't pass for a removed entry.
        for (auto& x : table->entries)
            if (x.id == id) {
                still = true;
                break;
            }
        if (!still) continue;
        (*fn)(ev);
        // stopPropagation() alone doesn't end this loop.
        if (ev.immediateStopped()) break;
    }
}

bool EventDispatcher::dispatchEvent(Event& e) {
    e.target = this;
    e.eventPhase = EventPhase::AtTarget;
    invokeListeners(e, false);
    return !e.isDefaultPrevented();
}

}  // namespace rt
