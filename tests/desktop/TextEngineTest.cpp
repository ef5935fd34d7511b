#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/TextField.h"
#include "backend/sdl/SdlText.h"
#include "support/SdlTestUtil.h"

using namespace rt;
using rt::sdl::Face;
using rt::sdl::RunSurface;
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
    FormatRuns fs;
    fs.assign(t.size(), f);
    return *engine().layout({t, fs, box, wrap});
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
    for (size_t i = 1; i < l.charCount(); ++i) EXPECT_GT(l.charBox(i).x, l.charBox(i - 1).x) << i;
    EXPECT_DOUBLE_EQ(l.charBox(0).x, TEXT_GUTTER);
    // Boxes are kept in single precision.
    EXPECT_NEAR(l.textWidth, l.charBox(l.charCount() - 1).right() - TEXT_GUTTER, 1e-3);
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
    for (size_t i = 1; i < a.charCount(); ++i)
        EXPECT_LE(a.charBox(i).right(), a.charBox(i - 1).x + 1e-3) << i;
    EXPECT_GT(a.textWidth, 50);
    // Latin first: Latin on the left, the Arabic word after it to the right; the digits of an Arabic
    // sentence keep their left-to-right order.
    TextLayout m = lay("abc جديد");
    EXPECT_LT(m.charBox(0).x, m.charBox(4).x);
    EXPECT_LT(m.charBox(2).x, m.charBox(4).x);
    TextLayout d = lay("جديد 123");
    EXPECT_LT(d.charBox(5).x, d.charBox(6).x);
    EXPECT_LT(d.charBox(6).x, d.charBox(7).x);
    EXPECT_LT(d.charBox(5).x, d.charBox(0).x);  // the number sits left of the first (rightmost) word
}

