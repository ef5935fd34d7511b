#include "host/desktop/DesktopSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Host.h"
#include "runtime/Log.h"

extern char** environ;

namespace fs = std::filesystem;

namespace rt::desktop {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// A line XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
std::optional<fs::path> userDocumentsDir(const std::string& home) {
    fs::path cfg = fs::path(envOr("XDG_CONFIG_HOME", home + "/.config")) / "user-dirs.dirs";
    std::ifstream in(cfg);
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        std::string_view l(line);
        l.remove_prefix(i);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        if (l.substr(0, key.size()) != key) continue;
        l.remove_prefix(key.size());
        if (l.size() < 2 || l.front() != '"') return std::nullopt;
        size_t close = l.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string v(l.substr(1, close - 1));
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        if (v.empty() || v[0] != '/') return std::nullopt;
        // The user-dirs format maps "$HOME/" itself to "no documents folder": fall back then.
        if (fs::path(v + "/").lexically_normal() == fs::path(home + "/").lexically_normal()) return std::nullopt;
        return fs::path(v);
    }
    return std::nullopt;
}

std::string localeLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        // the C locale names no language
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "en";
        return s;
    }
    return "en";
}

std::string linuxPlatformVersion(const std::string& release) {
    // major.minor of the release; the rest (patch, build tag) is dropped
    size_t end = 0;
    int dots = 0;
    while (end < release.size()) {
        char c = release[end];
        if (c == '.') {
            if (++dots == 2) break;
        } else if (c < '0' || c > '9') {
            break;
        }
        ++end;
    }
    std::string v = release.substr(0, end);
    if (!v.empty() && v.back() == '.') v.pop_back();
    return v.empty() ? "LNX" : "LNX " + v;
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

}  // namespace rt::desktop

namespace rt::host {

// The app folder under the XDG data home, the XDG documents folder (user-dirs.dirs, else
// ~/Documents) and the home folder; with a data folder all three live under it.
FolderRoots folders(const std::string& applicationId, const std::string& dataDir) {
    if (!dataDir.empty()) return FolderRoots::under(dataDir);
    std::string home = desktop::homeDir();
    FolderRoots r;
    r.app = fs::path(desktop::envOr("XDG_DATA_HOME", home + "/.local/share")) / applicationId;
    r.documents = desktop::userDocumentsDir(home).value_or(fs::path(home) / "Documents");
    r.home = home;
    return r;
}

// Manufacturer "Linux desktop", platform "LNX <major>.<minor>", language from the locale.
Device device(const std::string& applicationId) {
    Device d;
    d.manufacturer = "Linux desktop";
    utsname u{};
    d.platformVersion = uname(&u) == 0 ? desktop::linuxPlatformVersion(u.release) : "LNX";
    d.languageCode = desktop::localeLanguage();
    d.applicationId = applicationId;
    return d;
}

std::shared_ptr<LinkOpener> linkOpener() { return std::make_shared<desktop::XdgLinkOpener>(); }

}  // namespace rt::host
