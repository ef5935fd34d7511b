#pragma once
// The keys of the drawn stand-ins of the native services, "ads" and "rating": the desktop's and
// the web's, which draw the same ones.
#include <string>
#include <vector>

#include "platform/Settings.h"

namespace rt {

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

// Adds the handlers of "ads" and "rating" to fields, writing into ads and rating.
void addStandInFields(SettingsReader& reader, DesktopAdSettings& ads, DesktopRatingSettings& rating,
                      SettingsReader::Fields& fields);

// Every problem of the stand-ins' values, each a line "settings: ..." naming the key.
std::vector<std::string> validateStandIns(const DesktopAdSettings& ads);

}  // namespace rt
