/*
 * Covers the policy text from page to screen: cleaning the HTML, showing and caching it,
 * scrolling, links, and the retries when the network fails. The cleaning tests call cleanPage
 * directly and compare it with a plain version of the same passes. The others create views, which
 * read the cache and send the page request at once, then answer that request by index and look at
 * the field, the cache file and the request list. Retries are counted in ticks, so the tests
 * advance time by running ticks.
 */
#include "PolicyFixture.h"
#include "privacy/PolicyViews.h"

using namespace privacy;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Counts matches that do not overlap, as the search goes on behind each one. The text looked for
// must not be empty, or the search would stay in place.
size_t occurrences(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

// The passes written out plainly, to hold the page cleaning to them.
std::string passesPlainly(std::string text) {
    // Only the first match is replaced, which is what limits a pass to one match of each kind; the
    // result says whether there was one.
    auto eraseFirst = [&](std::string_view what, std::string_view with = {}) {
        size_t at = text.find(what);
        if (at == std::string::npos) return false;
        text.replace(at, what.size(), with);
        return true;
    };
    for (int pass = 0; pass < PolicyTextView::CLEAN_PASSES; ++pass) {
        // The order decides the result: a pair of spaces goes before a tab, and a double break
        // becomes a single one that the last step of the same pass can remove. The |= runs each
        // step even when an earlier one has changed something.
        bool changed = eraseFirst("  ");
        changed |= eraseFirst("\t");
        changed |= eraseFirst("<br /><br />", "<br />");
        changed |= eraseFirst("<br />");
        // A pass without a match leaves the text as it was, so further passes could not change it
        // either.
        if (!changed) break;
    }
    return text;
}

}  // namespace

TEST(PolicyCleaning, SameAsThePassesOnMixedPages) {
    // Pieces that make matches across removals: a break split by a tab or by spaces, runs of both.
    const char* pieces[] = {" ", "  ", "\t", "<br />", "<br", " />", "<br \t/>", "w", "<br  />", "\t "};
    // A fixed seed makes the pages the same on each run, so a failure can be repeated.
    uint32_t seed = 7;
    // The counts lie on both sides of the 500 passes, so pages that get fully cleaned and pages
    // where the passes run out are both compared.
    for (int count : {10, 120, 300, 480, 520, 900, 2000, 20000}) {
        std::string page;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat in short cycles, so the piece is picked from
            // the bits above 16.
            page += pieces[(seed >> 16) % std::size(pieces)];
        }
        EXPECT_EQ(PolicyTextView::cleanPage(page), passesPlainly(page)) << count << " pieces";
    }
}

TEST(PolicyCleaning, PassesAndBody) {
    struct Case {
        const char* what;
        std::string page;
        std::string want;
    };
    const Case cases[] = {
        {"a pair of spaces joins the words", "one  two", "onetwo"},
        {"three spaces become one", "one   two", "one two"},
        {"tabs go", "one\ttwo\t", "onetwo"},
        {"a double break becomes nothing", "a<br /><br />b", "ab"},
        {"before the body and after it is cut", "<head>x</head><body>in</body><p>after</p>", "<body>in</body>"},
        {"no body: the whole text", "<p>just text</p>", "<p>just text</p>"},
        {"no closing body: to the end", "head<body>and the rest", "<body>and the rest"},
        {"a closing body before the body is not the end", "</body>x<body>y</body>z", "<body>y</body>"},
    };
    for (const auto& c : cases) EXPECT_EQ(PolicyTextView::cleanPage(c.page), c.want) << c.what;
}

TEST(PolicyCleaning, FiveHundredPassesRemoveOneSingleBreakEach) {
    std::string spread = "w";
    for (int i = 0; i < 600; ++i) spread += "<br />w";
    std::string out = PolicyTextView::cleanPage(spread);
    EXPECT_EQ(occurrences(out, "<br />"), 100u);
    // Removal starts at the front: the first 500 breaks are gone, which leaves the 501 words
    // around them joined, and the last 100 breaks stay.
    EXPECT_EQ(out.substr(0, 501), repeat("w", 501));

    // Breaks in a row go two per pass, one by the pair rule and one by the single rule, so 600
    // need only 300 passes and none is left.
    std::string row = "a" + repeat("<br />", 600) + "b";
    EXPECT_EQ(PolicyTextView::cleanPage(row), "ab");
    // Spaces: one pair per pass as well.
    std::string spaces = "x" + repeat("  ", 600) + "y";
    // 600 pairs less one for each of the 500 passes leaves 100 pairs, that is 200 spaces.
    EXPECT_EQ(PolicyTextView::cleanPage(spaces), "x" + repeat("  ", 100) + "y");
}

