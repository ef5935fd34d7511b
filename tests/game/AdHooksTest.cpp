// The game's ad hooks on the scripted ad service: the interstitial wait before play, and the
// replay and next waits every third time.
#include "game/GameFixture.h"

#include "ads/AdMobAsV3.h"
#include "ads/AdsEnv.h"
#include "services/LeaveUi.h"
#include "support/ScriptedAdService.h"

namespace {

struct AdHooks : GameFixture {
    std::shared_ptr<rt::ScriptedAdService> ads = std::make_shared<rt::ScriptedAdService>();

    void SetUp() override {
        GameFixture::SetUp();
        ads::AdMobAsV3::resetClassValues();
        rt::ClipLibrary::instance().load(rt::assetPath("library/ads.json"));
        ads->defaultAnswer = rt::ScriptedAdService::Answer::fill();
        ads::AdsEnv env;
        env.service = ads;
        env.device = std::make_shared<rt::Device>();
        ads::setAdsEnv(env);
    }
    void TearDown() override {
        root.reset();
        ads::setAdsEnv({});
        ads::AdMobAsV3::resetClassValues();
        GameFixture::TearDown();
    }
    rt::ScriptedAdService::Interstitial& inter() { return *ads->createdInterstitials.at(0); }
    // Past the cover's three seconds; the player closes the ad if one was shown.
    void throughTheCover() {
        int shows = inter().shows;
        ticks(95);
        if (inter().shows > shows) {
            inter().fireClosed();
            ticks(1);
        }
    }
};

}  // namespace

TEST_F(AdHooks, PlayWaitsForTheInterstitialWithTheSoundOff) {
    toMenu();
    ASSERT_TRUE(root->adMob);
    EXPECT_EQ(root->adManager(), root->adMob.get());
    EXPECT_TRUE(root->adBannerSupported());
    EXPECT_EQ(inter().unitId, "ca-app-pub-1111111111111111/1000000002");
    int music = played("backgroundMusic");
    press(*root->clip("play_btn"));
    EXPECT_TRUE(root->preloaderActive);
    EXPECT_TRUE(root->muteActive);
    EXPECT_TRUE(sound->active().empty());
    ticks(89);
    EXPECT_EQ(root->currentFrame(), 2) << "the menu waits behind the cover";
    ticks(1);
    EXPECT_EQ(inter().shows, 1);
    inter().fireClosed();
    ticks(1);
    EXPECT_EQ(root->currentFrame(), 4);
    EXPECT_FALSE(root->preloaderActive);
    EXPECT_FALSE(root->muteActive);
    EXPECT_EQ(played("backgroundMusic"), music + 1) << "the music starts again from its beginning";
    // The wait is over: a late failure changes nothing.
    ads::AdMobAsV3& m = *root->adMob;
    rt::Event late(ads::AdMobAsV3::FAILED_LOAD);
    m.dispatchEvent(late);
    EXPECT_EQ(played("backgroundMusic"), music + 1);
}

TEST_F(AdHooks, ReplayAndNextWaitEveryThirdTime) {
    toMenu();
    press(*root->clip("play_btn"));
    throughTheCover();
    ASSERT_EQ(root->currentFrame(), 4);
    ticks(100);
    auto& banner = *ads->createdBanners.at(0);
    struct {
        int countPlay;
        bool replayWaits, bannerHidden, nextWaits;
    } cases[] = {{1, false, false, false}, {3, true, false, true}, {4, false, false, false},
                 {5, false, true, false},  {10, false, true, false}, {15, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countPlay);
        int hides = banner.hideCalls;
        root->countPlay = c.countPlay;
        EXPECT_EQ(root->replayWaitsForAd(), c.replayWaits);
        EXPECT_EQ(root->preloaderActive, c.replayWaits);
        EXPECT_EQ(banner.hideCalls - hides, c.bannerHidden ? 1 : 0);
        throughTheCover();
        EXPECT_FALSE(root->preloaderActive);
        EXPECT_EQ(root->nextWaitsForAd(), c.nextWaits);
        EXPECT_EQ(root->preloaderActive, c.nextWaits);
        throughTheCover();
        EXPECT_FALSE(root->preloaderActive);
        ticks(100);
    }
}

