#include "platform/Device.h"

#include <cmath>
#include <cstdlib>
#include <sys/utsname.h>

namespace rt {

std::string Device::localeLanguage() {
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

std::string Device::linuxPlatformVersion(const std::string& release) {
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

Device Device::fromSystem(const std::string& applicationId) {
    Device d;
    d.manufacturer = "Linux desktop";
    utsname u{};
    d.platformVersion = uname(&u) == 0 ? linuxPlatformVersion(u.release) : "LNX";
    d.languageCode = localeLanguage();
    d.applicationId = applicationId;
    return d;
}

double Device::screenInches() const {
    if (inchesOverride) return *inchesOverride;
    if (dpi <= 0) return 0;
    return std::sqrt(double(screenWidthPx) * screenWidthPx + double(screenHeightPx) * screenHeightPx) / dpi;
}

bool Device::isTablet() const {
    if (tabletOverride) return *tabletOverride;
    return screenInches() >= 7.0;
}

}  // namespace rt
