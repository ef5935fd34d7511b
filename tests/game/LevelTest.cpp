/*
 * Plays whole levels on the simulated clock and checks the timing, the win or loss, the purse, the
 * stored level and the time shop. A level runs from its start through 59 steps of eachTime, and
 * the score measured against the goal then picks the win or lose page. Deadlines are counted from
 * a now() read right after the start, before any tick has run. TimeShop builds on a won level,
 * whose purse pays for seconds that lengthen the levels after it.
 */
#include "GameFixture.h"

using game::GamePanel;
using Level = GameFixture;

// Fifty-nine steps of 1,500 ms make 88,500 ms: one millisecond earlier the clock clip is still on
// frame 59, and frame 60 ends the level. With no coins earned the goal of 50 is missed, so the
// lose page comes up.
TEST_F(Level, FirstLaunchLevelOneEndsAfter88AndAHalfSeconds) {
    startLevel();
    double t0 = rtm().now();
    EXPECT_EQ(root->gameLevel, 1);
    EXPECT_EQ(root->goalScore, 50);
    EXPECT_EQ(root->gameTime, 90);
    EXPECT_EQ(root->eachTime, 1500);
    EXPECT_EQ(textOf("level_Txt"), "1");
    EXPECT_EQ(textOf("goal_Txt"), "50");
    EXPECT_EQ(textOf("score_Txt"), "0");
    rtm().advanceTo(t0 + 88499);
    EXPECT_EQ(root->clip("timeControl_mc")->currentFrame(), 59);
    EXPECT_TRUE(root->clockRunning());
    rtm().advanceTo(t0 + 88500);
    EXPECT_EQ(root->clip("timeControl_mc")->currentFrame(), 60);
    EXPECT_FALSE(root->clockRunning());
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::LOSE);
    EXPECT_FALSE(root->clip("spawner_mc")->isPlaying());
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(root->slotEmpty(n));
    // The page changes at once, but the overlay gets ten ticks to open; other tests wait as long
    // before they tap a button on the result page.
    ticks(10);
    EXPECT_EQ(root->overlay()->currentFrame(), game::PanelOverlay::OPEN);
}

struct PenaltyCase {
    int score, change, after;
};

class Penalty : public GameFixture, public ::testing::WithParamInterface<PenaltyCase> {};

// A loss applies only when the result stays above zero; otherwise the score is left as it was, not
// clamped. So 6 - 5 gives 1, but 5 - 5 leaves 5.
TEST_P(Penalty, NeverToZeroOrBelow) {
    auto c = GetParam();
    quietLevel();
    root->score = c.score;
    root->changeScore(c.change);
    EXPECT_EQ(root->score, c.after);
    EXPECT_EQ(textOf("score_Txt"), std::to_string(c.after));
}

INSTANTIATE_TEST_SUITE_P(Coins, Penalty,
                         ::testing::Values(PenaltyCase{5, -5, 5}, PenaltyCase{6, -5, 1}, PenaltyCase{0, -5, 0},
                                           PenaltyCase{0, 6, 6}, PenaltyCase{40, 21, 61}, PenaltyCase{12, -5, 7}));

// The goal of level 1 is 50, so this pins the comparison as "at least" and not "more than".
TEST_F(Level, ScoreEqualToTheGoalWinsAndFillsThePurse) {
    quietLevel();
    double t0 = rtm().now();
    root->changeScore(50);
    rtm().advanceTo(t0 + 88500);
    ASSERT_EQ(root->panel()->currentFrame(), GamePanel::WIN);
    EXPECT_EQ(root->totalScore, 50);
    EXPECT_EQ(panelText("income_Txt"), "50");
    EXPECT_EQ(panelText("total_Txt"), "50");
}

