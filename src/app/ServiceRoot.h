#pragma once
#include <memory>
#include <string>

#include "ads/AdUnits.h"
#include "game/GameServices.h"
#include "privacy/ConsentView.h"

namespace app {

// What the service root needs beyond the subsystems' environments: the build settings that only
// the services read.
struct ServiceSettings {
    ads::AdUnits adUnits;
    std::string gameKey;
};

// Builds every service object the game starts, in the order the game's start-up asks for them,
// and hands the ad manager and the promotion client the consent values through one view.
class ServiceRoot : public game::GameServices {
public:
    explicit ServiceRoot(ServiceSettings settings);

    rt::DisplayPtr startConsent() override;
    bool consentKnown() const override;
    std::shared_ptr<ads::AdMobAsV3> makeAdManager() override;
    void startPromotion() override;
    bool nativeAdsSupported() const override;
    std::shared_ptr<services::RateBoxExample> makeRatingPrompt() override;
    std::shared_ptr<services::LeaveUi> makeLeaveOverlay(std::weak_ptr<services::GameHost> host) override;

    const std::shared_ptr<privacy::BootUpConsentView>& consent() const { return _consent; }

private:
    ServiceSettings _settings;
    std::shared_ptr<privacy::BootUpConsentView> _consent;
};

// A service root over these settings, handed to the game for its next GameRoot.
std::shared_ptr<ServiceRoot> installServiceRoot(ServiceSettings settings);

}  // namespace app
