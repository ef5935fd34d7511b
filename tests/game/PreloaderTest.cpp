#include "GameFixture.h"

using Preloader = GameFixture;

TEST_F(Preloader, MenuAtTheFirstWholeSecondCheckAfterBarAndTimer) {
    launch();
    ticks(1);
    EXPECT_TRUE(root->preloaderActive);
    EXPECT_EQ(root->interstitialSkip, 0);
    EXPECT_EQ(root->clip("bar_content")->currentFrame(), 2);
    EXPECT_EQ(stage().scaleMode, "exactFit");
    EXPECT_EQ(stage().align, "TL");
    // The five-second timer started on the first tick.
    rtm().advanceTo(5000);
    EXPECT_TRUE(root->preloaderActive);
    rtm().advanceTo(5040);
    EXPECT_FALSE(root->preloaderActive);
    EXPECT_EQ(root->interstitialSkip, 1);
    EXPECT_DOUBLE_EQ(root->totalFrameToLoad, 150);
    EXPECT_DOUBLE_EQ(root->frameLoaded, 150);  // full at tick 150, 5,000 ms
    // The hand-over checks every second from then: 6,000 ms, and the menu shows at the next tick.
    rtm().advanceTo(5999);
    EXPECT_EQ(root->currentFrame(), 1);
    rtm().advanceTo(6000 + rtm().tickInterval());
    EXPECT_EQ(root->currentFrame(), 2);
    EXPECT_EQ(root->countPlay, 1);
    EXPECT_DOUBLE_EQ(root->frameLoaded, 150);  // the tick handler is gone
}

TEST_F(Preloader, BarCountsTicksAtTheDisplayRate) {
    stage().frameRate = 60;
    launch();
    ticks(150);
    EXPECT_DOUBLE_EQ(root->totalFrameToLoad, 300);
    EXPECT_DOUBLE_EQ(root->percentage, 0.5);
    // Showing frame 1 (as the consent step does) lets the bar show its count.
    root->clip("bar_content")->gotoAndStop(1);
    ticks(1);
    auto bar = root->clip("bar_content");
    EXPECT_EQ(bar->child<rt::TextField>("Loader_txt")->text(), "50%");
    EXPECT_NEAR(bar->child<rt::MovieClip>("loadbar")->getChildByName("bar")->scaleX, 151.0 / 300, 1e-9);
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
