/*
 * Drives the EU cookie bar through a fake HTTP client, from the service's JSON answer to the bar
 * on the stage and the agreement file. The fixture creates the views and answers their policy
 * request; each test then calls EUzone, answers that request and looks at the bar, the logs or the
 * file. Two flags are shared with the views by reference, so a test can read or switch them
 * between calls. The last tests call writeInArea directly, to check how text is fitted into a
 * field.
 */
#include <nlohmann/json.hpp>

#include "PolicyFixture.h"
#include "privacy/PolicyViews.h"

using namespace privacy;

namespace {
// Empty optional texts are left out of the object instead of being sent as empty strings, so the
// bar has to fall back to its own default words for them.
std::string euAnswer(bool ans, const std::string& msg = "", const std::string& more = "",
                     const std::string& link = "https://consent.example/learn", const std::string& ok = "") {
    nlohmann::json j = {{"ans", ans}, {"learn_more_link", link}};
    if (!msg.empty()) j["text_msg"] = msg;
    if (!more.empty()) j["learn_more_msg"] = more;
    if (!ok.empty()) j["okay_button_msg"] = ok;
    return j.dump();
}
}  // namespace

class EUBarTest : public PolicyFixture {
protected:
    void SetUp() override {
        PolicyFixture::SetUp();
        root = std::make_shared<rt::MovieClip>();
        stage().addChild(root);
        views = std::make_unique<PolicyViews>(showEUbar, debug);
        http->answer(0, samplePage());  // the policy page of creation
    }
    void TearDown() override {
        // The views go first, while the runtime and stage they use are still there.
        views.reset();
        PolicyFixture::TearDown();
    }
    // EUzone and its answer; the index of the EU request.
    void euzone(const std::string& body, int height = 0, bool ok = true) {
        // EUzone sends its request at once, so the request is the last one in the list whatever a
        // test asked for before.
        views->EUzone(root, height);
        ASSERT_EQ(http->reqs.back().url, "https://consent.example/cookie.privacy.php");
        http->answer(http->reqs.size() - 1, body, ok, ok ? 200 : 500);
    }
    PrivacyBottomBar& bar() { return *views->bottomBar(); }
    rt::MovieClipPtr root;
    std::unique_ptr<PolicyViews> views;
    // The views write this flag when the bar comes and goes; debug is read afresh at each answer,
    // so tests may change it without new views.
    bool showEUbar = false;
    int debug = 0;
};

TEST_F(EUBarTest, DefaultTextsEndWithTheOrangeBoldLink) {
    euzone(euAnswer(true));
    EXPECT_TRUE(showEUbar);
    ASSERT_TRUE(bar().onStage());
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1).get(), &bar());
    EXPECT_EQ(bar().x, 640);
    // The bar sits on the lower edge of the 768 high design: with the default height of 150 its
    // top is at 618.
    EXPECT_EQ(bar().y, 768 - 150);
    EXPECT_EQ(bar().barHeight(), 150);
    auto& txt = *bar().txt();
    std::string shown = txt.text();
    // Where the text was wrapped, the field holds a carriage return in place of the space, so
    // these are turned back before the words are compared.
    for (auto& c : shown)
        if (c == '\r') c = ' ';
    EXPECT_EQ(shown, std::string(PrivacyBottomBar::DEFAULT_MESSAGE) + " Learn More");
    EXPECT_LE(txt.numLines(), 3);
    EXPECT_LE(txt.textHeight() + 5, txt.boxHeight());
    EXPECT_LE(txt.textWidth() + 5, txt.boxWidth());
    int start = bar().linkStart();
    // "Learn More" has 10 characters, so the link must begin exactly 10 before the end.
    ASSERT_EQ(start, int(txt.length()) - 10);
    for (int i = start; i < int(txt.length()); ++i) {
        auto f = txt.charFormats()[size_t(i)];
        EXPECT_EQ(f.color, 0xFF9715u);
        EXPECT_TRUE(f.bold);
        EXPECT_EQ(f.url, "event:hndShowPrivacy");
    }
    EXPECT_NE(txt.charFormats()[0].color, 0xFF9715u);
    EXPECT_EQ(txt.charFormats()[0].size, txt.charFormats()[size_t(start)].size);
    // The link area lies over the link words.
    auto box = *txt.getCharBoundaries(start);
    EXPECT_DOUBLE_EQ(bar().link()->x, txt.x + box.x);
    EXPECT_DOUBLE_EQ(bar().link()->y, txt.y + box.y + 5);
    // The area is invisible but must still take presses; it lies above the words only to catch
    // them.
    EXPECT_EQ(bar().link()->alpha, 0);
    EXPECT_EQ(bar().okLabel()->text(), "Okay");
    EXPECT_EQ(bar().okLabel()->getTextFormat().size, 28);
    // The button stays on the screen.
    rt::Rect ok = bar().btnOk()->getBounds(nullptr);
    EXPECT_LE(ok.bottom(), 768);
    EXPECT_LE(ok.right(), 1280);
}

