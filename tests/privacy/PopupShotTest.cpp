// Renders the reference service's popups headless, so their look can be checked by eye.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PrivacyFixture.h"
#include "backend/sdl/Backend.h"
#include "support/ShotDir.h"

using namespace privacy;

namespace {
// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

class PopupShotTest : public PrivacyTest {
protected:
    // The base set-up resets the runtime, so everything here has to follow it. The background goes
    // in before init, which puts the controller on top of it. init also sends the description
    // request, so a test can answer request 0 straight away.
    void SetUp() override {
        PrivacyTest::SetUp();
        rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts"));
        auto bg = std::make_shared<rt::Shape>();
        bg->graphics.beginFill(0xFDE2EC);
        bg->graphics.drawRect(0, 0, 1280, 768);
        root->addChild(bg);
        PrivacyPolicy::INS().popupSize = 1.19;
        PrivacyPolicy::INS().init(root, 1280, 768);
        // A fixed year keeps any year shown in the pictures from changing with the date of the
        // run.
        rt::Runtime::instance().setCalendarYear(2025);
    }
    void TearDown() override {
        // The text engine is global, so it is taken out again before the next test can draw with
        // it.
        rt::TextEngine::setCurrent(nullptr);
        PrivacyTest::TearDown();
    }
    // Pictures go to $CUPCAKE_SHOT_DIR/privacy when it is set, else to a temporary folder.
    bool shoot(const std::string& name) {
        std::filesystem::path folder =
            testsupport::shotDir("privacy").value_or(std::filesystem::temp_directory_path() / "cupcake-shots");
        std::filesystem::create_directories(folder);
        return rt::sdl::renderStageToPng(*stage(), std::string(CUPCAKE_SOURCE_DIR) + "/assets/art",
                                         (folder / name).string());
    }
};

TEST_F(PopupShotTest, FirstPopupOfTheReferenceFlow) {
    std::string flow = readFile(std::string(CUPCAKE_SOURCE_DIR) + "/tools/services/consent_flow.txt");
    ASSERT_FALSE(flow.empty());
    http->answer(0, flow);
    auto c = PrivacyPolicy::INS().ctrlEU();
    ASSERT_TRUE(c->flowOpen());
    EXPECT_TRUE(c->element("txt_title"));
    EXPECT_TRUE(c->element("agebtns9_age"));
    EXPECT_TRUE(c->element("btn_ok")) << "the whole first popup is built";
    // One tick lets the elements' tick scripts run before the picture is taken.
    rt::Runtime::instance().runTicks(1);
    ASSERT_TRUE(shoot("consent_popup.png"));
    // the other popups of the flow, one picture each
    for (const char* p : {"popup_year", "popup_ads", "popup_child", "popup_parents_flag"}) {
        // Jumping by script reaches each popup without the presses a player would need to get
        // there.
        c->parseCmdList(std::string("goto=") + p + ";");
        rt::Runtime::instance().runTicks(1);
        ASSERT_TRUE(shoot(std::string("consent_") + p + ".png"));
    }
}
