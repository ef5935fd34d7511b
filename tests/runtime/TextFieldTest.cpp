/*
 * Checks a text field from markup to pixels: HTML becomes plain characters with a format for each,
 * the formats are stored as runs, and the layout turns both into lines and character boxes. The
 * link tests close the loop, taking a character's box, pressing the pointer inside it and reading
 * the event that comes back. Those tests put the field on the stage of the shared Runtime and
 * reset it when they end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "runtime/Runtime.h"
#include "runtime/TextField.h"

using namespace rt;

TEST(TextField, HtmlSubsetRunsLinksAndEventLinks) {
    Runtime::reset();
    auto tf = std::make_shared<TextField>();
    tf->defaultTextFormat = TextFormat("_sans", 20, 0x112233);
    tf->styleSheet["a"].color = 0x0000FF;
    tf->styleSheet["a"].underline = true;
    tf->setBoxSize(400, 100);
    // Markup takes no place in the text: tags vanish, the entity becomes one character and the
    // break becomes \r. So index 5 is the o of the bold "our" and index 9 the p of "policy".
    tf->setHtmlText("Read <b>our</b> <a href=\"event:policy\">policy</a>&amp;more<br>next");
    EXPECT_EQ(tf->text(), "Read our policy&more\rnext");
    EXPECT_TRUE(tf->charFormats()[5].bold);
    EXPECT_EQ(tf->charFormats()[9].url, "event:policy");
    EXPECT_EQ(tf->charFormats()[9].color, 0x0000FFu);
    EXPECT_TRUE(tf->charFormats()[9].underline);
    EXPECT_EQ(tf->numLines(), 2);
    Runtime::instance().stage()->addChild(tf);
    std::string link;
    tf->addEventListener(TextEvent::LINK, [&](Event& e) { link = static_cast<TextEvent&>(e).text; });
    // Character 10 is the o of "policy". The field stays at the stage's origin, so its box can be
    // used as stage coordinates, and one pixel in from the corner keeps the press off the edge.
    auto box = tf->getCharBoundaries(10);
    ASSERT_TRUE(box);
    auto& stage = *Runtime::instance().stage();
    stage.pointerDown(box->x + 1, box->y + 1);
    stage.pointerUp(box->x + 1, box->y + 1);
    // The format keeps the whole url "event:policy", while the event carries only what follows the
    // "event:" prefix.
    EXPECT_EQ(link, "policy");
    Runtime::reset();
}

TEST(TextField, MetricsGrowAlongTheTextAndWrapOnlyWhenAsked) {
    auto tf = std::make_shared<TextField>();
    tf->defaultTextFormat.size = 20;
    tf->setBoxSize(100, 30);
    tf->setText("one two three four");
    EXPECT_EQ(tf->numLines(), 1);
    double w = tf->textWidth();
    tf->setText("one two three four five");
    EXPECT_GT(tf->textWidth(), w);
    // Starts below zero so that a first box at x = 0 would pass too. The strict rise holds only
    // because the text is still one line; after a wrap x would jump back to the left.
    double prev = -1;
    for (int i = 0; i < int(tf->length()); ++i) {
        auto b = tf->getCharBoundaries(i);
        ASSERT_TRUE(b);
        EXPECT_GT(b->x, prev);
        prev = b->x;
    }
    tf->wordWrap = true;
    // The text is set again after the flag changes, so the line count and width below belong to a
    // wrapped layout.
    tf->setText("one two three four five");
    EXPECT_GT(tf->numLines(), 1);
    // Wrapped lines have the box width less a gutter on both sides.
    EXPECT_LE(tf->textWidth(), 100 - 2 * TEXT_GUTTER);
}

// Formats are kept as runs: restyling a range splits and merges them, and every character still
// reads the format it was given.
TEST(TextField, FormatRunsSplitMergeAndSlice) {
    ResolvedFormat plain;
    FormatRuns f;
    f.assign(10, plain);
    TextFormat bold;
    bold.bold = true;
    TextFormat red;
    red.color = 0xFF0000;
    // The steps share one FormatRuns and build on each other, so their order matters: each wanted
    // string is the state left by all the steps up to that one.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string want;  // per character: . plain, b bold, r red, B bold and red
        size_t runs;
    };
    // Ranges include the start and exclude the end. Red on 5 to 8 meets bold on 3 to 6 at
    // character 5 alone, which gives the runs "...", "bb", "B", "rr" and "..", five in all.
    const Step steps[] = {
        {"bold in the middle", [&] { f.apply(bold, 3, 6); }, "...bbb....", 3},
        {"red across the edge", [&] { f.apply(red, 5, 8); }, "...bbBrr..", 5},
        {"empty and reversed ranges", [&] { f.apply(red, 4, 4), f.apply(red, 7, 2); }, "...bbBrr..", 5},
        {"past the end is clipped", [&] { f.apply(bold, 8, 99); }, "...bbBrrbb", 5},
        {"bold everywhere merges", [&] { f.apply(bold, 0, 10); }, "bbbbbBBBbb", 3},
        {"one colour merges all", [&] { f.setColor(0x000000); }, "bbbbbbbbbb", 1},
        {"growing with another look", [&] { f.append(2, plain); }, "bbbbbbbbbb..", 2},
        {"shrinking drops a run", [&] { f.pop_back(), f.pop_back(); }, "bbbbbbbbbb", 1},
    };
    for (const auto& s : steps) {
        s.change();
        std::string got;
        // size() counts characters while runs() counts stretches of equal format; checking both
        // catches neighbours that look alike but were not merged.
        for (size_t i = 0; i < f.size(); ++i)
            got += f[i].bold && f[i].color == 0xFF0000 ? 'B' : f[i].bold ? 'b' : f[i].color == 0xFF0000 ? 'r' : '.';
        EXPECT_EQ(got, s.want) << s.what;
        EXPECT_EQ(f.runs().size(), s.runs) << s.what;
    }
    // Ten bold black characters are left here. Red goes on 2 and 3, so the slice of characters 1
    // to 4 reads black, red, red, black, with its indices starting again at 0.
    f.apply(red, 2, 4);
    FormatRuns part = f.slice(1, 5);
    ASSERT_EQ(part.size(), 4u);
    EXPECT_EQ(part[0].color, 0x000000u);
    EXPECT_EQ(part[1].color, 0xFF0000u);
    EXPECT_EQ(part[2].color, 0xFF0000u);
    EXPECT_EQ(part[3].color, 0x000000u);
    // Colouring a text character by character leaves no trail of unused formats behind.
    for (uint32_t c = 0; c < 500; ++c) {
        TextFormat one;
        one.color = c;
        f.apply(one, 0, 10);
    }
    // The whole range was restyled each time, so one run remains, with the last colour, 499.
    EXPECT_EQ(f.runs().size(), 1u);
    EXPECT_EQ(f[9].color, 499u);
}

// A long text keeps no boxes in its layout: a field finds them paragraph by paragraph, and they
// are the boxes a full layout has, lines, links and all.
TEST(TextField, LongTextsFindTheBoxesAFullLayoutHas) {
    std::string html;
    for (int i = 0; i < 120; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " has <b>bold words</b> and a <a href=\"event:p" +
                std::to_string(i) + "\">link</a> that wraps around the narrow box.</p>";
    auto tf = std::make_shared<TextField>();
    tf->multiline = tf->wordWrap = true;
    tf->defaultTextFormat.size = 20;
    tf->setBoxSize(300, 100);
    tf->setHtmlText(html);
    ASSERT_GT(tf->length(), BOXED_TEXT_CHARS);
    // Zero here proves that the text took the path without stored boxes; otherwise the comparison
    // below would test the layout against itself.
    EXPECT_EQ(tf->layout().charCount(), 0u);
    LayoutRequest req{tf->chars(), tf->charFormats(), tf->boxWidth(), true};
    // Asks for the boxes of the full text despite its length, as the reference for the field's
    // answers.
    req.whole = true;
    auto full = TextEngine::current().layout(req);
    ASSERT_EQ(full->charCount(), tf->length());
    // Every seventh character is enough to touch many paragraphs, and plain, bold and link text,
    // without comparing them all.
    for (size_t i = 0; i < tf->length(); i += 7) {
        auto box = tf->getCharBoundaries(int(i));
        if (tf->chars()[i] == U'\r') {
            EXPECT_FALSE(box) << i;
            continue;
        }
        ASSERT_TRUE(box) << i;
        Rect want = full->charBox(i);
        EXPECT_DOUBLE_EQ(box->x, want.x) << i;
        EXPECT_DOUBLE_EQ(box->y, want.y) << i;
        EXPECT_DOUBLE_EQ(box->width, want.width) << i;
        EXPECT_DOUBLE_EQ(box->height, want.height) << i;
    }
    // A tap on a link far down the text raises that link's event.
    std::u32string chars = tf->chars();
    // This is a byte offset into the text and is used below as an index into 32-bit characters.
    // The two agree because the text is plain ASCII.
    size_t at = tf->text().find("Paragraph 97");
    size_t link = chars.find(U"link", at);
    ASSERT_NE(link, std::u32string::npos);
    // The box was 100 high; it grows past the full text height so that paragraph 97 lies within
    // the field when it is pressed.
    tf->setBoxSize(300, tf->textHeight() + 10);
    Runtime::instance().stage()->addChild(tf);
    std::string event;
    tf->addEventListener(TextEvent::LINK, [&](Event& e) { event = static_cast<TextEvent&>(e).text; });
    auto box = tf->getCharBoundaries(int(link + 1));
    ASSERT_TRUE(box);
    auto& stage = *Runtime::instance().stage();
    stage.pointerDown(box->x + 1, box->y + 1);
    stage.pointerUp(box->x + 1, box->y + 1);
    EXPECT_EQ(event, "p97");
    Runtime::reset();
}
