// Interstitials behind the loading cover, the waits, the per-run limit, the holds and rewarded ads.
#include "ads/AdsFixture.h"

#include "runtime/TextField.h"

using ads::AdMobAsV3;
using Answer = rt::ScriptedAdService::Answer;
using Events = std::vector<std::string>;

namespace {
// Logged when a show finds no interstitial it may present; several tests share the text.
const char* NOT_READY = "[AdMob] interstitial not ready or loadinterstitial was set autodisplay to true";

// Reads the countdown from the bar inside the cover, 0 to 1. The casts are not checked, so the
// cover must exist.
double barScale(const rt::DisplayPtr& cover) {
    auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(cover);
    auto bar = c->child<rt::DisplayObjectContainer>("progress_bar");
    return bar->getChildByName("bar")->scaleX;
}
}  // namespace

// Follows one covered interstitial from the call to the moment the stage is clear again. At 30
// ticks a second the 3 s countdown takes 90 ticks.
TEST_F(AdsFixture, CoveredShowCountsThreeSecondsThenShowsAndFadesAway) {
    readyManager();
    ad->showInterstitialAd(true);
    EXPECT_TRUE(logged("[AdMob] pending interstitial showed!"));
    EXPECT_EQ(takeEvents(), Events{"DESTROY_BANNER"}) << "every interstitial destroys the banner first";
    auto c = cover();
    ASSERT_TRUE(c);
    EXPECT_EQ(c, ad->loadingCover());
    EXPECT_EQ(stage()->getChildIndex(c.get()), stage()->numChildren() - 1);
    EXPECT_DOUBLE_EQ(c->width(), 1280);
    EXPECT_DOUBLE_EQ(c->height(), 768);
    // Half of the 90 ticks, so the bar stands at 0.5.
    ticks(45);
    EXPECT_NEAR(barScale(c), 0.5, 1e-9);
    // 45 + 44 = 89 ticks, one short of the end: nothing may be shown yet.
    ticks(44);
    EXPECT_EQ(inter().shows, 0);
    ticks(1);
    EXPECT_EQ(inter().shows, 1);
    EXPECT_EQ(AdMobAsV3::interstialShowedUp, 1);
    EXPECT_NEAR(barScale(c), 1, 1e-9);
    // Opened: the black rectangle goes over everything and the cover's text and animation hide.
    ticks(1);
    EXPECT_EQ(takeEvents(), Events{"SCREEN_PRESENTED"});
    auto rec = ad->transitionRec();
    ASSERT_TRUE(rec && rec->onStage());
    EXPECT_EQ(stage()->getChildIndex(rec.get()), stage()->numChildren() - 1);
    auto cc = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(c);
    EXPECT_FALSE(cc->getChildByName("loading_txt")->visible);
    EXPECT_FALSE(cc->getChildByName("cupcake_mc")->visible);
    EXPECT_TRUE(cc->getChildByName("progress_bar")->visible);
    // Closed: the next one is preloaded; 900 ms later the cover fades in 0.1 s, then the black
    // rectangle 900 ms after that.
    inter().fireClosed();
    deliver();
    EXPECT_EQ(takeEvents(), Events{"SCREEN_DISMISSED"});
    // The first request was the preload at the start, the second follows the close.
    EXPECT_EQ(inter().requests.size(), 2u);
    EXPECT_TRUE(logged("[AdMob] preloading next interstitial"));
    // 880 ms is just short of the 900 ms delay; the next 40 ms cross it and start the fade.
    ms(880);
    EXPECT_FALSE(logged("start tweening"));
    ms(40);
    EXPECT_TRUE(logged("start tweening"));
    EXPECT_TRUE(c->onStage());
    // Longer than the 0.1 s fade, so the cover is gone while the rectangle still hides the game.
    ms(150);
    EXPECT_FALSE(c->onStage());
    EXPECT_FALSE(ad->loadingCover());
    EXPECT_TRUE(logged("[AdMob] closeMcLoading called"));
    EXPECT_TRUE(rec->onStage());
    EXPECT_DOUBLE_EQ(rec->alpha, 1);
    // The cover left about 1000 ms after the close, so the rectangle starts to fade at about 1900.
    // This check falls at 880 + 40 + 150 + 850 = 1920 ms, the next at 2120, when the fade is over.
    ms(850);
    EXPECT_TRUE(rec->onStage());
    ms(200);
    EXPECT_FALSE(rec->onStage());
    EXPECT_FALSE(logged("[AdMob] transitionRec doesnt exist"));
    EXPECT_TRUE(events.empty());
}

