/*
 * Feeds small popup descriptions to a controller and checks the popup, stored text, log lines and
 * consent values that come out. The fixture parses the description at once unless told otherwise,
 * and a test then drives the same controller with more scripts, presses or ticks. Order inside a
 * test matters, because a goto empties the popup container and builds another popup in it, so
 * elements fetched earlier no longer belong to what is shown. Failures come back in two ways: a
 * direct script or path call throws PopupError, while a bad parameter in a description is logged
 * and skipped.
 */
#include "PrivacyFixture.h"
#include "privacy/KelPopup.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelText.h"

using namespace privacy;

namespace {
// The group holds three entries in spite of the name. The table is flat, name and body in turn, so
// three popups give the size of 6 checked below.
const std::string kTwoPopups =
    "btnMainConsent.scaleX:'1', popup_group:{ "
    "popup_a:{ txt_t:{ text:'A', x:'5' }, btn_go:{ onPress:' goto=popup_b;' } }, "
    "popup_b:{ txt_u:{ text:'B' } }, "
    "popup_parents_flag:{ txt_p:{ text:'P' } } }";

// Keeps child order, which is back to front, so comparing the list checks the stacking as well as
// which elements exist.
std::vector<std::string> childNames(const rt::DisplayObjectContainer& c) {
    std::vector<std::string> n;
    for (auto& k : c.children()) n.push_back(k->name);
    return n;
}
}  // namespace

TEST_F(PrivacyTest, HeadOnlyAppliesSettingsAndStartScriptWithoutPopup) {
    auto c = controller(CtrlEU::BUILTIN_DEFAULT);
    EXPECT_EQ(c->btnMainConsent->scaleX, 0);
    EXPECT_EQ(c->getVal("int_iba"), rt::Value(int32_t(1)));
    // A text with no popup_group leaves the table unset, which is not the same as the empty table
    // that an empty group gives.
    EXPECT_FALSE(c->popupTable().has_value());
    EXPECT_FALSE(c->flowOpen());
    EXPECT_EQ(c->returnsToGame(), 1);
    EXPECT_EQ(store->texts["defaultSettingsData"], CtrlEU::BUILTIN_DEFAULT);
}

TEST_F(PrivacyTest, GroupShowsFirstPopupAndStoresDescription) {
    auto c = controller(kTwoPopups);
    EXPECT_EQ(c->btnMainConsent->scaleX, 1);
    ASSERT_TRUE(c->popupTable());
    EXPECT_EQ(c->popupTable()->size(), 6u);
    EXPECT_TRUE(c->flowOpen());
    EXPECT_TRUE(c->tickPassRunning());
    ASSERT_TRUE(c->element("txt_t"));
    EXPECT_EQ(c->element("txt_t")->x, 5);
    EXPECT_EQ(childNames(*c->curPopUp), (std::vector<std::string>{"txt_t", "btn_go"}));
    // cover below the container, both on top of the controller
    EXPECT_EQ(c->getChildIndex(c->bgShadow().get()) + 1, c->getChildIndex(c->curPopUp.get()));
    EXPECT_EQ(store->texts["defaultSettingsData"], kTwoPopups);
}

TEST_F(PrivacyTest, AgreeOnRecordShowsNoPopupButConsentButtonOpensParentsFlag) {
    // Parsing is held back so that int_agree is already on record when the description arrives.
    // Setting it after the parse would be too late to withhold the popup.
    auto c = controller("", false);
    c->setVal("int_agree", rt::Value(int32_t(1)));
    // Clears what earlier steps may have stored, so the check after parse speaks for that call
    // alone.
    store->texts.clear();
    c->parse(kTwoPopups);
    EXPECT_FALSE(store->texts.count("defaultSettingsData"));
    EXPECT_EQ(c->btnMainConsent->scaleX, 1);  // the head still runs
    EXPECT_FALSE(c->flowOpen());
    // The press goes through the stage, so the button has to be on the display list to be hit.
    root->addChild(c->btnMainConsent);
    press(*c->btnMainConsent);
    EXPECT_TRUE(c->flowOpen());
    EXPECT_TRUE(c->element("txt_p"));
    EXPECT_EQ(c->getVal("int_from_menu"), rt::Value(int32_t(1)));
}

