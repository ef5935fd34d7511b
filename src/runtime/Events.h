#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rt {

class EventDispatcher;

enum class EventPhase { None = 0, Capturing = 1, AtTarget = 2, Bubbling = 3 };

class Event {
public:
    // Display and app events.
    static constexpr const char* ENTER_FRAME = "enterFrame";
    static constexpr const char* ADDED = "added";
    static constexpr const char* ADDED_TO_STAGE = "addedToStage";
    static constexpr const char* REMOVED = "removed";
    static constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";
    static constexpr const char* ACTIVATE = "activate";
    static constexpr const char* DEACTIVATE = "deactivate";
    static constexpr const char* EXITING = "exiting";
    static constexpr const char* COMPLETE = "complete";
    static constexpr const char* CHANGE = "change";
    static constexpr const char* NETWORK_CHANGE = "networkChange";

    explicit Event(std::string type, bool bubbles = false, bool cancelable = false)
        : type(std::move(type)), bubbles(bubbles), cancelable(cancelable) {}
    virtual ~Event() = default;

    std::string type;
    bool bubbles;
    bool cancelable;
    EventPhase eventPhase = EventPhase::None;
    EventDispatcher* target = nullptr;
    EventDispatcher* currentTarget = nullptr;

    void stopPropagation() { _stop = true; }
    void stopImmediatePropagation() { _stop = _stopNow = true; }
    void preventDefault() {
        if (cancelable) _prevented = true;
    }
    bool isDefaultPrevented() const { return _prevented; }
    bool propagationStopped() const { return _stop; }
    bool immediateStopped() const { return _stopNow; }

private:
    bool _stop = false, _stopNow = false, _prevented = false;
};

class MouseEvent : public Event {
public:
    static constexpr const char* MOUSE_DOWN = "mouseDown";
    static constexpr const char* MOUSE_UP = "mouseUp";
    static constexpr const char* CLICK = "click";
    static constexpr const char* MOUSE_MOVE = "mouseMove";
    static constexpr const char* MOUSE_OVER = "mouseOver";
    static constexpr const char* MOUSE_OUT = "mouseOut";
    static constexpr const char* ROLL_OVER = "rollOver";
    static constexpr const char* ROLL_OUT = "rollOut";

    MouseEvent(std::string type, double stageX, double stageY, bool bubbles = true)
        : Event(std::move(type), bubbles), stageX(stageX), stageY(stageY) {}
    double stageX, stageY;
    double localX = 0, localY = 0;  // in currentTarget's space, refreshed per listener object
};

// Keys are named: "back", "menu", "search", or "other" with the key code.
class KeyboardEvent : public Event {
public:
    static constexpr const char* KEY_DOWN = "keyDown";
    static constexpr const char* KEY_UP = "keyUp";
    // Key codes as phones report them.
    static constexpr int BACK = 0x01000016;
    static constexpr int MENU = 0x01000012;
    static constexpr int SEARCH = 0x0100001F;

    KeyboardEvent(std::string type, std::string key, int keyCode)
        : Event(std::move(type), true, true), key(std::move(key)), keyCode(keyCode) {}
    std::string key;
    int keyCode;
};

class TextEvent : public Event {
public:
    static constexpr const char* LINK = "link";
    TextEvent(std::string type, std::string text, bool bubbles = true)
        : Event(std::move(type), bubbles), text(std::move(text)) {}
    std::string text;
};

class TimerEvent : public Event {
public:
    static constexpr const char* TIMER = "timer";
    static constexpr const char* TIMER_COMPLETE = "timerComplete";
    using Event::Event;
};

using Listener = std::function<void(Event&)>;

// Counts every capture listener ever added, so a walk that skips ancestors without capture
// listeners can tell whether what it skipped still stands.
uint64_t captureListenerVersion();

// Returned by addEventListener; removes exactly that registration. Copyable; inert once removed.
class ListenerHandle {
public:
    ListenerHandle() = default;
    void remove();
    bool active() const;

private:
    friend class EventDispatcher;
    struct Table;
    ListenerHandle(std::weak_ptr<Table> t, uint64_t id) : _table(std::move(t)), _id(id) {}
    std::weak_ptr<Table> _table;
    uint64_t _id = 0;
};

class EventDispatcher {
public:
    EventDispatcher();
    virtual ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Higher priority runs first; equal priorities run in the order they were added.
    ListenerHandle addEventListener(const std::string& type, Listener fn, bool useCapture = false,
                                    int priority = 0);
    void removeAllListeners(const std::string& type);
    bool hasEventListener(const std::string& type) const;
    bool hasCaptureListener(const std::string& type) const;
    // Asked on every tick of the objects the stage keeps as enter-frame listeners.
    bool hasEnterFrameListener() const;
    // Dispatches on this object alone (display objects override to run capture and bubble phases).
    // Returns false when the default was prevented.
    virtual bool dispatchEvent(Event& e);

    // Runs this object's listeners for the event's current phase.
    void invokeListeners(Event& e, bool capturePhase);

protected:
    // Called when an enter-frame listener is added (display objects tell their stage).
    virtual void enterFrameListenerAdded() {}

private:
    std::shared_ptr<ListenerHandle::Table> _table;
};

}  // namespace rt