TEST_F(AdHooks, AManagerThatShowsNothingNeverHoldsTheGame) {
    toMenu();
    // An exit that was called off leaves the manager silent until the app comes back; play must
    // not wait for an answer that never comes.
    rtm().exiting();
    ASSERT_FALSE(root->adMob->showAds);
    press(*root->clip("play_btn"));
    EXPECT_EQ(root->currentFrame(), 4);
    EXPECT_FALSE(root->preloaderActive);
    EXPECT_FALSE(root->muteActive);
}

TEST_F(AdHooks, WithoutAdSupportNothingWaits) {
    ads->supported = false;
    toMenu();
    EXPECT_FALSE(root->adBannerSupported());
    root->setAdBannerVisibility(false);  // harmless
    press(*root->clip("play_btn"));
    EXPECT_FALSE(root->preloaderActive);
    EXPECT_EQ(root->currentFrame(), 4);
    root->countPlay = 3;
    EXPECT_FALSE(root->replayWaitsForAd());
    EXPECT_FALSE(root->nextWaitsForAd());
}

// While the interstitial is up, a failure of the next preload (the run's limit reached, or no fill
// after the child tapped the ad's link) leaves the game waiting: only the ad's closing ends it.
TEST_F(AdHooks, OnlyTheShownAdEndsTheWait) {
    struct {
        const char* name;
        int limit;
        bool noFill;
    } cases[] = {{"the limit of the run reached", 1, false}, {"no fill for the next preload", 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        ads = std::make_shared<rt::ScriptedAdService>();
        SetUp();
        toMenu();
        ads::AdMobAsV3::interstialShowedUpMax = c.limit;
        int music = played("backgroundMusic");
        press(*root->clip("play_btn"));
        ticks(90);
        ASSERT_EQ(inter().shows, 1);
        ticks(1);
        if (c.noFill) ads->defaultAnswer = rt::ScriptedAdService::Answer::fail(rt::AD_ERROR_NO_FILL);
        inter().fireLeftApplication();
        ticks(30);
        EXPECT_EQ(root->currentFrame(), 2) << "no level starts behind the ad";
        EXPECT_TRUE(root->preloaderActive);
        EXPECT_TRUE(root->muteActive);
        EXPECT_EQ(played("backgroundMusic"), music) << "no music over the ad";
        inter().fireClosed();
        ticks(1);
        EXPECT_EQ(root->currentFrame(), 4);
        EXPECT_FALSE(root->muteActive);
    }
}

// The child followed the ad out and it closed while the app was away: the sound waits for the
// app to be in front and the resume panel to be tapped, as after any trip away.
TEST_F(AdHooks, ClosedInTheBackgroundLeavesTheSoundToTheResumePanel) {
    rt::ClipLibrary::instance().load(rt::assetPath("library/services.json"));
    toMenu();
    press(*root->clip("play_btn"));
    ticks(91);
    ASSERT_EQ(inter().shows, 1);
    inter().fireLeftApplication();
    rtm().deactivate();
    ticks(1);
    EXPECT_FALSE(root->resumePanelShown()) << "the wait for the ad holds the panel back";
    inter().fireClosed();
    ticks(1);
    EXPECT_FALSE(root->preloaderActive);
    EXPECT_TRUE(root->muteActive);
    EXPECT_TRUE(sound->active().empty());
    EXPECT_TRUE(root->resumePanelShown());
    rtm().activate();
    ticks(2);
    EXPECT_TRUE(root->muteActive) << "back in front, the panel greets the child first";
    tap(*root->leaveui->resumePanel());
    EXPECT_FALSE(root->muteActive);
}