TEST_F(PrivacyTest, HeadThatWritesAgreeStoresButShowsNothing) {
    // Agreement written by the head comes too late to stop the description from being stored, but
    // in time to withhold the popup. In the test above it was on record before the parse, and then
    // the text is not stored either.
    auto c = controller("onStart:' int_agree=1;', popup_group:{ g:{ popup_a:{ txt_t:{ text:'A' } } } }");
    EXPECT_TRUE(store->texts.count("defaultSettingsData"));
    EXPECT_FALSE(c->flowOpen());
}

TEST_F(PrivacyTest, HeadParameterWithSpaceBeforeColonIsLoggedAndSkipped) {
    // The search for the key stops at the space before the colon and finds an empty name, hence
    // the '' in the log. The pair after it is still applied.
    auto c = controller("aspectStageWH :'3', btnMainConsent.scaleX:'0.5'");
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:mainParse: no parameter in element ''-> "));
    EXPECT_EQ(c->btnMainConsent->scaleX, 0.5);
}

TEST_F(PrivacyTest, FailureInHeadStartScriptEndsTheParse) {
    // A failing start script in the head ends the parse where it stands: the scaleX pair and the
    // popup group behind it have no effect, and no '!!!' line is logged.
    auto c = controller("onStart:' if[x=1;];', btnMainConsent.scaleX:'1', popup_group:{ popup_a:{ txt_t:{ text:'A' } } }");
    EXPECT_EQ(c->btnMainConsent->scaleX, 0);
    EXPECT_FALSE(c->flowOpen());
    EXPECT_EQ(logs.count("!!!"), 0u);
}

TEST_F(PrivacyTest, UnknownPrefixStopsTheBuildAndThenTheFlow) {
    auto c = controller("popup_group:{ popup_a:{ txt_a:{ text:'A' }, bnt_ok:{ text:'OK' }, txt_b:{ text:'B' } } }");
    // A half-built popup is no way on: the layer closes.
    EXPECT_FALSE(c->flowOpen());
    // txt_a stands before the bad entry and txt_b after it; neither can be found once the flow has
    // closed.
    EXPECT_FALSE(c->element("txt_a"));
    EXPECT_FALSE(c->element("bnt_ok"));
    EXPECT_FALSE(c->element("txt_b"));
    EXPECT_EQ(c->returnsToGame(), 1);
}

TEST_F(PrivacyTest, MissingPopupLogsAndEndsTheFlow) {
    auto c = controller(kTwoPopups);
    // Called directly, the error reaches the caller, but only after the flow has been ended, as
    // the checks below show.
    EXPECT_THROW(c->parseCmdList("goto=nowhere;"), PopupError);
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:findBody >> no key in arr "));
    // The cover no longer stays over an empty container: the flow ends.
    EXPECT_FALSE(c->flowOpen());
    EXPECT_EQ(c->curPopUp->numChildren(), 0);
    EXPECT_EQ(c->returnsToGame(), 1);
}

TEST_F(PrivacyTest, MissingPopupFromAPressIsContained) {
    auto c = controller("popup_group:{ popup_a:{ btn_go:{ onPress:' goto=nowhere; int_age=3;' } } }");
    auto btn = c->element("btn_go");
    // The same failing goto as in the test above, now raised inside a press. It must not escape
    // through the pointer call, so this line returns normally.
    press(*btn);
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:findBody >> no key in arr "));
    EXPECT_FALSE(c->flowOpen());
    EXPECT_EQ(c->curPopUp->numChildren(), 0);
    EXPECT_TRUE(c->getVal("int_age").isNone());  // the failure ended the list
}

TEST_F(PrivacyTest, EmptyGroupAndGroupWithoutObjects) {
    // Braces with nothing between them give a table that exists and is empty, so the search for a
    // first popup finds no key and logs it.
    auto c = controller("popup_group:{ }");
    EXPECT_TRUE(logs.contains("findBody"));
    EXPECT_TRUE(c->popupTable() && c->popupTable()->empty());
    auto d = controller("popup_group: nothing here");
    EXPECT_FALSE(d->popupTable());
    EXPECT_FALSE(d->flowOpen());
}

