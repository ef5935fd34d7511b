/*
 * Stands in for the screen when ads are shown: a show call stores its arguments and callbacks and
 * bumps a counter, and nothing is drawn. A test then reads the public fields, calls bannerClick
 * itself, or drives the interstitial through closeInterstitial() and clickInterstitial().
 */
#pragma once
#include <functional>

#include "host/desktop/DesktopAdService.h"

#include "platform/native/AdService.h"

namespace rt {

// Records what would be drawn; the test (or headless driver) closes and clicks.
class RecordingAdPresenter : public AdPresenter {
public:
    void showBanner(const PixelRect& rect, std::function<void()> onClick) override {
        bannerShown = true;
        bannerRect = rect;
        bannerClick = std::move(onClick);
        ++bannerShows;
    }
    void hideBanner() override { bannerShown = false; }
    void showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) override {
        interstitialShown = true;
        lastRewarded = rewarded;
        _onClose = std::move(onClose);
        _onClick = std::move(onClick);
        ++interstitialShows;
    }
    void closeInterstitial() {
        interstitialShown = false;
        // The callback is moved to a local first, so one that calls showInterstitial() again can
        // store a new callback without replacing the function being run.
        if (auto f = std::move(_onClose)) f();
    }
    void clickInterstitial() {
        if (_onClick) _onClick();
    }

    bool bannerShown = false;
    PixelRect bannerRect;
    std::function<void()> bannerClick;
    int bannerShows = 0;
    bool interstitialShown = false;
    bool lastRewarded = false;
    int interstitialShows = 0;

private:
    std::function<void()> _onClose, _onClick;
};

}  // namespace rt