// The countdown runs in full even with nothing to show; the failure is reported on its last tick
// and the cover then fades after the usual delay.
TEST_F(AdsFixture, CoverWithNothingLoadedFailsAndFades) {
    consent(1, 0, 0, "G");
    make();  // the preload never answers
    ms(7100);
    events.clear();
    ad->showInterstitialAd(true);
    auto c = cover();
    ticks(89);
    EXPECT_EQ(takeEvents(), Events{"DESTROY_BANNER"});
    ticks(1);
    EXPECT_TRUE(logged(NOT_READY));
    EXPECT_EQ(takeEvents(), (Events{"FAILED_LOAD", "TIMER_ENDED"}));
    ms(880);
    EXPECT_TRUE(c->onStage());
    EXPECT_DOUBLE_EQ(c->alpha, 1);
    // 880 + 200 = 1080 ms, past the 900 ms delay and the 0.1 s fade.
    ms(200);
    EXPECT_FALSE(c->onStage());
    EXPECT_TRUE(logged("[AdMob] closeMcLoading called"));
    EXPECT_FALSE(logged("[AdMob] transitionRec doesnt exist"));
    // The step that removes the black rectangle still runs, but with no ad opened there is none,
    // and it just logs that.
    ms(1000);
    EXPECT_TRUE(logged("[AdMob] transitionRec doesnt exist"));
    EXPECT_TRUE(events.empty());
}

// The hold counts from the latest activation, so going to the background and back starts it again
// even for an ad that is loaded.
TEST_F(AdsFixture, SevenSecondsAfterActivationNothingIsShown) {
    readyManager();
    rtm().deactivate();
    rtm().activate();
    ad->showInterstitialAd(true);
    ticks(90);
    EXPECT_EQ(inter().shows, 0) << "loaded, but the app came back only 3 s ago";
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "FAILED_LOAD", "TIMER_ENDED"}));
    // Uncovered, the hold fails at once, without TIMER_ENDED.
    ad->showInterstitialAd(false);
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "FAILED_LOAD"}));
    // The 90 ticks took 3 s, and 3000 + 4100 = 7100 ms is past the hold.
    ms(4100);
    ad->showInterstitialAd(false);
    EXPECT_EQ(inter().shows, 1);
}

// Frames spent in the background must not count, or the ad would be shown to nobody.
TEST_F(AdsFixture, TheCountdownPausesInTheBackground) {
    readyManager();
    ad->showInterstitialAd(true);
    ticks(30);
    EXPECT_DOUBLE_EQ(ad->frameLoaded(), 30);
    rtm().deactivate();
    // More than the 60 ticks still missing, so a countdown that ran on would have ended here.
    ticks(120);
    EXPECT_DOUBLE_EQ(ad->frameLoaded(), 30);
    EXPECT_TRUE(cover()->onStage());
    EXPECT_EQ(takeEvents(), Events{"DESTROY_BANNER"});
    rtm().activate();
    // 30 + 59 = 89 counted frames.
    ticks(59);
    EXPECT_TRUE(events.empty());
    ticks(1);
    // The 90th counted frame ends it; the app came back only 2 s ago, so the hold fails it.
    EXPECT_EQ(takeEvents(), (Events{"FAILED_LOAD", "TIMER_ENDED"}));
}

