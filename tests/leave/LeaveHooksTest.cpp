#include "game/GameFixture.h"

#include "runtime/Log.h"
#include "services/LeaveRateEnv.h"
#include "services/LeaveUi.h"
#include "services/RateBoxExample.h"
#include "support/ScriptedAdService.h"
#include "support/ScriptedRatingService.h"

namespace {
// Records the play counter at the moment the game asks for the verdict.
struct CountingRatingService : rt::ScriptedRatingService {
    std::function<int()> countPlay;
    mutable std::vector<int> askedAt;
    bool conditionsMet() const override {
        askedAt.push_back(countPlay ? countPlay() : -1);
        return conditionsMetAnswer;
    }
};
}  // namespace

struct LeaveHooks : GameFixture {
    std::shared_ptr<CountingRatingService> rating = std::make_shared<CountingRatingService>();
    std::shared_ptr<rt::ScriptedAdService> ads = std::make_shared<rt::ScriptedAdService>();
    rt::LogCapture log;

    void SetUp() override {
        GameFixture::SetUp();
        rt::ClipLibrary::instance().load(rt::assetPath("library/services.json"));
        services::LeaveRateEnv env;
        env.rating = rating;
        env.ads = ads;
        env.manufacturer = "Android Pixel";
        env.iosStoreId = "1459032716";
        services::setLeaveRateEnv(env);
        rating->countPlay = [this] { return root ? root->countPlay : -1; };
    }
    void TearDown() override {
        GameFixture::TearDown();
        services::setLeaveRateEnv({});
    }
    services::LeaveUi& ui() { return *root->leaveui; }
};

TEST_F(LeaveHooks, StartUpCreatesTheOverlayHiddenAndTheRatingPromptOnAndroid) {
    launch();
    ticks(1);
    ASSERT_TRUE(root->leaveui);
    EXPECT_FALSE(ui().onStage());
    ASSERT_TRUE(root->rateBox);
    EXPECT_TRUE(log.contains("[rating] android enabled"));
    EXPECT_EQ(rating->applicationId, "");
    EXPECT_EQ(services::RateBoxExample::ins(), root->rateBox.get());
    // Scripts reach the overlay through the root.
    EXPECT_EQ(root->getObjectProperty("leaveui"), root->leaveui);
}

TEST_F(LeaveHooks, RatingPromptByPlatform) {
    struct Case {
        bool adsPresent, adsSupported;
        std::string manufacturer;
        bool prompt;
        std::string applicationId;
        bool androidLine;
    } cases[] = {
        {true, true, "Android Pixel", true, "", true},
        {true, true, "Linux desktop", true, "1459032716", false},
        {true, false, "Android Pixel", false, "", false},
        {false, false, "Android Pixel", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manufacturer + (c.adsSupported ? " with ads" : " without ads"));
        TearDown();
        rating = std::make_shared<CountingRatingService>();
        ads = std::make_shared<rt::ScriptedAdService>();
        SetUp();
        ads->supported = c.adsSupported;
        if (!c.adsPresent) services::leaveRateEnv().ads.reset();
        services::leaveRateEnv().manufacturer = c.manufacturer;
        rating->applicationId = "unset";
        log.clear();
        launch();
        ticks(1);
        EXPECT_EQ(bool(root->rateBox), c.prompt);
        EXPECT_TRUE(root->leaveui) << "the overlay exists all the same";
        EXPECT_EQ(log.contains("[rating] android enabled"), c.androidLine);
        if (c.prompt) EXPECT_EQ(rating->applicationId, c.applicationId);
        else EXPECT_TRUE(rating->calls.empty());
        // No prompt: the menu shows none and counts nothing.
        if (!c.prompt) {
            ASSERT_TRUE(runUntilFrame(2));
            EXPECT_TRUE(rating->calls.empty());
        }
    }
}

TEST_F(LeaveHooks, MenuAsksBeforeTheCountRisesAndCountsAfter) {
    launch();
    ASSERT_TRUE(runUntilFrame(2));
    EXPECT_EQ(rating->askedAt, std::vector<int>{0}) << "asked before countPlay rose";
    EXPECT_EQ(root->countPlay, 1);
    EXPECT_EQ(rating->dialogsShown, 0);
    EXPECT_EQ(rating->significantEvents, 1);
    // A later menu entry whose conditions hold shows the dialog, then counts.
    rating->conditionsMetAnswer = true;
    rating->calls.clear();
    root->gotoAndStop(rt::Value(5));  // frame 5 leads back to the menu
    EXPECT_EQ(rating->calls, (std::vector<std::string>{"showRatingDialog", "reportSignificantEvent"}));
    EXPECT_EQ(rating->askedAt, (std::vector<int>{0, 1}));
    EXPECT_TRUE(log.contains("[RateBox] Showing dialog..."));
}

TEST_F(LeaveHooks, BackgroundDuringTheBarHoldsTheMenuUntilTheAppIsBack) {
    launch();
    ticks(60);
    // The preloader is running: nothing opens, but the hand-over waits.
    rtm().deactivate();
    EXPECT_FALSE(ui().onStage());
    EXPECT_TRUE(ui().backgroundMode);
    rtm().advanceTo(9000);
    EXPECT_EQ(root->currentFrame(), 1);
    rtm().activate();
    rtm().advanceTo(10040);
    EXPECT_EQ(root->currentFrame(), 2) << "at the first check with the app in front";
}

TEST_F(LeaveHooks, ResumePanelHoldsTheMenuUntilTapped) {
    launch();
    rtm().advanceTo(5100);  // the timer has fired, the bar is full, the check comes at 6,033 ms
    ASSERT_FALSE(root->preloaderActive);
    rtm().deactivate();
    EXPECT_TRUE(ui().resumeOn);
    EXPECT_TRUE(root->resumePanelShown());
    rtm().activate();
    rtm().advanceTo(9000);
    EXPECT_EQ(root->currentFrame(), 1);
    tap(*ui().resumePanel());
    EXPECT_FALSE(root->resumePanelShown());
    rtm().advanceTo(10100);
    EXPECT_EQ(root->currentFrame(), 2);
}

TEST_F(LeaveHooks, ResumePanelInPlaySilencesUntilTapped) {
    quietLevel();
    ticks(30);
    ASSERT_TRUE(root->musicStarted);
    rtm().deactivate();
    EXPECT_TRUE(root->muteActive);
    EXPECT_GE(sound->stopAllCount, 1);
    rtm().activate();
    EXPECT_TRUE(root->muteActive) << "sound stays off while the panel is up";
    size_t played = sound->played.size();
    tap(*ui().resumePanel());
    EXPECT_FALSE(root->muteActive);
    ASSERT_GT(sound->played.size(), played);
    EXPECT_EQ(sound->played.back().asset, "backgroundMusic");
    EXPECT_TRUE(root->clockRunning()) << "the level goes on";
}

TEST_F(LeaveHooks, LeavePanelNoReturnsToTheMenuAsItWas) {
    toMenu();
    int frame = root->currentFrame();
    bool mute = root->muteActive;
    EXPECT_FALSE(stage().keyDown("back"));
    EXPECT_TRUE(ui().leavePanel()->visible);
    stage().pointerDown(centre(*ui().leavePanel()->getChildByName("leaveui_no")).x,
                        centre(*ui().leavePanel()->getChildByName("leaveui_no")).y);
    stage().pointerUp(0, 0);
    EXPECT_FALSE(ui().onStage());
    EXPECT_EQ(root->currentFrame(), frame);
    EXPECT_EQ(root->muteActive, mute);
    EXPECT_FALSE(rtm().exitRequested());
}
