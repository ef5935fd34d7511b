/*
 * Plays out the counter: pieces are dropped on the tray, cups are filled, and both are dragged
 * onto customers or the trash. A serve is matched against the open orders of the customer under
 * it; a match pays coins and ticks off one order, while a mismatch costs up to five coins and ends
 * the visit. trayLayers holds a leading 5 and then five layer values, with 0 for an empty layer.
 * The spawner is stopped in SetUp, so the tests seat their own customers.
 */
#include "GameFixture.h"

using game::OrderRecord;

struct Serving : GameFixture {
    // The sounds are cleared last, so that counts in the tests leave out those of the menu and the
    // level start.
    void SetUp() override {
        GameFixture::SetUp();
        quietLevel(1);
        ticks(10);  // the panel has closed
        sound->played.clear();
    }
    void serveTray(int slot) { dragOnto(*root->clip("tray_mc"), *root->person(slot)); }
    void serveCup(int k, int slot) { dragOnto(*cup(k), *root->person(slot)); }
    bool okShown(int slot, int order) {
        return root->person(slot)->child<rt::MovieClip>("server_mc" + std::to_string(order))->getChildByName("ok_mc")->visible;
    }
    int coinFrame(int slot) { return root->clip("coin_mc" + std::to_string(slot))->currentFrame(); }
};

struct JudgeCase {
    const char* what;
    OrderRecord order;
    std::array<int, 5> tray;  // all zero: serve drink `drink`
    int drink;
    int startScore, score;
    bool right;
};

class Judge : public Serving, public ::testing::WithParamInterface<JudgeCase> {};

// One serve settles a customer with a single order, right or wrong. The tray or cup is used up in
// both cases, and the slot counts as leaving until it is empty, at most 24 ticks later.
TEST_P(Judge, OneOrderCustomer) {
    auto c = GetParam();
    root->score = c.startScore;
    seat(3, c.order);
    sound->played.clear();
    if (c.drink) {
        fillCup(c.drink);
        serveCup(c.drink, 3);
        EXPECT_EQ(cup(c.drink)->currentFrame(), 1);
    } else {
        build({c.tray[0], c.tray[1], c.tray[2], c.tray[3], c.tray[4]});
        serveTray(3);
        EXPECT_EQ(root->get("trayLayers").toText(), "5,0,0,0,0,0");
    }
    EXPECT_EQ(root->score, c.score);
    EXPECT_TRUE(root->slotLeaving(3));
    EXPECT_EQ(faceFrame(3), c.right ? 2 : 4);
    EXPECT_EQ(played("serveRightSound"), c.right ? 1 : 0);
    EXPECT_EQ(played("serveWrongSound"), c.right ? 0 : 1);
    EXPECT_EQ(coinFrame(3), c.right ? 2 : 1);
    EXPECT_NEAR(root->clip("tray_mc")->x, 653.1, 1e-9);
    ticks(24);
    EXPECT_TRUE(root->slotEmpty(3));
}

