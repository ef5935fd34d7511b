// Construction, the start on consent, the request builder, banners and the app's lifecycle.
#include "ads/AdsFixture.h"

#include "host/desktop/DesktopAdService.h"

using ads::AdMobAsV3;
using Answer = rt::ScriptedAdService::Answer;

namespace {

// The first four values after the name go into the consent record, a null rating meaning that none
// is stored. The rest is what the ad request and the log must then show.
struct RequestCase {
    const char* name;
    int coppa, coppaEU, iba;
    const char* rating;
    bool underAge, childDirected, nonPersonalized;
    const char* ratingSent;
    const char* tagLine;
};

// The child-directed flag lowers MA to G, while the EU flag alone lets PG through. With both flags
// set the request is marked under age and not child-directed. With neither, iba 0 makes the
// request non-personalised, and a missing or unknown rating is sent as T.
const RequestCase REQUESTS[] = {
    {"coppa", 1, 0, 0, "G", false, true, true, "G", "[AdMob] COPPA served"},
    {"coppa_eu", 0, 1, 0, "PG", true, false, true, "PG", "[AdMob] COPPA EU served"},
    {"coppa with a description's MA", 1, 0, 0, "MA", false, true, true, "G", "[AdMob] COPPA served"},
    {"a rating the network does not know", 0, 0, 1, "XXX", false, false, false, "T", "[AdMob] IBA served"},
    {"both: the EU tag wins", 1, 1, 0, "G", true, false, true, "G", "[AdMob] COPPA EU served"},
    {"neither, personalised ads allowed", 0, 0, 1, nullptr, false, false, false, "T", "[AdMob] IBA served"},
    {"neither, personalised ads refused", 0, 0, 0, "MA", false, false, true, "MA", "[AdMob] IBA served"},
};

}  // namespace

// Consent is put on record before the manager is made, so the preload at its start already carries
// the values and one request per row is enough to check them.
TEST_F(AdsFixture, EveryRequestCarriesTheConsentValues) {
    for (const auto& c : REQUESTS) {
        SCOPED_TRACE(c.name);
        // The test runner calls SetUp once per test, not once per row, so each pass tears down
        // what came before and builds a fresh fixture. The runner's own TearDown then closes the
        // last pass.
        TearDown();
        SetUp();
        consent(c.coppa, c.coppaEU, c.iba, c.rating);
        make();
        ASSERT_EQ(service->createdInterstitials.size(), 1u);
        const auto& reqs = inter().requests;
        ASSERT_EQ(reqs.size(), 1u) << "the preload at start";
        const rt::AdRequest& r = reqs[0];
        EXPECT_EQ(r.maxAdContentRating, c.ratingSent);
        EXPECT_EQ(r.underAgeOfConsent, c.underAge);
        EXPECT_EQ(r.childDirected, c.childDirected);
        EXPECT_EQ(r.nonPersonalizedAds, c.nonPersonalized);
        EXPECT_EQ(r.testDevices, (std::vector<std::string>{DEV1, DEV2}));
        EXPECT_TRUE(logged(c.tagLine));
        EXPECT_TRUE(logged(std::string("[AdMob] Content Rating : ") + c.ratingSent));
        EXPECT_TRUE(logged(std::string("[AdMob] consent acquired with IBA value : ") + (c.iba ? "true" : "false")));
    }
}

// The stored rating is overwritten with an empty value between two loads; the second request must
// still carry the G of the first.
TEST_F(AdsFixture, TheLastRatingStaysInForce) {
    consent(1, 0, 0, "G");
    make();
    privacy::PrivacyPolicy::INS().setGlobalValue("str_content_rating", rt::Value());
    ad->loadInterstitialAd(false, 0, true);
    ASSERT_EQ(inter().requests.size(), 2u);
    EXPECT_EQ(inter().requests[1].maxAdContentRating, "G");
    EXPECT_EQ(ad->contentRating(), "G");
}

// The bootstrap exists but its consent step has not ended when the manager is made. The network
// must start when consent() ends that step, and not start again when the step ends a second time.
TEST_F(AdsFixture, StartsOnlyOnceConsentIsKnown) {
    auto boot = privacy::BootUp::init();
    make();
    // True already, although the service has not been initialised: it tells that the manager was
    // set up, not that the network has started.
    EXPECT_TRUE(AdMobAsV3::isInit());
    EXPECT_TRUE(service->initialisedWith.empty());
    EXPECT_TRUE(service->createdInterstitials.empty()) << "nothing is loaded before consent";
    consent(1, 0, 0, "G");
    ASSERT_EQ(service->initialisedWith.size(), 1u);
    EXPECT_TRUE(logged("[AdMob] Init AdMob..."));
    EXPECT_TRUE(logged("[AdMob] preloading interstitial"));
    ASSERT_EQ(service->createdInterstitials.size(), 1u);
    EXPECT_EQ(inter().unitId, A_INTER);
    ASSERT_EQ(service->createdBanners.size(), 1u);
    EXPECT_TRUE(service->createdBanners[0]->smartSize);
    EXPECT_TRUE(service->createdRewarded.empty()) << "no rewarded unit, no rewarded ad";
    // A second acquisition (the consent popups again from the menu) starts nothing twice.
    boot->endConsentStep();
    EXPECT_EQ(service->initialisedWith.size(), 1u);
}

