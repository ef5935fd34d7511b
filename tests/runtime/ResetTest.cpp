#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Reset.h"
#include "runtime/Runtime.h"

namespace {
std::vector<std::string> ran;
void resetA() { ran.push_back("a"); }
void resetB() { ran.push_back("b"); }
// Re-creates what it drops, as the runtime does.
void resetC() {
    ran.push_back("c");
    rt::onReset("c", &resetC);
}
// The order of this test's own entries: a runtime made by an earlier test of the program
// re-registers at every round.
std::vector<std::string> ours() {
    std::vector<std::string> out;
    for (const auto& name : rt::resetOrder())
        if (name == "a" || name == "b" || name == "c") out.push_back(name);
    return out;
}
}  // namespace

TEST(Reset, LatestFirstOnceEachAndRecreatedStateWaitsForTheNextRound) {
    rt::resetAll();
    ran.clear();
    rt::onReset("a", &resetA);
    rt::onReset("c", &resetC);
    rt::onReset("b", &resetB);
    rt::onReset("a again", &resetA);  // already listed: keeps its place
    EXPECT_EQ(ours(), (std::vector<std::string>{"b", "c", "a"}));
    rt::resetAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(ours(), (std::vector<std::string>{"c"}));
    ran.clear();
    rt::resetAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"c"}));
    rt::resetAll();
}

TEST(Reset, TheRuntimeRegistersWhenMade) {
    rt::Runtime::instance();
    rt::resetAll();
    auto stage = rt::Runtime::instance().stage();
    stage->addChild(std::make_shared<rt::Sprite>());
    rt::resetAll();
    EXPECT_EQ(rt::Runtime::instance().stage()->numChildren(), 0);
    EXPECT_NE(rt::Runtime::instance().stage(), stage);
}