TEST_F(Level, SavedLevelIsReadOnEveryMenuVisitAndWrittenByNext) {
    toMenu();
    EXPECT_EQ(root->gameLevel, 1);  // nothing stored yet
    press(*root->clip("play_btn"));
    ticks(12);
    tap(*panelChild("start_btn"));
    double t0 = rtm().now();
    root->changeScore(60);
    rtm().advanceTo(t0 + 88500);
    ticks(10);
    tap(*panelChild("next_btn"));
    EXPECT_EQ(root->gameLevel, 2);
    EXPECT_EQ(store->saved, 2);
    EXPECT_GE(store->flushes, 1);
    EXPECT_EQ(root->gameTime, 120);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::BLANK);
    // Win level 2, next, then the menu: the next visit starts at level 3 with an empty purse.
    t0 = rtm().now();
    // The level's own score is added to the purse: 60 from level 1 and 80 here make 140.
    root->changeScore(80);
    rtm().advanceTo(t0 + 59 * 2000);
    ticks(10);
    EXPECT_EQ(root->totalScore, 140);
    tap(*panelChild("next_btn"));
    ticks(20);
    tap(*root->getChildByName("menu_btn"));
    ASSERT_TRUE(runUntilFrame(2, 10));
    // The tap on next has already stored level 3, so the menu reads 3 although that level was not
    // played to its end.
    EXPECT_EQ(root->gameLevel, 3);
    ticks(2);
    press(*root->clip("play_btn"));
    ticks(12);
    EXPECT_EQ(root->totalScore, 0);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::START);
    EXPECT_EQ(panelText("level_Txt"), "3");
    EXPECT_EQ(panelText("goal_Txt"), "110");
}

TEST_F(Level, MenuDuringALevelThenPlayStartsTheSameLevelAfresh) {
    startLevel(2);
    ticks(200);
    tap(*root->getChildByName("menu_btn"));
    EXPECT_FALSE(root->clockRunning());
    ASSERT_TRUE(runUntilFrame(2, 5));
    // The count was 1 at the first menu; a level given up through the menu raises it just as a
    // lost one does.
    EXPECT_EQ(root->countPlay, 2);
    ticks(2);
    press(*root->clip("play_btn"));
    ticks(12);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::START);
    EXPECT_EQ(root->gameLevel, 2);
    EXPECT_EQ(root->totalScore, 0);
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(root->slotEmpty(n));
    // cusArr lists the free slots behind a leading 0, so the full list means that no slot is still
    // taken.
    EXPECT_EQ(root->get("cusArr").toText(), "0,1,2,3,4,5,6");
}

TEST_F(Level, LosingTwiceCountsPlays) {
    startLevel();
    EXPECT_EQ(root->countPlay, 1);
    double t0 = rtm().now();
    rtm().advanceTo(t0 + 88500);
    // The count rises when time runs out, before the replay button is tapped.
    EXPECT_EQ(root->countPlay, 2);
    ticks(10);
    tap(*panelChild("replay_btn"));
    EXPECT_TRUE(root->clockRunning());
    EXPECT_EQ(root->gameLevel, 1);
    t0 = rtm().now();
    rtm().advanceTo(t0 + 88500);
    EXPECT_EQ(root->countPlay, 3);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::LOSE);
}

TEST_F(Level, PauseMidStepAndResumeStartsTheStepAfresh) {
    quietLevel();
    double t0 = rtm().now();
    rtm().advanceTo(t0 + 1500 * 10 + 1000);  // 1,000 ms into step 11
    EXPECT_EQ(root->clip("timeControl_mc")->currentFrame(), 11);
    tap(*root->getChildByName("pause_btn"));
    EXPECT_FALSE(root->clockRunning());
    ticks(10);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::PAUSE);
    double paused = rtm().now();
    // A whole minute passes to show that no clock step is still pending while the pause page is
    // open.
    rtm().advanceTo(paused + 60000);
    EXPECT_EQ(root->clip("timeControl_mc")->currentFrame(), 11);
    tap(*panelChild("resume_btn"));
    double resumed = rtm().now();
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::BLANK);
    // The interrupted step gets its full 1,500 ms again, not the 500 ms it had left.
    rtm().advanceTo(resumed + 1499);
    EXPECT_EQ(root->clip("timeControl_mc")->currentFrame(), 11);
    rtm().advanceTo(resumed + 1500);
    EXPECT_EQ(root->clip("timeControl_mc")->currentFrame(), 12);
    // 48 more steps to frame 60: the 1,000 ms that had run before the pause count for nothing.
    rtm().advanceTo(resumed + 1500 * 49 - 1);
    EXPECT_NE(root->panel()->currentFrame(), GamePanel::LOSE);
    rtm().advanceTo(resumed + 1500 * 49);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::LOSE);
}

