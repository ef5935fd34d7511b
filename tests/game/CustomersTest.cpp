/*
 * Exercises customers from arrival to departure: when the spawner seats them, what they order and
 * how it is drawn, and how running out of patience, pausing or time-up affects their slot. The
 * tests move the game on with ticks() and compare views of the same state: the slots, the orders
 * in customerServerArr, and cusArr, the free slot numbers behind a leading 0. Tests of the spawner
 * begin with startLevel, while the others begin with quietLevel and fill slots by hand.
 */
#include "GameFixture.h"

using game::OrderRecord;

using Customers = GameFixture;

namespace {
// Counts slots 1 to 6; the 0 in cusArr is no seat. A customer on the way out still counts, because
// the slot is not empty until the leave timer ends.
int seatedCount(game::GameRoot& r) {
    int n = 0;
    for (int s = 1; s <= 6; ++s) n += !r.slotEmpty(s);
    return n;
}
}  // namespace

struct SpawnCase {
    int level, interval;
};
class Spawner : public GameFixture, public ::testing::WithParamInterface<SpawnCase> {};

// At level 1 the first customer comes at tick 9, the second at 9 + 108 = 117 and the third at 225.
// Checking tick 116 as well catches a spawner that is one tick early.
TEST_P(Spawner, FirstAfterNineTicksThenEveryCycleOfTheLevel) {
    auto c = GetParam();
    startLevel(c.level);
    ticks(8);
    EXPECT_EQ(seatedCount(*root), 0);
    ticks(1);
    EXPECT_EQ(seatedCount(*root), 1);
    ticks(c.interval - 1);
    EXPECT_EQ(seatedCount(*root), 1);
    ticks(1);
    EXPECT_EQ(seatedCount(*root), 2);
    ticks(c.interval);
    EXPECT_EQ(seatedCount(*root), 3);
}

INSTANTIATE_TEST_SUITE_P(Levels, Spawner,
                         ::testing::Values(SpawnCase{1, 108}, SpawnCase{2, 133}, SpawnCase{3, 161}, SpawnCase{4, 192},
                                           SpawnCase{7, 192}));

TEST_F(Customers, AnEmptyCounterAtFrame110LoopsEarlyAtAnyLevel) {
    startLevel(5);
    ticks(9);
    ASSERT_EQ(seatedCount(*root), 1);
    // Putting all six person clips on frame 5 empties the counter by hand. The next customer then
    // comes at tick 9 + 108 = 117, where level 5's usual cycle of 192 would bring one only at tick
    // 201.
    for (int n = 1; n <= 6; ++n) root->person(n)->gotoAndStop(5);
    ticks(108);
    EXPECT_EQ(seatedCount(*root), 1);
}

TEST_F(Customers, SixWaitingTheCallDoesNothingAndTheNextTryIsAFullCycleLater) {
    startLevel(5);
    // The first arrival is at tick 9 and five more follow 192 apart, so the sixth sits down at
    // tick 969 and cusArr has no slot left to give.
    ticks(9 + 5 * 192);
    ASSERT_EQ(seatedCount(*root), 6);
    EXPECT_EQ(root->get("cusArr").toText(), "0");
    // The sixth arrival's patience runs out at 1,211 ticks; before that the spawner tries again.
    ticks(192);
    EXPECT_EQ(seatedCount(*root), 6);
    EXPECT_EQ(root->clip("spawner_mc")->currentFrame(), 10);
}

TEST_F(Customers, LevelOneOrdersAreOneTwoLayerCupcakeOrOneDrink) {
    quietLevel(1);
    for (int i = 0; i < 200; ++i) {
        root->createServer(1);
        const OrderRecord& r = root->customerServerArr[1];
        // Must hold before orders[0] is read, so a wrong count stops the test here.
        ASSERT_EQ(r.count, 1);
        const auto& o = r.orders[0];
        if (o.kind == game::KIND_CUPCAKE) {
            EXPECT_TRUE(o.v[1] >= 1 && o.v[1] <= 6 && o.v[2] >= 1 && o.v[2] <= 6);
            EXPECT_EQ(o.v[3] + o.v[4] + o.v[5], 0);
        } else {
            ASSERT_EQ(o.kind, game::KIND_DRINK);
            EXPECT_TRUE(o.v[1] == 1 || o.v[1] == 2);
        }
    }
}

