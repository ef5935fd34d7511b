/*
 * Reads the "ads" and "rating" objects of a settings file into two structs and range-checks the ad
 * values. The two steps are separate: the handlers only store values through the reader, and the
 * check runs on a filled struct, so it covers compiled defaults as well as values read.
 */
#include "host/desktop/StandInSettings.h"

#include <nlohmann/json.hpp>

namespace rt {

using json = nlohmann::json;

// The handlers hold references to rd, ads and rating and run after this returns, so all three must
// outlive the use of fields.
void addStandInFields(SettingsReader& rd, DesktopAdSettings& ads, DesktopRatingSettings& rating,
                      SettingsReader::Fields& fields) {
    fields["ads"] = [&](const json& v, const std::string& k) {
        rd.object(v, k,
                  {{"supported", [&](const json& x, const std::string& kk) { rd.boolean(x, kk, ads.supported); }},
                   {"fill", [&](const json& x, const std::string& kk) { rd.number(x, kk, ads.fill); }},
                   {"latencyMs", [&](const json& x, const std::string& kk) { rd.integer(x, kk, ads.latencyMs); }},
                   {"failEvery", [&](const json& x, const std::string& kk) { rd.integer(x, kk, ads.failEvery); }}});
    };
    fields["rating"] = [&](const json& v, const std::string& k) {
        rd.object(v, k, {{"supported", [&](const json& x, const std::string& kk) { rd.boolean(x, kk, rating.supported); }}});
    };
}

std::vector<std::string> validateStandIns(const DesktopAdSettings& ads) {
    std::vector<std::string> errs;
    auto err = [&](const std::string& m) { errs.push_back("settings: " + m); };
    // Written as a negated range so that NaN, which fails both comparisons, is reported too.
    if (!(ads.fill >= 0 && ads.fill <= 1)) err("ads.fill must be a number from 0 to 1");
    if (ads.latencyMs < 0 || ads.latencyMs > 60000) err("ads.latencyMs must be a whole number from 0 to 60000");
    if (ads.failEvery < 0) err("ads.failEvery must be a whole number, 0 or more");
    return errs;
}

}  // namespace rt
