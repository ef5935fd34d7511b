#pragma once
// The settings of the desktop stand-ins of the native services. They share one JSON file with the
// app's own settings (src/app/AppSettings.h), which reads their keys through the host contract.
#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/StandInSettings.h"
#include "platform/Host.h"
#include "platform/Settings.h"

namespace rt::host {

// The desktop's keys of the settings file: "ads", "limitAdTracking", "rating".
struct HostSettings {
    DesktopAdSettings ads;
    bool limitAdTracking = false;
    DesktopRatingSettings rating;
};

}  // namespace rt::host

namespace rt {

using DesktopSettings = host::HostSettings;

struct DesktopSettingsResult {
    DesktopSettings settings;          // valid only when errors is empty
    std::vector<std::string> errors;   // one line each, "settings: ..."
    bool ok() const { return errors.empty(); }
};

// The defaults with the desktop's keys given in the JSON text applied, then validated.
DesktopSettingsResult desktopSettingsFromJson(std::string_view jsonText);

}  // namespace rt
