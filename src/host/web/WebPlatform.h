#pragma once
// What the browser gives the platform: links, device facts, the advertising identifier's stand-in
// and the persistence of the app's folders in IndexedDB.
#include <functional>
#include <memory>
#include <string>

#include "platform/Device.h"
#include "platform/LinkOpener.h"
#include "platform/native/AdIdService.h"

namespace rt::web {

// Where the page mounts the IndexedDB-backed folder that holds the app's folders.
inline constexpr const char* PERSISTED_FOLDER = "/persist";

// Opens links in a new browsing context (window.open without a handle on this page).
class WindowLinkOpener : public LinkOpener {
protected:
    bool launch(const std::string& url) override;
};

// The browser's facts: its language, the screen in device pixels, the system named by its user
// agent ("AND 14" for Android, "IOS 17" for an iPhone or iPad, else the desktop's codes).
Device browserDevice(const std::string& applicationId);
// The OS code and version of a user agent, as Device::platformVersion holds them.
std::string platformVersionOf(const std::string& userAgent);

// A browser has no advertising identifier: the stand-in answers none, with limited ad tracking,
// as a phone whose user limits it.
class NoAdIdService : public AdIdService {
public:
    ~NoAdIdService() override { *_alive = false; }
    void initialise() override {}
    bool isSupported() const override { return true; }
    std::string version() const override { return "web"; }
    void requestIdentifier() override;

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The app's folders live in the memory file system, mounted on IndexedDB. A write marks them
// changed; sync() then hands them to IndexedDB, one write at a time, and they are durable once it
// confirms (durable() holds and the confirmation is logged).
class Persistence {
public:
    static Persistence& instance();
    void watch(const std::string& root);
    void changed() { _dirty = true; }
    // Starts a write to IndexedDB when something changed and none is running.
    void sync();
    void confirmed(bool ok);
    bool durable() const { return !_dirty && !_writing; }

private:
    bool _dirty = false, _writing = false;
};

}  // namespace rt::web