TEST(SdlTextEngine, EveryScriptShapesWithoutMissingGlyphs) {
    struct Case {
        const char* text;
        Face face;
    };
    const Case cases[] = {
        {"और अधिक गेम्स इंस्टॉल करें", Face::Devanagari},
        {"เกมเพิ่มเติม ติดตั้ง", Face::Thai},
        {"المزيد من الألعاب تثبيت", Face::Arabic},
        {"より多くゲーム インストール", Face::CJKsc},
        {"更多游戏 安装", Face::CJKsc},
        {"더 많은 게임 설치하다", Face::CJKkr},
        {"שלום, עוד משחקים", Face::Hebrew},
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

// A long text in several scripts: its field finds each box by laying out the paragraph alone, and
// finds the box the whole layout has.
TEST(SdlTextEngine, LongTextsFindTheBoxesAFullLayoutHas) {
    TextEngine::setCurrent(rt::sdl::makeTextEngine(sdltest::fontDir()));
    const char* paragraphs[] = {"Cupcakes with <b>cherries</b> and <font size=\"30\">sprinkles</font> for everyone.",
                                "المزيد من الألعاب 123 للأطفال", "もっとゲームを遊ぼう、新しいカップケーキ", "สนุกกับเกมใหม่"};
    std::string html;
    for (int i = 0; i < 160; ++i) html += std::string("<p>") + paragraphs[i % 4] + "</p>";
    TextField tf;
    tf.multiline = tf.wordWrap = true;
    tf.defaultTextFormat = TextFormat("_sans", 22, 0);
    tf.setBoxSize(260, 100);
    tf.setHtmlText(html);
    ASSERT_GT(tf.length(), BOXED_TEXT_CHARS);
    EXPECT_EQ(tf.layout().charCount(), 0u);
    LayoutRequest req{tf.chars(), tf.charFormats(), tf.boxWidth(), true};
    req.whole = true;
    auto full = TextEngine::current().layout(req);
    ASSERT_EQ(full->lines.size(), tf.layout().lines.size());
    for (size_t i = 0; i < tf.length(); i += 3) {
        auto box = tf.getCharBoundaries(int(i));
        if (!box) continue;
        Rect want = full->charBox(i);
        EXPECT_NEAR(box->x, want.x, 1e-3) << i;
        EXPECT_NEAR(box->y, want.y, 1e-3) << i;
        EXPECT_NEAR(box->width, want.width, 1e-3) << i;
        EXPECT_NEAR(box->height, want.height, 1e-3) << i;
    }
    TextEngine::setCurrent(nullptr);
}

// The service texts of the Japanese, Korean and Chinese tables against HarfBuzz's own hb-shape on
// the bundled bold faces (hb-shape --language=L FACE TEXT, in font units of 1000 per em). Han takes
// the forms of the text's language: 多 and 新 have their own Japanese glyphs, and the Korean space
// is wider in Korean than in the face's default.
TEST(SdlTextEngine, ServiceTextsShapeAsHarfBuzzInTheirLanguage) {
    struct Glyph {
        uint32_t id;
        int advance;
    };
    struct Case {
        const char* language;
        const char* text;
        Face face;
        std::vector<Glyph> glyphs;
    };
    const Case cases[] = {
        {"ja", "より多くゲーム", Face::CJKsc,
         {{140, 980}, {142, 1000}, {1605, 1000}, {83, 1000}, {180, 1000}, {254, 970}, {226, 1000}}},
        {"ja", "新しい", Face::CJKsc, {{3062, 1000}, {91, 1000}, {72, 1000}}},
        {"ja", "インストール", Face::CJKsc,
         {{166, 1000}, {245, 980}, {187, 1000}, {202, 1000}, {254, 1000}, {237, 1000}}},
        {"ko", "더 많은 게임", Face::CJKkr,
         {{557, 920}, {2447, 280}, {873, 920}, {1626, 920}, {2447, 280}, {148, 920}, {1651, 920}}},
        {"ko", "새로", Face::CJKkr, {{1215, 920}, {800, 920}}},
        {"ko", "설치하다", Face::CJKkr, {{1243, 920}, {1977, 920}, {2305, 920}, {529, 920}}},
        {"zh-Hans", "更多游戏", Face::CJKsc, {{3166, 1000}, {1606, 1000}, {3900, 1000}, {2585, 1000}}},
        {"zh-Hans", "新", Face::CJKsc, {{3063, 1000}}},
        {"zh-Hans", "安装", Face::CJKsc, {{1851, 1000}, {6042, 1000}}},
    };
    constexpr double SIZE = 32;
    ResolvedFormat look;
    look.size = SIZE, look.bold = true;
    SdlTextEngine e(sdltest::fontDir());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.text);
        e.setLanguage(c.language);
        const std::u32string t = utf8ToU32(c.text);
        const auto got = e.glyphs(t, SIZE, true);
        ASSERT_EQ(got.size(), c.glyphs.size());
        double width = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].face, c.face) << i;
            EXPECT_EQ(got[i].glyph, c.glyphs[i].id) << i;
            EXPECT_NEAR(got[i].advance, c.glyphs[i].advance * SIZE / 1000, 1.0 / 64) << i;
            width += c.glyphs[i].advance * SIZE / 1000;
        }
        // Measuring uses the same shaping.
        FormatRuns fs;
        fs.assign(t.size(), look);
        EXPECT_NEAR(e.layout({t, fs, 10000, false})->textWidth, width, 0.1);
    }
    // "더 많은 게임" at 32: 165.1 wide in Korean, not the 161.7 of the face's default spaces.
    e.setLanguage("ko");
    std::u32string more = U"더 많은 게임";
    FormatRuns fs;
    fs.assign(more.size(), look);
    EXPECT_NEAR(e.layout({more, fs, 10000, false})->textWidth, 165.12, 0.05);
}

// Without a language the text says what it can: kana make Han Japanese, Hangul makes it Korean,
// Han alone is Simplified Chinese. A language given wins for the scripts it is written in only.
TEST(SdlTextEngine, RunLanguageFallsBackOnWhatTheTextShows) {
    SdlTextEngine e(sdltest::fontDir());
    auto hanGlyph = [&](const std::u32string& text) {
        for (const auto& g : e.glyphs(text, 20))
            if (g.glyph == 1605 || g.glyph == 3062) return std::string("ja");
            else if (g.glyph == 1606 || g.glyph == 3063) return std::string("zh");
        return std::string("none");
    };
    EXPECT_EQ(hanGlyph(U"より多く"), "ja");
    EXPECT_EQ(hanGlyph(U"新しい"), "ja");
    EXPECT_EQ(hanGlyph(U"新"), "zh");
    EXPECT_EQ(hanGlyph(U"更多"), "zh");
    const uint64_t before = e.generation();
    e.setLanguage("ja");
    EXPECT_NE(e.generation(), before);  // fields lay out again
    EXPECT_EQ(hanGlyph(U"新"), "ja");
    // Latin in a Japanese text keeps the face's default, Hangul stays Korean.
    auto mixed = e.glyphs(U"ab 새로", 20);
    ASSERT_FALSE(mixed.empty());
    EXPECT_EQ(mixed.front().language, "");
    EXPECT_EQ(mixed.back().language, "ko");
    e.setLanguage("tr");
    EXPECT_EQ(e.glyphs(U"yeni", 20).front().language, "tr");
    EXPECT_EQ(hanGlyph(U"新"), "zh");
}

