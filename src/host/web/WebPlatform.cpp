/*
 * Supplies links, device facts and an empty advertising identifier from the browser, and tracks
 * whether the app's folders have reached IndexedDB. For the last, the page reports changes through
 * web_files_changed, sync() starts a write, and web_stores_synced brings the result back to
 * confirmed(). Outside Emscripten the page calls drop out and fixed values or an immediate
 * confirmation take their place.
 */
#include "host/web/WebPlatform.h"

#include <cstdlib>
#include <regex>

#include "runtime/Log.h"
#include "runtime/Loop.h"

#ifdef __EMSCRIPTEN__
extern "C" {
int web_open_link(const char* url);
char* web_language();
char* web_user_agent();
int web_screen_width();
int web_screen_height();
double web_device_pixel_ratio();
void web_sync_stores();
void web_watch_writes(const char* root);
}
#endif

namespace rt::web {

namespace {
#ifdef __EMSCRIPTEN__
// Takes over a malloc'ed string from the page and frees it after copying; null becomes an empty
// string.
std::string take(char* s) {
    std::string out = s ? s : "";
    std::free(s);
    return out;
}
#endif
}  // namespace

bool WindowLinkOpener::launch(const std::string& url) {
#ifdef __EMSCRIPTEN__
    return web_open_link(url.c_str()) != 0;
#else
    (void)url;
    return false;
#endif
}

std::string platformVersionOf(const std::string& ua) {
    std::smatch m;
    if (std::regex_search(ua, m, std::regex(R"(Android\s+(\d+(?:\.\d+)?))"))) return "AND " + m[1].str();
    if (ua.find("Android") != std::string::npos) return "AND";
    // The minor version is optional: "iPhone OS 17_2" gives "IOS 17.2", and "iPhone OS 17" gives
    // "IOS 17".
    if (std::regex_search(ua, m, std::regex(R"((?:iPhone|iPad|iPod).*?OS (\d+)(?:_(\d+))?)")))
        return "IOS " + m[1].str() + (m[2].matched ? "." + m[2].str() : "");
    if (ua.find("Windows") != std::string::npos) return "WIN";
    if (ua.find("Macintosh") != std::string::npos) return "MAC";
    return "LNX";
}

Device browserDevice(const std::string& applicationId) {
    Device d;
    d.manufacturer = "Web browser";
    d.applicationId = applicationId;
#ifdef __EMSCRIPTEN__
    d.platformVersion = platformVersionOf(take(web_user_agent()));
    // "pt-BR" as the locale's "pt_BR": the language layer reads both the same way.
    d.languageCode = take(web_language());
    for (char& c : d.languageCode)
        if (c == '-') c = '_';
    if (d.languageCode.empty()) d.languageCode = "en";
    d.screenWidthPx = web_screen_width();
    d.screenHeightPx = web_screen_height();
    // CSS pixels are 1/96 inch by definition; a phone's are larger, so its inches come out small.
    d.dpi = 96 * web_device_pixel_ratio();
#else
    d.platformVersion = "LNX";
    d.languageCode = "en";
#endif
    return d;
}

void NoAdIdService::requestIdentifier() {
    // The answer comes on a later loop turn, when the service may be gone. The weak pointer tells
    // the task so before it touches this.
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive]() {
        auto a = alive.lock();
        if (!a || !*a) return;
        if (onCompletion) onCompletion("", true);
    });
}

Persistence& Persistence::instance() {
    static Persistence p;
    return p;
}

void Persistence::watch(const std::string& root) {
#ifdef __EMSCRIPTEN__
    web_watch_writes(root.c_str());
#else
    (void)root;
#endif
}

void Persistence::sync() {
    if (!_dirty || _writing) return;
    // Cleared before the write starts, so a change made during the write sets it again and a later
    // sync() writes once more.
    _dirty = false;
    _writing = true;
#ifdef __EMSCRIPTEN__
    web_sync_stores();
#else
    confirmed(true);
#endif
}

void Persistence::confirmed(bool ok) {
    _writing = false;
    if (!ok) {
        // kept in memory: the next turn tries again
        _dirty = true;
        log("[web] stores: IndexedDB refused the write; trying again");
        return;
    }
    // A change that came during the write leaves _dirty set, so the stores are not yet reported as
    // durable.
    if (!_dirty) log("[web] stores durable in IndexedDB");
}

}  // namespace rt::web

#ifdef __EMSCRIPTEN__
extern "C" __attribute__((used)) void web_files_changed() { rt::web::Persistence::instance().changed(); }
extern "C" __attribute__((used)) void web_stores_synced(int ok) { rt::web::Persistence::instance().confirmed(ok != 0); }
#endif
