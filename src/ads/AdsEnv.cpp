/*
 * Holds the one process-wide ads environment, built empty on first use, and the test ad units.
 */
#include "ads/AdsEnv.h"

#include "runtime/Reset.h"

namespace ads {

namespace {
AdsEnv& slot() {
    static AdsEnv env;
    return env;
}
}  // namespace

AdsEnv& adsEnv() { return slot(); }
void setAdsEnv(AdsEnv env) {
    // Reset assigns defaults in place, releasing the shared service, device and consent;
    // references from adsEnv() stay valid.
    rt::onReset("ads environment", [] { slot() = AdsEnv{}; });
    slot() = std::move(env);
}

// Filled by position: banner, interstitial, rewarded.
const TestUnits ANDROID_TEST_UNITS = {"ca-app-pub-3940256099942544/6300978111", "ca-app-pub-3940256099942544/1033173712",
                                      "ca-app-pub-3940256099942544/5224354917"};
const TestUnits IOS_TEST_UNITS = {"ca-app-pub-3940256099942544/2934735716", "ca-app-pub-3940256099942544/4411468910",
                                  "ca-app-pub-3940256099942544/1712485313"};

}  // namespace ads
