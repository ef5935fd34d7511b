// Descriptions that would leave a child stuck, overwrite recorded answers or crash the game,
// through the real parser and interpreter.
#include <random>

#include "PrivacyFixture.h"
#include "privacy/Limits.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelText.h"
#include "privacy/elements/KelVector.h"

using namespace privacy;
using rt::Value;

namespace {
// Runs broken, hostile or oversized popup descriptions and checks what is left afterwards: the
// open popup, the stored values, the number of endings and the log. Tests of a whole consent step
// call start(), which sends the request, and then answer it themselves, so they can prepare the
// store first or let the wait run out. Tests of parsing and building take a controller straight
// from controller(). Commands given to parseCmdList() directly let a PopupError through, while the
// same failure inside a description is caught and handled. The scanner tests need no fixture and
// call the static parse functions.
Value I(int v) { return Value(int32_t(v)); }
}  // namespace

// The handler here only counts and sends nothing, so further requests seen by a test come from the
// policy itself. It is set before init because a description can end the step while it is being
// built.
class FlowRecovery : public PrivacyTest {
protected:
    void start() {
        auto& p = PrivacyPolicy::INS();
        p.allFormsClosedFun = [this] { ++closed; };
        p.popupSize = 1.19;
        p.init(root, 1280, 768);
    }
    std::shared_ptr<CtrlEU> ctrl() { return PrivacyPolicy::INS().ctrlEU(); }
    void tick(int n) { rt::Runtime::instance().runTicks(n); }
    int closed = 0;
};

