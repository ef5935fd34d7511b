#pragma once
#include <functional>
#include <memory>
#include <string>

#include "runtime/Loop.h"
#include "platform/Device.h"
#include "host/desktop/StandInSettings.h"

#include "platform/native/AdService.h"

namespace rt {

// ---- the desktop's simulated network ----

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// Draws the simulated ads over the app (the display backend implements it): a banner in the
// given screen rectangle, and a full-screen ad with a close button and a visible "Test ad" mark.
class AdPresenter {
public:
    virtual ~AdPresenter() = default;
    virtual void showBanner(const PixelRect& rect, std::function<void()> onClick) = 0;
    virtual void hideBanner() = 0;
    // onClose when the player closes it; onClick when the player follows the ad out of the app.
    virtual void showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) = 0;
};

// The simulated AdMob network of the desktop: fill, latency and failures from the settings.
// Loads fill evenly at the fill rate (0.5 fills every second load); every failEvery-th load fails
// with a network error; a unit not in the network's form fails as an invalid request.
// Without a presenter a full-screen ad closes right after it opens.
class DesktopAdService : public AdService, public LoopSource {
public:
    DesktopAdService(const DesktopAdSettings& settings, const Device& device, AdPresenter* presenter,
                     bool registerWithLoop = true);
    ~DesktopAdService() override;

    bool isSupported() const override { return _settings.supported; }
    void initialise(const std::string& applicationId) override;
    bool interstitialsSupported() const override { return _settings.supported; }
    bool rewardedSupported() const override { return _settings.supported; }
    std::shared_ptr<AdInterstitial> createInterstitial() override;
    std::shared_ptr<AdRewarded> createRewarded() override;
    std::shared_ptr<AdBannerView> createBannerView() override;

    void poll() override;

    const std::string& applicationId() const { return _appId; }

    // Internal, for the ad objects.
    struct Core;

private:
    DesktopAdSettings _settings;
    std::shared_ptr<Core> _core;
    bool _registered;
    bool _initialised = false;
    std::string _appId;
};

// Smart banner height in physical pixels for a screen height (the network's rule).
int smartBannerHeightPx(int screenHeightPx);

}  // namespace rt
