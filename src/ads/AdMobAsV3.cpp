/*
 * Runs banner, interstitial and rewarded ads on top of rt::AdService and ties each request to the
 * recorded consent answer. The constructor picks the ad units and waits until consent is known;
 * start then creates the ads once and begins to follow the app's activation. Loads take their tags
 * from consentTags through buildRequest, and a change of those tags replaces ads loaded earlier.
 * showAds is the common gate, closed in the background, and a single timer slot serves both the
 * interstitial wait and the delayed banner removal. Callbacks hold a weak pointer to _alive and do
 * nothing after destruction.
 */
#include "ads/AdMobAsV3.h"

#include <stdexcept>

#include "runtime/Log.h"
#include "runtime/Reset.h"

namespace ads {

namespace {
bool g_constructed = false;

void say(const std::string& message) { rt::log("[AdMob] " + message); }

const char* boolText(bool b) { return b ? "true" : "false"; }

bool knownRating(const std::string& r) { return r == "G" || r == "PG" || r == "T" || r == "MA"; }
}  // namespace

// Static, so the count and its limit are shared by all managers and outlive each of them until
// resetClassValues runs.
int AdMobAsV3::interstialShowedUp = 0;
int AdMobAsV3::interstialShowedUpMax = 8;

// Turns true once a constructor has accepted its display root, and stays true after that manager
// is destroyed, until a reset.
bool AdMobAsV3::isInit() { return g_constructed; }

// Registered by the constructor with rt::onReset, because static values would otherwise carry over
// from one run to the next.
void AdMobAsV3::resetClassValues() {
    interstialShowedUp = 0;
    interstialShowedUpMax = 8;
    g_constructed = false;
}

// The two unnamed ints and the unnamed bool are accepted but have no effect.
AdMobAsV3::AdMobAsV3(std::shared_ptr<rt::DisplayObjectContainer> displayRoot, std::string androidBanner,
                     std::string androidInterstitial, std::string iosBanner, std::string iosInterstitial, int, int,
                     bool, bool testMode, bool preloadInterstitial, std::string applicationId,
                     std::string androidRewarded, std::string iosRewarded)
    : _root(displayRoot), _env(adsEnv()) {
    rt::onReset("ad manager", &AdMobAsV3::resetClassValues);
    // Thrown before g_constructed is set, so a failed construction does not make isInit true.
    if (!displayRoot) throw std::logic_error("AdMobAsV3 needs a display root");
    // The size is taken once, here. The cover's scale and the banner backdrop use these values.
    if (auto* stage = dynamic_cast<rt::Stage*>(displayRoot.get())) {
        _width = stage->stageWidth;
        _height = stage->stageHeight;
    } else {
        _width = displayRoot->width();
        _height = displayRoot->height();
    }
    g_constructed = true;

    // Without a device description the Android units are chosen.
    bool ios = _env.device && _env.device->manufacturer.find("iOS") != std::string::npos;
    // Test mode ignores all unit ids passed in.
    if (testMode) {
        const TestUnits& t = ios ? IOS_TEST_UNITS : ANDROID_TEST_UNITS;
        _bannerUnit = t.banner;
        _interstitialUnit = t.interstitial;
        _rewardedUnit = t.rewarded;
    } else if (ios) {
        _bannerUnit = std::move(iosBanner);
        _interstitialUnit = std::move(iosInterstitial);
        _rewardedUnit = std::move(iosRewarded);
    } else {
        _bannerUnit = std::move(androidBanner);
        _interstitialUnit = std::move(androidInterstitial);
        _rewardedUnit = std::move(androidRewarded);
    }
    _applicationId = std::move(applicationId);
    _preloadInterstitial = preloadInterstitial;
    adIsVisible = true;

    if (!isSupported()) {
        say("AdMob is not supported on this platform.");
        // The object stays usable: the ads remain null, and the load and show calls report
        // FAILED_LOAD instead.
        return;
    }
    // Without consent values there is no consent to wait for: no ad is ever requested.
    if (!_env.consent) return;
    std::weak_ptr<bool> alive = _alive;
    _consentHandle = _env.consent->onChange([this, alive] {
        if (!alive.expired()) onConsentChange();
    });
    // The listener is already in place, so an answer given later starts the manager through
    // onConsentChange, while one already known starts it now.
    if (_env.consent->known()) start();
}

AdMobAsV3::~AdMobAsV3() {
    // Comes first, so that a callback arriving during the rest of the destructor finds _alive
    // expired.
    _alive.reset();
    _consentHandle.remove();
    _deactivateHandle.remove();
    _exitingHandle.remove();
    _activateHandle.remove();
    _countdown.remove();
    clearTimer();
    // The handlers capture this, and the ad objects may be held elsewhere for longer than the
    // manager lives.
    if (_interstitial) _interstitial->events = {};
    if (_rewarded) _rewarded->events = {};
    if (_banner) _banner->events = {};
}

bool AdMobAsV3::isSupported() const { return _env.service && _env.service->isSupported(); }

double AdMobAsV3::getScreenInche() const { return _env.device ? _env.device->screenInches() : 0; }

bool AdMobAsV3::isTablet() const { return _env.device && _env.device->isTablet(); }

// The pointer owns nothing, since the lock ends on return. It serves to compare parents and is
// null once the root is gone.
rt::DisplayObjectContainer* AdMobAsV3::rootRaw() const {
    auto r = _root.lock();
    return r.get();
}

void AdMobAsV3::dispatch(const char* type) {
    rt::Event e(type);
    dispatchEvent(e);
}

// The time must be greater than ms: with a delay of 1000, exactly 1000 ms after activation is
// still too early.
bool AdMobAsV3::timeSinceActivationOver(double ms) const { return rt::nowMs() - timerLastActivate > ms; }

// ---------------------------------------------------------------- start

void AdMobAsV3::start() {
    if (_started) return;
    // Set before the rest, so a second call returns at once and the ads are not created twice.
    _started = true;
    say(std::string("consent acquired with IBA value : ") + boolText(_env.consent->isIBA()));
    // Recorded before the first load, as the values that onConsentChange later compares with.
    _tagsInForce = consentTags();
    say("Init AdMob...");
    rt::AdService& service = *_env.service;
    service.initialise(_applicationId);
    std::weak_ptr<bool> alive = _alive;
    // Wraps a handler of any signature so that it is skipped once the manager is gone.
    auto guard = [alive](auto fn) {
        return [alive, fn](auto&&... args) {
            if (!alive.expired()) fn(std::forward<decltype(args)>(args)...);
        };
    };
    if (service.interstitialsSupported()) {
        _interstitial = service.createInterstitial();
        if (_interstitial) {
            // Wired before the preload, so a result that comes at once already has its handlers
            // and unit id.
            wireInterstitial();
            if (_preloadInterstitial) {
                say("preloading interstitial");
                requestPreload();
            }
        }
    }
    if (!_rewardedUnit.empty() && service.rewardedSupported()) {
        _rewarded = service.createRewarded();
        if (_rewarded) {
            requestRewardedLoad();
            wireRewarded();
        }
    }
    // The view is prepared here, but nothing is loaded until showAdTop or showAdBottom is called.
    if (!_bannerUnit.empty()) {
        _banner = service.createBannerView();
        if (_banner) {
            _banner->setSmartBannerSize();
            _banner->setAdUnitId(_bannerUnit);
        }
    }
    // The app is followed from here on, so showAds does not react to activation or deactivation
    // before consent is known.
    auto& app = rt::Runtime::instance().nativeApp();
    _deactivateHandle = app.addEventListener(rt::Event::DEACTIVATE, guard([this](rt::Event&) { onDeactivate(); }));
    _exitingHandle = app.addEventListener(rt::Event::EXITING, guard([this](rt::Event&) { onExiting(); }));
    _activateHandle = app.addEventListener(rt::Event::ACTIVATE, guard([this](rt::Event&) { onActivate(); }));
}

// Also used for the replacement ad in onConsentChange, which is why the unit id is set here along
// with the handlers.
void AdMobAsV3::wireInterstitial() {
    std::weak_ptr<bool> alive = _alive;
    auto guard = [alive](auto fn) {
        return [alive, fn](auto&&... args) {
            if (!alive.expired()) fn(std::forward<decltype(args)>(args)...);
        };
    };
    _interstitial->setAdUnitId(_interstitialUnit);
    auto& ev = _interstitial->events;
    ev.loaded = guard([] { say("Interstitial Received"); });
    ev.error = guard([this](int code) { onInterstitialError(code); });
    ev.opened = guard([this] { onInterstitialOpened(); });
    ev.closed = guard([this] { onInterstitialClosed(); });
    ev.leftApplication = guard([this] { onInterstitialLeft(); });
}

// A new answer rules at once: what was loaded under the old values is never shown.
void AdMobAsV3::onConsentChange() {
    if (!_started) {
        start();
        return;
    }
    ConsentTags now = consentTags();
    // A change that gives the same tags keeps the loaded ads, which avoids needless requests.
    if (now == _tagsInForce) return;
    _tagsInForce = now;
    say("consent values changed: ads loaded under the old values are dropped");
    rt::AdService& service = *_env.service;
    // An open interstitial is kept, because replacing it would lose its closing event and with it
    // the fade of the black rectangle. Its next load takes the new values anyway.
    if (_interstitial && !_interstitialOpen) {
        // Handlers are emptied before the ad is let go, so a late event from it cannot be reported
        // as coming from the new one.
        _interstitial->events = {};
        _interstitial = service.createInterstitial();
        if (_interstitial) {
            wireInterstitial();
            if (_preloadInterstitial) requestPreload();
        }
    }
    if (_rewarded) {
        _rewarded->events = {};
        _rewarded = service.createRewarded();
        if (_rewarded) {
            requestRewardedLoad();
            wireRewarded();
        }
    }
    // An empty position means that no banner is placed, so there is nothing to reload.
    if (_banner && !_bannerPosition.empty()) refreshAd();
}

// ---------------------------------------------------------------- requests

AdMobAsV3::ConsentTags AdMobAsV3::consentTags() {
    const privacy::ConsentView* c = _env.consent.get();
    std::string rating = c ? c->contentRating() : "";
    // The accepted rating is remembered in _contentRating, so a later empty or unknown rating
    // keeps the last good one.
    if (!rating.empty() && rating != _contentRating) {
        // A description may set only the network's four ratings; anything else keeps the last one.
        if (knownRating(rating)) _contentRating = rating;
        else say("content rating " + rating + " is not one of G, PG, T, MA: kept " + _contentRating);
    }
    ConsentTags t;
    t.rating = _contentRating;
    if (!c || !c->fromAnswer()) {
        // No answer of the family is not a yes: every request is the one for a child under the
        // age of consent.
        t.underAge = true;
        t.nonPersonalised = true;
        // Changes this request alone. _contentRating keeps its value and applies again once there
        // is an answer.
        t.rating = "G";
        return t;
    }
    // The EU case is tested first, so at most one of the two tags is set. If both calls return
    // true, underAge is set, childDirected is not, and the rating still becomes "G" below.
    if (c->isCoppaEU()) t.underAge = true;
    else if (c->isCoppa()) t.childDirected = true;
    // A recorded child's request never goes above "G", whatever a description says; a teen under
    // the age of consent keeps the rating the description gives.
    if (c->isCoppa()) t.rating = "G";
    // A "no" to interest-based ads must reach the network: without this field the answer would
    // be recorded and ignored.
    t.nonPersonalised = !c->isIBA();
    return t;
}

// Reads the consent values again for each request, so a load carries the values in force at that
// moment. With a rating of "T", no child flag and a yes to interest-based ads, the request holds
// the rating and the test devices alone.
rt::AdRequest AdMobAsV3::buildRequest() {
    ConsentTags t = consentTags();
    rt::AdRequestBuilder b;
    say("Content Rating : " + t.rating);
    b.setMaxAdContentRating(t.rating);
    if (t.underAge) {
        b.tagForUnderAgeOfConsent(true);
        say("COPPA EU served");
    } else if (t.childDirected) {
        b.tagForChildDirectedTreatment(true);
        say("COPPA served");
    } else {
        say("IBA served");
    }
    if (t.nonPersonalised) b.setNonPersonalizedAds(true);
    for (const auto& id : _env.testDeviceIds) b.addTestDevice(id);
    return b.build();
}

// ---------------------------------------------------------------- banners

void AdMobAsV3::showAdTop() { placeBanner(rt::BannerEdge::Top); }
void AdMobAsV3::showAdBottom() { placeBanner(rt::BannerEdge::Bottom); }

// Loads, places and shows the banner at one edge. While showAds is false it does nothing and sends
// no event.
void AdMobAsV3::placeBanner(rt::BannerEdge edge) {
    if (!showAds) return;
    if (_bannerUnit.empty()) {
        say("[WARNING] no banner Id set in constructor!");
        return;
    }
    if (!_banner) return;  // not started yet: no view to place
    std::weak_ptr<bool> alive = _alive;
    _banner->events.loaded = [this, alive] {
        if (!alive.expired()) onBannerLoaded();
    };
    _banner->events.error = [alive](int code) {
        if (!alive.expired()) say("Error receiving banner ad, error code: " + std::to_string(code));
    };
    _banner->load(buildRequest());
    _banner->setPlacement(edge);
    bool top = edge == rt::BannerEdge::Top;
    say(top ? "->display ad top..." : "->display ad bottom center...");
    // Also marks the banner as placed: onBannerLoaded picks the side from it, and onConsentChange
    // refreshes a banner only while it is not empty.
    _bannerPosition = top ? "top" : "bottom";
    _banner->events.opened = [alive] {
        if (!alive.expired()) say("Banner Opened");
    };
    _banner->events.leftApplication = [this, alive] {
        if (alive.expired()) return;
        say("Banner Leave Application.");
        dispatch(LEAVE_APPLICATION);
        if (_banner) _banner->hide();
    };
    _banner->events.closed = [alive] {
        if (!alive.expired()) say("Banner Closed.");
    };
    _banner->show();
}

// Builds the coloured areas behind the banner once its size is known. The banner reports screen
// pixels, while the shapes need the root's units.
void AdMobAsV3::onBannerLoaded() {
    say("Banner Received");
    int wPx = _banner ? _banner->widthPx() : 0, hPx = _banner ? _banner->heightPx() : 0;
    say("Banner Dimensions: " + std::to_string(wPx) + " x " + std::to_string(hPx));
    // Each refresh comes through here too, so the earlier shapes are removed before their pointers
    // are replaced.
    removeBackdrop();
    int screenH = _env.device && _env.device->screenHeightPx > 0 ? _env.device->screenHeightPx : int(_height);
    // Root units per screen pixel. A root 768 high on a screen of 1536 pixels gives 0.5, so a
    // banner of 100 pixels takes 50 units plus half of SUB_BANNER_SPACE.
    double k = _height / screenH;
    double band = (hPx + SUB_BANNER_SPACE) * k;
    double stripe = _additionalHeight * k;
    double W = _width, H = _height;
    _subBanner = std::make_shared<rt::Shape>();
    _subBanner->name = "subBanner";
    _subBanner->graphics.beginFill(_subBannerColor);
    _secondBanner = std::make_shared<rt::Shape>();
    _secondBanner->name = "secondBanner";
    _secondBanner->graphics.beginFill(_additionalColor);
    if (_bannerPosition == "top") {
        _subBanner->graphics.drawRect(0, 0, W, band);
        _secondBanner->graphics.drawRect(0, band, W, stripe);
    } else {
        _subBanner->graphics.drawRect(0, H - band, W, band);
        // The stripe lies on the inner side of the band. With H 768, a band of 50 and a stripe of
        // 10, the band starts at 718 and the stripe at 708.
        _secondBanner->graphics.drawRect(0, H - band - stripe, W, stripe);
    }
    addBackdrop();
}

// Before the first banner has loaded both shapes are null and nothing is added.
void AdMobAsV3::addBackdrop() {
    auto root = _root.lock();
    if (!root) return;
    if (_subBanner) root->addChild(_subBanner);
    if (_secondBanner) root->addChild(_secondBanner);
}

void AdMobAsV3::removeBackdrop() {
    auto root = _root.lock();
    if (!root) return;
    // The parent test limits removal to shapes that are on the root. The shapes themselves are
    // kept, so addBackdrop can put them back without a new load.
    for (auto* rect : {&_subBanner, &_secondBanner})
        if (*rect && (*rect)->parentRaw() == root.get()) root->removeChild(*rect);
}

void AdMobAsV3::setVisibility(bool visibility) {
    say("Toggle visibility.");
    if (visibility) addBackdrop();
    else removeBackdrop();
    adIsVisible = visibility;
    if (!_banner) {
        say("cant change visibility - do you have an ad loaded?");
        // Without a banner view the backdrop must not stay, so the one just added is taken off
        // again.
        removeBackdrop();
        return;
    }
    if (visibility) _banner->show();
    else _banner->hide();
}

void AdMobAsV3::toggleAdVisibility() {
    adIsVisible = !adIsVisible;
    say("Toggle visibility.");
    if (adIsVisible) addBackdrop();
    else removeBackdrop();
    if (!_banner) {
        say("cant change visibility - do you have an ad loaded?");
        // Flipped back, so a toggle with no banner leaves adIsVisible as it was.
        adIsVisible = !adIsVisible;
        removeBackdrop();
        return;
    }
    if (adIsVisible) _banner->show();
    else _banner->hide();
}

// Requests a new ad for the same view; its edge and visibility are not touched.
void AdMobAsV3::refreshAd() {
    say("Refreshing banner ad.");
    if (_banner) _banner->load(buildRequest());
}

// Removes the banner and its backdrop but keeps the view object, so placeBanner can load into it
// again. DESTROY_BANNER is sent even when no banner was up.
void AdMobAsV3::destroyAd() {
    say("Destroying ad.**");
    if (_banner) _banner->destroy();
    _bannerPosition.clear();
    removeBackdrop();
    dispatch(DESTROY_BANNER);
    say("->ad destroyed");
}

// The delay is in milliseconds. From 1000 upwards the banner goes after the delay, with
// TIMER_ENDED sent first; at 999 or less it goes at once without that event.
void AdMobAsV3::timerHandlerEndDestroyBannerStart(int delay) {
    if (delay > 999) {
        say("start, timerHandlerEndDestroyBannerStart function");
        // Takes the shared slot, so an interstitial wait still running is dropped without an
        // event.
        replaceTimer(rt::Timer::create(delay, 1));
        std::weak_ptr<bool> alive = _alive;
        _timerTick = _timer->addEventListener(rt::TimerEvent::TIMER, [this, alive](rt::Event&) {
            if (alive.expired()) return;
            // The slot is freed before the dispatch, so a timer started by a TIMER_ENDED listener
            // survives.
            clearTimer();
            say("end, timerHandlerEndDestroyBanner function");
            dispatch(TIMER_ENDED);
            destroyAd();
        });
        _timer->start();
        return;
    }
    destroyAd();
    say("failed starting timerHandlerEndDestroyBannerStart function because the delay is below 1 second");
}

// ---------------------------------------------------------------- the timer slot

void AdMobAsV3::replaceTimer(std::shared_ptr<rt::Timer> t) {
    // The old timer loses its listeners and stops before the new one takes its place, so two waits
    // never run side by side.
    clearTimer();
    _timer = std::move(t);
}

// May be called with an empty slot. It sends no events; callers that must release someone dispatch
// them on their own.
void AdMobAsV3::clearTimer() {
    _timerTick.remove();
    _timerComplete.remove();
    if (_timer) _timer->stop();
    _timer.reset();
}

// ---------------------------------------------------------------- lifecycle

void AdMobAsV3::onDeactivate() {
    say("onDeactivate AdMob");
    showAds = false;
    // Tells the background apart from exiting: the interstitial wait is lengthened and the cover's
    // countdown pauses only while this is set.
    deactivateMode = true;
}

void AdMobAsV3::onExiting() {
    say("onExiting AdMob");
    showAds = false;
}

void AdMobAsV3::onActivate() {
    say("onActivate AdMob");
    // Restarts the delays that timeSinceActivationOver measures, so no full-screen ad shows right
    // after the return.
    timerLastActivate = rt::nowMs();
    showAds = true;
    deactivateMode = false;
    // A wait carried over from the background ends here as a failure, and the slot is cleared
    // first so that a listener can begin a new one.
    if (_timer && _timer->running()) {
        clearTimer();
        dispatch(FAILED_LOAD);
        dispatch(TIMER_ENDED);
    }
}

// ---------------------------------------------------------------- properties

const rt::PropTable& AdMobAsV3::properties() const {
    using T = AdMobAsV3;
    using rt::PropTable;
    using rt::ValueType;
    // Built on first use and shared by all managers; the getters receive the object as an
    // argument, so the table holds no state of any one manager.
    static const PropTable table(
        nullptr,
        {
            PropTable::readOnly<T>("showAds", ValueType::Bool, [](const T& o) { return o.showAds; }),
            PropTable::readOnly<T>("deactivateMode", ValueType::Bool, [](const T& o) { return o.deactivateMode; }),
            PropTable::readOnly<T>("adIsVisible", ValueType::Bool, [](const T& o) { return o.adIsVisible; }),
            PropTable::readOnly<T>("bannerPosition", ValueType::Text, [](const T& o) { return o._bannerPosition; }),
            PropTable::readOnly<T>("contentRating", ValueType::Text, [](const T& o) { return o._contentRating; }),
            PropTable::readOnly<T>("interstialShowedUp", ValueType::Int,
                                   [](const T&) { return int32_t(T::interstialShowedUp); }),
            PropTable::readOnly<T>("interstialShowedUpMax", ValueType::Int,
                                   [](const T&) { return int32_t(T::interstialShowedUpMax); }),
            PropTable::readOnly<T>("supported", ValueType::Bool, [](const T& o) { return o.isSupported(); }),
            PropTable::readOnly<T>("started", ValueType::Bool, [](const T& o) { return o._started; }),
            PropTable::readOnly<T>("didReceiveReward", ValueType::Bool, [](const T& o) { return o._rewardReceived; }),
            PropTable::readOnly<T>("timerLastActivate", ValueType::Number,
                                   [](const T& o) { return o.timerLastActivate; }),
        });
    return table;
}

}  // namespace ads
