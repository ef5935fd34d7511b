/*
 * Tests how the game and the leave and rating services work together: the rating prompt at
 * start-up and on the menu, and the overlay that holds the game when the app goes to the
 * background or the back key is pressed. The fixture puts scripted services into the global
 * environment before launch(), where the game picks them up. Tests then drive the runtime's clock,
 * taps and background changes, and compare the game's state before, during and after the overlay.
 * Holding must stop the level without losing its place, and must not undo a pause the player
 * chose.
 */
#include "game/GameFixture.h"

#include <array>
#include <functional>

#include "game/GameClips.h"
#include "runtime/Log.h"
#include "services/LeaveRateEnv.h"
#include "services/LeaveUi.h"
#include "services/RateBoxExample.h"
#include "support/ScriptedAdService.h"
#include "support/ScriptedRatingService.h"

namespace {
// Records the play counter at the moment the game asks for the verdict.
struct CountingRatingService : rt::ScriptedRatingService {
    // Supplied by the fixture, since the service itself knows nothing of the game. Without it the
    // record shows -1.
    std::function<int()> countPlay;
    // Mutable because the verdict is asked through a const method that still has to record.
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
        // Must be in place before launch(), because the rating prompt is decided at start-up. That
        // is why the tests call launch() themselves, after this.
        services::LeaveRateEnv env;
        env.rating = rating;
        env.ads = ads;
        env.manufacturer = "Android Pixel";
        env.iosStoreId = "1459032716";
        services::setLeaveRateEnv(env);
        // Looks up root at the time of the call, as this is set before launch(). A -1 in askedAt
        // would mean the verdict was asked with no game there.
        rating->countPlay = [this] { return root ? root->countPlay : -1; };
    }
    void TearDown() override {
        // The game goes first, while the services it uses are still in the environment.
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
    // On Android the store id stays out of the prompt, although the environment holds one.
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
        // The test framework has already run SetUp once, so each case first undoes the one before
        // it. The last case is left for the framework to tear down.
        TearDown();
        // Replaced before SetUp, which hands these objects to the environment; replaced
        // afterwards, the game would go on using the old ones.
        rating = std::make_shared<CountingRatingService>();
        ads = std::make_shared<rt::ScriptedAdService>();
        SetUp();
        ads->supported = c.adsSupported;
        if (!c.adsPresent) services::leaveRateEnv().ads.reset();
        services::leaveRateEnv().manufacturer = c.manufacturer;
        // A marker that tells an id set to empty from one that was never touched.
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
            // Also checked on the menu, since that is where the dialog and the event count would
            // come from.
            EXPECT_TRUE(rating->calls.empty());
        }
    }
}

TEST_F(LeaveHooks, MenuAsksBeforeTheCountRisesAndCountsAfter) {
    launch();
    ASSERT_TRUE(runUntilFrame(2));
    // One entry of 0: asked once, with no play counted yet. Asked after the rise, it would read 1.
    EXPECT_EQ(rating->askedAt, std::vector<int>{0}) << "asked before countPlay rose";
    EXPECT_EQ(root->countPlay, 1);
    EXPECT_EQ(rating->dialogsShown, 0);
    EXPECT_EQ(rating->significantEvents, 1);
    // A later menu entry whose conditions hold shows the dialog, then counts.
    rating->conditionsMetAnswer = true;
    rating->calls.clear();
    root->gotoAndStop(rt::Value(5));  // frame 5 leads back to the menu
    EXPECT_EQ(rating->calls, (std::vector<std::string>{"showRatingDialog", "reportSignificantEvent"}));
    // The second verdict sees 1, the count left by the first menu entry, so the order holds on
    // later entries too.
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
    // 9,000 ms is well past the 6,033 ms at which the next test expects the check, so it is the
    // background that keeps frame 1.
    EXPECT_EQ(root->currentFrame(), 1);
    rtm().activate();
    rtm().advanceTo(10040);
    EXPECT_EQ(root->currentFrame(), 2) << "at the first check with the app in front";
}

