#pragma once

namespace ads {
class AdMobAsV3;
}

namespace services {

// What the app services may ask of the game, without knowing the game: GameRoot implements it.
class GameHost {
public:
    virtual ~GameHost() = default;
    // Turns all sound off, or back on when the player's toggle allows it.
    virtual void activateSound(bool on) = 0;
    // Set while the preloader runs or an interstitial is awaited.
    virtual bool isPreloaderActive() const = 0;
    // The game's ad manager; null before it is created.
    virtual ads::AdMobAsV3* adManager() const = 0;
    // The ad banner slot, as the overlays see it: whether the ad service is supported, and its
    // visibility (harmless where unsupported).
    virtual bool adBannerSupported() const = 0;
    virtual void setAdBannerVisibility(bool on) = 0;
    // Set by hosts that show a Chartboost interstitial while it is up; a host without that flag
    // answers false and has nothing to clear.
    virtual bool chartBoostInterstitial() const { return false; }
    virtual void clearChartBoostInterstitial() {}
};

}  // namespace services
