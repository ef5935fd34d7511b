#pragma once
#include <memory>
#include <optional>
#include <string>

#include "runtime/Events.h"

namespace rt {
class AdIdService;
}

namespace services {

// Reads the phone's advertising identifier and limit-ad-tracking choice once per run and
// announces IDFA_RECEIVED on the class-wide event source.
class AdId {
public:
    static constexpr const char* IDFA_RECEIVED = "IDFA_RECEIVED";

    // Fails with "Instantiate with init() first" unless called by init().
    AdId();

    static void init();
    // Fails with "Call init method first" before init().
    static AdId& instance();
    static bool isSupported();

    // The class-wide event source: listeners are registered on the class.
    static rt::ListenerHandle addEventListener(const std::string& type, rt::Listener fn, bool useCapture = false,
                                               int priority = 0);
    static void removeEventListener(rt::ListenerHandle& h) { h.remove(); }
    static bool hasEventListener(const std::string& type);
    static bool willTrigger(const std::string& type) { return hasEventListener(type); }
    static bool dispatchEvent(rt::Event& e);

    // Null when the service is not supported.
    const std::optional<std::string>& id() const { return _id; }
    // The opt-out flag: true means the user asked to limit ad tracking.
    bool trackingEnabled() const { return _trackingEnabled; }

    // The native service the class reads, given by the composition root (or a test) before init();
    // without one the identifier is not supported.
    static void setNativeService(std::shared_ptr<rt::AdIdService> s);
    // Forgets the instance, the listeners and the service (tests, and the end of the run).
    static void reset();

private:
    void onCompletion(const std::string& identifier, bool limitAdTracking);
    std::optional<std::string> _id;
    bool _trackingEnabled = false;
};

}  // namespace services