TEST_F(EUBarTest, PressingTheLinkShowsThePolicyAndPingsTheAddress) {
    euzone(euAnswer(true));
    press(*bar().link());
    EXPECT_TRUE(views->view()->shown());
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1), views->view());
    ASSERT_EQ(http->reqs.back().url, "https://consent.example/learn");
    http->answer(http->reqs.size() - 1, "ok");
    EXPECT_TRUE(logs.contains("[LEAR_MORE_CLICK]:https://consent.example/learn"));
    views->hide();
    // The link words in the field raise the same press.
    rt::TextEvent e(rt::TextEvent::LINK, "hndShowPrivacy");
    bar().txt()->dispatchEvent(e);
    EXPECT_TRUE(views->view()->shown());
    http->answer(http->reqs.size() - 1, "", false);
    EXPECT_TRUE(logs.contains("[errorLEAR_MORE_CLICK]:GET https://consent.example/learn failed: connection refused"));
}

TEST_F(EUBarTest, OkayRecordsTheAgreementAndLaterRunsShowNoBar) {
    euzone(euAnswer(true, "", "", "", "Got it"));
    EXPECT_EQ(bar().okLabel()->text(), "Got it");
    press(*bar().btnOk());
    EXPECT_FALSE(bar().onStage());
    EXPECT_FALSE(showEUbar);
    EXPECT_EQ(*readFile(PolicyTextView::AGREE_FILE), "1");
    // The next run: the agreement holds the bar back.
    views.reset();
    // Only the agreement file links the two runs. The new views send a policy request of their
    // own, which stays unanswered here, as euzone answers the last request only.
    views = std::make_unique<PolicyViews>(showEUbar, debug);
    euzone(euAnswer(true));
    EXPECT_FALSE(bar().onStage());
    // Unless the test switch is on.
    debug = 1;
    euzone(euAnswer(true));
    EXPECT_TRUE(bar().onStage());
}

TEST_F(EUBarTest, AnswersThatShowNoBar) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
    };
    const Case cases[] = {
        {"ans false", euAnswer(false), true},
        {"not JSON", "#garbage# ]}{", true},
        {"JSON but no object", "[true]", true},
        {"no ans", R"({"text_msg": "x"})", true},
        {"a failed request", "", false},
    };
    for (const auto& c : cases) {
        euzone(c.body, 0, c.ok);
        EXPECT_FALSE(bar().onStage()) << c.what;
    }
    // Of the five answers only the failed request writes this line; the answers that cannot be
    // used are not failures of the request.
    EXPECT_EQ(logs.count("[errorPrivacyEUzone]:GET https://consent.example/cookie.privacy.php failed: "), 1u);
    // ans false with the test switch on shows it.
    debug = 1;
    euzone(euAnswer(false));
    EXPECT_TRUE(bar().onStage());
}

TEST_F(EUBarTest, HideBarBeforeTheAnswerKeepsItHidden) {
    views->EUzone(root);
    // The request is still open at this point. The hiding has to be remembered, since the answer
    // that follows would otherwise bring the bar up.
    views->hideBar();
    http->answer(http->reqs.size() - 1, euAnswer(true));
    EXPECT_FALSE(bar().onStage());
    EXPECT_FALSE(showEUbar);
}

TEST_F(EUBarTest, TheServicesNoticeIsShownAsText) {
    euzone(euAnswer(true, "Cookies <b>&amp;</b> <a href=\"https://evil.example\">ads</a>", "More"));
    auto& txt = *bar().txt();
    std::string shown = txt.text();
    for (auto& c : shown)
        if (c == '\r') c = ' ';
    EXPECT_EQ(shown, "Cookies <b>&amp;</b> <a href=\"https://evil.example\">ads</a> More");
    // The last four characters are the link word "More"; the characters before it must carry no
    // address, so the markup in the notice did not become a link.
    for (size_t i = 0; i + 4 < txt.length(); ++i) EXPECT_EQ(txt.charFormats()[i].url, "") << i;
}