// The bootstrap exists but has not finished, so the manager holds no interstitial at all. The
// countdown must still end in the usual events and remove its cover.
TEST_F(AdsFixture, CoveredShowBeforeConsentTakesTheErrorPath) {
    privacy::BootUp::init();
    make();
    ms(7100);
    ad->showInterstitialAd(true);
    ticks(90);
    EXPECT_TRUE(logged("[AdMob] showLoadingCallBack error"));
    EXPECT_TRUE(logged(NOT_READY));
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "FAILED_LOAD", "TIMER_ENDED"}));
    ms(1100);
    EXPECT_FALSE(cover());
}

// Unlike a countdown that runs out, an error takes the cover away without a fade and without
// TIMER_ENDED.
TEST_F(AdsFixture, AnErrorDuringTheCoverTakesItOffAtOnce) {
    consent(1, 0, 0, "G");
    make();
    ms(7100);
    events.clear();
    ad->showInterstitialAd(true);
    ticks(10);
    // This answers the preload that make() started, which has been pending until now.
    inter().answerError(rt::AD_ERROR_NO_FILL);
    deliver();
    EXPECT_TRUE(logged("[AdMob] ERROR receiving Interstitial Ad, error code: '3'"));
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "FAILED_LOAD"}));
    EXPECT_FALSE(cover());
    ticks(120);
    EXPECT_TRUE(events.empty()) << "the countdown ended with the cover";
    EXPECT_FALSE(logged("[AdMob] closeMcLoading called"));
}

// The limit is 8 a run, and the counter belongs to the class. Starting at 7 lets a single show
// reach it.
TEST_F(AdsFixture, EightInterstitialsARun) {
    readyManager();
    AdMobAsV3::interstialShowedUp = 7;
    ad->showInterstitialAd(true);
    // 90 ticks for the countdown and one more to deliver the opened event.
    ticks(91);
    EXPECT_EQ(AdMobAsV3::interstialShowedUp, 8);
    inter().fireClosed();
    deliver();
    // The preload after the close is refused: the limit gates loading.
    EXPECT_TRUE(logged("[AdMob] reached Maximum Interstitial Limit"));
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "SCREEN_PRESENTED", "SCREEN_DISMISSED", "FAILED_LOAD"}));
    EXPECT_EQ(inter().requests.size(), 1u);
    // Time for the cover and the rectangle of the first show to fade away.
    ms(3000);
    // Both kinds of direct load are refused. Together with the preload after the close that makes
    // the 3 log lines counted below.
    for (bool autoDisplay : {true, false}) {
        ad->loadInterstitialAd(autoDisplay, 0, !autoDisplay);
        EXPECT_EQ(takeEvents(), Events{"FAILED_LOAD"});
    }
    EXPECT_EQ(count("[AdMob] reached Maximum Interstitial Limit"), 3u);
    ad->showInterstitialAd(true);
    ticks(90);
    EXPECT_EQ(inter().shows, 1);
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "FAILED_LOAD", "TIMER_ENDED"}));
}

// A plain load shows its ad by itself, so it counts towards the limit as soon as the service takes
// it, and not when it appears.
TEST_F(AdsFixture, CountedLoadsAndImmediateRefusals) {
    consent(1, 0, 0, "G");
    make();
    ad->loadInterstitialAd();
    EXPECT_EQ(AdMobAsV3::interstialShowedUp, 1);
    EXPECT_TRUE(events.empty());
    inter().answer = Answer::refuse();
    ad->loadInterstitialAd();
    EXPECT_EQ(AdMobAsV3::interstialShowedUp, 1) << "a refused load is not counted";
    EXPECT_EQ(takeEvents(), Events{"FAILED_LOAD"});
    // The second argument asks for a wait of 3 ticks, but the load is refused on the spot, so no
    // timer may start.
    ad->loadInterstitialAd(false, 3, false);
    EXPECT_EQ(takeEvents(), Events{"FAILED_LOAD"});
    EXPECT_FALSE(ad->timer()) << "the slot stays empty";
}

