#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct AdUnits {
    std::string androidBanner;
    std::string androidInterstitial;
    std::string iosBanner;
    std::string iosInterstitial;
};

// The simulated ad network of the desktop build.
struct DesktopAdSettings {
    bool supported = true;
    double fill = 1.0;      // share of loads that fill, 0..1, spread evenly over the loads
    int latencyMs = 300;    // delay of every answer of the network
    int failEvery = 0;      // every n-th load fails with a network error; 0 never
};

struct DesktopRatingSettings {
    bool supported = true;
};

// Build settings: compiled defaults, optionally overridden by a JSON file.
struct Settings {
    std::string gameKey;
    std::string consentBaseUrl;
    std::string promotionBaseUrl;
    std::string applicationId;
    std::string iosStoreId;
    AdUnits adUnits;
    std::vector<std::string> testDeviceIds;
    DesktopAdSettings ads;
    bool limitAdTracking = false;
    DesktopRatingSettings rating;

    static Settings defaults();
};

struct SettingsResult {
    Settings settings;                 // valid only when errors is empty
    std::vector<std::string> errors;   // one line each, "settings: ..."
    bool ok() const { return errors.empty(); }
};

// Every problem of the values, each a line naming the key.
std::vector<std::string> validateSettings(const Settings& s);

// The defaults with the keys given in the JSON text applied, then validated.
// Unknown keys and wrong types are errors as well.
SettingsResult settingsFromJson(std::string_view jsonText);
SettingsResult loadSettingsFile(const std::string& path);

// Why a file named on the command line cannot be read as one (a folder, a FIFO, a device, missing,
// no permission), or empty when it can.
std::string unreadableFileReason(const std::string& path);

// Checks shared with other parts of the services.
bool isAdUnitId(std::string_view s);
bool isServiceBaseUrl(std::string_view s);

}  // namespace rt