class TextViewTest : public PolicyFixture {
protected:
    std::unique_ptr<PolicyViews> make() { return std::make_unique<PolicyViews>(showEUbar, debug); }
    bool showEUbar = false;
    int debug = 0;
};

TEST_F(TextViewTest, CreationShowsTheMessageAndRequestsThePage) {
    auto v = make();
    auto& view = *v->view();
    EXPECT_EQ(view.txt()->text(), PolicyTextView::TXT_PLEASE_CONNECT);
    EXPECT_EQ(view.txt()->getTextFormat().size, 35);
    EXPECT_EQ(view.txt()->boxHeight(), 100);
    EXPECT_EQ(view.txtYs(), -340);
    EXPECT_EQ(view.txt()->y, 0);  // the lower limit before any policy
    // The thumb's place follows from the text's: text at its lower limit puts the thumb at 295,
    // the bottom end of its track.
    EXPECT_EQ(view.btnScroll()->y, 295);
    ASSERT_EQ(http->reqs.size(), 1u);
    EXPECT_EQ(http->reqs[0].url, "https://consent.example/privacy.mobile.html");
    EXPECT_FALSE(view.shown());
}

TEST_F(TextViewTest, ArrivalIsCleanedStyledAndCached) {
    auto v = make();
    auto& view = *v->view();
    std::string page = samplePage();
    http->answer(0, page);
    auto& txt = *view.txt();
    EXPECT_EQ(txt.text().find("Policy"), std::string::npos) << "the head is cut";
    EXPECT_NE(txt.text().find("Paragraph 39"), std::string::npos);
    EXPECT_EQ(txt.y, -340);
    EXPECT_DOUBLE_EQ(txt.boxHeight(), txt.textHeight() + 100);
    // At the lower limit the bottom edge of the box stands at 400: a box 2000 high can be scrolled
    // up to y = -1600.
    EXPECT_DOUBLE_EQ(view.txtYm(), 400 - txt.boxHeight());
    EXPECT_FALSE(view.retrying());
    // Links bold and orange.
    size_t at = txt.text().find("our privacy desk");
    ASSERT_NE(at, std::string::npos);
    auto f = txt.charFormats()[at];
    EXPECT_TRUE(f.bold);
    EXPECT_EQ(f.color, 0xFF9715u);
    EXPECT_EQ(f.url, "https://www.frostlane.example/privacy");
    // The cache holds the field's own HTML, not the page.
    auto cached = readFile(PolicyTextView::POLICY_FILE);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, txt.htmlText());
    EXPECT_NE(*cached, page);
}

// Font sizes of the page are outside input: kept to what the popups may use, both from the
// service and from the cache.
TEST_F(TextViewTest, PageFontSizesAreClamped) {
    auto v = make();
    // 120 times 30 characters make 3,600, enough for the page to count as a policy; a shorter one
    // would be replaced by the message and no size could be checked.
    std::string page = "<html><body><p>" + repeat("Policy words for a long page. ", 120) +
                       "<font size=\"24000\">huge</font> <font size='100000'>larger</font> "
                       "<font size=\"-5\">negative</font> <font size=\"nan\">none</font> "
                       "<font size=\"20\">normal</font></p></body></html>";
    http->answer(0, page);
    auto& txt = *v->view()->txt();
    // Sizes are held between 1 and 256. A size that is not a number ends up at 1 as well, and 20
    // passes unchanged.
    for (auto [word, size] : {std::pair<const char*, double>{"huge", 256}, {"larger", 256}, {"negative", 1},
                              {"none", 1}, {"normal", 20}}) {
        size_t at = txt.text().find(word);
        ASSERT_NE(at, std::string::npos) << word;
        EXPECT_EQ(txt.charFormats()[at].size, size) << word;
    }
    for (auto& r : txt.charFormats().runs()) EXPECT_LE(txt.charFormats().format(r).size, 256);
}