TEST_F(LeaveHooks, ResumePanelHoldsTheMenuUntilTapped) {
    launch();
    // This moment lies between two events: the preloader is done, so the resume panel may open,
    // but the menu has not been entered yet.
    rtm().advanceTo(5100);  // the timer has fired, the bar is full, the check comes at 6,033 ms
    ASSERT_FALSE(root->preloaderActive);
    rtm().deactivate();
    EXPECT_TRUE(ui().resumeOn);
    EXPECT_TRUE(root->resumePanelShown());
    rtm().activate();
    rtm().advanceTo(9000);
    // Being back in front is not enough while the panel is up; it takes the tap below to let the
    // menu come.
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
    // Remembered so that the music found at the end of the list is known to be a new play and not
    // the one from the level's start.
    size_t played = sound->played.size();
    tap(*ui().resumePanel());
    EXPECT_FALSE(root->muteActive);
    ASSERT_GT(sound->played.size(), played);
    EXPECT_EQ(sound->played.back().asset, "backgroundMusic");
    EXPECT_TRUE(root->clockRunning()) << "the level goes on";
}

TEST_F(LeaveHooks, LeavePanelNoReturnsToTheMenuAsItWas) {
    toMenu();
    // Frame and mute are noted before the panel opens, because answering no has to restore what
    // was there and not some fixed state.
    int frame = root->currentFrame();
    bool mute = root->muteActive;
    EXPECT_FALSE(stage().keyDown("back"));
    EXPECT_TRUE(ui().leavePanel()->visible);
    stage().pointerDown(centre(*ui().leavePanel()->getChildByName("leaveui_no")).x,
                        centre(*ui().leavePanel()->getChildByName("leaveui_no")).y);
    // Released at the corner, away from the button, so the panel must have closed on the press
    // alone.
    stage().pointerUp(0, 0);
    EXPECT_FALSE(ui().onStage());
    EXPECT_EQ(root->currentFrame(), frame);
    EXPECT_EQ(root->muteActive, mute);
    EXPECT_FALSE(rtm().exitRequested());
}

