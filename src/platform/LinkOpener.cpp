/*
 * Decides whether an address may leave the app, then passes it to launch(). open() refuses and
 * logs what isOpenable() rejects; the rest goes through leave(), whose callback waits for a
 * successful launch.
 */
#include "platform/LinkOpener.h"

#include "runtime/Log.h"
#include "platform/Url.h"

namespace rt {

bool LinkOpener::isOpenable(const std::string& url) {
    // The unsigned type keeps bytes from 0x80 up, as in UTF-8, above ' '; as signed chars they
    // would be negative and refused.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f) return false;
    std::string scheme = urlScheme(url);
    if (scheme == "http" || scheme == "https" || scheme == "itms-apps") {
        // an authority must follow: "scheme://host..."
        size_t rest = scheme.size() + 1;
        return url.size() > rest + 2 && url.compare(rest, 2, "//") == 0 && url[rest + 2] != '/';
    }
    if (scheme == "market") return url.size() > scheme.size() + 1;
    return false;
}

bool LinkOpener::open(const std::string& url) { return open(url, {}); }

bool LinkOpener::open(const std::string& url, std::function<void()> onLeaving) {
    if (!isOpenable(url)) {
        std::string scheme = urlScheme(url);
        log("[services] link refused (only http, https and store links open): " +
            (scheme.empty() ? std::string("no scheme") : "scheme \"" + scheme + "\""));
        return false;
    }
    return leave(url, std::move(onLeaving));
}

bool LinkOpener::leave(const std::string& url, std::function<void()> onLeaving) {
    if (!launch(url)) {
        log("[services] link could not be opened: " + url);
        return false;
    }
    if (onLeaving) onLeaving();
    return true;
}

}  // namespace rt
