/*
 * Puts ads, a banner and a rating dialog on a real stage and sends taps and keys at them, to show
 * that the overlay gets input ahead of the app. A sprite that fills the 1280 by 768 stage stands
 * for the app. Callbacks and listeners append words to one list, so its order shows who was
 * reached and when. Every test starts from a reset runtime and platform; the overlay is created
 * after that reset and destroyed before the closing one.
 */
#include <gtest/gtest.h>

#include "host/desktop/NativeOverlay.h"
#include "app/PlayScript.h"
#include "runtime/Reset.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "platform/Platform.h"
#include "host/desktop/DesktopAdService.h"

using namespace app;
using rt::NativeOverlay;

namespace {

struct NativeOverlay_ : ::testing::Test {
    rt::LogCapture capture;
    std::unique_ptr<NativeOverlay> overlay;
    std::vector<std::string> calls;

    void SetUp() override {
        rt::Runtime::reset();
        rt::resetPlatform();
        overlay = std::make_unique<NativeOverlay>();
        // The game's own screen, which the overlay must cover.
        auto game = std::make_shared<rt::Sprite>();
        game->name = "game";
        game->graphics.beginFill(0x00FF00);
        game->graphics.drawRect(0, 0, 1280, 768);
        game->addEventListener(rt::MouseEvent::CLICK, [this](rt::Event&) { calls.push_back("game"); });
        rt::Runtime::instance().stage()->addChild(game);
    }
    void TearDown() override {
        overlay.reset();
        rt::resetAll();
    }
    // The runner gets no log history and no screenshot function, so scripts here stick to taps and
    // expectations. A parse error is reported with EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    ScriptOutcome run(const std::string& text) {
        ScriptParse p = parseScript(text);
        EXPECT_TRUE(p.ok()) << p.error;
        return ScriptRunner(nullptr, nullptr).run(p.script);
    }
};

}  // namespace

TEST_F(NativeOverlay_, InterstitialCoversTheAppUntilClosed) {
    overlay->showInterstitial(false, [this] { calls.push_back("close"); }, [this] { calls.push_back("visit"); });
    // The point 20 20 is tapped twice: under the ad it must add nothing, and after close the same
    // tap must add "game". Visit alone does not close the ad, or the tap on close would find no
    // target.
    ScriptOutcome out = run("expect-visible nativeOverlay.interstitial.close\n"
                            "tap 20 20\n"
                            "tap nativeOverlay.interstitial.visit\n"
                            "tap nativeOverlay.interstitial.close\n"
                            "tap 20 20\n");
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(calls, (std::vector<std::string>{"visit", "close", "game"}));
    EXPECT_EQ(overlay->layer()->numChildren(), 0);
}

TEST_F(NativeOverlay_, BannerIsPlacedFromDevicePixelsAndStaysOnTop) {
    // The device is twice the stage in both directions, so device pixels are halved: x 640 becomes
    // 320, y 1436 becomes 718 and width 1280 becomes 640.
    rt::platform().device = std::make_shared<rt::Device>();
    rt::platform().device->screenWidthPx = 2560;
    rt::platform().device->screenHeightPx = 1536;
    overlay->showBanner(rt::PixelRect{640, 1436, 1280, 100}, [this] { calls.push_back("banner"); });
    auto banner = overlay->layer()->getChildByName("banner");
    ASSERT_TRUE(banner);
    rt::Rect b = banner->getBounds(nullptr);
    EXPECT_NEAR(b.x, 320, 2);
    EXPECT_NEAR(b.y, 718, 2);
    EXPECT_NEAR(b.width, 640, 4);

    // Something the app puts on the stage later goes under the overlay by the next tick.
    auto late = std::make_shared<rt::Sprite>();
    rt::Runtime::instance().stage()->addChild(late);
    rt::Runtime::instance().runTicks(1);
    auto stage = rt::Runtime::instance().stage();
    EXPECT_EQ(stage->getChildAt(stage->numChildren() - 1), overlay->layer());

    EXPECT_TRUE(run("tap nativeOverlay.banner").ok);
    overlay->hideBanner();
    EXPECT_FALSE(overlay->layer()->getChildByName("banner"));
    EXPECT_EQ(calls, std::vector<std::string>{"banner"});
}

TEST_F(NativeOverlay_, RatingDialogReportsTheChoice) {
    std::vector<rt::RatingChoice> chosen;
    rt::RatingDialogTexts t{"Enjoying it?", "Please rate us", "Rate", "Later", "Never"};
    overlay->showRatingDialog(t, [&](rt::RatingChoice c) { chosen.push_back(c); });
    ScriptOutcome out = run("expect nativeOverlay.rating.rate.visible == true\n"
                            "tap nativeOverlay.rating.later\n");
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(chosen, std::vector<rt::RatingChoice>{rt::RatingChoice::Later});
    EXPECT_FALSE(overlay->layer()->getChildByName("rating"));
}

// The app covers the screen the moment the ad opens (the ad manager's black rectangle): the ad
// stays above it from that very moment, so a tap on close in the same tick closes it.
TEST_F(NativeOverlay_, TheAdStaysAboveWhatTheAppAddsInTheSameTick) {
    overlay->showInterstitial(false, [this] { calls.push_back("close"); }, nullptr);
    auto cover = std::make_shared<rt::Sprite>();
    cover->graphics.beginFill(0x000000);
    cover->graphics.drawRect(0, 0, 1280, 768);
    cover->addEventListener(rt::MouseEvent::CLICK, [this](rt::Event&) { calls.push_back("cover"); });
    auto stage = rt::Runtime::instance().stage();
    stage->addChild(cover);
    // No tick runs between addChild and this check, so restoring the order on the next tick would
    // be too late here.
    EXPECT_EQ(stage->getChildIndex(overlay->layer().get()), stage->numChildren() - 1);
    ScriptOutcome out = run("tap nativeOverlay.interstitial.close\n");
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(calls, (std::vector<std::string>{"close"}));
}

// While the ad is up the keys are the ad's: back closes it and nothing of the app hears a key;
// once it is gone the keys are the app's again.
TEST_F(NativeOverlay_, KeysBelongToTheAdWhileItIsUp) {
    auto stage = rt::Runtime::instance().stage();
    // Priority 100 puts this listener ahead of those with a lower priority on the stage. Even so
    // it must stay silent while the ad is up.
    stage->addEventListener(rt::KeyboardEvent::KEY_DOWN,
                            [this](rt::Event& e) { calls.push_back("app " + dynamic_cast<rt::KeyboardEvent&>(e).key); },
                            false, 100);
    overlay->showInterstitial(false, [this] { calls.push_back("close"); }, nullptr);
    EXPECT_TRUE(stage->keyDown("menu"));
    EXPECT_FALSE(stage->keyDown("back")) << "the system does not close the app";
    EXPECT_EQ(overlay->layer()->numChildren(), 0);
    // The first back was spent on the ad, so this second one is the only key that adds an "app"
    // entry.
    stage->keyDown("back");
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "app back"}));
}