// Every way a flow can fail to go on ends the same: the layer closes, the consent step ends once
// as a run without an answer, the values go back to what an earlier launch recorded, empty ones
// take the child's, an age under 13 typed in this run makes them the child's, `int_agree` stays
// unset, and the log names the cause.
TEST_F(FlowRecovery, AFlowThatCannotGoOnEndsWithoutAnAnswer) {
    const std::map<std::string, Value> child = {{"int_iba", I(0)}, {"int_coppa", I(1)}, {"int_coppa_eu", I(1)},
                                                {"str_content_rating", Value("G")}, {"int_callback", I(1)}};
    // Fills the child's values in around the given ones. emplace leaves a name that is already
    // present alone, so with({{"int_iba", I(1)}}) keeps 1 where child has 0.
    auto with = [&](std::map<std::string, Value> m) {
        for (auto& [n, v] : child) m.emplace(n, v);
        return m;
    };
    struct Case {
        const char* what;
        std::string description;
        const char* press;  // element to press after the build, or none
        const char* cause;
        std::map<std::string, Value> stored;    // what an earlier launch recorded
        std::map<std::string, Value> expected;  // every value afterwards
    };
    // Writes an adult's values before any popup is shown. The rows that use it prove that a
    // recovery takes these back, since a broken flow is no proof of an adult.
    const std::string adultHead = "onStart:' int_iba=1; int_coppa=0; int_coppa_eu=0; str_content_rating=str_MA;', ";
    // In the five-year-old's row the press writes int_age=5, int_agree=1 and int_iba=1 before
    // goto=p2 fails; afterwards the age stays, int_iba is 0 and int_agree is unset. An age of 30
    // is dropped instead. With DE and age 8 stored, the script's str_FR and 30 are undone, and
    // names the store lacks, such as int_coppa, take the child's value. A typed age of 6 overrules
    // even a stored adult record.
    const std::vector<Case> cases = {
        {"an empty group", "popup_group:{ }", nullptr, "the popup group is empty", {}, with({})},
        {"a misspelt first element", "popup_group:{ p1:{ btnn_ok:{ onPress:' int_agree=1; goto=game;' } } }",
         nullptr, "no element class for btnn_ok", {}, with({})},
        {"an unknown prefix after an adult head",
         adultHead + "popup_group:{ p1:{ txt_a:{ text:'Hi' }, box_b:{ }, btn_ok:{ onPress:' goto=game;' } } }",
         nullptr, "no element class for box_b", {}, with({})},
        {"a five-year-old, then a button to a popup that does not exist",
         adultHead + "popup_group:{ p1:{ btn_ok:{ onPress:' int_age=5; int_agree=1; int_iba=1; goto=p2;' } } }",
         "btn_ok", "no popup p2", {}, with({{"int_age", I(5)}})},
        {"an adult's age, then a break", adultHead + "popup_group:{ p1:{ btn_ok:{ onPress:' int_age=30; goto=p2;' } } }",
         "btn_ok", "no popup p2", {}, with({})},
        {"a break keeps what an earlier launch recorded",
         adultHead + "popup_group:{ p1:{ btn_ok:{ onPress:' int_age=30; str_country=str_FR; goto=p2;' } } }", "btn_ok",
         "no popup p2",
         {{"int_age", I(8)}, {"str_country", Value("DE")}, {"int_iba", I(1)}, {"int_callback", I(0)}},
         with({{"int_age", I(8)}, {"str_country", Value("DE")}, {"int_iba", I(1)}, {"int_callback", I(0)}})},
        {"a child's age over an earlier adult record",
         "popup_group:{ p1:{ btn_ok:{ onPress:' int_age=6; goto=p2;' } } }", "btn_ok", "no popup p2",
         {{"int_age", I(30)}, {"int_iba", I(1)}, {"int_coppa", I(0)}, {"int_coppa_eu", I(0)}},
         with({{"int_age", I(6)}})},
        {"nothing to press and no tick script", "popup_group:{ p1:{ txt_a:{ text:'Wait' }, btn_b:{ text:'OK' } } }",
         nullptr, "popup p1 has nothing to press and no tick script", {}, with({})},
        {"the only button is hidden",
         "popup_group:{ p1:{ btn_ok:{ onPress:' goto=game;', onStart:' btn_ok.visible=false;' }, "
         "ctrl_c:{ onPress:' goto=game;' } } }",
         nullptr, "popup p1 has nothing to press and no tick script", {}, with({})},
        {"a description that shows nothing and never returns", adultHead, nullptr,
         "the description shows no popup and does not return to the game", {}, with({})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        rt::LogCapture caseLogs;
        closed = 0;
        // Has to happen between SetUp() and start(), so that the run finds these values as the
        // record of an earlier launch.
        if (!k.stored.empty()) store->maps["level"] = rt::ValueMap(k.stored.begin(), k.stored.end());
        start();
        http->answer(0, k.description);
        if (k.press) {
            ASSERT_TRUE(ctrl()->element(k.press));
            press(*ctrl()->element(k.press));
        }
        // Most broken descriptions fail during the build or the press, but a popup with nothing to
        // press is only found by the check that runs on ticks.
        tick(2);
        EXPECT_FALSE(ctrl()->flowOpen());
        EXPECT_EQ(ctrl()->curPopUp->numChildren(), 0);
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(ctrl()->noAnswer());
        EXPECT_TRUE(caseLogs.contains(std::string("\t!!!\t[CtrlEU]:the flow cannot go on (") + k.cause +
                                      "): closing the popups and ending the consent step"));
        // Copied into a plain map so that the comparison covers the whole set: a value too many
        // fails the row just like a wrong one.
        std::map<std::string, Value> got;
        for (auto& [n, v] : ctrl()->dicVal) got[n] = ctrl()->getVal(n);
        EXPECT_EQ(got, k.expected);
        EXPECT_TRUE(ctrl()->getVal("int_agree").isNone());
        EXPECT_EQ(store->maps["level"], ctrl()->dicVal);  // saved as on a return to the game
        tick(200);
        EXPECT_EQ(closed, 1);
        TearDown();
    }
}

// The fallback and a recovery leave the run without an answer; a real answer later in the run
// (the consent-settings flow) ends that.
TEST_F(FlowRecovery, OnlyARealAnswerClearsTheNoAnswerState) {
    start();
    http->answer(0, "popup_group:{ p1:{ btn_ok:{ onPress:' btnMainConsent=1; goto=p9;' } }, "
                    "popup_parents_flag:{ btn_ok:{ onPress:' int_agree=1; int_age=40; goto=game;' } } }");
    // p9 does not exist, so this press ends in a recovery and the first ending. The script has
    // already run btnMainConsent=1, and the button then opens popup_parents_flag, whose own btn_ok
    // gives the real answer and the second ending.
    press(*ctrl()->element("btn_ok"));
    EXPECT_TRUE(ctrl()->noAnswer());
    auto btn = ctrl()->btnMainConsent;
    root->addChild(btn);
    press(*btn);
    ASSERT_TRUE(ctrl()->flowOpen());
    press(*ctrl()->element("btn_ok"));
    EXPECT_FALSE(ctrl()->noAnswer());
    EXPECT_EQ(ctrl()->getVal("int_agree"), I(1));
    EXPECT_EQ(closed, 2);

    SetUp();
    start();
    // The request stays unanswered this time. Once the delay, counted in ticks, has passed, the
    // fallback ends the step; the 2 extra ticks are a margin.
    tick(int(PrivacyPolicy::POPUP_REQUST_DELAY) + 2);
    EXPECT_TRUE(ctrl()->noAnswer());  // the fallback's own return to the game keeps it
}

// A failing goto in an element's start script costs that parameter only: the popup stays and the
// child is asked.
TEST_F(FlowRecovery, AFailingGotoInAStartScriptCostsOnlyThatParameter) {
    start();
    // The same missing popup reached by a press would end the flow. Here x:'12' stands after the
    // failing script and must still be applied, and the later press on btn_ok counts as a normal
    // return.
    http->answer(0, "popup_group:{ p1:{ ctrl_go:{ onStart:' int_iba=0; goto=p9;', x:'12' }, "
                    "btn_ok:{ onPress:' goto=game;' } } }");
    tick(2);
    EXPECT_TRUE(ctrl()->flowOpen());
    EXPECT_TRUE(ctrl()->element("btn_ok"));
    EXPECT_EQ(ctrl()->element("ctrl_go")->x, 12);
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'ctrl_go'->onStart"));
    EXPECT_EQ(closed, 0);
    press(*ctrl()->element("btn_ok"));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(ctrl()->noAnswer());
}

// The first flow has already ended properly, so a missing settings popup must change nothing: no
// second ending, no open layer and no int_from_menu left behind.
TEST_F(FlowRecovery, ConsentButtonWithoutItsPopupOnlyLogs) {
    start();
    http->answer(0, "popup_group:{ p1:{ btn_ok:{ onPress:' int_agree=1; btnMainConsent=1; goto=game;' } } }");
    press(*ctrl()->element("btn_ok"));
    ASSERT_EQ(closed, 1);
    auto btn = ctrl()->btnMainConsent;
    root->addChild(btn);
    press(*btn);
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:consent settings: the description has no popup popup_parents_flag, "
                              "nothing to open"));
    EXPECT_FALSE(ctrl()->flowOpen());
    EXPECT_TRUE(ctrl()->getVal("int_from_menu").isNone());
    tick(10);
    EXPECT_EQ(closed, 1);
}

