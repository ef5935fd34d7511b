#include <gtest/gtest.h>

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
    auto box = tf->getCharBoundaries(10);
    ASSERT_TRUE(box);
    auto& stage = *Runtime::instance().stage();
    stage.pointerDown(box->x + 1, box->y + 1);
    stage.pointerUp(box->x + 1, box->y + 1);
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
    double prev = -1;
    for (int i = 0; i < int(tf->length()); ++i) {
        auto b = tf->getCharBoundaries(i);
        ASSERT_TRUE(b);
        EXPECT_GT(b->x, prev);
        prev = b->x;
    }
    tf->wordWrap = true;
    tf->setText("one two three four five");
    EXPECT_GT(tf->numLines(), 1);
    EXPECT_LE(tf->textWidth(), 100 - 2 * TEXT_GUTTER);
}
