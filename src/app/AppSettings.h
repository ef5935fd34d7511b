#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/AdUnits.h"
#include "platform/Host.h"
#include "platform/Settings.h"

namespace app {

using AdUnits = ads::AdUnits;

// Build settings: compiled defaults, optionally overridden by a JSON file. The app's own keys sit
// beside the host's keys, which the host reads and checks.
struct AppSettings {
    std::string gameKey;
    std::string consentBaseUrl;
    std::string promotionBaseUrl;
    std::string applicationId;
    std::string iosStoreId;
    AdUnits adUnits;
    std::vector<std::string> testDeviceIds;
    // Copies share it: it is written only while the file is read.
    std::shared_ptr<rt::host::HostSettings> host = rt::host::defaultSettings();

    static AppSettings defaults();
};

struct AppSettingsResult {
    AppSettings settings;              // valid only when errors is empty
    std::vector<std::string> errors;   // one line each, "settings: ..."
    bool ok() const { return errors.empty(); }
};

// Every problem of the values, each a line naming the key.
std::vector<std::string> validateAppSettings(const AppSettings& s);

// The defaults with the keys given in the JSON text applied, then validated.
// Unknown keys and wrong types are errors as well.
AppSettingsResult appSettingsFromJson(std::string_view jsonText);
AppSettingsResult loadAppSettingsFile(const std::string& path);

}  // namespace app
