/*
 * Checks how bracket depth is counted and that parsing refuses text nested too deep or broken,
 * giving a reason for each.
 */
#include <gtest/gtest.h>

#include "runtime/Json.h"

namespace {

TEST(Json, DepthCountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        size_t depth;
    } cases[] = {
        {"1", 0},
        {"[]", 1},
        {"{\"a\":[{\"b\":[]}]}", 4},
        {"[\"[[[[\", \"\\\"[[[\"]", 1},
        {"[[]][[[]]]", 3},
        {"]]]][", 1},
    };
    // A closing bracket with nothing open is ignored, so "]]]][" reaches depth 1.
    for (const auto& c : cases) EXPECT_EQ(rt::jsonDepth(c.text, 100), c.depth) << c.text;
}

TEST(Json, TooDeepIsNoJsonWithAReason) {
    // Exactly at the limit is still accepted.
    std::string ok = std::string(rt::JSON_MAX_DEPTH, '[') + std::string(rt::JSON_MAX_DEPTH, ']');
    EXPECT_TRUE(rt::parseJson(ok));
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string why;
    EXPECT_FALSE(rt::parseJson("{\"token\":" + deep + "}", &why));
    EXPECT_NE(why.find("nested deeper"), std::string::npos);
    EXPECT_FALSE(rt::parseJson("{\"a\":", &why));
    EXPECT_EQ(why, "not JSON");
}

}  // namespace
