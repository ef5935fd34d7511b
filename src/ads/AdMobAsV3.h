#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Props.h"
#include "runtime/Runtime.h"
#include "platform/native/AdService.h"
#include "ads/AdsEnv.h"

namespace ads {

// The game's one advertising manager: banners, interstitials behind a loading cover, rewarded
// video, all under the consent values. Starts the native service only once consent is known.
class AdMobAsV3 : public rt::EventDispatcher, public rt::PropertyHost {
public:
    static constexpr const char* DESTROY_BANNER = "DESTROY_BANNER";
    static constexpr const char* FAILED_LOAD = "FAILED_LOAD";
    static constexpr const char* SCREEN_PRESENTED = "SCREEN_PRESENTED";
    static constexpr const char* SCREEN_DISMISSED = "SCREEN_DISMISSED";
    static constexpr const char* LEAVE_APPLICATION = "LEAVE_APPLICATION";
    static constexpr const char* TIMER_ENDED = "TIMER_ENDED";
    static constexpr const char* REWARDED_OPENED = "REWARDED_OPENED";
    static constexpr const char* REWARDED_STARTED = "REWARDED_STARTED";
    static constexpr const char* REWARDED_REWARDED = "REWARDED_REWARDED";
    static constexpr const char* REWARDED_CLOSED = "REWARDED_CLOSED";

    static constexpr double ACTIVATE_TIME_DELAY = 7000;
    static constexpr double ACTIVATE_TIME_DELAY_REWARD = 2000;
    static constexpr int SUB_BANNER_SPACE = 16;
    static constexpr int _additionalHeight = 8;
    static constexpr uint32_t _subBannerColor = 0x000000;
    static constexpr uint32_t _additionalColor = 0xF4DE28;
    static constexpr double _transitionDelay = 0.1;         // seconds
    static constexpr double _transitionStartDelay = 900;    // ms
    static constexpr const char* COVER_NAME = "loadingMessageAd";

    // Shared by every manager for the life of the process.
    static int interstialShowedUp;
    static int interstialShowedUpMax;
    static bool isInit();
    // Back to the start values (tests).
    static void resetClassValues();

    // Width, height and flag are accepted and ignored. Reads adsEnv(), the consent values among it.
    explicit AdMobAsV3(std::shared_ptr<rt::DisplayObjectContainer> displayRoot, std::string androidBanner = "",
                       std::string androidInterstitial = "", std::string iosBanner = "",
                       std::string iosInterstitial = "", int width = 700, int height = 500, bool flag = false,
                       bool testMode = false, bool preloadInterstitial = true, std::string applicationId = "",
                       std::string androidRewarded = "", std::string iosRewarded = "");
    ~AdMobAsV3() override;
    AdMobAsV3(const AdMobAsV3&) = delete;
    AdMobAsV3& operator=(const AdMobAsV3&) = delete;

    // ---- state
    bool showAds = true;
    bool deactivateMode = false;
    double timerLastActivate = 0;
    bool adIsVisible = true;

    const std::string& bannerPosition() const { return _bannerPosition; }
    const std::string& contentRating() const { return _contentRating; }
    const std::string& bannerUnit() const { return _bannerUnit; }
    const std::string& interstitialUnit() const { return _interstitialUnit; }
    const std::string& rewardedUnit() const { return _rewardedUnit; }
    bool preloadInterstitial() const { return _preloadInterstitial; }
    bool started() const { return _started; }

    // ---- banners
    void showAdTop();
    void showAdBottom();
    void refreshAd();
    void setVisibility(bool visibility);
    void toggleAdVisibility();
    void destroyAd();
    void timerHandlerEndDestroyBannerStart(int delay = 0);

    // ---- queries
    bool isSupported() const;
    double getScreenInche() const;
    bool isTablet() const;

