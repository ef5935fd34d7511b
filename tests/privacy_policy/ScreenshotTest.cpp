// Pictures of the view, the widget and the bar with the real text engine, for a person to look at.
// Written only when CUPCAKE_SHOT_DIR is set, to its privacy_policy/: policy.png, widget.png, eubar.png, ...
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PolicyFixture.h"
#include "backend/sdl/Backend.h"
#include "privacy/BtnConfig.h"
#include "privacy/PolicyViews.h"
#include "support/ShotDir.h"

using namespace privacy;

class PolicyScreenshotTest : public PolicyFixture {
protected:
    void SetUp() override {
        auto dir = testsupport::shotDir("privacy_policy");
        if (!dir) GTEST_SKIP() << "set CUPCAKE_SHOT_DIR to write the pictures";
        _dir = dir->string();
        PolicyFixture::SetUp();
        rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts"));
        auto bg = std::make_shared<rt::Shape>();
        bg->graphics.beginFill(0x8FA8E8);
        bg->graphics.drawRect(0, 0, 1280, 768);
        stage().addChild(bg);
        root = std::make_shared<rt::MovieClip>();
        stage().addChild(root);
    }
    void shoot(const std::string& name) {
        ASSERT_TRUE(rt::sdl::renderStageToPng(stage(), std::string(CUPCAKE_SOURCE_DIR) + "/assets/art",
                                              _dir + "/" + name));
    }
    std::string _dir;
    rt::MovieClipPtr root;
    bool showEUbar = false;
    int debug = 0;
};

TEST_F(PolicyScreenshotTest, PolicyViewWithTheReferencePage) {
    std::ifstream in(std::string(CUPCAKE_SOURCE_DIR) + "/tools/services/privacy.mobile.html");
    std::stringstream page;
    page << in.rdbuf();
    PolicyViews views(showEUbar, debug);
    http->answer(0, page.str());
    views.show(&stage());
    shoot("policy.png");
    // Scrolled half way, to see the thumb move.
    auto& v = *views.view();
    stage().pointerDown(300, 600);
    stage().pointerMove(300, 600 + (v.txtYm() + 340) / 2);
    tick();
    stage().pointerUp(300, 0);
    shoot("policy_scrolled.png");
}

TEST_F(PolicyScreenshotTest, WidgetInACorner) {
    auto screen = rt::ClipLibrary::instance().create("TestScreen");
    root->addChild(screen);
    auto& pp = PrivacyPolicy::INS();
    pp.btnConfigMagnetCorner = true;
    pp.btnConfigSize = 0.75;
    pp.btnConfigBorder = -12;
    pp.init(root, 1280, 768);
    pp.btnMainConsent()->scaleX = 1;
    // Where the menu screen might put its holder: right of and below the centre.
    auto holder = std::make_shared<rt::MovieClip>();
    holder->x = 1100, holder->y = 650;
    screen->addChild(holder);
    BtnConfig::addTo(*holder);
    shoot("widget.png");
    // Without the consent button, in the top-left corner.
    holder->removeFromParent();
    pp.btnMainConsent()->scaleX = 0;
    auto other = std::make_shared<rt::MovieClip>();
    other->x = 200, other->y = 150;
    screen->addChild(other);
    BtnConfig::addTo(*other);
    shoot("widget_corner1.png");
}

TEST_F(PolicyScreenshotTest, EUBar) {
    PolicyViews views(showEUbar, debug);
    views.EUzone(root);
    http->answer(1, R"({"ans": true, "learn_more_link": "https://consent.example/x"})");
    shoot("eubar.png");
}