// A right cupcake pays by its layers: two give 6, five give 21, so 10 becomes 31. A wrong serve
// takes 5 only if something is left: 6 becomes 1 and 8 becomes 3, but 5 stays 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judge,
    ::testing::Values(
        JudgeCase{"two layers as ordered", GameFixture::cupcake({3, 4, 0, 0, 0}), {3, 4, 0, 0, 0}, 0, 0, 6, true},
        JudgeCase{"five layers as ordered", GameFixture::cupcake({1, 2, 3, 4, 5}), {1, 2, 3, 4, 5}, 0, 10, 31, true},
        JudgeCase{"a third layer too many", GameFixture::cupcake({3, 4, 0, 0, 0}), {3, 4, 2, 0, 0}, 0, 6, 1, false},
        JudgeCase{"a wrong variant", GameFixture::cupcake({3, 4, 0, 0, 0}), {3, 5, 0, 0, 0}, 0, 5, 5, false},
        JudgeCase{"a cupcake for a drink", GameFixture::drink(1), {1, 1, 0, 0, 0}, 0, 20, 15, false},
        JudgeCase{"a drink for a cupcake", GameFixture::cupcake({1, 1, 0, 0, 0}), {}, 1, 20, 15, false},
        JudgeCase{"the drink ordered", GameFixture::drink(2), {}, 2, 0, 5, true},
        JudgeCase{"the other drink", GameFixture::drink(2), {}, 1, 8, 3, false}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in a parameter name, so "a wrong
        // variant" becomes a_wrong_variant.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

class TwoOrders : public Serving, public ::testing::WithParamInterface<bool> {};

// An order is found by what it asks for and not by its position, so both arrangements score alike:
// 5 for the drink, then 6 for the two layers, 11 in all. The customer stays, and its jdt_mc goes
// on playing, until the second order is served; the slot is then freed on tick 24 and not before.
TEST_P(TwoOrders, DrinkTwoAndACupcakeInEitherOrder) {
    bool drinkFirst = GetParam();
    auto cake = cupcake({2, 5, 0, 0, 0}), juice = drink(2);
    seat(4, drinkFirst ? two(juice, cake) : two(cake, juice));
    int drinkOrder = drinkFirst ? 1 : 2, cakeOrder = drinkFirst ? 2 : 1;
    fillCup(2);
    serveCup(2, 4);
    EXPECT_EQ(root->score, 5);
    EXPECT_TRUE(okShown(4, drinkOrder));
    EXPECT_FALSE(okShown(4, cakeOrder));
    EXPECT_FALSE(root->slotLeaving(4));
    EXPECT_TRUE(root->person(4)->child<rt::MovieClip>("jdt_mc")->isPlaying());
    build({2, 5});
    serveTray(4);
    EXPECT_EQ(root->score, 11);
    EXPECT_TRUE(okShown(4, cakeOrder));
    EXPECT_EQ(faceFrame(4), 2);
    EXPECT_FALSE(root->person(4)->child<rt::MovieClip>("jdt_mc")->isPlaying());
    EXPECT_EQ(played("serveRightSound"), 2);
    ticks(23);
    EXPECT_FALSE(root->slotEmpty(4));
    ticks(1);
    EXPECT_TRUE(root->slotEmpty(4));
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoOrders, ::testing::Bool());

// Drink 1 and a first layer of variant 1 both keep a 1 in v[1], so the match has to look at the
// kind as well; and an order already served does not match a second time.
TEST_F(Serving, ASecondDrinkOneAfterDrinkOneIsWrongEvenBesideVariantOne) {
    seat(2, two(drink(1), cupcake({1, 3, 0, 0, 0})));
    fillCup(1);
    serveCup(1, 2);
    EXPECT_EQ(root->score, 5);
    fillCup(1);
    serveCup(1, 2);
    EXPECT_EQ(root->score, 5);  // -5 would reach 0
    EXPECT_TRUE(root->slotLeaving(2));
    EXPECT_EQ(faceFrame(2), 4);
    EXPECT_EQ(played("serveWrongSound"), 1);
}

TEST_F(Serving, WrongServeAfterOneRightEndsTheVisitAndKeepsItsCoins) {
    seat(5, two(cupcake({1, 1, 0, 0, 0}), cupcake({2, 2, 0, 0, 0})));
    build({2, 2});
    serveTray(5);
    // This cupcake fits the second order and earns 6. The wrong one below takes 5 and leaves 1,
    // and the customer goes with the first order unserved.
    EXPECT_EQ(root->score, 6);
    EXPECT_TRUE(okShown(5, 2));
    build({3, 3});
    serveTray(5);
    EXPECT_EQ(root->score, 1);
    EXPECT_TRUE(root->slotLeaving(5));
}

TEST_F(Serving, WrongServeShowsTheLostCoinsAndShakesTheBubbleBackToItsPlace) {
    seat(3, two(cupcake({1, 1, 0, 0, 0}), drink(2)));
    auto customer = root->person(3);
    auto bubble = customer->getChildByName("server_mc1");
    auto pair = customer->getChildByName("bubble_pair");
    ASSERT_TRUE(bubble && pair && pair->visible);
    // Read before the serve, since the shake moves both clips. The comparisons at the end are
    // exact, so the clips must return to the very same x and not merely near it.
    const double home = bubble->x, pairHome = pair->x;
    build({4, 4});
    serveTray(3);
    EXPECT_EQ(root->clip("minus_mc3")->currentFrame(), 2);
    ticks(2);
    EXPECT_NE(bubble->x, home);
    EXPECT_EQ(bubble->x - home, pair->x - pairHome) << "the shared bubble moves with its pictures";
    ticks(10);
    EXPECT_EQ(bubble->x, home);
    EXPECT_EQ(pair->x, pairHome);
}

// One cupcake ticks off only the first open order that fits; the second needs a cupcake of its
// own, 6 + 6 = 12.
TEST_F(Serving, TwoIdenticalCupcakeOrdersAreServedOneAtATime) {
    seat(1, two(cupcake({4, 4, 0, 0, 0}), cupcake({4, 4, 0, 0, 0})));
    build({4, 4});
    serveTray(1);
    EXPECT_TRUE(okShown(1, 1));
    EXPECT_FALSE(okShown(1, 2));
    build({4, 4});
    serveTray(1);
    EXPECT_TRUE(okShown(1, 2));
    EXPECT_EQ(root->score, 12);
    EXPECT_EQ(faceFrame(1), 2);
}

TEST_F(Serving, TrashClearsTheTrayAndEmptyCounterSendsItHomeAsItWas) {
    build({1, 2, 3});
    EXPECT_EQ(root->get("trayLayers").toText(), "5,1,2,3,0,0");
    dragOnto(*root->clip("tray_mc"), *root->person(3));  // nobody there
    EXPECT_EQ(root->get("trayLayers").toText(), "5,1,2,3,0,0");
    EXPECT_NEAR(root->clip("tray_mc")->x, 653.1, 1e-9);
    auto trash = root->getChildByName("rush_mc");
    auto c = centre(*trash);
    dragTo(*root->clip("tray_mc"), c.x - 60, c.y);
    EXPECT_EQ(root->get("trayLayers").toText(), "5,0,0,0,0,0");
    EXPECT_EQ(root->score, 0);
    EXPECT_EQ(played("serveRightSound") + played("serveWrongSound"), 0);
    // One lift for the drop on the empty place and one for the trash.
    EXPECT_EQ(played("pickUpSound"), 2);
}

TEST_F(Serving, TrayOverTwoCustomersServesTheLowerSlot) {
    seat(2, cupcake({6, 6, 0, 0, 0}));
    seat(3, cupcake({6, 6, 0, 0, 0}));
    build({6, 6});
    auto p2 = root->person(2)->getBounds(nullptr);
    auto tray = root->clip("tray_mc");
    // Just inside the right edge of customer 2 the tray also reaches customer 3, yet one drop
    // serves one customer.
    dragTo(*tray, p2.right() - 20, 250);
    EXPECT_TRUE(root->slotLeaving(2));
    EXPECT_FALSE(root->slotLeaving(3));
}

TEST_F(Serving, DropsOnAnEmptyPlaceOrALeavingCustomerAreNotJudged) {
    // Time-up empties the counter but keeps the records: the empty place is not a target.
    seat(2, cupcake({1, 1, 0, 0, 0}));
    root->timeUp();
    root->resumeHandler();
    root->stopClock();
    ticks(10);
    // The count is still 1, so a look at the record alone would take this place for an occupied
    // one.
    ASSERT_EQ(root->customerServerArr[2].count, 1);
    build({1, 1});
    serveTray(2);
    EXPECT_EQ(root->score, 0);
    EXPECT_EQ(root->get("trayLayers").toText(), "5,1,1,0,0,0");
    EXPECT_EQ(played("serveRightSound"), 0);
    // A customer on the way out takes nothing, and the cupcake and the cup come back as they were.
    seat(4, cupcake({1, 1, 0, 0, 0}));
    // This sends the customer off without a serve, so a change in score or a serve sound would
    // have to come from the drops below.
    root->customerMood(4, 5, true);
    serveTray(4);
    fillCup(2);
    serveCup(2, 4);
    EXPECT_EQ(root->score, 0);
    EXPECT_EQ(root->get("trayLayers").toText(), "5,1,1,0,0,0");
    EXPECT_TRUE(cup(2)->full());
    EXPECT_DOUBLE_EQ(cup(2)->x, cup(2)->homeX);
    EXPECT_EQ(played("serveRightSound") + played("serveWrongSound"), 0);
}

TEST_F(Serving, PiecesGoOnTheTrayOnlyInsideTheAssemblyArea) {
    auto pal = root->clip("palette2_mc");
    auto piece = pal->getChildByName("p4");
    dragTo(*piece, 200, 200);
    EXPECT_EQ(root->get("trayLayers").toText(), "5,0,0,0,0,0");
    EXPECT_EQ(root->getChildByName("dragPiece"), nullptr);
    dragOnto(*piece, *root->clip("hit_mc"));
    EXPECT_EQ(root->get("trayLayers").toText(), "5,0,4,0,0,0");
    dragOnto(*pal->getChildByName("p6"), *root->clip("hit_mc"));
    // A second piece for the same layer replaces the first, 4 by 6, and the other layers stay as
    // they were.
    EXPECT_EQ(root->get("trayLayers").toText(), "5,0,6,0,0,0");
    EXPECT_EQ(root->dragLayer, 2);
    EXPECT_EQ(root->dragVariant, 6);
    EXPECT_EQ(root->clip("tray_mc")->child<rt::MovieClip>("p2")->currentFrame(), 6);
    // A filled layer shows the frame of its variant, an empty one frame 7.
    EXPECT_EQ(root->clip("tray_mc")->child<rt::MovieClip>("p1")->currentFrame(), 7);
    // Without layer 1 the tray cannot be picked up.
    auto tray = root->clip("tray_mc");
    dragTo(*tray, 300, 200);
    EXPECT_NEAR(tray->x, 653.1, 1e-9);
    EXPECT_EQ(played("pickUpSound"), 0);
}

TEST_F(Serving, PieceWhileDraggedFollowsThePointerCentredAndGlows) {
    auto button = root->clip("palette5_mc")->child<rt::MovieClip>("p1");
    auto c = centre(*button);
    // The button glows while the pointer is over it, and the piece created on pointer down carries
    // a filter too. The button loses its own once the pointer has moved away.
    stage().pointerMove(c.x, c.y);
    ASSERT_EQ(button->filters.size(), 1u);
    EXPECT_EQ(button->filters[0].color, 0xFFFF00u);
    EXPECT_DOUBLE_EQ(button->filters[0].blurX, 15);
    EXPECT_EQ(button->filters[0].quality, 3);
    stage().pointerDown(c.x, c.y);
    auto piece = root->getChildByName("dragPiece");
    ASSERT_TRUE(piece);
    // The centre is taken from the bounds, so the piece must sit centred on the pointer wherever
    // its own origin lies.
    auto pc = centre(*piece);
    EXPECT_NEAR(pc.x, c.x, 1e-6);
    EXPECT_NEAR(pc.y, c.y, 1e-6);
    EXPECT_EQ(piece->filters.size(), 1u);
    stage().pointerMove(c.x + 100, c.y - 50);
    EXPECT_NEAR(centre(*piece).x, c.x + 100, 1e-6);
    stage().pointerUp(c.x + 100, c.y - 50);
    EXPECT_EQ(root->getChildByName("dragPiece"), nullptr);
    stage().pointerMove(5, 300);
    EXPECT_TRUE(button->filters.empty());
}

TEST_F(Serving, CupsFillOnlyWhenEmptyAndOnlyFullCupsLift) {
    auto c1 = cup(1);
    dragTo(*c1, 300, 200);  // empty: stays
    EXPECT_DOUBLE_EQ(c1->x, c1->homeX);
    tap(*root->clip("yl_mc")->getChildByName("tap1"));
    EXPECT_EQ(c1->currentFrame(), 2);
    EXPECT_EQ(played("pourSound"), 1);
    ticks(4);
    tap(*root->clip("yl_mc")->getChildByName("tap1"));  // filling: nothing
    // The tap sets frame 2 and each tick adds one, so four ticks give 6; a second tap that
    // restarted the pour would show 2 here.
    EXPECT_EQ(c1->currentFrame(), 6);
    dragTo(*c1, 300, 200);
    EXPECT_DOUBLE_EQ(c1->x, c1->homeX);
    ticks(4);
    EXPECT_TRUE(c1->full());
    ticks(5);
    EXPECT_TRUE(c1->full());
    EXPECT_EQ(played("pourSound"), 1);
    dragTo(*c1, 500, 330);  // on the empty counter: stays full, back home
    EXPECT_TRUE(c1->full());
    EXPECT_DOUBLE_EQ(c1->x, c1->homeX);
    // Only the drag of the full cup made the sound; the empty and the half-filled cup were never
    // lifted.
    EXPECT_EQ(played("pickUpSound"), 1);
    dragOnto(*c1, *root->getChildByName("rush_mc"));
    EXPECT_EQ(c1->currentFrame(), 1);
}

// A full cup carries over into the level that initGame() starts, while layers left on the tray are
// lost.
TEST_F(Serving, LevelStartClearsTheTrayButNotTheCups) {
    build({1, 1});
    fillCup(2);
    root->initGame();
    EXPECT_EQ(root->get("trayLayers").toText(), "5,0,0,0,0,0");
    EXPECT_TRUE(cup(2)->full());
}
