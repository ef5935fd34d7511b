#include "host/desktop/DesktopSettings.h"

#include <nlohmann/json.hpp>

namespace rt {

namespace host {

using json = nlohmann::json;

std::shared_ptr<HostSettings> defaultSettings() { return std::make_shared<HostSettings>(); }

std::vector<std::string> validateSettings(const HostSettings& s) { return validateStandIns(s.ads); }

void addSettingsFields(SettingsReader& rd, HostSettings& s, SettingsReader::Fields& fields) {
    addStandInFields(rd, s.ads, s.rating, fields);
    // This reader keeps references to rd and s, so both must outlive the use of fields.
    fields["limitAdTracking"] = [&](const json& v, const std::string& k) { rd.boolean(v, k, s.limitAdTracking); };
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
