#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Loop.h"
#include "platform/Device.h"

namespace rt {

// ---- the phone's native ad service for the AdMob network ----
// Every event arrives later on the loop, never inside the call that caused it. No operation throws.

struct AdRequest {
    std::string maxAdContentRating;
    bool underAgeOfConsent = false;
    bool childDirected = false;
    // Asks the network for ads that are not personalised (no interest-based advertising).
    bool nonPersonalizedAds = false;
    std::vector<std::string> testDevices;
};

class AdRequestBuilder {
public:
    AdRequestBuilder& setMaxAdContentRating(std::string rating) { _r.maxAdContentRating = std::move(rating); return *this; }
    AdRequestBuilder& tagForUnderAgeOfConsent(bool on) { _r.underAgeOfConsent = on; return *this; }
    AdRequestBuilder& tagForChildDirectedTreatment(bool on) { _r.childDirected = on; return *this; }
    AdRequestBuilder& setNonPersonalizedAds(bool on) { _r.nonPersonalizedAds = on; return *this; }
    AdRequestBuilder& addTestDevice(std::string id) { _r.testDevices.push_back(std::move(id)); return *this; }
    AdRequest build() const { return _r; }

private:
    AdRequest _r;
};

// The network's error codes.
enum AdErrorCode : int { AD_ERROR_INTERNAL = 0, AD_ERROR_INVALID_REQUEST = 1, AD_ERROR_NETWORK = 2, AD_ERROR_NO_FILL = 3 };

struct InterstitialEvents {
    std::function<void()> loaded;
    std::function<void(int code)> error;
    std::function<void()> opened;
    std::function<void()> closed;
    std::function<void()> leftApplication;
};

class AdInterstitial {
public:
    virtual ~AdInterstitial() = default;
    virtual void setAdUnitId(const std::string& unit) = 0;
    // False when the load is refused at once (no event follows then).
    virtual bool load(const AdRequest& request) = 0;
    virtual bool isLoaded() const = 0;
    // False when nothing is loaded.
    virtual bool show() = 0;
    InterstitialEvents events;
};

struct RewardedEvents {
    std::function<void()> loaded;
    std::function<void(int code)> error;
    std::function<void()> opened;
    std::function<void()> videoStarted;
    std::function<void()> leftApplication;
    std::function<void()> closed;
    std::function<void(double amount, const std::string& type)> reward;
};

class AdRewarded {
public:
    virtual ~AdRewarded() = default;
    virtual bool load(const std::string& unit, const AdRequest& request) = 0;
    virtual bool isLoaded() const = 0;
    virtual bool show() = 0;
    RewardedEvents events;
};

enum class BannerEdge { Top, Bottom };

struct BannerEvents {
    std::function<void()> loaded;
    std::function<void(int code)> error;
    std::function<void()> opened;
    std::function<void()> leftApplication;
    std::function<void()> closed;
};

// A banner view: once created it can be loaded, placed, shown, hidden and destroyed (which takes
// the ad away; the view may be loaded again).
class AdBannerView {
public:
    virtual ~AdBannerView() = default;
    // Full screen width, a height the network chooses for the screen.
    virtual void setSmartBannerSize() = 0;
    virtual void setAdUnitId(const std::string& unit) = 0;
    virtual bool load(const AdRequest& request) = 0;
    // Centred horizontally at the given edge.
    virtual void setPlacement(BannerEdge edge) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void destroy() = 0;
    // Of the loaded ad, in physical pixels; 0 before one has loaded.
    virtual int widthPx() const = 0;
    virtual int heightPx() const = 0;
    BannerEvents events;
};

class AdService {
public:
    virtual ~AdService() = default;
    virtual bool isSupported() const = 0;
    virtual void initialise(const std::string& applicationId) = 0;
    virtual bool interstitialsSupported() const = 0;
    virtual bool rewardedSupported() const = 0;
    // None where the format is not supported.
    virtual std::shared_ptr<AdInterstitial> createInterstitial() = 0;
    virtual std::shared_ptr<AdRewarded> createRewarded() = 0;
    virtual std::shared_ptr<AdBannerView> createBannerView() = 0;
};

}  // namespace rt