// The second argument is the number of one-second ticks to wait. When they are used up without an
// ad the wait fails and ends.
TEST_F(AdsFixture, AWaitOfFiveTicksRunsOut) {
    consent(1, 0, 0, "G");
    make();
    ms(7100);
    ad->loadInterstitialAd(false, 5, false);
    EXPECT_TRUE(logged("[AdMob] pending interstitial not ready!"));
    EXPECT_EQ(inter().requests.size(), 2u);
    // Ticks fall at 1, 2, 3 and 4 s; the fifth comes within the next 20 ms.
    ms(4990);
    EXPECT_EQ(count("[AdMob] timer interstitial not ready"), 4u);
    EXPECT_TRUE(events.empty());
    ms(20);
    EXPECT_EQ(count("[AdMob] timer interstitial not ready"), 5u);
    EXPECT_EQ(takeEvents(), (Events{"FAILED_LOAD", "TIMER_ENDED"}));
    EXPECT_TRUE(logged("[AdMob] Timer interstitial ended"));
    ms(5000);
    EXPECT_EQ(count("[AdMob] timer interstitial not ready"), 5u);
}

// With 0 as the number of ticks the wait has no limit, and the first tick that finds a loaded ad
// shows it.
TEST_F(AdsFixture, AWaitShowsWhatArrives) {
    consent(1, 0, 0, "G");
    make();
    ms(7100);
    ad->loadInterstitialAd(false, 0, false);
    ms(2010);
    inter().answerLoaded();
    deliver();
    // 2010 + 1000 = 3010 ms, so the third tick, at 3 s, is the one that finds the ad.
    ms(1000);
    EXPECT_EQ(inter().shows, 1);
    EXPECT_TRUE(logged("[AdMob] timer interstitial stopped"));
    EXPECT_FALSE(ad->timer());
    ticks(1);
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "SCREEN_PRESENTED"}));
}

// With an ad already loaded the wait is a fixed 3 s, and the hold is tested at its end, not at the
// call.
TEST_F(AdsFixture, AWaitForAReadyAdTakesThreeSecondsAndTheHold) {
    for (bool afterHold : {true, false}) {
        SCOPED_TRACE(afterHold ? "hold passed" : "within the hold");
        TearDown();
        SetUp();
        readyManager();
        if (!afterHold) {
            rtm().deactivate();
            rtm().activate();
        }
        ad->loadInterstitialAd(false, 0, false);
        EXPECT_TRUE(logged("[AdMob] pending interstitial ready!"));
        EXPECT_TRUE(logged("[AdMob] interstitial ready"));
        // 2990 and then 3010 ms lie on either side of the 3 s. In the second pass only about 3 s
        // have gone by since activation, short of 7, so the show fails.
        ms(2990);
        EXPECT_EQ(inter().shows, 0);
        ms(20);
        EXPECT_EQ(inter().shows, afterHold ? 1 : 0);
        EXPECT_EQ(takeEvents(), afterHold ? (Events{"DESTROY_BANNER", "SCREEN_PRESENTED"})
                                          : (Events{"DESTROY_BANNER", "FAILED_LOAD"}));
        ms(5000);
        EXPECT_TRUE(events.empty()) << "no TIMER_ENDED either way";
    }
}

// The limit is 2 and one tick is used up before the app leaves. Had the 3 background ticks
// counted, the wait would have ended with FAILED_LOAD.
TEST_F(AdsFixture, WaitTicksInTheBackgroundAreNotCounted) {
    consent(1, 0, 0, "G");
    make();
    ad->loadInterstitialAd(false, 2, false);
    ms(1010);
    EXPECT_EQ(count("[AdMob] timer interstitial not ready"), 1u);
    rtm().deactivate();
    ms(3000);
    EXPECT_EQ(count("[AdMob] timer is extended"), 3u);
    ASSERT_TRUE(ad->timer());
    EXPECT_TRUE(ad->timer()->running());
    EXPECT_TRUE(events.empty());
}