TEST_F(FlowRecovery, ConsentButtonWhosePopupCannotBeBuiltEndsTheStepAgain) {
    start();
    // btm_back has no element class, so the settings popup fails while it is built. That ends the
    // step a second time, but the age 7 and the agreement from the completed first flow are a
    // recorded answer and stay.
    http->answer(0, "popup_group:{ p1:{ btn_ok:{ onPress:' int_agree=1; int_age=7; btnMainConsent=1; goto=game;' } }, "
                    "popup_parents_flag:{ btm_back:{ } } }");
    press(*ctrl()->element("btn_ok"));
    auto btn = ctrl()->btnMainConsent;
    root->addChild(btn);
    press(*btn);
    EXPECT_FALSE(ctrl()->flowOpen());
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(ctrl()->getVal("int_age"), I(7));
    EXPECT_EQ(ctrl()->getVal("int_agree"), I(1));
}

// A start script that switches popups releases its element; what the description still gives
// that element does nothing, for every element class.
TEST_F(FlowRecovery, ParametersAfterASwitchReachNoReleasedElement) {
    struct Case {
        const char* prefix;
        const char* params;
    };
    const std::vector<Case> cases = {
        {"prtask", "version:'2', errorMax:'1'"},
        {"agebtns9", "ageAdult:'20'"},
        {"agebtns20", "ageAdult:'20'"},
        {"scroll", "ageAdult:'20', yearUser:'1990'"},
        {"txt", "text:'a <a color=0x0000FF onPress=[goto=game;]>b</a>', textSize:'30', color:'0xFF0000'"},
        {"btn", "text:'OK', textSize:'30', color:'#FF0000', textColor:'0xFFFFFF', bg.defPic:'BmpBgDark'"},
        {"pic", "defPic:'BmpFlagUp', width:'10', color:'#FF0000'"},
        {"vec", "defPic:'VecBgBlue', width:'10', mc.frameS:'1'"},
        {"ctrl", "onPress:' goto=game;', onEf:' int_x=1;'"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.prefix);
        SetUp();
        rt::LogCapture caseLogs;
        std::string el = std::string(k.prefix) + "_a";
        // The switch to p2 comes first, and the rest would each leave a trace if it reached the
        // released element: x 77 on a child, int_age set, or a log line about bogus. The names in
        // p2 end in _b and _c, so looking up the _a element cannot find one of them by mistake.
        auto c = controller("popup_group:{ p1:{ " + el + ":{ onStart:' goto=p2;', " + k.params +
                            ", x:'77', onStart:' int_age=5;', bogus:'1' } }, "
                            "p2:{ txt_b:{ text:'two' }, btn_c:{ onPress:' goto=game;' } } }");
        EXPECT_TRUE(c->flowOpen());
        EXPECT_TRUE(c->element("txt_b"));
        EXPECT_FALSE(c->element(el));
        EXPECT_TRUE(c->getVal("int_age").isNone());
        EXPECT_FALSE(caseLogs.contains("no parameter in element '" + el + "'"));
        for (auto& o : c->curPopUp->children()) EXPECT_NE(o->x, 77) << o->name;
        TearDown();
    }
}