// Consent is given here, so the missing platform support alone keeps the service from being
// initialised. Calls that change visibility must still be harmless and end in a log line.
TEST_F(AdsFixture, WithoutAdSupportTheManagerIsInert) {
    service->supported = false;
    consent(1, 0, 0, "G");
    make();
    EXPECT_FALSE(ad->isSupported());
    EXPECT_TRUE(AdMobAsV3::isInit());
    EXPECT_TRUE(logged("[AdMob] AdMob is not supported on this platform."));
    EXPECT_TRUE(service->initialisedWith.empty());
    ad->setVisibility(false);
    EXPECT_TRUE(logged("[AdMob] Toggle visibility."));
    EXPECT_TRUE(logged("[AdMob] cant change visibility - do you have an ad loaded?"));
    EXPECT_FALSE(ad->adIsVisible);
}

// Crosses the two systems with test mode on and off. In test mode the network's sample units must
// replace the ones passed in, for the rewarded ad too.
TEST_F(AdsFixture, UnitsFollowTheOSAndTestMode) {
    struct {
        const char* manufacturer;
        bool testMode;
        std::string banner, inter, reward;
    } cases[] = {
        {"Linux desktop", false, A_BANNER, A_INTER, A_REWARD},
        {"Apple iOS", false, I_BANNER, I_INTER, I_REWARD},
        {"Linux desktop", true, ads::ANDROID_TEST_UNITS.banner, ads::ANDROID_TEST_UNITS.interstitial,
         ads::ANDROID_TEST_UNITS.rewarded},
        {"Apple iOS", true, ads::IOS_TEST_UNITS.banner, ads::IOS_TEST_UNITS.interstitial,
         ads::IOS_TEST_UNITS.rewarded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.manufacturer) + (c.testMode ? " test" : ""));
        // The ads environment shares this device object, so the next manager sees the change
        // without a new setAdsEnv().
        device->manufacturer = c.manufacturer;
        make(c.testMode, true, A_REWARD, I_REWARD);
        EXPECT_EQ(ad->bannerUnit(), c.banner);
        EXPECT_EQ(ad->interstitialUnit(), c.inter);
        EXPECT_EQ(ad->rewardedUnit(), c.reward);
        EXPECT_TRUE(rt::isAdUnitId(ad->interstitialUnit()));
    }
}

// Walks through deactivate, exiting and activate, and checks after each the two flags that the
// loading and showing calls depend on.
TEST_F(AdsFixture, LifecycleTable) {
    consent(0, 0, 1, nullptr);
    make();
    rtm().deactivate();
    EXPECT_TRUE(logged("[AdMob] onDeactivate AdMob"));
    EXPECT_FALSE(ad->showAds);
    EXPECT_TRUE(ad->deactivateMode);
    rtm().exiting();
    EXPECT_TRUE(logged("[AdMob] onExiting AdMob"));
    EXPECT_FALSE(ad->showAds);
    EXPECT_TRUE(ad->deactivateMode) << "exiting leaves deactivateMode as it was";
    // Loading and showing return silently while showAds is false.
    logs->clear();
    ad->showAdTop();
    ad->loadInterstitialAd();
    ad->showInterstitialAd(true);
    EXPECT_TRUE(logs->lines().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(cover());
    // Moves the clock on, so that the time stored at activation is compared with a later moment
    // than the deactivation.
    ms(500);
    rtm().activate();
    EXPECT_TRUE(logged("[AdMob] onActivate AdMob"));
    EXPECT_TRUE(ad->showAds);
    EXPECT_FALSE(ad->deactivateMode);
    EXPECT_DOUBLE_EQ(ad->timerLastActivate, rtm().now());
    EXPECT_TRUE(events.empty()) << "no timer was running";
}

// Banner removal and the interstitial wait share one timer slot. Coming back to the front empties
// it, whichever of the two is in it, and reports FAILED_LOAD, then TIMER_ENDED.
TEST_F(AdsFixture, ActivationCancelsTheTimerSlot) {
    consent(0, 0, 1, nullptr);
    make();
    // Nothing loads: a wait of 1 s ticks without limit.
    ad->loadInterstitialAd(false, 0, false);
    // ASSERT rather than EXPECT, since without a running timer the rest of the test would prove
    // nothing.
    ASSERT_TRUE(ad->timer() && ad->timer()->running());
    rtm().deactivate();
    rtm().activate();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"FAILED_LOAD", "TIMER_ENDED"}));
    EXPECT_FALSE(ad->timer());
    ms(5000);
    EXPECT_FALSE(logged("[AdMob] timer interstitial not ready")) << "the wait's handlers are gone";
    // A pending banner removal is cancelled the same way.
    ad->timerHandlerEndDestroyBannerStart(3000);
    rtm().activate();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"FAILED_LOAD", "TIMER_ENDED"}));
    // Longer than the 3000 ms of the removal, which would have fired by now had it survived.
    ms(4000);
    EXPECT_FALSE(logged("[AdMob] end, timerHandlerEndDestroyBanner function"));
}

