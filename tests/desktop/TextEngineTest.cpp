#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include "runtime/TextField.h"
#include "platform/desktop/SdlText.h"
#include "support/SdlTestUtil.h"

using namespace rt;
using rt::sdl::Face;
using rt::sdl::SdlTextEngine;

namespace {

SdlTextEngine& engine() {
    static SdlTextEngine e(sdltest::fontDir());
    return e;
}

TextLayout lay(const std::string& utf8, double size = 20, double box = 10000, bool wrap = false,
               const std::string& align = "left") {
    std::u32string t = utf8ToU32(utf8);
    ResolvedFormat f;
    f.size = size, f.align = align;
    std::vector<ResolvedFormat> fs(t.size(), f);
    return engine().layout({t, fs, box, wrap});
}

}  // namespace

TEST(SdlTextEngine, FontsLoadAndMetricsGrowAlongALine) {
    ASSERT_TRUE(engine().fontsLoaded());
    const std::string s = "The quick brown fox jumps over the lazy dog, 12345!";
    double prev = -1;
    std::u32string t = utf8ToU32(s);
    for (size_t n = 0; n <= t.size(); ++n) {
        double w = lay(u32ToUtf8(t.substr(0, n))).textWidth;
        EXPECT_GE(w, prev) << n;
        prev = w;
    }
    TextLayout l = lay(s);
    ASSERT_EQ(l.lines.size(), 1u);
    for (size_t i = 1; i < l.charBoxes.size(); ++i) EXPECT_GT(l.charBoxes[i].x, l.charBoxes[i - 1].x) << i;
    EXPECT_DOUBLE_EQ(l.charBoxes[0].x, TEXT_GUTTER);
    EXPECT_NEAR(l.textWidth, l.charBoxes.back().right() - TEXT_GUTTER, 1e-6);
    // Bigger and bold text is wider; kerning or not, "WWW" is wider than "iii".
    EXPECT_GT(lay(s, 30).textWidth, l.textWidth);
    EXPECT_GT(lay("WWW").textWidth, lay("iii").textWidth);
    EXPECT_GT(l.lines[0].metrics.ascent, 0.8 * 20);
    EXPECT_GT(l.textHeight, 20);
}

TEST(SdlTextEngine, WrapsOnlyWhenAskedAndAligns) {
    const std::string s = "one two three four five six seven eight";
    EXPECT_EQ(lay(s, 20, 100, false).lines.size(), 1u);
    TextLayout w = lay(s, 20, 100, true);
    ASSERT_GT(w.lines.size(), 2u);
    for (const auto& line : w.lines) EXPECT_LE(line.metrics.width, 100 - 2 * TEXT_GUTTER + 1e-6);
    for (size_t i = 1; i < w.lines.size(); ++i) {
        EXPECT_EQ(w.lines[i].begin, w.lines[i - 1].end);
        EXPECT_GT(w.lines[i].y, w.lines[i - 1].y);
    }
    EXPECT_EQ(w.lines.back().end, utf8ToU32(s).size());
    // A word longer than the box breaks inside it rather than overflowing.
    TextLayout longWord = lay("abcdefghijklmnopqrstuvwxyz", 20, 80, true);
    EXPECT_GT(longWord.lines.size(), 1u);
    // Explicit breaks make lines, a trailing one an empty last line.
    EXPECT_EQ(lay("a\rb").lines.size(), 2u);
    EXPECT_EQ(lay("a\r").lines.size(), 2u);
    EXPECT_EQ(lay("").lines.size(), 1u);
    EXPECT_EQ(lay("").textWidth, 0);
    double l = lay("hi", 20, 200, false, "left").lines[0].x;
    double c = lay("hi", 20, 200, false, "center").lines[0].x;
    double r = lay("hi", 20, 200, false, "right").lines[0].x;
    EXPECT_LT(l, c);
    EXPECT_LT(c, r);
    EXPECT_NEAR(r + lay("hi").textWidth, 200 - TEXT_GUTTER, 1e-6);
}

