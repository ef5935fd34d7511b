/*
 * Builds the settings record in layers: compiled defaults first, then the keys of a JSON text
 * written over them, then a check of the resulting values. Problems are collected as lines in one
 * list instead of stopping at the first, and the value checks run only when the JSON was read
 * without an error. The host's own keys take part in both steps through the host object that the
 * settings point to. Loading from a file only adds the reading of its text in front of this.
 */
#include "app/AppSettings.h"

#include <nlohmann/json.hpp>

namespace app {

namespace {

// True for an empty text, so callers pair it with a size check.
bool allOf(std::string_view s, bool (*pred)(char)) {
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "com.example.game" is cut at offsets 0, 4 and 12 into three segments and passes; "game" has one
// segment and fails at the end. An empty segment, as in "com..game", is refused at once.
bool isApplicationId(std::string_view s) {
    // reverse-domain form: at least two segments, each a letter followed by letters, digits or '_'
    int segments = 0;
    size_t i = 0;
    while (true) {
        size_t j = s.find('.', i);
        std::string_view seg = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (seg.empty() || !isAlpha(seg[0])) return false;
        for (char c : seg)
            if (!isAlpha(c) && !isDigit(c) && c != '_') return false;
        ++segments;
        if (j == std::string_view::npos) break;
        // After a trailing dot, i equals the text's size; substr still allows that position and
        // gives an empty segment, which the next round refuses.
        i = j + 1;
    }
    return segments >= 2;
}

}  // namespace

// A settings file that names a single key is still validated together with all the other values,
// so each default has to satisfy validateAppSettings too, or such a file would be refused for a
// key it doesn't mention.
AppSettings AppSettings::defaults() {
    AppSettings s;
    s.gameKey = "4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f";
    s.consentBaseUrl = "https://consent.frostlane-games.com/";
    s.promotionBaseUrl = "https://promo.frostlane-games.com/";
    s.applicationId = "com.frostlane.cupcakeshop";
    s.iosStoreId = "1459032716";
    s.adUnits.androidBanner = "ca-app-pub-0000000000000000/1000000001";
    s.adUnits.androidInterstitial = "ca-app-pub-0000000000000000/1000000002";
    s.adUnits.iosBanner = "ca-app-pub-0000000000000000/2000000001";
    s.adUnits.iosInterstitial = "ca-app-pub-0000000000000000/2000000002";
    s.testDeviceIds = {"3B0A9FD69F6A4AB3B8FBF452F1484EE0", "A7C00D6FB37CABC9811B324EFED936C4"};
    return s;
}

// Runs through all the checks whatever fails, so three bad keys give three lines. An empty list
// means the values are good. The host pointer is dereferenced, so it must be set.
std::vector<std::string> validateAppSettings(const AppSettings& s) {
    std::vector<std::string> errs;
    auto err = [&](const std::string& m) { errs.push_back("settings: " + m); };
    if (s.gameKey.size() != 32 || !allOf(s.gameKey, isLowerHex))
        err("gameKey must be 32 lowercase hexadecimal characters");
    if (!rt::isServiceBaseUrl(s.consentBaseUrl))
        err("consentBaseUrl must be an https address (plain http only on a loopback host) ending in \"/\"");
    if (!rt::isServiceBaseUrl(s.promotionBaseUrl))
        err("promotionBaseUrl must be an https address (plain http only on a loopback host) ending in \"/\"");
    if (!isApplicationId(s.applicationId))
        err("applicationId must be a reverse-domain identifier such as \"com.example.game\"");
    if (s.iosStoreId.size() != 10 || !allOf(s.iosStoreId, isDigit)) err("iosStoreId must be 10 digits");
    const std::pair<const char*, const std::string*> units[] = {
        {"androidBanner", &s.adUnits.androidBanner},
        {"androidInterstitial", &s.adUnits.androidInterstitial},
        {"iosBanner", &s.adUnits.iosBanner},
        {"iosInterstitial", &s.adUnits.iosInterstitial},
    };
    for (auto& [name, v] : units)
        if (!rt::isAdUnitId(*v))
            err(std::string("adUnits.") + name + " must be \"ca-app-pub-\", 16 digits, \"/\" and 10 digits");
    // The count is checked first because the loop below indexes both entries.
    if (s.testDeviceIds.size() != 2) {
        err("testDeviceIds must list exactly two identifiers");
    } else {
        for (size_t i = 0; i < 2; ++i)
            if (s.testDeviceIds[i].size() != 32 || !allOf(s.testDeviceIds[i], isUpperHex))
                err("testDeviceIds[" + std::to_string(i) + "] must be 32 uppercase hexadecimal characters");
    }
    // The host's lines are appended as they come, without the prefix that err adds.
    for (auto& e : rt::host::validateSettings(*s.host)) errs.push_back(e);
    return errs;
}

// The reader is handed r.errors to report into, which is why that list is tested after the fields
// are read.
AppSettingsResult appSettingsFromJson(std::string_view jsonText) {
    using json = nlohmann::json;
    AppSettingsResult r;
    r.settings = AppSettings::defaults();
    rt::SettingsReader rd(r.errors);
    auto j = rd.parse(jsonText);
    if (!j) {
        rt::capSettingsErrors(r.errors);
        return r;
    }
    AppSettings& s = r.settings;
    // Each key is paired with the handler that stores its value in s. The handlers refer to rd and
    // s, so the table must not outlive this call.
    rt::SettingsReader::Fields fields{
        {"gameKey", rd.textField(s.gameKey)},
        {"consentBaseUrl", rd.textField(s.consentBaseUrl)},
        {"promotionBaseUrl", rd.textField(s.promotionBaseUrl)},
        {"applicationId", rd.textField(s.applicationId)},
        {"iosStoreId", rd.textField(s.iosStoreId)},
        {"adUnits",
         [&](const json& v, const std::string& k) {
             rd.object(v, k,
                       {{"androidBanner", rd.textField(s.adUnits.androidBanner)},
                        {"androidInterstitial", rd.textField(s.adUnits.androidInterstitial)},
                        {"iosBanner", rd.textField(s.adUnits.iosBanner)},
                        {"iosInterstitial", rd.textField(s.adUnits.iosInterstitial)}});
         }},
        {"testDeviceIds",
         [&](const json& v, const std::string& k) {
             if (!v.is_array()) return rd.err(k + " must be a list of texts");
             // The list is gathered apart and moved in only when every element is a text, so a
             // wrong element leaves the earlier identifiers in place. An empty list gets through
             // here and is caught by the count check of the validation.
             std::vector<std::string> ids;
             for (const auto& e : v) {
                 if (!e.is_string()) return rd.err(k + " must be a list of texts");
                 ids.push_back(e.get<std::string>());
             }
             s.testDeviceIds = std::move(ids);
         }},
    };
    // The host's keys must join the table before the root object is read, or they would be
    // reported as unknown.
    rt::host::addSettingsFields(rd, *s.host, fields);
    rd.object(*j, "", fields);
    if (!r.errors.empty()) {
        rt::capSettingsErrors(r.errors);
        return r;
    }
    // The list is empty at this point, so assigning over it loses no reading error.
    r.errors = validateAppSettings(s);
    return r;
}

// Without a text the result still carries the defaults.
AppSettingsResult loadAppSettingsFile(const std::string& path) {
    AppSettingsResult r;
    auto text = rt::readSettingsText(path, r.errors);
    if (!text) {
        r.settings = AppSettings::defaults();
        return r;
    }
    return appSettingsFromJson(*text);
}

}  // namespace app
