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

// Outside text cannot end a line early, speak to the terminal or fill the log: every line is
// written with such bytes escaped and cut at its limit; plain lines pass untouched.
TEST(LogCap, LinesAreEscapedAndCutSoNoneCanForgeAnother) {
    std::vector<std::string> seen;
    rt::setLogSink([&](std::string_view l) { seen.emplace_back(l); });
    const std::pair<std::string, std::string> cases[] = {
        {"\tplain [tag] line, tabs kept: caf\xC3\xA9 \xE2\x9C\x93", "\tplain [tag] line, tabs kept: caf\xC3\xA9 \xE2\x9C\x93"},
        {"a\nforged [CtrlEU] line", "a\\x0Aforged [CtrlEU] line"},
        {"cr\r and esc \x1B[2J and del \x7F", "cr\\x0D and esc \\x1B[2J and del \\x7F"},
        {"not utf-8 \xFF\xC3 and C1 \xC2\x9B", "not utf-8 \\xFF\\xC3 and C1 \\xC2\\x9B"},
        {"overlong \xC0\xAF surrogate \xED\xA0\x80", "overlong \\xC0\\xAF surrogate \\xED\\xA0\\x80"},
        {std::string("nul \0 inside", 12), "nul \\x00 inside"},
    };
    for (const auto& [in, out] : cases) {
        rt::log(in);
        EXPECT_EQ(seen.back(), out);
    }
    rt::log(std::string(900 * 1024, 'x'));
    EXPECT_LE(seen.back().size(), rt::LOG_MAX_LINE_BYTES + 40);
    EXPECT_NE(seen.back().find("more bytes)"), std::string::npos);
    rt::setLogSink(nullptr);

    // the helper for quoting outside text inside a line of our own
    EXPECT_EQ(rt::logSafe("short"), "short");
    EXPECT_EQ(rt::logSafe(std::string(300, 'k'), 10), std::string(10, 'k') + "... (290 more bytes)");
    EXPECT_EQ(rt::logSafe("ab\ncd", 5), "ab... (3 more bytes)");  // an escape is never split
}

// The cap's windows end in the order they opened; many kinds at once each get their own count.
TEST(LogCap, ManyKindsEachReportTheirOwnDrops) {
    int64_t now = 0;
    rt::setLogClock([&] { return now; });
    std::vector<std::string> seen;
    rt::setLogSink([&](std::string_view l) { seen.emplace_back(l); });
    for (int k = 0; k < 3; ++k) {
        now = k * 300;
        for (size_t i = 0; i < rt::LOG_LINES_PER_KIND_PER_SECOND + 1 + k; ++i)
            rt::log("[kind " + std::to_string(k) + "] ............... " + std::to_string(i));
    }
    now = 1000;  // only the first window has ended
    rt::log("[other]");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "[log] 1 more lines beginning \"[kind 0] ...............\" were dropped");
    rt::flushLogDrops();
    EXPECT_EQ(seen[seen.size() - 2], "[log] 2 more lines beginning \"[kind 1] ...............\" were dropped");
    EXPECT_EQ(seen.back(), "[log] 3 more lines beginning \"[kind 2] ...............\" were dropped");
    rt::setLogSink(nullptr);
    rt::setLogClock(nullptr);
}