TEST_F(TextViewTest, APageWithoutBodyIsShownWhole) {
    auto v = make();
    std::string page = samplePage(40, false);
    http->answer(0, page);
    auto& txt = *v->view()->txt();
    // Asking rfind for a match at position 0 tests how the text starts, without searching the
    // rest.
    EXPECT_EQ(txt.text().rfind("Paragraph 0 tells", 0), 0u);
    EXPECT_NE(txt.text().find("our privacy desk"), std::string::npos);
    EXPECT_EQ(*readFile(PolicyTextView::POLICY_FILE), txt.htmlText());
}

TEST_F(TextViewTest, ThumbFollowsTheTextBetweenItsLimits) {
    auto v = make();
    auto& view = *v->view();
    http->answer(0, samplePage(80));
    view.show(&stage());
    auto& txt = *view.txt();
    ASSERT_LT(view.txtYm(), view.txtYs());
    EXPECT_DOUBLE_EQ(view.btnScroll()->y, -260);
    // The thumb's track from -260 to 295 is mapped onto the text's way from txtYs to txtYm, so
    // both reach their ends together.
    EXPECT_DOUBLE_EQ(view.thumbYFor(view.txtYm()), 295);

    // Drag upwards far past the end: the text stops at the lower limit.
    stage().pointerDown(640, 700);
    EXPECT_TRUE(view.dragging());
    stage().pointerMove(640, 100);
    // The tick lets the text follow the pointer before its place is checked.
    tick();
    stage().pointerMove(640, -50000);
    tick();
    EXPECT_DOUBLE_EQ(txt.y, view.txtYm());
    EXPECT_DOUBLE_EQ(view.btnScroll()->y, 295);
    // And back down past the top.
    stage().pointerMove(640, 60000);
    // The pointer is now far below where the drag began, so the text would pass its top place if
    // it were not held there.
    tick();
    EXPECT_DOUBLE_EQ(txt.y, -340);
    EXPECT_DOUBLE_EQ(view.btnScroll()->y, -260);
    stage().pointerUp(640, 60000);
    EXPECT_FALSE(view.dragging());
    // A move after the release scrolls nothing.
    stage().pointerMove(640, 0);
    tick();
    EXPECT_DOUBLE_EQ(txt.y, -340);
}

TEST_F(TextViewTest, DraggingMovesByThePointersMovementInViewUnits) {
    auto v = make();
    auto& view = *v->view();
    http->answer(0, samplePage(80));
    stage().stageHeight = 384;  // half the design height: the view at scale 0.5
    view.show(&stage());
    EXPECT_EQ(view.scaleX, 0.5);
    EXPECT_EQ(view.x, 640);
    EXPECT_EQ(view.y, 192);
    stage().pointerDown(640, 300);
    stage().pointerMove(640, 250);
    tick();
    // The pointer moved 50 on the stage; at scale 0.5 that is 100 in the view, so the text goes
    // from -340 to -440.
    EXPECT_DOUBLE_EQ(view.txt()->y, -340 - 100);
    // The thumb covers the same share of its 555 units as the text of its own way. With txtYm at
    // -1450, for example, -100 of -1110 gives 50, and the thumb stands at -210.
    EXPECT_DOUBLE_EQ(view.btnScroll()->y, -260 + 555 * (-100) / (view.txtYm() + 340));
}

TEST_F(TextViewTest, ShowHidePressesAndHandlers) {
    auto v = make();
    auto& view = *v->view();
    auto below = std::make_shared<rt::MovieClip>();
    // The clip below fills the whole stage, so a press the view lets through anywhere would be
    // counted.
    below->graphics.beginFill(0);
    below->graphics.drawRect(0, 0, 1280, 768);
    int belowPresses = 0;
    below->addEventListener(rt::MouseEvent::MOUSE_DOWN, [&](rt::Event&) { ++belowPresses; });
    stage().addChild(below);
    bool stageSaw = false;
    stage().addEventListener(rt::MouseEvent::MOUSE_DOWN, [&](rt::Event&) { stageSaw = true; });

    view.show(&stage());
    EXPECT_TRUE(view.shown());
    EXPECT_TRUE(view.inited());
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1).get(), &view);
    stage().pointerDown(20, 20);  // the margin, outside the paper
    stage().pointerUp(20, 20);
    EXPECT_EQ(belowPresses, 0);
    EXPECT_FALSE(stageSaw) << "the press stops at the view";
    EXPECT_TRUE(view.shown());

    press(*view.btnClose());
    EXPECT_FALSE(view.shown());
    // Closing has to clear the state of the view as well as take it off the stage, or a later show
    // would start from old values.
    EXPECT_FALSE(view.inited());
    EXPECT_FALSE(view.dragging());
    press(*below);
    EXPECT_EQ(belowPresses, 1);

    // Shown again, on top of what came since.
    stage().addChild(std::make_shared<rt::MovieClip>());
    view.show(&stage());
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1).get(), &view);
    v->hide();
    // A second hide finds the view already gone and must change nothing.
    v->hide();
    EXPECT_FALSE(view.shown());
}

