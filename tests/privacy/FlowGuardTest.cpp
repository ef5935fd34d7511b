// A popup must offer a way on that a finger can reach, must not flash, and one press ends the
// consent step once.
#include "PrivacyFixture.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelText.h"

using namespace privacy;
using rt::Value;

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
    start("popup_group:{ pa:{ ctrl_t:{ onEf:' goto=pb;' }, txt_a:{ text:'A' } }, "
          "pb:{ ctrl_t:{ onEf:' goto=pa;' }, txt_b:{ text:'B' } } }");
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
    start("popup_group:{ p1:{ ctrl_a:{ onStart:' goto=p2;' } }, p2:{ ctrl_a:{ onStart:' goto=p3;' } }, "
          "p3:{ ctrl_a:{ onStart:' goto=p4;' } }, p4:{ ctrl_a:{ onStart:' goto=p5;' } }, "
          "p5:{ btn_a:{ text:'A', onPress:' goto=p6;' } }, p6:{ btn_b:{ text:'B', onPress:' goto=p5;' } } }");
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
