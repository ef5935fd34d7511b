#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Log.h"

// A flood of one kind of line is cut at the cap each second and leaves one line that counts the
// rest; other kinds and normal volumes pass exactly as logged.
TEST(LogCap, LinesOfOneKindAreCappedPerSecondWithACountOfTheDropped) {
    int64_t now = 1000;
    rt::setLogClock([&] { return now; });
    std::vector<std::string> seen;
    rt::setLogSink([&](std::string_view l) { seen.emplace_back(l); });
    const std::string flood = "\t!!!\tunknown command in the description: ";
    for (int i = 0; i < 5000; ++i) rt::log(flood + std::to_string(i));
    rt::log("[CtrlEU] another kind of line");
    EXPECT_EQ(seen.size(), rt::LOG_LINES_PER_KIND_PER_SECOND + 1);
    EXPECT_EQ(seen.front(), flood + "0");
    EXPECT_EQ(seen.back(), "[CtrlEU] another kind of line");
    now += 1000;
    rt::log(flood + "next second");
    ASSERT_EQ(seen.size(), rt::LOG_LINES_PER_KIND_PER_SECOND + 3);
    EXPECT_EQ(seen[seen.size() - 2],
              "[log] " + std::to_string(5000 - rt::LOG_LINES_PER_KIND_PER_SECOND) + " more lines beginning \"" +
                  std::string(rt::logKind(flood)) + "\" were dropped");
    EXPECT_EQ(seen.back(), flood + "next second");
    for (int i = 0; i < 10; ++i) rt::log(flood + "x");
    now += 1000;
    rt::flushLogDrops();
    EXPECT_EQ(seen.back(), flood + "x");  // nothing dropped, nothing reported
    rt::setLogSink(nullptr);
    rt::setLogClock(nullptr);
}