TEST_F(Customers, DrawsInOrderCountThenEachOrdersKindAndContents) {
    quietLevel(3);
    // count 2; order 1 cupcake 6,5,4,3; order 2 drink 2; then the look.
    rtm().setRandom(std::make_unique<rt::ScriptedRandom>(
        std::vector<double>{0.99, 0.1, 0.99, 0.7, 0.6, 0.4, 0.99, 0.99, 0.6}));
    // The nine values are taken in turn: 0.99 gives two orders, 0.1 a cupcake, then 0.99, 0.7, 0.6
    // and 0.4 give 6, 5, 4 and 3, which fits floor(6r) + 1. Then 0.99 gives a drink, 0.99 drink 2,
    // and 0.6 the look on frame 3. One extra or moved draw shifts all that follow.
    root->createServer(4);
    root->showCus(4);
    EXPECT_EQ(root->get("customerServerArr4").toText(), "2|1:6,5,4,3,0|2:2");
    EXPECT_EQ(root->person(4)->currentFrame(), 3);
    EXPECT_EQ(played("customerVoiceMale"), 1);
    // Two bubbles, 26.05 either side of the customer's centre; pictures from the record.
    auto b1 = root->person(4)->child<game::OrderBubble>("server_mc1");
    auto b2 = root->person(4)->child<game::OrderBubble>("server_mc2");
    EXPECT_TRUE(b1->visible && b2->visible);
    EXPECT_NEAR((b2->x - b1->x) / 2, 26.05, 1e-9);
    auto pic1 = b1->child<game::OrderPicture>("server_mc");
    EXPECT_EQ(pic1->currentFrame(), 1);
    EXPECT_EQ(pic1->child<rt::MovieClip>("p1")->currentFrame(), 6);
    EXPECT_EQ(pic1->child<rt::MovieClip>("p5")->currentFrame(), 7);  // not wanted: nothing
    auto pic2 = b2->child<game::OrderPicture>("server_mc");
    EXPECT_EQ(pic2->currentFrame(), 2);
    EXPECT_EQ(pic2->child<rt::MovieClip>("p")->currentFrame(), 2);
    EXPECT_FALSE(b1->getChildByName("ok_mc")->visible);
}

TEST_F(Customers, LevelThreeTwoOrdersComeInEveryMix) {
    quietLevel(3);
    std::set<std::string> mixes;
    for (int i = 0; i < 400; ++i) {
        root->createServer(1);
        const auto& r = root->customerServerArr[1];
        ASSERT_TRUE(r.count == 1 || r.count == 2);
        // The kinds are joined in order, so "12" and "21" are different mixes and both must turn
        // up.
        if (r.count == 2) mixes.insert(std::to_string(r.orders[0].kind) + std::to_string(r.orders[1].kind));
        for (int k = 0; k < r.count; ++k) {
            if (r.orders[k].kind == game::KIND_CUPCAKE) {
                EXPECT_EQ(r.orders[k].v[5], 0);
            }
        }
    }
    EXPECT_EQ(mixes, (std::set<std::string>{"11", "12", "21", "22"}));
}

TEST_F(Customers, OneOrderShowsOneCentredBubble) {
    quietLevel(1);
    seat(2, drink(1));
    auto p = root->person(2);
    auto b1 = p->child<game::OrderBubble>("server_mc1");
    EXPECT_TRUE(b1->visible);
    EXPECT_FALSE(p->child<game::OrderBubble>("server_mc2")->visible);
    // The point at 28 in the bubble's own coordinates must land on 90 in the person clip, so a
    // change of scale has to move x as well.
    EXPECT_NEAR(b1->x + 28 * b1->scaleX, 90, 1e-9);
    // The look is drawn at random, so either voice may play, but only one and only once.
    EXPECT_EQ(played("customerVoiceFemale") + played("customerVoiceMale"), 1);
}

