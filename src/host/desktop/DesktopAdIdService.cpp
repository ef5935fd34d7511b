/*
 * Hands out one lasting advertising identifier, taken from memory, then from the file in the app
 * folder, then from a fresh random UUID that is written back; requestIdentifier() answers later,
 * from the loop.
 */
#include "host/desktop/DesktopAdIdService.h"

#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "platform/Digest.h"

namespace rt {

DesktopAdIdService::~DesktopAdIdService() { *_alive = false; }

std::string DesktopAdIdService::identifier() {
    if (!_id.empty()) return _id;
    if (auto bytes = _files.readBytes(Folder::App, FILE_NAME)) {
        std::string s(bytes->begin(), bytes->end());
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        // Text that is no UUID after trimming is passed over, and the fresh identifier made below
        // is written over it.
        if (isUuid(s)) return _id = s;
    }
    auto fresh = uuidV4();
    if (!fresh) {
        // no good random source: give no identifier rather than a guessable one
        log("[services] advertising identifier: no random source");
        return {};
    }
    _id = *fresh;
    std::string line = _id + "\n";
    auto r = _files.writeBytes(Folder::App, FILE_NAME, line.data(), line.size());
    // After a failed write the identifier still stands in _id, so later calls on this object
    // agree.
    if (!r.ok) log("[services] advertising identifier not kept: " + r.error);
    return _id;
}

void DesktopAdIdService::requestIdentifier() {
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive]() {
        auto a = alive.lock();
        if (!a || !*a) return;
        std::string id = identifier();
        if (onCompletion) onCompletion(id, _limit);
    });
}

}  // namespace rt