// Replaces a removal by a wait and then the wait by another removal. Each time the timer that
// loses the slot must stop, or its handler would still act later.
TEST_F(AdsFixture, ANewWaitStopsTheTimerItReplaces) {
    consent(0, 0, 1, nullptr);
    make();
    ad->timerHandlerEndDestroyBannerStart(2000);
    // Kept as a shared pointer, so the old timer can still be asked after the slot holds another
    // one.
    auto first = ad->timer();
    ad->loadInterstitialAd(false, 3, false);
    EXPECT_FALSE(first->running());
    // Past the 2000 ms of the first removal. The wait ticks once a second, so it has ticked at 1 s
    // and 2 s by now, which gives the count of 2 below.
    ms(2500);
    EXPECT_FALSE(logged("[AdMob] end, timerHandlerEndDestroyBanner function"));
    auto wait = ad->timer();
    ad->timerHandlerEndDestroyBannerStart(5000);
    EXPECT_FALSE(wait->running());
    // Past the 5000 ms of the second removal, the one removal that may run.
    ms(6000);
    EXPECT_EQ(count("[AdMob] timer interstitial not ready"), 2u) << "only the ticks before it was replaced";
    EXPECT_FALSE(logged("[AdMob] Timer interstitial ended"));
    EXPECT_EQ(count("[AdMob] end, timerHandlerEndDestroyBanner function"), 1u);
}

// A delay under 1000 ms removes the banner at once, with no timer and no TIMER_ENDED; from 1000 ms
// on a timer does it and reports TIMER_ENDED first.
TEST_F(AdsFixture, DelayedBannerRemovalFromOneSecond) {
    consent(0, 0, 1, nullptr);
    make();
    ad->timerHandlerEndDestroyBannerStart(999);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"DESTROY_BANNER"}));
    EXPECT_TRUE(logged("[AdMob] failed starting timerHandlerEndDestroyBannerStart function because the delay is below 1 second"));
    EXPECT_FALSE(ad->timer());
    ad->timerHandlerEndDestroyBannerStart(1000);
    EXPECT_TRUE(logged("[AdMob] start, timerHandlerEndDestroyBannerStart function"));
    EXPECT_TRUE(events.empty());
    ms(999);
    EXPECT_TRUE(events.empty());
    // 999 + 5 = 1004 ms, just past the delay.
    ms(5);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"TIMER_ENDED", "DESTROY_BANNER"}));
    ms(3000);
    EXPECT_TRUE(events.empty()) << "it fires once";
    // One removal came from the 999 ms call, the other from the timer.
    EXPECT_EQ(count("[AdMob] ->ad destroyed"), 2u);
}

