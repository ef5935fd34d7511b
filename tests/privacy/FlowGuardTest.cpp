// A popup must offer a way on that a finger can reach, must not flash, and one press ends the
// consent step once.
#include <functional>

#include "PrivacyFixture.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelPicture.h"
#include "privacy/elements/KelText.h"

using namespace privacy;
using rt::Value;

// Drives the consent popups with a scripted server answer and checks when the flow stays open and
// when the controller ends it by itself. start() installs a handler that counts endings in closed
// and sends the callback, calls init, and then answers the first request, which builds the popups.
// Tests move time with tick() and read flowOpen(), closed and the log. Table tests renew the
// fixture for each row with SetUp() and TearDown(); these do not know closed, so it is reset by
// hand where it is checked.
class FlowGuard : public PrivacyTest {
protected:
    void start(const std::string& description) {
        auto& p = PrivacyPolicy::INS();
        // As the bootstrap does at every end of the step.
        p.allFormsClosedFun = [this] {
            ++closed;
            PrivacyPolicy::INS().makeCallbackToServer();
        };
        p.popupSize = 1.19;
        p.init(root, 1280, 768);
        http->answer(0, description);
    }
    std::shared_ptr<CtrlEU> ctrl() { return PrivacyPolicy::INS().ctrlEU(); }
    void tick(int n) { rt::Runtime::instance().runTicks(n); }
    // Adds 1 for a request whose address lacks application_id= and 0 for one that has it, so the
    // count leaves out requests that carry the parameter.
    size_t callbacks() const {
        size_t n = 0;
        for (auto& r : http->reqs) n += r.url.find("application_id=") == std::string::npos;
        return n;
    }
    int closed = 0;
};

TEST_F(FlowGuard, OnlyAButtonAFingerCanReachHoldsThePopup) {
    const std::string stuck = "popup p1 has nothing to press and no tick script";
    struct Case {
        const char* what;
        std::string button;  // the parameters of the only button besides its press script
        std::string more;    // further elements, after the button
        bool holds;
    };
    const std::vector<Case> cases = {
        {"a plain button", "text:'OK'", "", true},
        {"a button partly off the screen", "text:'OK', x:'-620'", "", true},
        {"off the screen", "text:'OK', x:'5000'", "", false},
        {"above the screen", "text:'OK', y:'-3000'", "", false},
        {"scaled to a dot", "text:'OK', scaleX:'0.001', scaleY:'0.001'", "", false},
        {"transparent", "text:'OK', alpha:'0'", "", false},
        {"covered by a picture", "text:'OK'", ", pic_cover:{ defPic:'BmpBgDark', width:'3000', height:'3000', x:'-1500', y:'-1500' }", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        rt::LogCapture caseLogs;
        closed = 0;
        // The transparent row gives btn_ok:{ onPress:' goto=game;', text:'OK', alpha:'0' }. k.more
        // brings its own leading comma. The covering picture follows the button, so it lies above
        // it, and its size of 3000 from -1500 reaches to 1500.
        start("popup_group:{ p1:{ btn_ok:{ onPress:' goto=game;', " + k.button + " }" + k.more + " } }");
        tick(3);
        EXPECT_EQ(ctrl()->flowOpen(), k.holds);
        EXPECT_EQ(caseLogs.contains(stuck), !k.holds);
        EXPECT_EQ(closed, k.holds ? 0 : 1);
        TearDown();
    }
}

// Two popups whose tick scripts go to each other would flash full-screen: the flow ends by the
// recovery well within a second. A chain of redirects in one run, or switches a touch caused,
// are no flashing.
TEST_F(FlowGuard, PopupsThatSwitchWithoutATouchAreStopped) {
    rt::LogCapture caseLogs;
    // Neither popup has anything to press. Their tick scripts keep the nothing-to-press check from
    // ending the flow first, so the ending seen here comes from the switch limit.
    start("popup_group:{ pa:{ ctrl_t:{ onEf:' goto=pb;' }, txt_a:{ text:'A' } }, "
          "pb:{ ctrl_t:{ onEf:' goto=pa;' }, txt_b:{ text:'B' } } }");
    // The 60 only stops the loop if the flow stays open; the bound that matters is the 10 ticks
    // checked below.
    int ticks = 0;
    while (ctrl()->flowOpen() && ticks < 60) tick(1), ++ticks;
    EXPECT_FALSE(ctrl()->flowOpen());
    EXPECT_LE(ticks, 10);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(ctrl()->noAnswer());
    EXPECT_TRUE(caseLogs.contains("popups switch more than 3 times a second without a touch"));

    TearDown();
    SetUp();
    closed = 0;
    // Start scripts lead from p1 to p5 in four switches, more than the limit of 3, but within the
    // one run that builds the first popup, so they must not count as flashing.
    start("popup_group:{ p1:{ ctrl_a:{ onStart:' goto=p2;' } }, p2:{ ctrl_a:{ onStart:' goto=p3;' } }, "
          "p3:{ ctrl_a:{ onStart:' goto=p4;' } }, p4:{ ctrl_a:{ onStart:' goto=p5;' } }, "
          "p5:{ btn_a:{ text:'A', onPress:' goto=p6;' } }, p6:{ btn_b:{ text:'B', onPress:' goto=p5;' } } }");
    // Even i presses btn_a and goes to p6, odd i presses btn_b and goes back to p5. Ten switches
    // in ten ticks exceed the limit, yet a touch caused each one.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(ctrl()->flowOpen()) << i;
        press(*ctrl()->element(i % 2 ? "btn_b" : "btn_a"));
        tick(1);
    }
    EXPECT_TRUE(ctrl()->flowOpen());
    EXPECT_EQ(closed, 0);
}