TEST_F(LeaveHooks, TheLevelStandsStillBehindEitherPanelAndGoesOnWhereItStood) {
    struct Way {
        const char* name;
        std::function<void()> open, close;
    };
    // Both ways of opening go through the same steps below, so the two panels are held to the same
    // rule.
    const Way ways[] = {
        {"the background and the resume panel",
         [&] { rtm().deactivate(); },
         [&] {
             rtm().activate();
             tap(*ui().resumePanel());
         }},
        {"the leave panel",
         [&] { stage().keyDown("back"); },
         [&] { press(*ui().leavePanel()->getChildByName("leaveui_no")); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        // This comes on top of the framework's own SetUp, and the TearDown at the loop's end is
        // followed by the framework's. Both must therefore stay harmless when run twice in a row.
        SetUp();
        startLevel();
        // A seated customer with one drink order gives the test a waiting bar to watch, next to
        // the clock and the spawner.
        game::OrderRecord rec;
        rec.count = 1;
        rec.orders[0].kind = game::KIND_DRINK;
        rec.orders[0].v[1] = 1;
        seat(2, rec);
        // Lets the three clips get under way, so that standing still behind the panel differs from
        // never having started.
        ticks(70);
        auto clock = root->clip("timeControl_mc");
        auto spawner = root->clip("spawner_mc");
        auto bar = root->person(2)->child<rt::MovieClip>("jdt_mc");
        ASSERT_TRUE(clock && spawner && bar);
        const int clockAt = clock->currentFrame(), spawnerAt = spawner->currentFrame(), barAt = bar->currentFrame();
        w.open();
        EXPECT_TRUE(root->heldByOverlay());
        // Thirty seconds of runtime pass behind the panel, and none of them may count for the
        // level.
        rtm().advanceMs(30000);
        EXPECT_FALSE(root->clockRunning());
        EXPECT_EQ(clock->currentFrame(), clockAt);
        EXPECT_EQ(spawner->currentFrame(), spawnerAt);
        EXPECT_EQ(bar->currentFrame(), barAt);
        w.close();
        EXPECT_FALSE(ui().onStage());
        EXPECT_TRUE(root->clockRunning());
        rtm().advanceMs(root->eachTime + 100);
        // Exactly one step for one eachTime plus 100 ms: the clock goes on from its old frame and
        // does not catch up on the 30,000 ms it was held.
        EXPECT_EQ(clock->currentFrame(), clockAt + 1);
        EXPECT_TRUE(spawner->isPlaying());
        EXPECT_NE(spawner->currentFrame(), spawnerAt);
        EXPECT_GT(bar->currentFrame(), barAt);
        TearDown();
    }
}

// Closing the panel restarts the clock in the test above. Here the player had paused first, and
// that pause must outlast the overlay, so the clock's state before the hold matters.
TEST_F(LeaveHooks, APausedLevelStaysPausedWhenThePanelGoes) {
    startLevel();
    ticks(10);
    tap(*root->getChildByName("pause_btn"));
    ASSERT_FALSE(root->clockRunning());
    rtm().deactivate();
    rtm().activate();
    tap(*ui().resumePanel());
    EXPECT_FALSE(root->clockRunning());
}

TEST_F(LeaveHooks, NothingBeneathTheOverlayTakesATapOrADrag) {
    startLevel();
    ticks(10);
    rtm().deactivate();
    rtm().activate();
    ASSERT_TRUE(ui().resumeOn);
    // The margins around the 1216 x 729 panel: the screen's corners, the left edge beside the
    // palettes and the top edge over the home button.
    auto home = root->getChildByName("menu_btn")->getBounds(nullptr);
    auto piece = root->clip("palette1_mc")->getChildByName("p1")->getBounds(nullptr);
    // Guards the test itself: if the layout moved the home button wholly under the panel, the taps
    // would no longer try the margin. The check on the palette piece below does the same for the
    // drag.
    ASSERT_LT(home.y, ui().y);
    // A panel of 1216 x 729 centred on 1280 x 768 leaves 32 at each side and 19.5 above and below,
    // so both corner points fall outside it.
    const rt::Point points[] = {{4, 4}, {1276, 764}, {home.x + home.width / 2, home.y + 2}};
    for (auto p : points) {
        stage().pointerDown(p.x, p.y);
        stage().pointerUp(p.x, p.y);
    }
    ASSERT_LT(piece.x, ui().x);
    stage().pointerDown(piece.x + 2, piece.y + piece.height / 2);
    // Drags from the palette to the middle of hit_mc, the move that would put a piece on the tray
    // if the press got through.
    stage().pointerMove(centre(*root->clip("hit_mc")).x, centre(*root->clip("hit_mc")).y);
    stage().pointerUp(centre(*root->clip("hit_mc")).x, centre(*root->clip("hit_mc")).y);
    ticks(5);
    EXPECT_EQ(root->currentFrame(), 4) << "the level is not left for the menu";
    EXPECT_TRUE(ui().resumeOn);
    // A piece let through by the drag would change these layers.
    EXPECT_EQ(root->trayLayers, (std::array<int, 6>{5, 0, 0, 0, 0, 0}));
}

TEST_F(LeaveHooks, AWonLevelIsStoredWhenWonAndNextStoresTheSame) {
    startLevel();
    double t0 = rtm().now();
    // The score is raised before time runs out, so the level ends as won; the second level below
    // gets no score and ends as lost.
    root->changeScore(60);
    rtm().advanceTo(t0 + 88500);
    ASSERT_EQ(root->panel()->currentFrame(), game::GamePanel::WIN);
    // Left here (or killed by the phone), the next launch starts at level 2.
    EXPECT_EQ(store->saved, 2);
    EXPECT_EQ(root->gameLevel, 1);
    ticks(10);
    tap(*panelChild("next_btn"));
    EXPECT_EQ(root->gameLevel, 2);
    // Next moves the game to level 2 and must not save a further step; a second raise would leave
    // 3 here.
    EXPECT_EQ(store->saved, 2);
    // A lost level stores nothing new.
    t0 = rtm().now();
    rtm().advanceTo(t0 + 59 * 2000);
    ASSERT_EQ(root->panel()->currentFrame(), game::GamePanel::LOSE);
    EXPECT_EQ(store->saved, 2);
}
