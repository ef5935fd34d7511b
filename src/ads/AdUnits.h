#pragma once
#include <string>

namespace ads {

// The game's four ad units, one banner and one interstitial per OS (build settings).
struct AdUnits {
    std::string androidBanner;
    std::string androidInterstitial;
    std::string iosBanner;
    std::string iosInterstitial;
};

}  // namespace ads
