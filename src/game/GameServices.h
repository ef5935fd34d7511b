#pragma once
#include <memory>

#include "runtime/Display.h"

namespace ads {
class AdMobAsV3;
}
namespace services {
class GameHost;
class LeaveUi;
class RateBoxExample;
}  // namespace services

namespace game {

// The services the game starts, each built by the app at the moment of start-up the game reaches;
// the game keeps what it is given and never builds a service itself.
class GameServices {
public:
    virtual ~GameServices() = default;
    // The consent bootstrap, for the game to add to its root.
    virtual rt::DisplayPtr startConsent() = 0;
    virtual bool consentKnown() const = 0;
    // Over the stage; none where the app has no ad manager to give.
    virtual std::shared_ptr<ads::AdMobAsV3> makeAdManager() = 0;
    // Hands the promotion client its game key; the client starts later, once consent is known.
    virtual void startPromotion() = 0;
    // Whether the phone's ad service is supported: the rating prompt lives only there.
    virtual bool nativeAdsSupported() const = 0;
    // None where there is no rating prompt.
    virtual std::shared_ptr<services::RateBoxExample> makeRatingPrompt() = 0;
    // Over the stage, asking the game through host.
    virtual std::shared_ptr<services::LeaveUi> makeLeaveOverlay(std::weak_ptr<services::GameHost> host) = 0;
};

}  // namespace game
