#pragma once
#include <optional>
#include <string>

namespace rt {

// What the app may know of the device. Filled from the system at start; the display backend
// sets the resolution; tests set anything.
class Device {
public:
    // manufacturer "Linux desktop", platform "LNX <major>.<minor>", language from the locale.
    static Device fromSystem(const std::string& applicationId);

    std::string manufacturer;
    std::string platformVersion;  // first three characters: the OS code
    std::string languageCode;     // raw, e.g. "es_ES.UTF-8"; "en" when the locale names none
    std::string applicationId;
    int screenWidthPx = 1280;
    int screenHeightPx = 768;
    double dpi = 96;  // assumed on the desktop

    std::optional<double> inchesOverride;
    std::optional<bool> tabletOverride;

    std::string osCode() const { return platformVersion.substr(0, 3); }
    double screenInches() const;
    // A screen of 7 inches or more counts as a tablet.
    bool isTablet() const;

    // The locale's language as the runtime reports it (LC_ALL, LC_MESSAGES, LANG in that order).
    static std::string localeLanguage();
    // "LNX 6.1" from a kernel release such as "6.1.0-18-amd64".
    static std::string linuxPlatformVersion(const std::string& release);
};

}  // namespace rt