TEST_F(Level, CardPageStopsTheLevelAndItsResumeClipResumes) {
    quietLevel();
    seat(2, drink(1));
    ticks(100);
    tap(*root->getChildByName("cd_btn"));
    ticks(10);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::CARD);
    auto bar = root->person(2)->child<rt::MovieClip>("jdt_mc");
    int frame = bar->currentFrame();
    ticks(50);
    EXPECT_EQ(bar->currentFrame(), frame);
    EXPECT_FALSE(root->clip("spawner_mc")->isPlaying());
    tap(*panelChild("resume_mc"));
    ticks(5);
    // The clip moves one frame per tick and goes on from the frame it was held at, without
    // catching up on the 50 ticks spent stopped.
    EXPECT_EQ(bar->currentFrame(), frame + 5);
    EXPECT_TRUE(root->clockRunning());
    EXPECT_TRUE(root->clip("spawner_mc")->isPlaying());
    ticks(10);
    EXPECT_EQ(root->overlay()->currentFrame(), game::PanelOverlay::CLOSED);
}

// Wins level L with the given purse and opens the time shop (L + 1 is stored).
struct TimeShop : GameFixture {
    // The coins must reach the goal of the level, or the lose page trips the ASSERT and the shop
    // is not opened. The ASSERT leaves only this helper, so the calling test goes on after a
    // failure. eachTime is read from the root because the step grows with the level.
    void toShop(int level, int purseFromThisLevel) {
        quietLevel(level);
        double t0 = rtm().now();
        root->changeScore(purseFromThisLevel);
        rtm().advanceTo(t0 + 59.0 * root->eachTime);
        ticks(10);
        ASSERT_EQ(root->panel()->currentFrame(), GamePanel::WIN);
        // The win page and the shop page both have a buy_btn: here it opens the shop, there it
        // leads to the confirm page.
        tap(*panelChild("buy_btn"));
    }
    void plus() { tap(*stepper()->getChildByName("next_btn")); }
    void minus() { tap(*stepper()->getChildByName("prev_btn")); }
    std::shared_ptr<rt::DisplayObjectContainer> stepper() {
        return std::dynamic_pointer_cast<rt::DisplayObjectContainer>(panelChild("stepper_mc"));
    }
    // Purse left in the preview, price and seconds chosen, as in "30/20/1" for one second out of
    // 50 coins.
    std::string shown() { return panelText("total_Txt") + "/" + panelText("m_Txt") + "/" + panelText("s_Txt"); }
    // After the shop the clock stays stopped until the play button is tapped, which the intro
    // offers once it has reached its WAIT frame.
    void playIntro() {
        ticks(175);
        auto intro = root->clip("intro_mc");
        ASSERT_EQ(intro->currentFrame(), game::LevelIntro::WAIT);
        tap(*intro->getChildByName("play_btn"));
    }
};