TEST(SdlTextEngine, RightToLeftAndMixedDirections) {
    // Arabic: the boxes run right to left along the logical order.
    TextLayout a = lay("المزيد من الألعاب");
    ASSERT_EQ(a.lines.size(), 1u);
    for (size_t i = 1; i < a.charBoxes.size(); ++i)
        EXPECT_LE(a.charBoxes[i].right(), a.charBoxes[i - 1].x + 1e-6) << i;
    EXPECT_GT(a.textWidth, 50);
    // Latin first: Latin on the left, the Arabic word after it to the right; the digits of an Arabic
    // sentence keep their left-to-right order.
    TextLayout m = lay("abc جديد");
    EXPECT_LT(m.charBoxes[0].x, m.charBoxes[4].x);
    EXPECT_LT(m.charBoxes[2].x, m.charBoxes[4].x);
    TextLayout d = lay("جديد 123");
    EXPECT_LT(d.charBoxes[5].x, d.charBoxes[6].x);
    EXPECT_LT(d.charBoxes[6].x, d.charBoxes[7].x);
    EXPECT_LT(d.charBoxes[5].x, d.charBoxes[0].x);  // the number sits left of the first (rightmost) word
}

TEST(SdlTextEngine, EveryScriptShapesWithoutMissingGlyphs) {
    struct Case {
        const char* text;
        Face face;
    };
    const Case cases[] = {
        {"और अधिक गेम्स इंस्टॉल करें", Face::Devanagari},
        {"เกมเพิ่มเติม ติดตั้ง", Face::Thai},
        {"المزيد من الألعاب التثبت", Face::Arabic},
        {"より多くゲーム インストール", Face::CJKsc},
        {"更多游戏 设置", Face::CJKsc},
        {"더 많은 게임 설치하다", Face::CJKkr},
        {"Больше игр, więcej gier, daha fazla oyun, Tiếng Việt", Face::Sans},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::u32string t = utf8ToU32(c.text);
        for (bool bold : {false, true}) {
            EXPECT_EQ(engine().notdefCount(t, bold), 0);
            for (char32_t ch : t) {
                if (ch == U' ' || ch == U',') continue;
                Face f = engine().faceFor(ch, bold);
                ASSERT_NE(f, Face::Count) << uint32_t(ch);
                TTF_Font* font = engine().ttfFont(f, bold, 16);
                ASSERT_NE(font, nullptr);
                EXPECT_TRUE(TTF_GlyphIsProvided32(font, ch)) << uint32_t(ch);
            }
        }
        EXPECT_EQ(engine().faceFor(t[0]), c.face);
    }
    // A character no bundled face has is reported as missing, not silently dropped.
    EXPECT_GT(engine().notdefCount(U"\U0001F9C1"), 0);
}

TEST(SdlTextEngine, MeasurementsAreCachedAndFieldsUseTheEngine) {
    auto e = rt::sdl::makeTextEngine(sdltest::fontDir());
    auto* se = static_cast<SdlTextEngine*>(e.get());
    TextEngine::setCurrent(e);
    TextField tf;
    tf.defaultTextFormat = TextFormat("_sans", 18, 0);
    std::string grown;
    for (int i = 0; i < 50; ++i) {
        grown += "ab ";
        tf.setText(grown);
        EXPECT_GT(tf.textWidth(), 0);
        tf.setText(grown);  // the same text again comes from the cache
    }
    EXPECT_EQ(se->cacheSize(), 50u);
    EXPECT_GT(tf.getCharBoundaries(3)->x, tf.getCharBoundaries(0)->x);
    // Formats split runs: a bold word is wider than the same word plain.
    tf.setText("word word");
    tf.setTextFormat(TextFormat{}, 0, 4);
    TextFormat bold;
    bold.bold = true;
    tf.setTextFormat(bold, 0, 4);
    auto b0 = *tf.getCharBoundaries(0), b3 = *tf.getCharBoundaries(3), p5 = *tf.getCharBoundaries(5),
         p8 = *tf.getCharBoundaries(8);
    EXPECT_GT(b3.right() - b0.x, p8.right() - p5.x);
    TextEngine::setCurrent(nullptr);
}