TEST_F(FlowRecovery, TheReportedCrashDescriptionBuildsTheSecondPopup) {
    auto c = controller("popup_group:{ p1:{ prtask_a:{ onStart:' goto=p2;', version:'2' } }, "
                        "p2:{ txt_b:{ text:'two' } } }");
    EXPECT_TRUE(c->element("txt_b"));
}

TEST_F(FlowRecovery, GoingBackToTheGameEndsTheBuild) {
    start();
    // btn_b and txt_c come after the script that returns to the game and must not be built, or
    // they would stay behind on a closed layer.
    http->answer(0, "popup_group:{ p1:{ txt_a:{ text:'A' }, ctrl_a:{ onStart:' goto=game; int_age=6;' }, "
                    "btn_b:{ onPress:' int_coppa=1;' }, txt_c:{ text:'C' } } }");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(ctrl()->flowOpen());
    EXPECT_EQ(ctrl()->curPopUp->numChildren(), 0);
    EXPECT_FALSE(ctrl()->element("btn_b"));
    EXPECT_EQ(ctrl()->getVal("int_age"), I(6));  // the rest of that list still runs
    // Presses the middle of the 1280 by 768 stage. A btn_b left there would set int_coppa to 1.
    stage()->pointerDown(640, 384);
    stage()->pointerUp(640, 384);
    EXPECT_TRUE(ctrl()->getVal("int_coppa").isNone());
    tick(5);
    EXPECT_EQ(closed, 1);
}

TEST_F(FlowRecovery, AHeadThatGoesBackToTheGameShowsNoPopup) {
    start();
    http->answer(0, "onStart:' int_iba=0; goto=game;', popup_group:{ p1:{ btn_b:{ onPress:' goto=game;' } } }");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(ctrl()->flowOpen());
    EXPECT_FALSE(ctrl()->element("btn_b"));
    EXPECT_TRUE(ctrl()->popupTable());  // still there for the consent-settings button
}

TEST_F(FlowRecovery, ADescriptionAboveTheLimitIsRefusedLikeAFailedRequest) {
    start();
    std::string big = "popup_group:{ p1:{ btn_ok:{ onPress:' goto=game;', text:'";
    // The filler alone is as long as the limit, so the text around it takes the description over
    // it.
    big += std::string(limits::MAX_DESCRIPTION_BYTES, 'x') + "' } } }";
    http->answer(0, big);
    EXPECT_TRUE(logs.contains("\t!!!!\tERROR [PrivacyPolice] loadPopupData: GET "));
    EXPECT_TRUE(logs.contains("is above the limit of 1048576"));
    EXPECT_TRUE(logs.contains("[PrivacyPolicy] loadDefaultGlobVar()"));
    EXPECT_FALSE(ctrl()->flowOpen());
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(http->reqs.size(), 2u);  // the unchecked callback of the failure road
    EXPECT_NE(http->reqs[1].url.find("int_coppa_eu=0"), std::string::npos);
}