TEST_F(AdsFixture, BannerBandAndStripeAtEitherEdge) {
    // Two physical pixels to a design unit: a 90-pixel banner makes a 53-unit band and a 4-unit stripe.
    device->screenHeightPx = 1536;
    // A fill is posted at the load but arrives with deliver(), so the checks before that call see
    // a banner that was asked for and has not loaded.
    service->defaultAnswer = Answer::fill();
    consent(0, 0, 1, nullptr);
    make();
    auto& banner = *service->createdBanners.at(0);
    banner.height = 90;
    struct {
        bool top;
        double bandY, stripeY;
    } cases[] = {{true, 0, 53}, {false, 768 - 53, 768 - 53 - 4}};
    // At the top the band starts at 0 and the stripe lies right under it at 53. At the bottom the
    // band starts at 768 - 53 = 715 and the stripe sits above it at 711, so the stripe is always
    // on the side facing the game.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top ? "top" : "bottom");
        if (c.top) ad->showAdTop();
        else ad->showAdBottom();
        EXPECT_EQ(ad->bannerPosition(), c.top ? "top" : "bottom");
        EXPECT_TRUE(logged(c.top ? "[AdMob] ->display ad top..." : "[AdMob] ->display ad bottom center..."));
        EXPECT_EQ(banner.edge, c.top ? rt::BannerEdge::Top : rt::BannerEdge::Bottom);
        EXPECT_TRUE(banner.visible);
        EXPECT_FALSE(ad->subBanner() && ad->subBanner()->onStage()) << "drawn only when the banner has loaded";
        deliver();
        EXPECT_TRUE(logged("[AdMob] Banner Dimensions: 1280 x 90"));
        // Holding both pointers lets the test ask whether they are on stage after the manager has
        // let them go.
        auto band = ad->subBanner(), stripe = ad->secondBanner();
        ASSERT_TRUE(band && stripe);
        rt::Rect b = band->getBounds(nullptr), s = stripe->getBounds(nullptr);
        EXPECT_DOUBLE_EQ(b.y, c.bandY);
        EXPECT_DOUBLE_EQ(b.height, 53);
        EXPECT_DOUBLE_EQ(b.width, 1280);
        EXPECT_DOUBLE_EQ(s.y, c.stripeY);
        EXPECT_DOUBLE_EQ(s.height, 4);
        EXPECT_EQ(band->graphics.commands().at(0).fill, 0x000000u);
        EXPECT_EQ(stripe->graphics.commands().at(0).fill, 0xF4DE28u);
        // Band, then stripe, above everything else.
        int n = stage()->numChildren();
        EXPECT_EQ(stage()->getChildIndex(band.get()), n - 2);
        EXPECT_EQ(stage()->getChildIndex(stripe.get()), n - 1);
        // Hiding takes the band off the stage and toggling brings the same one back, with no new
        // load in between.
        ad->setVisibility(false);
        EXPECT_FALSE(band->onStage());
        EXPECT_FALSE(banner.visible);
        ad->toggleAdVisibility();
        EXPECT_TRUE(band->onStage());
        EXPECT_TRUE(banner.visible);
        // Clears the position as well, so the second pass starts without a banner on show.
        ad->destroyAd();
        EXPECT_FALSE(band->onStage());
        EXPECT_EQ(ad->bannerPosition(), "");
        EXPECT_TRUE(logged("[AdMob] Destroying ad.**"));
    }
}

TEST_F(AdsFixture, BannerEventsAndTheMissingUnit) {
    consent(0, 0, 1, nullptr);
    // Built directly, because make() always passes a banner unit. This manager creates no banner,
    // which is why index 0 below belongs to the one made afterwards.
    ad = std::make_shared<AdMobAsV3>(stage(), "", A_INTER);
    EXPECT_TRUE(service->createdBanners.empty());
    ad->showAdBottom();
    EXPECT_TRUE(logged("[AdMob] [WARNING] no banner Id set in constructor!"));
    make();
    auto& banner = *service->createdBanners.at(0);
    ad->showAdTop();
    banner.answerError(3);
    deliver();
    EXPECT_TRUE(logged("[AdMob] Error receiving banner ad, error code: 3"));
    EXPECT_FALSE(ad->subBanner());
    banner.fireLeftApplication();
    deliver();
    EXPECT_TRUE(logged("[AdMob] Banner Leave Application."));
    // The failed load before it has raised no event: a banner error goes to the log alone.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"LEAVE_APPLICATION"}));
    EXPECT_FALSE(banner.visible);
}

// Uses the desktop service by itself, without the manager, and reads back from its log the values
// each request carried.
TEST_F(AdsFixture, DesktopNetworkLogsWhatEachLoadCarried) {
    rt::DesktopAdSettings settings;
    settings.fill = 0.5;
    rt::Device dev;
    rt::DesktopAdService net(settings, dev, nullptr, false);
    auto i = net.createInterstitial();
    i->setAdUnitId(A_INTER);
    rt::AdRequest r = rt::AdRequestBuilder()
                          .setMaxAdContentRating("G")
                          .tagForChildDirectedTreatment(true)
                          .setNonPersonalizedAds(true)
                          .addTestDevice(DEV1)
                          .addTestDevice(DEV2)
                          .build();
    // True although the answer logged is no-fill: the return value tells that the request was
    // taken, not that an ad will come.
    EXPECT_TRUE(i->load(r));
    EXPECT_TRUE(logged(std::string("[DesktopAds] load interstitial unit=") + A_INTER +
                       " rating=G underAgeOfConsent=false childDirected=true nonPersonalized=true testDevices=" + DEV1 +
                       "," + DEV2 + " answer=no-fill"));
    auto b = net.createBannerView();
    // A malformed unit is answered with invalid-request, yet the log line still lists what the
    // request carried, here with an empty device list.
    b->setAdUnitId("not-a-unit");
    b->load(rt::AdRequestBuilder().setMaxAdContentRating("T").build());
    EXPECT_TRUE(logged("[DesktopAds] load banner unit=not-a-unit rating=T underAgeOfConsent=false childDirected=false "
                       "nonPersonalized=false testDevices= answer=invalid-request"));
}
