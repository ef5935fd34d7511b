#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "runtime/Loop.h"

namespace rt {

// Network-change notices. On the desktop a periodic look at the interfaces and their addresses
// raises a notice when the picture changes; the driver can raise one by hand too.
class NetworkMonitor : public LoopSource {
public:
    using Snapshot = std::function<std::string()>;
    // snapshot: a text that changes whenever the network does (default: the up interfaces
    // with their addresses). periodMs: how often to look, on the loop's clock.
    explicit NetworkMonitor(double periodMs = 5000, Snapshot snapshot = {}, bool registerWithLoop = true);
    ~NetworkMonitor() override;
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    using Listener = std::function<void()>;
    uint64_t addListener(Listener l);
    void removeListener(uint64_t handle);

    // Announce a change; listeners run later on the loop.
    void raise();
    void poll() override;

    static std::string interfacesSnapshot();

private:
    void notify();
    double _periodMs;
    Snapshot _snapshot;
    bool _registered;
    std::string _last;
    double _nextCheck = -1;
    bool _raised = false;
    uint64_t _nextHandle = 1;
    std::map<uint64_t, Listener> _listeners;
};

}  // namespace rt
