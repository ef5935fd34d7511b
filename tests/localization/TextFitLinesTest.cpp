#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "localization/TextFit.h"
#include "runtime/TextField.h"

// Line breaking for fitting, against the plain rule it must keep: characters taken one at a time,
// the whole text so far measured after each, and one that overflows turns the last space before it
// into a break. Widths come from the fixed engine (a character is 0.6 x size wide).

namespace {

struct Plain {
    int count;
    std::string text;
};

Plain plainRule(const std::string& utf8, const rt::TextFormat& format, double boxW, double factor, int margin,
                int limit) {
    rt::TextField f;
    f.setBoxSize(boxW, 400);
    auto measured = [&](const std::u32string& s) {
        f.setText(rt::u32ToUtf8(s));
        f.setTextFormat(format);
        return static_cast<int>(f.textWidth() * factor) + margin;
    };
    const int box = static_cast<int>(boxW);
    const std::u32string text = rt::utf8ToU32(utf8);
    if (measured(text) <= box) return {1, utf8};
    if (limit <= 1) return {2, ""};
    int count = 1;
    std::u32string acc;
    for (char32_t c : text) {
        acc += c;
        if (measured(acc) <= box) continue;
        const size_t space = acc.rfind(U' ');
        if (space != std::u32string::npos) acc[space] = U'\r', count += 1;
        else acc.back() = U'\r', count += 1001;
        if (count > limit) return {count, ""};
    }
    // As a field holds it (its own breaks read back as "\r").
    f.setText(rt::u32ToUtf8(acc));
    return {count, f.text()};
}

struct Case {
    const char* text;
    double boxW;
    double size;
    double factor;
    int margin;
    int limit;
};

// Box widths in characters of 6 units (size 10): 20 characters is 120.
const Case CASES[] = {
    {"short", 120, 10, 1, 0, 3},
    {"the quick brown fox jumps over the lazy dog and runs away", 120, 10, 1, 0, 3},
    {"the quick brown fox jumps over the lazy dog and runs away", 120, 10, 1, 0, 999},
    {"the quick brown fox jumps over the lazy dog and runs away", 120, 10, 1.1, 0, 999},
    {"the quick brown fox jumps over the lazy dog and runs away", 120, 10, 1, 7, 999},
    {"the quick brown fox jumps over the lazy dog and runs away", 120, 10, 1, 0, 1},
    // A word longer than the box, and one that only just overflows after a break.
    {"a incomprehensibilities b", 60, 10, 1, 0, 999},
    {"ab cdefghijklmnopq rs", 60, 10, 1, 0, 999},
    {"abcdefghi jklmnopqrstu vw xy", 60, 10, 1, 0, 999},
    // Breaks of its own, an empty line, and spaces next to them.
    {"first line\nsecond line that is long enough to break", 120, 10, 1, 0, 999},
    {"one two three\r\n\r\nfour five six seven eight nine ten", 90, 10, 1, 0, 999},
    {"trailing spaces      then a word   ", 60, 10, 1, 0, 999},
    {"   leading spaces and a longer tail of words here", 60, 10, 1, 0, 999},
    {"exactly twenty chars exactly twenty chars", 120, 10, 1, 0, 999},
    {"wide 日本語の文字列はとても長いです text", 90, 10, 1, 0, 999},
};

TEST(TextFitLines, BreaksAsThePlainRule) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        rt::TextFormat format("_sans", c.size, 0);
        format.bold = true;
        const Plain want = plainRule(c.text, format, c.boxW, c.factor, c.margin, c.limit);

        rt::TextField field;
        field.setBoxSize(c.boxW, 400);
        field.setText(c.text);
        field.setTextFormat(format);
        const int count = localization::countLines(field, format, c.factor, c.margin, c.limit);
        EXPECT_EQ(count, want.count);
        if (want.count <= c.limit) {
            EXPECT_EQ(field.text(), want.text);
        }
    }
}

}  // namespace