TEST_F(TimeShop, StepsOfTwentyCoinsWithinThePurse) {
    toShop(1, 50);
    EXPECT_EQ(root->gameLevel, 2);
    EXPECT_EQ(store->saved, 2);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::SHOP);
    EXPECT_EQ(shown(), "50/0/0");
    minus();
    EXPECT_EQ(shown(), "50/0/0");
    plus();
    EXPECT_EQ(shown(), "30/20/1");
    plus();
    EXPECT_EQ(shown(), "10/40/2");
    plus();  // 60 would exceed the purse
    EXPECT_EQ(shown(), "10/40/2");
    minus();
    plus();
    EXPECT_EQ(root->totalScore, 50);  // only a preview so far
    tap(*panelChild("buy_btn"));
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::CONFIRM);
    // The chosen seconds are in mScore before anything is paid; the purse is charged only by yes,
    // 50 - 40 = 10.
    EXPECT_EQ(root->mScore, 2);
    tap(*panelChild("yes_btn"));
    EXPECT_EQ(root->totalScore, 10);
    EXPECT_EQ(root->mScore, 2);
    EXPECT_EQ(root->panel()->currentFrame(), GamePanel::BLANK);
    EXPECT_FALSE(root->clockRunning());
    playIntro();
    EXPECT_TRUE(root->clockRunning());
    // Level 2 has 120 s plus the 2 bought, and 122,000 / 60 is cut to 2,033 ms.
    EXPECT_EQ(root->gameTime, 122);
    EXPECT_EQ(root->eachTime, 2033);
    ticks(20);
    EXPECT_EQ(root->clip("intro_mc")->currentFrame(), 1);
}

TEST_F(TimeShop, BonusHoldsForEveryLaterLevelOfTheVisit) {
    toShop(3, 110);
    plus(), plus(), plus();
    tap(*panelChild("buy_btn"));
    tap(*panelChild("yes_btn"));
    playIntro();
    EXPECT_EQ(root->gameLevel, 4);
    EXPECT_EQ(root->gameTime, 183);
    EXPECT_EQ(root->eachTime, 3050);
    EXPECT_EQ(root->totalScore, 50);
    double t0 = rtm().now();
    root->clip("spawner_mc")->stop();
    root->changeScore(140);
    rtm().advanceTo(t0 + 59 * 3050.0);
    ticks(10);
    tap(*panelChild("next_btn"));
    EXPECT_EQ(root->gameLevel, 5);
    // Level 5 has 210 s of its own, and the 3 s bought before level 4 are added again without a
    // new payment.
    EXPECT_EQ(root->gameTime, 213);
}

TEST_F(TimeShop, PriceZeroAndYesDeductsNothingAndClearsTheBonus) {
    toShop(1, 55);
    tap(*panelChild("buy_btn"));
    tap(*panelChild("yes_btn"));
    EXPECT_EQ(root->totalScore, 55);
    EXPECT_EQ(root->mScore, 0);
    playIntro();
    EXPECT_EQ(root->gameTime, 120);
}

TEST_F(TimeShop, NoCancelsThePurchase) {
    // First visit to the shop: buy 1 s. Second visit: choose 2 s, then say no.
    toShop(1, 60);
    plus();
    tap(*panelChild("buy_btn"));
    tap(*panelChild("yes_btn"));
    EXPECT_EQ(root->totalScore, 40);
    playIntro();
    root->clip("spawner_mc")->stop();
    double t0 = rtm().now();
    root->changeScore(80);
    rtm().advanceTo(t0 + 59.0 * root->eachTime);
    ticks(10);
    EXPECT_EQ(root->totalScore, 120);
    tap(*panelChild("buy_btn"));
    // The preview starts from zero on this second visit, so two steps give 2 and not 3.
    plus(), plus();
    tap(*panelChild("buy_btn"));
    EXPECT_EQ(root->mScore, 2);
    tap(*panelChild("no_btn"));
    EXPECT_EQ(root->totalScore, 120);
    EXPECT_EQ(root->mScore, 1);  // the second paid for earlier stays; the unpaid two are not given
    playIntro();
    EXPECT_EQ(root->gameLevel, 3);
    // Level 3 has 150 s, and the one second kept is added; saying no still leads on to the next
    // level.
    EXPECT_EQ(root->gameTime, 151);
}
