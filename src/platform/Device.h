#pragma once
#include <optional>
#include <string>

namespace rt {

// What the app may know of the device. Filled by the host at start (rt::host::device); the display
// backend sets the resolution; tests set anything.
class Device {
public:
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
};

}  // namespace rt