TEST_F(FlowGuard, OnePressEndsTheStepOnceWithOneCallback) {
    struct Case {
        const char* what;
        std::string description;
        const char* press;
    };
    // Both rows give one press two chances to end the step: a second goto=game in the same script,
    // or the text's own script if the press on its link reaches the text too.
    const std::vector<Case> cases = {
        {"two returns in one script", "popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' int_agree=1; goto=game; goto=game;' } } }",
         "btn_ok"},
        {"a link inside a text that has a press script of its own",
         "popup_group:{ p1:{ txt_a:{ text:'read <a onPress=[int_agree=1; goto=game;]>this</a>', textSize:'60', "
         "onPress:' int_agree=1; goto=game;' } } }",
         "txt_a#link"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        closed = 0;
        start(k.description);
        std::string name = k.press;
        size_t h = name.find('#');
        // Without a '#', h is npos and substr(0, h) is the whole name; txt_a#link gives txt_a.
        // Holding el keeps the element alive while the press closes its popup.
        auto el = ctrl()->element(name.substr(0, h));
        ASSERT_TRUE(el);
        rt::DisplayObject* target = el.get();
        if (h != std::string::npos) {
            auto t = std::dynamic_pointer_cast<KelText>(el);
            ASSERT_TRUE(t && t->linkButton());
            target = t->linkButton().get();
        }
        press(*target);
        tick(2);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(callbacks(), 1u);
        EXPECT_FALSE(ctrl()->flowOpen());
        TearDown();
    }
}

// The check that a popup still offers a way on keeps its answer while nothing changes: every kind
// of change that takes the way away, deep in the popup, above it or of the stage, is seen on the
// next tick as before.
TEST_F(FlowGuard, TheWayOnCheckSeesEachChangeOnTheNextTick) {
    const std::string stuck = "popup p1 has nothing to press and no tick script";
    struct Case {
        const char* what;
        std::function<void(CtrlEU&, KelButton&)> change;
        bool holds;
    };
    // Lays a filled square, centred on the container's origin, over what is already there: side
    // 4000 reaches from -2000 to 2000, side 0 covers nothing yet.
    auto cover = [](rt::DisplayObjectContainer& into, double side) {
        auto c = std::make_shared<rt::Sprite>();
        c->graphics.beginFill(0);
        c->graphics.drawRect(-side / 2, -side / 2, side, side);
        into.addChild(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"a small move", [](CtrlEU&, KelButton& b) { b.x += 10; }, true},
        {"a text in the popup", [](CtrlEU& c, KelButton&) { std::dynamic_pointer_cast<KelText>(c.element("txt_a"))->setText("Hi"); }, true},
        {"hidden", [](CtrlEU&, KelButton& b) { b.visible = false; }, false},
        {"transparent", [](CtrlEU&, KelButton& b) { b.alpha = 0; }, false},
        {"moved off the screen", [](CtrlEU&, KelButton& b) { b.x = 5000; }, false},
        {"scaled to a dot", [](CtrlEU&, KelButton& b) { b.scaleX = b.scaleY = 0.001; }, false},
        {"its picture and label hidden", [](CtrlEU&, KelButton& b) { b.background()->visible = false, b.label()->visible = false; }, false},
        {"no longer taking the pointer", [](CtrlEU&, KelButton& b) { b.mouseEnabled = false; }, false},
        {"the popup's children not taking it", [](CtrlEU& c, KelButton&) { c.curPopUp->mouseChildren = false; }, false},
        {"its press script gone", [](CtrlEU&, KelButton& b) { b.setOnPress(""); }, false},
        {"released", [](CtrlEU&, KelButton& b) { b.dispose(); }, false},
        {"taken out of the popup", [](CtrlEU& c, KelButton& b) { c.curPopUp->removeChild(b.shared_from_this()); }, false},
        {"covered by a new child", [&](CtrlEU& c, KelButton&) { cover(*c.curPopUp, 4000); }, false},
        {"covered by a drawing that grows",
         [](CtrlEU& c, KelButton&) {
             // No child is added and no position changes, only the drawing of a sprite already
             // above the button. A check that watched just the child list and the properties would
             // miss it.
             auto s = std::static_pointer_cast<rt::Sprite>(c.curPopUp->getChildByName("growing"));
             s->graphics.drawRect(-2000, -2000, 4000, 4000);
         },
         false},
        {"the controller moved away", [](CtrlEU& c, KelButton&) { c.x = 10000; }, false},
        {"the stage shrunk to a dot", [this](CtrlEU&, KelButton&) { stage()->stageWidth = stage()->stageHeight = 4; }, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        rt::LogCapture caseLogs;
        closed = 0;
        start("popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' goto=game;' }, txt_a:{ text:'Hello', y:'-200' } } }");
        auto grow = cover(*ctrl()->curPopUp, 0);
        grow->name = "growing";
        // These ticks let the check settle on an answer for the unchanged popup, so that there is
        // one to go stale; the single tick after the change must already replace it.
        tick(3);
        ASSERT_TRUE(ctrl()->flowOpen());
        // Holding the button here keeps the reference given to change valid in the rows that
        // release it or take it out of the popup.
        auto button = std::dynamic_pointer_cast<KelButton>(ctrl()->element("btn_ok"));
        ASSERT_TRUE(button);
        k.change(*ctrl(), *button);
        tick(1);
        EXPECT_EQ(ctrl()->flowOpen(), k.holds);
        EXPECT_EQ(caseLogs.contains(stuck), !k.holds);
        TearDown();
    }
}

// A popup without tick scripts runs none; one given later, as a script or the description's
// values set it, runs from the next tick, and one taken away stops.
TEST_F(FlowGuard, ATickScriptGivenWhileThePopupWaitsRunsFromTheNextTick) {
    start("popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' goto=game;' }, ctrl_t:{ x:'1' } } }");
    tick(3);
    auto el = ctrl()->element("ctrl_t");
    ASSERT_TRUE(el);
    el->set("onEf", Value(" int_t=1;"));
    tick(1);
    EXPECT_EQ(ctrl()->getVal("int_t").toNumber(), 1);
    std::dynamic_pointer_cast<KelEf>(el)->setOnEf("");
    // Back to 0 first: a script still running would write 1 again on the next tick, so a 0 after
    // two ticks shows that it has stopped.
    ctrl()->setVal("int_t", Value(int32_t(0)));
    tick(2);
    EXPECT_EQ(ctrl()->getVal("int_t").toNumber(), 0);
    EXPECT_TRUE(ctrl()->flowOpen());
}
