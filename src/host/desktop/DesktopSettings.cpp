#include "host/desktop/DesktopSettings.h"

#include <nlohmann/json.hpp>

namespace rt {

namespace host {

using json = nlohmann::json;

std::shared_ptr<HostSettings> defaultSettings() { return std::make_shared<HostSettings>(); }

std::vector<std::string> validateSettings(const HostSettings& s) {
    std::vector<std::string> errs;
    auto err = [&](const std::string& m) { errs.push_back("settings: " + m); };
    if (!(s.ads.fill >= 0 && s.ads.fill <= 1)) err("ads.fill must be a number from 0 to 1");
    if (s.ads.latencyMs < 0 || s.ads.latencyMs > 60000) err("ads.latencyMs must be a whole number from 0 to 60000");
    if (s.ads.failEvery < 0) err("ads.failEvery must be a whole number, 0 or more");
    return errs;
}

void addSettingsFields(SettingsReader& rd, HostSettings& s, SettingsReader::Fields& fields) {
    fields["ads"] = [&](const json& v, const std::string& k) {
        rd.object(v, k,
                  {{"supported", [&](const json& x, const std::string& kk) { rd.boolean(x, kk, s.ads.supported); }},
                   {"fill", [&](const json& x, const std::string& kk) { rd.number(x, kk, s.ads.fill); }},
                   {"latencyMs", [&](const json& x, const std::string& kk) { rd.integer(x, kk, s.ads.latencyMs); }},
                   {"failEvery", [&](const json& x, const std::string& kk) { rd.integer(x, kk, s.ads.failEvery); }}});
    };
    fields["limitAdTracking"] = [&](const json& v, const std::string& k) { rd.boolean(v, k, s.limitAdTracking); };
    fields["rating"] = [&](const json& v, const std::string& k) {
        rd.object(v, k, {{"supported", [&](const json& x, const std::string& kk) { rd.boolean(x, kk, s.rating.supported); }}});
    };
}

}  // namespace host

DesktopSettingsResult desktopSettingsFromJson(std::string_view jsonText) {
    DesktopSettingsResult r;
    SettingsReader rd(r.errors);
    auto j = rd.parse(jsonText);
    if (!j) {
        capSettingsErrors(r.errors);
        return r;
    }
    SettingsReader::Fields fields;
    host::addSettingsFields(rd, r.settings, fields);
    rd.object(*j, "", fields);
    if (!r.errors.empty()) {
        capSettingsErrors(r.errors);
        return r;
    }
    r.errors = host::validateSettings(r.settings);
    return r;
}

}  // namespace rt
