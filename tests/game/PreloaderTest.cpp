#include "GameFixture.h"
#include "privacy/CtrlEU.h"
#include "support/FakeHttp.h"

using Preloader = GameFixture;

TEST_F(Preloader, MenuAtTheFirstWholeSecondCheckAfterBarAndTimer) {
    launch();
    ticks(1);
    EXPECT_TRUE(root->preloaderActive);
    EXPECT_EQ(root->interstitialSkip, 0);
    EXPECT_EQ(stage().scaleMode, "exactFit");
    EXPECT_EQ(stage().align, "TL");
    // The unreachable consent service settles consent within the first tick: the bootstrap shows
    // the bar at frame 1, and the bar counts from the second tick.
    EXPECT_TRUE(privacy::BootUp::instance().isInit());
    EXPECT_EQ(root->clip("bar_content")->currentFrame(), 1);
    EXPECT_DOUBLE_EQ(root->frameLoaded, 0);
    // The five-second timer started on the first tick, at 33.3 ms.
    rtm().advanceTo(5000);
    EXPECT_TRUE(root->preloaderActive);
    rtm().advanceTo(5040);
    EXPECT_FALSE(root->preloaderActive);
    EXPECT_EQ(root->interstitialSkip, 1);
    EXPECT_DOUBLE_EQ(root->totalFrameToLoad, 150);
    EXPECT_DOUBLE_EQ(root->frameLoaded, 150);  // full at tick 151, 5,033 ms
    // The hand-over checks every second from then: 6,033 ms, and the menu shows at the next tick.
    rtm().advanceTo(6030);
    EXPECT_EQ(root->currentFrame(), 1);
    rtm().advanceTo(6034 + rtm().tickInterval());
    EXPECT_EQ(root->currentFrame(), 2);
    EXPECT_EQ(root->countPlay, 1);
    EXPECT_DOUBLE_EQ(root->frameLoaded, 150);  // the tick handler is gone
}

TEST_F(Preloader, BarWaitsForConsentThenCountsTicksAtTheDisplayRate) {
    stage().frameRate = 60;
    launch();
    ticks(150);
    EXPECT_DOUBLE_EQ(root->totalFrameToLoad, 300);
    EXPECT_DOUBLE_EQ(root->frameLoaded, 149) << "the first tick waited for consent";
    ticks(1);
    auto bar = root->clip("bar_content");
    EXPECT_EQ(bar->child<rt::TextField>("Loader_txt")->text(), "50%");
    EXPECT_NEAR(bar->child<rt::MovieClip>("loadbar")->getChildByName("bar")->scaleX, 0.5, 1e-9);
}

TEST_F(Preloader, SoundSwitchDoesNothingBeforeTheMenu) {
    launch();
    ticks(30);
    root->activateSound(false);
    EXPECT_FALSE(root->muteActive);
    root->activateSound(true);
    EXPECT_TRUE(sound->played.empty());
    EXPECT_EQ(sound->stopAllCount, 0);
}

TEST_F(Preloader, ConsentPopupsHoldThePreloaderUntilTheFlowReturns) {
    auto http = std::make_shared<FakeHttp>();
    privacy::PrivacyEnv env;
    env.consentBaseUrl = "https://consent.example.test/";
    env.http = http;
    privacy::setPrivacyEnv(env);
    launch();
    ticks(2);
    ASSERT_EQ(http->reqs.size(), 1u);
    http->answer(0, "popup_group:{ popup_hello:{ txt_hi:{ text:'Hello' } } }");
    auto ctrl = privacy::PrivacyPolicy::INS().ctrlEU();
    ASSERT_TRUE(ctrl->flowOpen());
    EXPECT_FALSE(root->clip("bar_content")->visible) << "hidden behind the popups";
    ticks(30 * 8);
    EXPECT_EQ(root->interstitialSkip, 1) << "the five-second timer has fired";
    EXPECT_EQ(root->currentFrame(), 1) << "but the bar has not filled";
    EXPECT_DOUBLE_EQ(root->frameLoaded, 0);
    ctrl->parseCmdList("int_agree=1; goto=game;");
    EXPECT_TRUE(root->clip("bar_content")->visible);
    EXPECT_TRUE(runUntilFrame(2, 30 * 7));
}
