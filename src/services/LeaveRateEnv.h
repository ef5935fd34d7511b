#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rt {
class AdService;
class DisplayObjectContainer;
class RatingService;
}  // namespace rt

namespace services {

// Where the promotion banner goes inside the leave overlay, in the overlay's own units; the inner
// area and the thumb size are the banner's 780 x 300 design scaled down to the box.
struct PromotionBannerArgs {
    std::string type;
    double x = 0, y = 0, width = 0, height = 0;
    double containerX = 0, containerY = 0, containerWidth = 0, containerHeight = 0;
    double thumbSize = 0;
};

// What the leave overlay and the rating prompt need from the app; the composition root fills it
// before the game starts.
struct LeaveRateEnv {
    std::shared_ptr<rt::RatingService> rating;  // none: the prompt reports itself unsupported
    std::shared_ptr<rt::AdService> ads;         // the native ad service: no rating prompt where unsupported
    std::string manufacturer;                   // the device's manufacturer string
    std::string iosStoreId;                     // the 10-digit store identifier for the iOS App Store
    // Puts every store on disk; called before the app leaves through the overlay.
    std::function<void()> flushStores;
    // Places the promotion banner inside the overlay; unset while the app has no banner to give.
    std::function<void(const PromotionBannerArgs&, rt::DisplayObjectContainer& overlay)> showPromotionBanner;
    // The game's own string table for the rating texts, where the app has one (this one has none).
    std::function<std::optional<std::string>(const std::string& key)> gameTitleText;
};

LeaveRateEnv& leaveRateEnv();
void setLeaveRateEnv(LeaveRateEnv env);

}  // namespace services
