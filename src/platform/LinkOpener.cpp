#include "platform/LinkOpener.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "runtime/Log.h"
#include "platform/Url.h"

extern char** environ;

namespace rt {

bool LinkOpener::isOpenable(const std::string& url) {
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

XdgLinkOpener::~XdgLinkOpener() { reap(); }

void XdgLinkOpener::reap() {
    for (auto it = _children.begin(); it != _children.end();) {
        int status;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD)) it = _children.erase(it);
        else ++it;
    }
}

bool XdgLinkOpener::launch(const std::string& url) {
    reap();
    // argv, not a command line: the address is never seen by a shell
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid;
    int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        log(std::string("[services] xdg-open could not be started: ") + std::strerror(rc));
        return false;
    }
    _children.push_back(pid);
    return true;
}

}  // namespace rt