TEST_F(Customers, NeverServedImpatientThenUnhappyThenLeavesWithoutCoins) {
    quietLevel(1);
    root->score = 20;
    seat(3, cupcake({1, 2, 0, 0, 0}));
    // Counted from seating, the face changes at ticks 926 and 1124 and the customer starts to
    // leave at 1211. The slot is freed 24 ticks later, at 1235. Each change is checked one tick
    // before and on the tick itself.
    ticks(925);
    EXPECT_EQ(faceFrame(3), 1);
    ticks(1);
    EXPECT_EQ(faceFrame(3), 3);
    ticks(1124 - 926 - 1);
    EXPECT_EQ(faceFrame(3), 3);
    ticks(1);
    EXPECT_EQ(faceFrame(3), 4);
    ticks(1211 - 1124 - 1);
    EXPECT_FALSE(root->slotLeaving(3));
    EXPECT_EQ(played("serveWrongSound"), 0);
    ticks(1);
    EXPECT_TRUE(root->slotLeaving(3));
    EXPECT_EQ(played("serveWrongSound"), 1);
    EXPECT_EQ(root->score, 20);
    ticks(23);
    EXPECT_FALSE(root->slotEmpty(3));
    ticks(1);
    EXPECT_TRUE(root->slotEmpty(3));
    EXPECT_EQ(root->customerServerArr[3].count, 0);
    EXPECT_EQ(root->get("cusArr").toText(), "0,1,2,3,4,5,6");
}

TEST_F(Customers, FreedSlotGoesBackAtItsNumberOrAtTheEnd) {
    quietLevel(1);
    root->cusArr = {0, 1, 4};
    root->customerServerArr[3] = drink(1);
    root->showCus(3);
    root->customerMood(3, 5, true);
    root->customerServerArr[6] = drink(1);
    root->showCus(6);
    root->customerMood(6, 5, true);
    ticks(24);
    // Slot 3 goes in at index 3, here just after the 4. Index 6 lies past the end of the four
    // entries, so 6 is appended. The list is therefore not kept sorted.
    EXPECT_EQ(root->get("cusArr").toText(), "0,1,4,3,6");
}

TEST_F(Customers, ASlotReturnsOnceEvenWhenItsTimerEndsAfterTheNextLevelStarts) {
    quietLevel(1);
    seat(2, drink(1));
    root->customerMood(2, 5, false);
    root->customerMood(2, 5, false);  // a second leave is no leave
    EXPECT_EQ(played("serveWrongSound"), 1);
    // Time-up and a new level before the 24 ticks are over.
    ticks(5);
    root->timeUp();
    root->initGame();
    // Keeps the spawner from seating anyone during the 30 ticks below, which would change cusArr.
    root->clip("spawner_mc")->stop();
    seat(2, drink(2));
    // The old leave timer had 19 of its 24 ticks left, so 30 ticks go well past the moment it
    // would have freed slot 2.
    ticks(30);
    EXPECT_FALSE(root->slotEmpty(2));  // the old timer did not send the new customer away
    EXPECT_EQ(root->customerServerArr[2].orders[0].v[1], 2);
    EXPECT_EQ(root->get("cusArr").toText(), "0,1,3,4,5,6");
    root->customerMood(2, 5, true);
    ticks(24);
    EXPECT_EQ(root->get("cusArr").toText(), "0,1,2,3,4,5,6");
}

TEST_F(Customers, TimerRunningAtTimeUpStillFreesItsSlotInTheSameLevel) {
    quietLevel(1);
    seat(5, drink(1));
    root->customerMood(5, 5, true);
    root->timeUp();
    // Time-up empties the slot at once, but the record and the number in cusArr wait for the leave
    // timer.
    EXPECT_TRUE(root->slotEmpty(5));
    EXPECT_EQ(root->customerServerArr[5].count, 1);  // time-up leaves the records
    ticks(24);
    EXPECT_EQ(root->customerServerArr[5].count, 0);
    EXPECT_EQ(root->get("cusArr").toText(), "0,1,2,3,4,5,6");
}

TEST_F(Customers, PauseHoldsWaitingBarsAndResumeLeavesALeavingOneStopped) {
    quietLevel(1);
    seat(1, drink(1));
    seat(2, drink(2));
    ticks(10);
    root->customerMood(2, 5, true);
    tap(*root->getChildByName("pause_btn"));
    auto bar1 = root->person(1)->child<rt::MovieClip>("jdt_mc");
    auto bar2 = root->person(2)->child<rt::MovieClip>("jdt_mc");
    int f1 = bar1->currentFrame(), f2 = bar2->currentFrame();
    ticks(12);
    EXPECT_EQ(bar1->currentFrame(), f1);
    tap(*panelChild("resume_btn"));
    ticks(3);
    EXPECT_EQ(bar1->currentFrame(), f1 + 3);
    EXPECT_EQ(bar2->currentFrame(), f2);
    EXPECT_TRUE(root->slotLeaving(2));
    // 12 ticks paused, 3 after the resume and these 9 make the 24 of the leave timer.
    ticks(9);  // the leave timer ran on through the pause
    EXPECT_TRUE(root->slotEmpty(2));
}