// Leaving through the ad asks for the next one at once, without waiting for the close event.
TEST_F(AdsFixture, LeavingThroughAnInterstitialPreloadsTheNext) {
    readyManager();
    ad->showInterstitialAd(false);
    inter().fireLeftApplication();
    deliver();
    EXPECT_TRUE(logged("[AdMob] Leave Application."));
    EXPECT_EQ(takeEvents(), (Events{"DESTROY_BANNER", "SCREEN_PRESENTED", "LEAVE_APPLICATION"}));
    EXPECT_EQ(inter().requests.size(), 2u);
}

// One rewarded ad goes through its life: hold, show, reward, close, leaving the app and an error,
// with the requests counted after the reloads.
TEST_F(AdsFixture, RewardedAdsReportTheirStates) {
    service->defaultAnswer = Answer::fill();
    consent(0, 0, 1, nullptr);
    make(false, true, A_REWARD, I_REWARD);
    ASSERT_EQ(service->createdRewarded.size(), 1u);
    auto& rw = *service->createdRewarded[0];
    EXPECT_EQ(rw.units, std::vector<std::string>{A_REWARD});
    deliver();
    EXPECT_TRUE(logged("[AdMob] Reward Received"));
    rtm().deactivate();
    rtm().activate();
    // Rewarded ads have a shorter hold, 2 s after activation. At 1500 ms the show fails; 600 ms
    // later, at 2100, it works.
    ms(1500);
    events.clear();
    ad->showRewardAd();
    EXPECT_EQ(takeEvents(), Events{"FAILED_LOAD"}) << "2 s after activation";
    ms(600);
    ad->showRewardAd();
    EXPECT_TRUE(logged("[AdMob] Show Reward Ad"));
    EXPECT_EQ(rw.shows, 1);
    rw.fireOpened();
    rw.fireVideoStarted();
    deliver();
    // Opening the ad and starting the video earn nothing; the flag changes with the reward event.
    EXPECT_FALSE(ad->didReceiveReward());
    rw.fireReward(10, "coins");
    deliver();
    EXPECT_TRUE(logged("[AdMob] Reward amount 10 won for type coins"));
    EXPECT_TRUE(ad->didReceiveReward());
    rw.fireClosed();
    deliver();
    EXPECT_EQ(takeEvents(), (Events{"REWARDED_OPENED", "REWARDED_STARTED", "REWARDED_REWARDED", "REWARDED_CLOSED"}));
    EXPECT_TRUE(logged("[AdMob] Preloading next reward"));
    EXPECT_EQ(rw.requests.size(), 2u);
    // The flag survives the close and the next preload, so the game can still read it afterwards.
    EXPECT_TRUE(ad->didReceiveReward());
    // Leaving through it reloads it and leaves showAds as the lifecycle set it.
    rtm().deactivate();
    rw.fireLeftApplication();
    deliver();
    EXPECT_EQ(takeEvents(), Events{"LEAVE_APPLICATION"});
    // One request each from the start, the close and the leaving.
    EXPECT_EQ(rw.requests.size(), 3u);
    EXPECT_FALSE(ad->showAds);
    rw.answerError(2);
    deliver();
    EXPECT_TRUE(logged("[AdMob] ERROR receiving Reward Ad, error code: '2'"));
    EXPECT_EQ(takeEvents(), Events{"FAILED_LOAD"});
    EXPECT_EQ(rw.requests.size(), 3u) << "an error is not retried";
}

TEST_F(AdsFixture, NoRewardedUnitNoRewardedAd) {
    consent(0, 0, 1, nullptr);
    make();
    // Gets past the 2 s hold, so the failure below can come only from the missing ad.
    ms(3000);
    ad->showRewardAd();
    EXPECT_EQ(takeEvents(), Events{"FAILED_LOAD"});
    EXPECT_TRUE(logged("[AdMob] The rewarded video is not yet preloaded!"));
}