TEST_F(TextViewTest, PageLinksOpenOnlyThroughThePlatformRules) {
    auto v = make();
    auto& view = *v->view();
    std::string page = "<body>" + samplePage(40, false) +
                       "<p><a href=\"javascript:alert(1)\">bad one</a> <a href=\"event:hndShowPrivacy\">evt</a> "
                       "<a href=\"file:///etc/passwd\">file</a></p></body>";
    http->answer(0, page);
    view.show(&stage());
    int linkEvents = 0;
    // The listener sits in the capture phase, which comes first, so it would see a link event even
    // if the view stopped it later.
    stage().addEventListener(rt::TextEvent::LINK, [&](rt::Event&) { ++linkEvents; }, true);
    std::vector<std::string> globalOpener;
    // This opener serves text fields in general; the view's links must not reach it, as they go
    // through the environment's opener instead.
    rt::TextField::setLinkOpener([&](const std::string& u) { globalOpener.push_back(u); });
    auto clickOn = [&](const std::string& words) {
        auto& txt = *view.txt();
        // Character boundaries are asked for by character, not by byte, so both texts are
        // converted before the search.
        size_t at = rt::utf8ToU32(txt.text()).find(rt::utf8ToU32(words));
        ASSERT_NE(at, std::u32string::npos) << words;
        // Bring the words onto the screen first.
        txt.y = std::max(view.txtYm(), -340 - txt.getCharBoundaries(int(at))->y);
        auto box = *txt.getCharBoundaries(int(at));
        rt::Point p = txt.localToGlobal({box.x + box.width / 2, box.y + box.height / 2});
        stage().pointerDown(p.x, p.y);
        stage().pointerUp(p.x, p.y);
    };
    clickOn("our privacy desk");
    clickOn("bad one");
    clickOn("evt");
    clickOn("file");
    // The opener refers to a local list, so it has to be taken out before the test returns.
    rt::TextField::setLinkOpener(nullptr);
    EXPECT_EQ(links->opened, std::vector<std::string>{"https://www.frostlane.example/privacy"});
    EXPECT_TRUE(globalOpener.empty());
    EXPECT_EQ(linkEvents, 0);
    // Four links were clicked and one was opened; of the other three, two leave this line.
    EXPECT_EQ(logs.count("[services] link refused"), 2u);
}

TEST_F(TextViewTest, NoNetworkRetriesFiveTimesEvery240Ticks) {
    auto v = make();
    auto& view = *v->view();
    http->answer(0, "", false);
    EXPECT_TRUE(logs.contains("[errorPrivacyLoad]:GET https://consent.example/privacy.mobile.html failed: "
                              "connection refused"));
    // One tick short of the period nothing may be sent yet; the next tick brings the first retry.
    tick(239);
    EXPECT_EQ(http->reqs.size(), 1u);
    tick(1);
    EXPECT_EQ(http->reqs.size(), 2u);
    EXPECT_EQ(view.callCount(), 1);
    // Ten more periods add only four requests: the first one and five retries make six, and then
    // the retrying ends.
    tick(240 * 10);
    EXPECT_EQ(http->reqs.size(), 6u);
    EXPECT_FALSE(view.retrying());
    // A late answer is still shown.
    http->answer(5, samplePage());
    EXPECT_NE(view.txt()->text().find("Paragraph 1 "), std::string::npos);
}