TEST_F(EUBarTest, BarHeightGivenAndTheButtonKeptOnScreen) {
    euzone(euAnswer(true), 60);
    EXPECT_EQ(bar().barHeight(), 60);
    EXPECT_EQ(bar().y, 768 - 60);
    EXPECT_NEAR(bar().bg()->height(), 60, 1e-9);
    // 72 x 1.5 is taller than 60: the button takes 70 and keeps its proportions.
    EXPECT_NEAR(bar().btnOk()->height(), 70, 1e-9);
    // Equal scales show that the button shrank as a whole and was not squashed to the new height.
    EXPECT_DOUBLE_EQ(bar().btnOk()->scaleX, bar().btnOk()->scaleY);
    EXPECT_LE(bar().btnOk()->getBounds(nullptr).bottom(), 768 + 1e-9);
    EXPECT_LE(bar().txt()->numLines(), 3);
}

TEST_F(EUBarTest, WriteInAreaShrinksBreaksAndCentres) {
    rt::TextField f;
    f.multiline = true;
    f.setBoxSize(300, 200);
    f.defaultTextFormat = rt::TextFormat("_sans", 20, 0);
    // The 39 characters at size 48 are 39 x 28.8 = 1123 wide, more than three lines of 300 can
    // hold, so the size has to come down.
    bar().writeInArea(f, "one two three four five six seven eight", 3, 48);
    // Fixed engine: 0.6 x size per character; the breaks are in the field.
    EXPECT_LE(f.numLines(), 3);
    EXPECT_GT(f.numLines(), 1);
    EXPECT_LE(f.textWidth() + 5, 300);
    EXPECT_LE(f.textHeight() + 5, 200);
    double size = *f.getTextFormat().size;
    EXPECT_EQ(size, std::floor(size));
    EXPECT_LT(size, 48);
    EXPECT_TRUE(*f.getTextFormat().bold);
    // The middle of the text goes to the middle of the box, 100, less 2: a text 120 high would
    // give y = 38.
    EXPECT_DOUBLE_EQ(f.y, -2 + 100 - f.textHeight() / 2);
    // One line at the start size when it fits; -1 takes the field's own size.
    rt::TextField g;
    g.setBoxSize(400, 60);
    g.defaultTextFormat = rt::TextFormat("_sans", 30, 0);
    // The last argument switches the centring off, so y stays where it was.
    bar().writeInArea(g, "Okay", 1, -1, false);
    EXPECT_EQ(g.getTextFormat().size, 30);
    EXPECT_EQ(g.y, 0);
    // A word wider than the field forces a smaller size rather than a break.
    rt::TextField n;
    n.multiline = true;
    n.setBoxSize(100, 300);
    n.defaultTextFormat = rt::TextFormat("_sans", 30, 0);
    // At 40 the word is 11 x 24 = 264 wide. At 14 it is 92.4, which with the 5 units of margin
    // still fits into 100.
    bar().writeInArea(n, "Unbreakable", 3, 40);
    EXPECT_EQ(n.numLines(), 1);
    EXPECT_LE(n.textWidth() + 5, 100);
    // Nothing fits: the fitting gives up without going below a drawable size.
    rt::TextField z;
    z.setBoxSize(3, 3);
    // The margin of 5 alone is wider than this box, so no size can pass and the fitting must end
    // by itself.
    bar().writeInArea(z, "x", 1, 10);
    EXPECT_GE(*z.getTextFormat().size, 1);
}

TEST_F(EUBarTest, DistortedDisplaysWidenTheMeasure) {
    auto holder = std::make_shared<rt::Sprite>();
    holder->scaleX = 0.75;
    auto f = std::make_shared<rt::TextField>();
    f->setBoxSize(400, 60);
    holder->addChild(f);
    bar().writeInArea(*f, "Okay", 1, 20);
    EXPECT_EQ(bar().widthFactor(), 1.1);
    // The factor is worked out on each call, so it must return to 1 once the scales are equal
    // again.
    holder->scaleX = 1;
    bar().writeInArea(*f, "Okay", 1, 20);
    EXPECT_EQ(bar().widthFactor(), 1);
    // The bar shown on a 4:3 screen: the stage's stretch squeezes it to 0.8.
    stage().screenWidth = 1024, stage().screenHeight = 768;
    euzone(euAnswer(true));
    EXPECT_EQ(bar().widthFactor(), 1.1);
    stage().screenWidth = stage().screenHeight = 0;
}
