/*
 * Draws the keypads and the parents' task into PNG files with the SDL backend. Each test builds a
 * popup description, presses keys to bring the element into a state worth seeing and then calls
 * shoot. The pictures are not compared with anything; a test asks just that the rendering
 * succeeds.
 */
#include <cstdlib>

#include "AgeFixture.h"
#include "support/ShotDir.h"
#include "backend/sdl/Backend.h"

using namespace privacy;

// Renders each element in a popup over a plain background, as a phone of 2340 x 1080 shows it, for
// a person to look at: set CUPCAKE_SHOT_DIR to a folder (the files go to its privacy_age/ as age9.png, ...).
class AgeShotTest : public AgeTest {
  protected:
    void SetUp() override {
        auto dir = testsupport::shotDir("privacy_age");
        // The skip returns before the base set-up, so nothing of the fixture exists then. _dir
        // stays empty, and TearDown takes that as the sign to leave the base tear-down out as
        // well.
        if (!dir) GTEST_SKIP() << "CUPCAKE_SHOT_DIR is not set";
        _dir = dir->string();
        AgeTest::SetUp();
        stage()->fullScreenWidth = 2340, stage()->fullScreenHeight = 1080;
        rt::TextEngine::setCurrent(
            rt::sdl::makeTextEngine(std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts"));
        auto bg = std::make_shared<rt::Shape>();
        bg->graphics.beginFill(0xFDE2EC);
        bg->graphics.drawRect(0, 0, 1280, 768);
        root->addChild(bg);
    }
    void TearDown() override {
        // The text engine is set for the whole process, so it is taken back before other tests
        // run.
        rt::TextEngine::setCurrent(nullptr);
        if (!_dir.empty()) AgeTest::TearDown();
    }
    void shoot(const std::string& name) {
        // 1170 x 540 is half of the 2340 x 1080 screen set above, so the proportions are kept.
        ASSERT_TRUE(rt::sdl::renderStageToPng(*stage(), std::string(CUPCAKE_SOURCE_DIR) + "/assets/art",
                                              _dir + "/" + name, 1170, 540));
    }
    // Both texts are put in as they are: a single quote in the title would end the quoted text
    // early, and the element must come without a comma at its end, since one follows it here.
    std::string popup(const std::string& title, const std::string& element) {
        return "popup_group:{ popup_a:{ vec_panel:{ defPic:'VecBgHoney', x:'-440', y:'-330', width:'880', "
               "height:'660' }, "
               "txt_title:{ textSize:'46', color:'0x5B3A29', align:'center', x:'-420', y:'-285', "
               "width:'840', "
               "height:'60', text:'" +
               title + "' }, " + element +
               ", btn_ok:{ x:'-120', y:'205', text:'OK', textSize:'40', textColor:'0x5B3A29' } } }";
    }
    std::string _dir;
};

TEST_F(AgeShotTest, Keypads) {
    auto c = controller(
        popup("Hello! How old are you?", "agebtns9_age:{ x:'-190', y:'-210', width:'380', height:'360' }"));
    auto k9 = std::dynamic_pointer_cast<KelAge9Btn>(c->element("agebtns9_age"));
    pressKeys(k9->mc(), {"b0", "b7"});
    shoot("age9.png");
    // Two backspaces empty "07", then a lone 0 gives the red entry.
    pressKeys(k9->mc(), {"bb", "bb", "b0"});
    shoot("age9_red.png");

    // The first popup has to leave the stage, or it would be in the next picture too.
    c->dispose();
    c->removeFromParent();
    auto d = controller(
        popup("How old is the player?", "agebtns20_age:{ x:'-320', y:'-210', width:'640', height:'360' }"));
    auto k20 = std::dynamic_pointer_cast<KelAge20Btn>(d->element("agebtns20_age"));
    pressKeys(k20->mc(), {"b1"});
    shoot("age20.png");
}

TEST_F(AgeShotTest, ParentTask) {
    auto c = controller(popup("Grown-ups only",
                              "prtask_check:{ version:'2', x:'-260', y:'-160', width:'520', height:'330' }"));
    auto t = std::dynamic_pointer_cast<KelParentsTask>(c->element("prtask_check"));
    shoot("parents.png");
    // The first key with a wrong number is pressed once. errorMax is not given, so a try is left
    // and the picture has the hint together with a new task.
    for (int i = 0; i < 6; ++i)
        if (t->answerLabel(i) != std::to_string(t->result)) {
            press(*key(t->mc(), "b" + std::to_string(i)));
            break;
        }
    shoot("parents_wrong.png");
    // Changes the same element to a multiplication, without building the popup again.
    t->setVersion(1);
    shoot("parents_mul.png");
}