TEST_F(FlowRecovery, ServerSizesAreClamped) {
    // Covers sizes that are too large, negative or no number, for elements, a button's label and a
    // link inside a text. Clamping keeps the sign, so scaleX -1e9 becomes -MAX_SCALE, and a height
    // that is no number becomes 0.
    auto c = controller(
        "popup_group:{ p1:{ txt_a:{ textSize:'100000' }, txt_b:{ textSize:'-4' }, btn_c:{ textSize:'20000', adt:'1e9' }, "
        "txt_d:{ text:'a <a textSize=99999 onPress=[goto=game;]>b</a>' }, pic_e:{ defPic:'BmpFlagUp', width:'1e9', "
        "scaleY:'1e9' }, txt_f:{ x:'1e300', scaleX:'-1e9', height:'nonsense' } } }");
    auto text = [&](const char* n) { return std::dynamic_pointer_cast<KelText>(c->element(n)); };
    EXPECT_EQ(text("txt_a")->textSize(), limits::MAX_TEXT_SIZE);
    EXPECT_EQ(text("txt_b")->textSize(), limits::MIN_TEXT_SIZE);
    auto btn = std::dynamic_pointer_cast<KelButton>(c->element("btn_c"));
    EXPECT_EQ(btn->label()->textSize(), limits::MAX_TEXT_SIZE);
    EXPECT_LE(btn->adt, limits::MAX_SIZE);
    // The shown text is "a b" without the link's markup, so the linked letter is the range from 2
    // to 3.
    auto link = text("txt_d")->tf()->getTextFormat(2, 3);
    ASSERT_TRUE(link.size);
    EXPECT_EQ(*link.size, limits::MAX_TEXT_SIZE);
    EXPECT_LE(c->element("pic_e")->width(), limits::MAX_SIZE);
    EXPECT_EQ(c->element("pic_e")->scaleY, limits::MAX_SCALE);
    EXPECT_EQ(c->element("txt_f")->x, limits::MAX_POSITION);
    EXPECT_EQ(c->element("txt_f")->scaleX, -limits::MAX_SCALE);
    EXPECT_EQ(text("txt_f")->tf()->boxHeight(), 0);
    c->parseCmdList("btnMainConsent=1e99;");
    EXPECT_EQ(c->btnMainConsent->scaleX, limits::MAX_SCALE);
    // A lone dot parses to NaN, which must end as scale 0 and not reach the display object.
    c->parseCmdList("btnMainConsent=.;");
    EXPECT_EQ(c->btnMainConsent->scaleX, 0);
}

TEST_F(FlowRecovery, FrameNumbersConvertWithCheckedArithmetic) {
    // A vector artwork of five frames in place of the framework's library.
    auto& lib = rt::ClipLibrary::instance();
    lib.reset();
    registerPrivacyClasses(lib);
    lib.loadText(R"({"symbols": {"VecBgBlue": {"frames": 5, "stop": [1]}}})", "frames.json");
    // The number has 20 digits and fits no 64-bit integer, so it must be limited to the last
    // frame, 5, before it is converted. Nothing here can be pressed; the tick script of ctrl_w
    // keeps the popup open.
    auto c = controller("popup_group:{ p1:{ vec_a:{ defPic:'VecBgBlue', mc.frameS:'99999999999999999999' }, "
                        "ctrl_w:{ onEf:' int_w=1;' } } }");
    auto mc = std::dynamic_pointer_cast<KelVector>(c->element("vec_a"))->mc();
    ASSERT_TRUE(mc);
    EXPECT_EQ(mc->currentFrame(), 5);
    c->parseCmdList("vec_a.mc.frameS=2;");
    EXPECT_EQ(mc->currentFrame(), 2);
    c->parseCmdList("vec_a.mc.frameS=1e300;");
    EXPECT_EQ(mc->currentFrame(), 5);
    c->parseCmdList("vec_a.mc.frameS=0;");
    EXPECT_EQ(mc->currentFrame(), 1);
    EXPECT_THROW(c->parseCmdList("vec_a.mc.frameS=.;"), PopupError);  // NaN names no frame
    EXPECT_THROW(c->parseCmdList("vec_a.mc.frameP=nolabel;"), PopupError);
    EXPECT_EQ(mc->currentFrame(), 1);
}

