#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "platform/Device.h"
#include "platform/native/AdService.h"
#include "privacy/ConsentView.h"

namespace ads {

// What the ad manager needs from the app; set by the composition root before the game starts.
struct AdsEnv {
    // The phone's native ad service; none means ads are not supported on this device.
    std::shared_ptr<rt::AdService> service;
    // Manufacturer string, screen resolution, size in inches and tablet verdict.
    std::shared_ptr<const rt::Device> device;
    // Build setting: the two test devices put on every request.
    std::vector<std::string> testDeviceIds;
    // The consent values every request follows; none: no ad is ever requested.
    std::shared_ptr<privacy::ConsentView> consent;
    // Makes the loading cover; unset: the clip library's symbol "Loading".
    std::function<rt::DisplayPtr()> makeCover;
};

AdsEnv& adsEnv();
void setAdsEnv(AdsEnv env);

// The network's published test ad units, one set per OS.
struct TestUnits {
    const char* banner;
    const char* interstitial;
    const char* rewarded;
};
extern const TestUnits ANDROID_TEST_UNITS;
extern const TestUnits IOS_TEST_UNITS;

}  // namespace ads
