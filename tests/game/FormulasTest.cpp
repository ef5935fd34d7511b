/*
 * Pins the level and coin arithmetic with worked values, and the mapping of random fractions to
 * whole numbers through a scripted random source.
 */
#include <gtest/gtest.h>

#include "game/GameRoot.h"
#include "runtime/Runtime.h"

using namespace game;

struct LevelCase {
    int level, bonus, goal, seconds, stepMs;
};

class LevelFormulas : public ::testing::TestWithParam<LevelCase> {};

// The rows fit a goal of 20 + 30 per level, a time of 60 + 30 per level plus the bonus, and a step
// of a sixtieth of that time cut to whole milliseconds: 91 s gives 1516, not 1517.
TEST_P(LevelFormulas, GoalPlayTimeAndClockStep) {
    auto c = GetParam();
    EXPECT_EQ(goalFor(c.level), c.goal);
    EXPECT_EQ(gameTimeFor(c.level, c.bonus), c.seconds);
    EXPECT_EQ(eachTimeFor(c.seconds), c.stepMs);
    // The level lasts 59 steps.
    EXPECT_EQ(59 * eachTimeFor(gameTimeFor(c.level, c.bonus)), 59 * c.stepMs);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelFormulas,
                         ::testing::Values(LevelCase{1, 0, 50, 90, 1500}, LevelCase{2, 0, 80, 120, 2000},
                                           LevelCase{3, 0, 110, 150, 2500}, LevelCase{4, 3, 140, 183, 3050},
                                           LevelCase{5, 3, 170, 213, 3550}, LevelCase{40, 0, 1220, 1260, 21000},
                                           LevelCase{1, 1, 50, 91, 1516}));

TEST(CupcakeCoins, ByNumberOfLayers) {
    // Orders have 2, 3, 4 or 5 layers at levels 1, 2, 3 and 4 on.
    EXPECT_EQ(cupcakeCoins({5, 1, 2, 0, 0, 0}), 6);
    // A third layer adds five coins to the 6 for two; zeros mark unused layers, and the leading 5
    // is not a layer.
    EXPECT_EQ(cupcakeCoins({5, 1, 2, 3, 0, 0}), 11);
    EXPECT_EQ(cupcakeCoins({5, 1, 2, 3, 4, 0}), 16);
    EXPECT_EQ(cupcakeCoins({5, 6, 6, 6, 6, 6}), 21);
    EXPECT_EQ(DRINK_COINS, 5);
}

TEST(RandRange, UniformWholeNumbersInclusive) {
    rt::Runtime::reset();
    rt::Runtime::instance().setRandom(
        std::make_unique<rt::ScriptedRandom>(std::vector<double>{0.0, 0.1666, 0.1667, 0.9999999, 0.5, 0.49}));
    // Each call uses up one scripted value: 0.1666 * 6 stays below 1 and gives 1, while 0.1667 * 6
    // passes it and gives 2.
    EXPECT_EQ(GameRoot::randRange(1, 6), 1);
    EXPECT_EQ(GameRoot::randRange(1, 6), 1);
    EXPECT_EQ(GameRoot::randRange(1, 6), 2);
    EXPECT_EQ(GameRoot::randRange(1, 6), 6);
    EXPECT_EQ(GameRoot::randRange(1, 2), 2);
    EXPECT_EQ(GameRoot::randRange(1, 2), 1);
    rt::Runtime::reset();
}