// A description whose start scripts would rebuild popups without end is cut off by the work
// limit of its run; the parse returns.
TEST_F(FlowRecovery, SelfRebuildingPopupsAreCutOff) {
    // Going to p1 builds p1 again, which starts the same three scripts again, so without a limit
    // the rebuilding would not end. Failures in start scripts are caught, hence a finished parse
    // and no exception.
    auto c = controller("popup_group:{ p1:{ ctrl_a:{ onStart:' goto=p1;' }, ctrl_b:{ onStart:' goto=p1;' }, "
                        "ctrl_c:{ onStart:' goto=p1;' }, btn_ok:{ onPress:' goto=game;' } } }");
    EXPECT_TRUE(c->parsed());
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "goto=p1;";
    // Here the gotos stand in one list passed in directly, so running out of work comes back to
    // the caller as a PopupError.
    EXPECT_THROW(c->parseCmdList(many), PopupError);
}

// The forward scanners give what the look-back rule, read literally, gives.
TEST(ScannerEquivalence, RandomTextsMatchTheLiteralLookBack) {
    // Walks back from the opening quote or brace. Separators before the first colon found are
    // skipped; after it, a space, tab or comma ends the key, and a further colon moves its end to
    // the left. For "b a:'x'" this gives "a", for "a :'x'" an empty key, because the space stands
    // right before the colon. A newline does not separate, and without a colon the key is empty.
    auto lookBack = [](const std::string& t, size_t open) {
        size_t end = std::string::npos, start = 0;
        for (size_t i = open; i-- > 0;) {
            if (t[i] == ':') end = i;
            else if (end != std::string::npos && (t[i] == ' ' || t[i] == '\t' || t[i] == ',')) {
                start = i + 1;
                break;
            }
        }
        return end == std::string::npos ? std::string() : t.substr(start, end - start);
    };
    // The fixed seed makes a failing text come up again on the next run. Lengths run from 0 to 39,
    // so empty texts are covered too.
    std::mt19937 rng(7);
    const char alphabet[] = "ab:' ,\t{}\n";
    for (int n = 0; n < 3000; ++n) {
        std::string t;
        size_t len = rng() % 40;
        for (size_t i = 0; i < len; ++i) t += alphabet[rng() % (sizeof alphabet - 1)];
        std::vector<std::string> prm, obj;
        bool open = false;
        size_t q = 0;
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] == '\'') {
                if (!open) q = i;
                else prm.push_back(lookBack(t, q)), prm.push_back(t.substr(q + 1, i - q - 1));
                open = !open;
            }
        int depth = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            // Only an outermost pair yields a group: "a:{b:{}}" gives the key "a" and the body
            // "b:{}". A closing brace at depth 0 is ignored, and a group that is not closed adds
            // nothing.
            if (t[i] == '{') {
                if (depth++ == 0) q = i;
            } else if (t[i] == '}' && depth > 0 && --depth == 0) {
                obj.push_back(lookBack(t, q)), obj.push_back(t.substr(q + 1, i - q - 1));
            }
        }
        ASSERT_EQ(CtrlEU::parsePrm(t), prm) << t;
        ASSERT_EQ(CtrlEU::parseObj(t), obj) << t;
    }
}

// A text of values behind one long key must not have the scanners copy that key for each value.
TEST(ScannerLimits, AnOverlongKeyNamesNothing) {
    using V = std::vector<std::string>;
    std::string longKey(limits::MAX_KEY_LENGTH + 1, 'k'), key(limits::MAX_KEY_LENGTH, 'k');
    // The second value has no colon of its own and looks back to the same key, so with a short key
    // a the result would be a, 1, a, 2. One character above the limit empties the key for both; a
    // key of exactly the limit still counts.
    EXPECT_EQ(CtrlEU::parsePrm(longKey + ":'1' '2'"), (V{"", "1", "", "2"}));
    EXPECT_EQ(CtrlEU::parsePrm(key + ":'1'"), (V{key, "1"}));
    EXPECT_EQ(CtrlEU::parseObj(longKey + ":{ a }"), (V{"", " a "}));
}

TEST_F(FlowRecovery, AFailedHeadParameterQuotesALongGroupInPart) {
    std::string group = "popup_group:{ p1:{ btn_ok:{ onPress:' goto=game;', text:'" + std::string(500, 'x') + "' } } }";
    // The space before the colon leaves the key empty, so the parameter fails. The group that
    // follows is longer than 500 characters, and the log line must cut it at MAX_LOGGED_GROUP.
    controller("nokey :'1', " + group);
    std::string line = "\t!!!\t[CtrlEU]:mainParse: no parameter in element ''->" +
                       group.substr(0, limits::MAX_LOGGED_GROUP) + "... ";
    EXPECT_TRUE(logs.contains(line));
}