// Drawing follows the language too: 多 and 新 drawn as Japanese are other pictures than drawn as
// Chinese, and each is the same picture however often it is drawn.
TEST(SdlTextEngine, GlyphsAreDrawnInTheFormsTheyWereShapedIn) {
    SdlTextEngine e(sdltest::fontDir());
    auto pixels = [&](const char* lang, const std::u32string& text) {
        e.setLanguage(lang);
        ResolvedFormat look;
        look.size = 32, look.bold = true;
        FormatRuns fs;
        fs.assign(text.size(), look);
        auto shaped = e.shape({text, fs, 10000, false});
        EXPECT_EQ(shaped->runs.size(), 1u);
        RunSurface rs = e.renderRun(shaped->runs.at(0), 1);
        EXPECT_NE(rs.surface, nullptr);
        std::vector<uint8_t> alpha;
        if (!rs.surface) return alpha;
        SDL_LockSurface(rs.surface);
        for (int y = 0; y < rs.surface->h; ++y)
            for (int x = 0; x < rs.surface->w; ++x)
                alpha.push_back(static_cast<const uint32_t*>(rs.surface->pixels)[y * rs.surface->pitch / 4 + x] >> 24);
        SDL_UnlockSurface(rs.surface);
        SDL_FreeSurface(rs.surface);
        return alpha;
    };
    for (const char32_t* han : {U"多", U"新"}) {
        const auto ja = pixels("ja", han), zh = pixels("zh-Hans", han);
        ASSERT_EQ(ja.size(), zh.size());
        int differ = 0, inked = 0;
        for (size_t i = 0; i < ja.size(); ++i) {
            differ += std::abs(int(ja[i]) - int(zh[i])) > 64;
            inked += ja[i] > 128;
        }
        EXPECT_GT(inked, 150);
        EXPECT_GT(differ, 100) << uint32_t(han[0]);
        EXPECT_EQ(pixels("ja", han), ja);
    }
}

// A run drawn in windows (as the renderer draws a long line at a large size) is the run drawn whole,
// pixel for pixel, italic and marks included; a window outside the run draws nothing.
TEST(SdlTextEngine, ARunDrawnInWindowsIsTheRunDrawnWhole) {
    SdlTextEngine e(sdltest::fontDir());
    auto alphaAt = [](SDL_Surface* s, int x, int y) {
        return static_cast<const uint32_t*>(s->pixels)[y * s->pitch / 4 + x] >> 24;
    };
    for (bool italic : {false, true}) {
        const std::u32string text = utf8ToU32("Wavy fjord Tiếng Việt WWW");
        ResolvedFormat look;
        look.size = 40, look.italic = italic;
        FormatRuns fs;
        fs.assign(text.size(), look);
        auto shaped = e.shape({text, fs, 10000, false});
        ASSERT_EQ(shaped->runs.size(), 1u);
        const auto& run = shaped->runs[0];
        RunSurface whole = e.renderRun(run, 1.5);
        ASSERT_NE(whole.surface, nullptr);
        const int W = whole.surface->w, H = whole.surface->h;
        int differ = 0, inked = 0;
        for (int y0 = 0; y0 < H; y0 += 37)
            for (int x0 = 0; x0 < W; x0 += 90) {
                sdl::RunWindow w{x0, y0, x0 + 90, y0 + 37};
                RunSurface part = e.renderRun(run, 1.5, &w);
                ASSERT_NE(part.surface, nullptr);
                EXPECT_EQ(part.left, x0);
                EXPECT_EQ(part.top, y0);
                EXPECT_EQ(part.ascent, whole.ascent);
                for (int y = 0; y < part.surface->h; ++y)
                    for (int x = 0; x < part.surface->w; ++x) {
                        const uint32_t a = alphaAt(part.surface, x, y);
                        differ += a != alphaAt(whole.surface, x0 + x, y0 + y);
                        inked += a > 128;
                    }
                SDL_FreeSurface(part.surface);
            }
        EXPECT_EQ(differ, 0) << italic;
        EXPECT_GT(inked, 1000);
        sdl::RunWindow outside{W + 10, 0, W + 100, H};
        EXPECT_EQ(e.renderRun(run, 1.5, &outside).surface, nullptr);
        SDL_FreeSurface(whole.surface);
    }
}