    // ---- interstitials and rewarded ads
    void loadInterstitialAd(bool autoDisplay = true, int maxDelaySecond = 0, bool preload = false);
    bool isInterstitialReady();
    void showInterstitialAd(bool withCover = false);
    void showRewardAd();
    bool didReceiveReward() const { return _rewardReceived; }
    void setPreloadInterstitial(bool flag) { _preloadInterstitial = flag; }
    void timerHandlerEndShowInterstitial();
    void timerHandlerEndShowInterstitialStopped();

    // The cover while it exists, the black rectangle of the last interstitial, the timer slot.
    const rt::DisplayPtr& loadingCover() const { return _cover; }
    const std::shared_ptr<rt::Shape>& transitionRec() const { return _transitionRec; }
    const std::shared_ptr<rt::Timer>& timer() const { return _timer; }
    double frameLoaded() const { return _frameLoaded; }
    double percentage() const { return _percentage; }
    // The banner backdrop: the black band and the stripe (none until a banner has loaded).
    const std::shared_ptr<rt::Shape>& subBanner() const { return _subBanner; }
    const std::shared_ptr<rt::Shape>& secondBanner() const { return _secondBanner; }

    const rt::PropTable& properties() const override;
    std::string className() const override { return "AdMobAsV3"; }

    // The rating, the tag and personalisation every request carries under the current values.
    struct ConsentTags {
        std::string rating;
        bool underAge = false, childDirected = false, nonPersonalised = false;
        bool operator==(const ConsentTags&) const = default;
    };
    ConsentTags consentTags();

private:
    void start();
    void onConsentChange();
    void wireInterstitial();
    rt::DisplayObjectContainer* rootRaw() const;
    rt::AdRequest buildRequest();
    void dispatch(const char* type);
    bool timeSinceActivationOver(double ms) const;
    void placeBanner(rt::BannerEdge edge);
    void onBannerLoaded();
    void addBackdrop();
    void removeBackdrop();
    // Puts a new timer into the slot, stopping the one it replaces.
    void replaceTimer(std::shared_ptr<rt::Timer> t);
    void clearTimer();
    bool requestInterstitialLoad();
    void requestPreload();
    bool showLoadedInterstitial();
    void onDeactivate();
    void onExiting();
    void onActivate();

    // cover and fades
    void placeCover();
    void countdownTick();
    void endCountdown();
    void coverFailurePath();
    bool coverOnRoot() const;
    void takeCoverOff();
    void closeMcLoading();
    void fadeOut(const rt::DisplayPtr& obj, std::function<void()> done);
    void fadeTransitionRec();
    void after(double ms, std::function<void()> fn);

    void onInterstitialError(int code);
    void onInterstitialOpened();
    void onInterstitialClosed();
    void onInterstitialLeft();
    void requestRewardedLoad();
    void wireRewarded();

    // Held weakly: the root owns the game, which owns this manager.
    std::weak_ptr<rt::DisplayObjectContainer> _root;
    double _width = 0, _height = 0;
    AdsEnv _env;
    std::string _bannerUnit, _interstitialUnit, _rewardedUnit, _applicationId;
    bool _preloadInterstitial = true;
    bool _started = false;

    std::string _bannerPosition;
    std::string _contentRating = "T";
    ConsentTags _tagsInForce;
    bool _interstitialOpen = false;
    bool _rewardReceived = false;

    std::shared_ptr<rt::Timer> _timer;
    rt::ListenerHandle _timerTick, _timerComplete;
    std::shared_ptr<rt::Shape> _subBanner, _secondBanner;
    std::shared_ptr<rt::Shape> _transitionRec;
    rt::DisplayPtr _cover;
    rt::ListenerHandle _countdown;
    double _frameLoaded = 0, _percentage = 0;

    std::shared_ptr<rt::AdInterstitial> _interstitial;
    std::shared_ptr<rt::AdRewarded> _rewarded;
    std::shared_ptr<rt::AdBannerView> _banner;

    rt::ListenerHandle _consentHandle, _deactivateHandle, _exitingHandle, _activateHandle;
    // Callbacks that the loop or the native service deliver later check this first.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace ads
