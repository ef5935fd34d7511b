/*
 * Starts the consent, ad, promotion, rating and leave-overlay services for the game, which is
 * given this object through setGameServices. One consent view is made with the root and shared by
 * pointer with the ad and promotion environments. startConsent attaches that view to the BootUp it
 * creates, so both environments read consent through the same object.
 */
#include "app/ServiceRoot.h"

#include "ads/AdMobAsV3.h"
#include "ads/AdsEnv.h"
#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "game/GameEnv.h"
#include "platform/native/AdService.h"
#include "privacy/BootUp.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "services/LeaveRateEnv.h"
#include "services/LeaveUi.h"
#include "services/RateBoxExample.h"

namespace app {

ServiceRoot::ServiceRoot(ServiceSettings settings)
    : _settings(std::move(settings)), _consent(std::make_shared<privacy::BootUpConsentView>()) {}

rt::DisplayPtr ServiceRoot::startConsent() {
    auto boot = privacy::BootUp::init();
    _consent->attach(boot);
    return boot;
}

// exists() is asked first, so instance() is reached only once there is a BootUp; until then the
// answer is false.
bool ServiceRoot::consentKnown() const { return privacy::BootUp::exists() && privacy::BootUp::instance().isInit(); }

std::shared_ptr<ads::AdMobAsV3> ServiceRoot::makeAdManager() {
    // The manager takes its environment when it is made; the consent values go in with it.
    ads::adsEnv().consent = _consent;
    const ads::AdUnits& u = _settings.adUnits;
    auto stage = rt::Runtime::instance().stage();
    return std::make_shared<ads::AdMobAsV3>(stage, u.androidBanner, u.androidInterstitial, u.iosBanner,
                                            u.iosInterstitial, int(stage->stageWidth), int(stage->stageHeight), false,
                                            false, true);
}

void ServiceRoot::startPromotion() {
    crosspromo::promoEnv().consent = _consent;
    crosspromo::KelVantor::init(_settings.gameKey);
}

bool ServiceRoot::nativeAdsSupported() const {
    // With no ad service set, the answer is false rather than a null dereference.
    const auto& ads = services::leaveRateEnv().ads;
    return ads && ads->isSupported();
}

std::shared_ptr<services::RateBoxExample> ServiceRoot::makeRatingPrompt() {
    const auto& env = services::leaveRateEnv();
    // The match is case-sensitive and finds "Android" anywhere in the text: "Android Linux" takes
    // this branch, while "android" or an empty text goes on to the box built with the iOS store
    // id.
    if (env.manufacturer.find("Android") != std::string::npos) {
        rt::log("[rating] android enabled");
        return std::make_shared<services::RateBoxExample>();
    }
    auto box = std::make_shared<services::RateBoxExample>(env.iosStoreId);
    box->enableInlineStoreView();
    return box;
}

std::shared_ptr<services::LeaveUi> ServiceRoot::makeLeaveOverlay(std::weak_ptr<services::GameHost> host) {
    return services::LeaveUi::create(rt::Runtime::instance().stage(), std::move(host));
}

std::shared_ptr<ServiceRoot> installServiceRoot(ServiceSettings settings) {
    auto root = std::make_shared<ServiceRoot>(std::move(settings));
    game::setGameServices(root);
    return root;
}

}  // namespace app