TEST_F(PrivacyTest, ElementParameterFailuresAreLoggedAndBuildingGoesOn) {
    // Three bad parameters are mixed with two good ones: an unknown name, a path that cannot be
    // written and a broken script. Each costs only itself, so text and y still apply. A broken
    // onStart in the head is stricter and ends the whole parse.
    auto c = controller("popup_group:{ popup_a:{ txt_a:{ bogus:'1', tf.text:'x', text:'ok', onStart:' if[;', y:'7' } } }");
    auto t = std::dynamic_pointer_cast<KelText>(c->element("txt_a"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'txt_a'->bogus"));
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'txt_a'->tf.text"));
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'txt_a'->onStart"));
    EXPECT_EQ(t->tf()->text(), "ok");
    EXPECT_EQ(t->y, 7);
}

TEST_F(PrivacyTest, PopupSwitchDuringBuildingPutsTheRestAboveTheNewPopup) {
    // The goto runs while popup_a is still being built. It replaces the container's content with
    // txt_n, then the outer build carries on with txt_a and txt_b and adds them on top. ctrl_s was
    // made before the switch and is gone.
    auto c = controller(
        "popup_group:{ popup_a:{ ctrl_s:{ onStart:' goto=popup_b;', x:'9' }, txt_a:{ text:'A' }, txt_b:{ text:'B' } }, "
        "popup_b:{ txt_n:{ text:'N' } } }");
    EXPECT_EQ(childNames(*c->curPopUp), (std::vector<std::string>{"txt_n", "txt_a", "txt_b"}));
    EXPECT_FALSE(c->element("ctrl_s"));
    EXPECT_TRUE(c->element("txt_a"));
}

TEST_F(PrivacyTest, SameNameTwiceShowsBothScriptsReachTheLater) {
    auto c = controller("popup_group:{ popup_a:{ txt_a:{ text:'1' }, txt_a:{ text:'2' } } }");
    EXPECT_EQ(c->curPopUp->numChildren(), 2);
    // The display list keeps both children, but a name leads to one element only, the one built
    // last. So child 1 moves to 40 and child 0 stays at 0.
    c->parseCmdList("txt_a.y=40;");
    EXPECT_EQ(c->curPopUp->getChildAt(0)->y, 0);
    EXPECT_EQ(c->curPopUp->getChildAt(1)->y, 40);
}

TEST_F(PrivacyTest, PathsFrameAndClipChecks) {
    auto c = controller("popup_group:{ popup_a:{ scroll_y:{ x:'1' }, txt_a:{ text:'A' } } }");
    // McScroll has one frame: frame 2 clamps; a label that is not there fails
    c->setNestedObj(c->element("scroll_y").get(), "mc.frameS", rt::Value("2"));
    EXPECT_THROW(c->setNestedObj(c->element("scroll_y").get(), "mc.frameS", rt::Value("nolabel")), PopupError);
    // Writing into the text field by path throws, although reading the same path further down
    // works.
    EXPECT_THROW(c->setNestedObj(c->element("txt_a").get(), "tf.text", rt::Value("x")), PopupError);
    EXPECT_THROW(c->setNestedObj(c->element("txt_a").get(), "nothing.x", rt::Value("1")), PopupError);
    // lookups pass through a text field; artwork clips answer unknown names with no value
    EXPECT_EQ(c->getNestedObj(c->element("txt_a").get(), "tf.text").toText(), "A");
    EXPECT_TRUE(c->getNestedObj(c->element("scroll_y").get(), "mc.whatever").isNone());
    EXPECT_THROW(c->getNestedObj(c->element("txt_a").get(), "whatever"), PopupError);
    EXPECT_THROW(c->getNestedObj(c->element("txt_a").get(), "text"), PopupError);  // write-only
    // paths lead into the popup only, never up to the game
    EXPECT_THROW(c->parseCmdList("this.parent.visible=false;"), PopupError);
    EXPECT_THROW(c->parseCmdList("int_a=txt_a.parent.parent.x;"), PopupError);
    // The throws alone would not show that nothing was changed on the way, so the game's own
    // objects are checked too.
    EXPECT_TRUE(root->visible && c->visible);
    // no target: a consent value
    c->setNestedObj(nullptr, "int_age", rt::Value("12"));
    EXPECT_EQ(c->getNestedObj(nullptr, "int_age"), rt::Value(int32_t(12)));
}

TEST_F(PrivacyTest, FrameSOnAMultiFrameArtClip) {
    rt::ClipLibrary::instance().loadText(
        R"({"symbols": {"Tri": {"frames": 3, "labels": {"two": 2}}}})");
    auto c = controller("popup_group:{ popup_a:{ ctrl_a:{ x:'1' } } }");
    auto el = std::dynamic_pointer_cast<KelEf>(c->element("ctrl_a"));
    auto art = rt::ClipLibrary::instance().create("Tri");
    // Path steps find a child by its name, so the clip must be called mc before the scripts below
    // can reach it.
    art->name = "mc";
    el->addChild(art);
    // Set playing first, so that the stop made by frameS can be seen. frameS goes to a frame and
    // halts there, frameP goes there and plays on; the frame may be a number or a label.
    art->play();
    c->setNestedObj(el.get(), "mc.frameS", rt::Value("2"));
    EXPECT_EQ(art->currentFrame(), 2);
    EXPECT_FALSE(art->isPlaying());
    c->setNestedObj(el.get(), "mc.frameP", rt::Value("1"));
    EXPECT_TRUE(art->isPlaying());
    c->setNestedObj(el.get(), "mc.frameS", rt::Value("two"));
    EXPECT_EQ(art->currentFrame(), 2);
}

TEST_F(PrivacyTest, StretchFollowsTheScreenAspect) {
    struct Case {
        int w, h;
        double sx;
    };
    // The width is corrected by the design aspect over the screen aspect. For 2340x1080 that is
    // 1.19 * 1.6667 / 2.1667 = 0.9154, and for 1024x768 it is 1.19 * 1.6667 / 1.3333 = 1.4875. The
    // height keeps the plain 1.19.
    for (Case k : {Case{2340, 1080, 0.9154}, Case{1024, 768, 1.4875}}) {
        // The reset gives a fresh policy, so popupSize has to be set again after it, and both
        // sizes must be in place before the controller is made.
        PrivacyPolicy::reset();
        PrivacyPolicy::INS().popupSize = 1.19;
        stage()->fullScreenWidth = k.w, stage()->fullScreenHeight = k.h;
        auto c = controller("btnMainConsent.scaleX:'0'");
        EXPECT_NEAR(c->curPopUp->scaleY, 1.19, 1e-9);
        EXPECT_NEAR(c->curPopUp->scaleX, k.sx, 1e-4);
    }
}

TEST_F(PrivacyTest, TickScriptsRunEveryTickAndStopWhenTheFlowEnds) {
    // tr writes one log line each time it runs, so the number of lines counts the ticks: 2 after
    // two ticks, and still 2 when two more pass after goto=game.
    auto c = controller(
        "popup_group:{ popup_a:{ ctrl_t:{ onEf:' num_ticks=num_n;' }, "
        "ctrl_u:{ onEf:' int_n=1; tr=int_n;' } } }");
    rt::Runtime::instance().runTicks(2);
    EXPECT_EQ(logs.count("\tint_n = 1"), 2u);
    c->parseCmdList("goto=game;");
    EXPECT_FALSE(c->tickPassRunning());
    rt::Runtime::instance().runTicks(2);
    EXPECT_EQ(logs.count("\tint_n = 1"), 2u);
}

TEST_F(PrivacyTest, TickScriptThatSwitchesPopupsStopsTheOldElements) {
    // ctrl_b comes after ctrl_a in the same tick pass. Once ctrl_a has switched popups, the pass
    // must not go on to run scripts of elements that are no longer shown, so int_b stays without a
    // value.
    auto c = controller(
        "popup_group:{ popup_a:{ ctrl_a:{ onEf:' goto=popup_b;' }, ctrl_b:{ onEf:' int_b=1;' } }, "
        "popup_b:{ txt_x:{ text:'x' }, ctrl_w:{ onEf:' int_w=1;' } } }");
    rt::Runtime::instance().runTicks(1);
    EXPECT_TRUE(c->element("txt_x"));
    EXPECT_TRUE(c->getVal("int_b").isNone());
}

TEST_F(PrivacyTest, SelfStartingPopupIsCutOffNotOverflowed) {
    // Building ctrl_a starts popup_a again, which builds ctrl_a again, and so on. The nesting is
    // cut off and reported as an ordinary failed onStart, and the flow stays open.
    auto c = controller("popup_group:{ popup_a:{ ctrl_a:{ onStart:' goto=popup_a;' } } }");
    EXPECT_TRUE(c->flowOpen());
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'ctrl_a'->onStart"));
}