TEST_F(TextViewTest, CachedPolicyWithoutNetworkMakesNoRetries) {
    {
        // These views are gone at the end of the block, so the cache file is what the next ones
        // start from.
        auto first = make();
        http->answer(0, samplePage());
    }
    std::string cached = *readFile(PolicyTextView::POLICY_FILE);
    // Emptying the list lets the new views' request have index 0 again.
    http->reqs.clear();
    rt::Runtime::reset();
    auto v = make();
    auto& txt = *v->view()->txt();
    EXPECT_NE(txt.text().find("Paragraph 39"), std::string::npos);
    EXPECT_EQ(txt.htmlText(), cached) << "showing the cached form gives it back unchanged";
    http->answer(0, "", false);
    // Six periods are longer than all five retries would take, so a single request shows that a
    // cached policy keeps them from starting.
    tick(240 * 6);
    EXPECT_EQ(http->reqs.size(), 1u);
    // A too-short page later counts as no policy: neither the screen nor the cache lose it.
    auto again = make();
    // Index 1 is the request of the second views; index 0 belonged to the first and has failed
    // already.
    http->answer(1, "<body>Service down</body>");
    EXPECT_NE(again->view()->txt()->text().find("Paragraph 39"), std::string::npos);
    EXPECT_EQ(*readFile(PolicyTextView::POLICY_FILE), cached);
}

TEST_F(TextViewTest, ShortPageShowsTheMessageAndLeavesTheCacheAlone) {
    writeFile(PolicyTextView::POLICY_FILE, "too short to count");
    auto v = make();
    // One character below 3,000, the page is still refused, and the old file must not be
    // overwritten with it.
    http->answer(0, std::string(2999, 'x'));
    EXPECT_EQ(v->view()->txt()->text(), PolicyTextView::TXT_PLEASE_CONNECT);
    EXPECT_EQ(*readFile(PolicyTextView::POLICY_FILE), "too short to count");
    // Arrival stops the retries, whatever it held.
    EXPECT_FALSE(v->view()->retrying());
}

TEST_F(TextViewTest, UndecodableCacheCountsAsNoText) {
    const char bad[] = {char(0), char(5), 'a'};
    // The bytes are written directly, so the file holds exactly these and not what a text write
    // would make of them.
    ASSERT_TRUE(files->writeBytes(rt::Folder::App, PolicyTextView::POLICY_FILE, bad, sizeof bad).ok);
    auto v = make();
    EXPECT_EQ(v->view()->txt()->text(), PolicyTextView::TXT_PLEASE_CONNECT);
}

TEST_F(TextViewTest, APolicyTooLongForTheFileIsShownNotCached) {
    auto v = make();
    // 900 paragraphs of about 84 characters come to some 75,000, well over what the file can take.
    http->answer(0, "<body>" + samplePage(900, false) + "</body>");
    EXPECT_NE(v->view()->txt()->text().find("Paragraph 899"), std::string::npos);
    EXPECT_GT(v->view()->txt()->htmlText().size(), 65535u);
    // The file is left empty instead of holding a cut-off policy, so a later start would not show
    // half a text.
    EXPECT_EQ(*readFile(PolicyTextView::POLICY_FILE), "");
}

TEST_F(TextViewTest, TheEUContainerLeavingItsFrameStopsTheRetries) {
    auto v = make();
    auto screen = rt::ClipLibrary::instance().create("TestScreen");
    stage().addChild(screen);
    // The retries are now tied to the frame the screen stands on.
    v->EUzone(screen);
    http->answer(0, "", false);
    // One period passes on the first frame, to show that the retries run before the frame is left:
    // two requests in all.
    tick(240);
    EXPECT_EQ(http->count("privacy.mobile.html"), 2u);
    screen->gotoAndStop(2);
    // The other four retries would fall due in these ticks; the count must stay at two.
    tick(240 * 5);
    EXPECT_EQ(http->count("privacy.mobile.html"), 2u);
    EXPECT_FALSE(v->view()->retrying());
}

TEST_F(TextViewTest, DisposeLoadingStopsRetries) {
    auto v = make();
    // The request sent at creation has gone out already and remains in the list; only the ones
    // after it are prevented.
    v->disposeLoading();
    tick(240 * 3);
    EXPECT_EQ(http->reqs.size(), 1u);
}
