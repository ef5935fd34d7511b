/*
 * Turns differences between snapshots of the network into calls to the registered listeners. The
 * constructor takes the first snapshot as baseline; poll() compares against it once per period and
 * sets the same flag as raise(), so several changes between two polls give one notice.
 */
#include "platform/NetworkMonitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <set>
#include <vector>

namespace rt {

NetworkMonitor::NetworkMonitor(double periodMs, Snapshot snapshot, bool registerWithLoop)
    : _periodMs(periodMs), _snapshot(snapshot ? std::move(snapshot) : Snapshot(interfacesSnapshot)),
      _registered(registerWithLoop) {
    _last = _snapshot();
    if (_registered) addLoopSource(this);
}

NetworkMonitor::~NetworkMonitor() {
    if (_registered) removeLoopSource(this);
}

uint64_t NetworkMonitor::addListener(Listener l) {
    uint64_t h = _nextHandle++;
    _listeners.emplace(h, std::move(l));
    return h;
}

void NetworkMonitor::removeListener(uint64_t handle) { _listeners.erase(handle); }

void NetworkMonitor::raise() { _raised = true; }

void NetworkMonitor::notify() {
    // Handles are copied first because a listener may add or remove others while this runs; one
    // removed meanwhile is skipped by the lookup.
    std::vector<uint64_t> handles;
    for (auto& [h, _] : _listeners) handles.push_back(h);
    for (uint64_t h : handles) {
        auto it = _listeners.find(h);
        if (it == _listeners.end()) continue;
        Listener l = it->second;  // a listener may remove itself
        l();
    }
}

void NetworkMonitor::poll() {
    double now = nowMs();
    // The first poll only starts the period, so no snapshot is compared until periodMs later.
    if (_nextCheck < 0) _nextCheck = now + _periodMs;
    if (now >= _nextCheck) {
        _nextCheck = now + _periodMs;
        std::string snap = _snapshot();
        if (snap != _last) {
            _last = std::move(snap);
            _raised = true;
        }
    }
    if (_raised) {
        // Cleared before the calls, so a raise() from a listener is kept for the next poll.
        _raised = false;
        notify();
    }
}

std::string NetworkMonitor::interfacesSnapshot() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    // The set sorts the entries, so a different order from the system does not count as a change.
    std::set<std::string> items;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char buf[INET6_ADDRSTRLEN] = {};
        int fam = a->ifa_addr->sa_family;
        if (fam == AF_INET) inet_ntop(fam, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
        else if (fam == AF_INET6) inet_ntop(fam, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf, sizeof buf);
        else continue;
        items.insert(std::string(a->ifa_name) + "=" + buf);
    }
    freeifaddrs(list);
    std::string out;
    for (auto& i : items) out += i + ";";
    return out;
}

}  // namespace rt
