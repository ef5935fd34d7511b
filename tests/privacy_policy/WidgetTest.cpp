/*
 * Checks where the privacy widget places itself, which menu frame it shows, how it takes over the
 * framework's buttons and when it starts and stops watching. The fixture sets up the shared policy
 * object for a 1280 by 768 screen and hangs a test screen under the stage; a helper then puts a
 * holder with a widget at a design position. The policy object is a singleton, so a test that
 * needs other settings changes them there before it makes its widget.
 */
#include "PolicyFixture.h"
#include "privacy/BtnConfig.h"
#include "privacy/CtrlEU.h"

using namespace privacy;

class WidgetTest : public PolicyFixture {
protected:
    void SetUp() override {
        PolicyFixture::SetUp();
        root = std::make_shared<rt::MovieClip>();
        stage().addChild(root);
        screen = rt::ClipLibrary::instance().create("TestScreen");
        root->addChild(screen);
        auto& pp = PrivacyPolicy::INS();
        // The bootstrap's settings for the game.
        pp.btnConfigMagnetCorner = true;
        pp.btnConfigSize = 0.75;
        pp.btnConfigBorder = -12;
        pp.init(root, 1280, 768);
    }
    void TearDown() override {
        // The test's own references go before the base fixture is torn down, so the test keeps
        // neither clip alive past that point.
        root.reset();
        screen.reset();
        PolicyFixture::TearDown();
    }
    // A holder on the screen at a design position, with a widget in it.
    std::pair<rt::MovieClipPtr, std::shared_ptr<BtnConfig>> widgetAt(double x, double y) {
        // The holder joins the screen before addTo(), so the widget has started and is placed when
        // this returns. It is read back as the holder's first child; the cast gives null for any
        // other type.
        auto holder = std::make_shared<rt::MovieClip>();
        holder->name = "privacyTxtMc";
        holder->x = x, holder->y = y;
        screen->addChild(holder);
        EXPECT_TRUE(BtnConfig::addTo(*holder));
        auto w = std::dynamic_pointer_cast<BtnConfig>(holder->getChildAt(0));
        return {holder, w};
    }
    rt::MovieClipPtr root, screen;
};

TEST_F(WidgetTest, CornerFrameAndPlaceForEachQuarter) {
    struct Case {
        double x, y;
        int corner;
        double stageX, stageY;  // where the widget's origin ends up
    };
    // Half the toggle (50) plus the margin (-22): 28 units from the edges.
    const Case cases[] = {
        {300, 200, 1, 28, 28},
        {900, 200, 2, 1252, 28},
        {900, 600, 3, 1252, 740},
        {300, 600, 4, 28, 740},
        {640, 600, 1, 28, 28},  // on the vertical centre line
    };
    for (const auto& c : cases) {
        auto [holder, w] = widgetAt(c.x, c.y);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->orientation(), c.corner) << c.x << "," << c.y;
        // Each corner has a pair of frames, the odd one for a menu without the consent button:
        // corner 3 gives 2 * 3 - 1 = 5, and 6 is its partner.
        EXPECT_EQ(w->menu->currentFrame(), 2 * c.corner - 1);
        EXPECT_EQ(holder->scaleX, 0.75);
        rt::Point p = w->localToGlobal({0, 0});
        EXPECT_NEAR(p.x, c.stageX, 1e-9);
        EXPECT_NEAR(p.y, c.stageY, 1e-9);
        EXPECT_FALSE(w->btnConfig->visible);
        EXPECT_TRUE(w->menu->visible);
        // The whole menu is on the screen.
        rt::Rect b = w->menu->getBounds(nullptr);
        EXPECT_GE(b.x, 0);
        EXPECT_GE(b.y, 0);
        EXPECT_LE(b.right(), 1280);
        EXPECT_LE(b.bottom(), 768);
        // The next case must not find this widget still on the screen.
        holder->removeFromParent();
    }
}

TEST_F(WidgetTest, ConsentButtonShownGivesTheNextFrameAndTheButtonsMoveToTheNewestWidget) {
    auto& pp = PrivacyPolicy::INS();
    auto [h1, w1] = widgetAt(900, 600);
    EXPECT_EQ(w1->menu->currentFrame(), 5);
    auto prv = w1->menu->child<rt::DisplayObjectContainer>("btnPrv");
    EXPECT_EQ(prv->getChildAt(0), pp.btnMainPrivacy());
    EXPECT_EQ(prv->numChildren(), 1) << "the placeholder's art is replaced";
    EXPECT_FALSE(w1->menu->child<rt::DisplayObject>("btnCns")->visible);

    // A scale of 1 makes the consent button count as shown. It is set before the second widget is
    // made, so that menu takes frame 6 instead of 5.
    pp.btnMainConsent()->scaleX = 1;
    auto [h2, w2] = widgetAt(900, 600);
    EXPECT_EQ(w2->menu->currentFrame(), 6);
    auto cns = w2->menu->child<rt::DisplayObjectContainer>("btnCns");
    EXPECT_TRUE(cns->visible);
    EXPECT_EQ(cns->getChildAt(0), pp.btnMainConsent());
    EXPECT_EQ(w2->menu->child<rt::DisplayObjectContainer>("btnPrv")->getChildAt(0), pp.btnMainPrivacy());
    EXPECT_EQ(prv->numChildren(), 0) << "the old widget gave its button up";
    // Both framework buttons sit inside the screen.
    for (auto b : {pp.btnMainPrivacy(), pp.btnMainConsent()}) {
        rt::Rect r = b->getBounds(nullptr);
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.right(), 1280);
        EXPECT_LE(r.bottom(), 768);
    }
    // The holder went to the top of its container.
    EXPECT_EQ(screen->getChildAt(screen->numChildren() - 1), h2);
}

TEST_F(WidgetTest, LeavingTheScreenTakesTheHolderOut) {
    auto [holder, w] = widgetAt(300, 200);
    tick(3);
    EXPECT_TRUE(w->watching());
    EXPECT_EQ(holder->parent(), screen);
    // Three ticks on the same frame left the holder alone; the change of frame is noticed on the
    // next tick, which ends the watch and detaches the holder.
    screen->gotoAndStop(2);
    tick();
    EXPECT_FALSE(w->watching());
    EXPECT_EQ(holder->parent(), nullptr);
}

TEST_F(WidgetTest, LeavingTheStageStopsTheWatch) {
    auto [holder, w] = widgetAt(300, 200);
    screen->removeFromParent();
    tick();
    EXPECT_FALSE(w->watching());
}

TEST_F(WidgetTest, TheToggleFlipsTheMenu) {
    auto [holder, w] = widgetAt(300, 200);
    // The toggle starts hidden while the menu is open, so the first press closes the menu. Frame 1
    // goes with a closed menu, frame 2 with an open one.
    w->btnConfig->visible = true;
    press(*w->btnConfig);
    EXPECT_FALSE(w->menu->visible);
    EXPECT_EQ(w->btnConfig->currentFrame(), 1);
    press(*w->btnConfig);
    EXPECT_TRUE(w->menu->visible);
    EXPECT_EQ(w->btnConfig->currentFrame(), 2);
}

TEST_F(WidgetTest, WithoutMagnetTheWidgetStaysNearItsHolder) {
    auto& pp = PrivacyPolicy::INS();
    // These are changed after init() and still count, because the widget is made later.
    pp.btnConfigMagnetCorner = false;
    pp.btnConfigSize = 1;
    pp.btnConfigBorder = 5;
    auto [holder, w] = widgetAt(300, 200);
    rt::Point p = w->localToGlobal({0, 0});
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);
    // Too close to the corner, so it is pulled in to 1235, 723. The first holder was further than
    // 45 from each edge and stayed put.
    auto [h2, w2] = widgetAt(1279, 767);
    p = w2->localToGlobal({0, 0});
    EXPECT_EQ(p.x, 1280 - 45);  // 50 + (5 - 10)
    EXPECT_EQ(p.y, 768 - 45);
}

TEST_F(WidgetTest, OffStageHolderStartsWhenItArrives) {
    auto holder = std::make_shared<rt::MovieClip>();
    holder->x = 900, holder->y = 600;
    ASSERT_TRUE(BtnConfig::addTo(*holder));
    auto w = std::dynamic_pointer_cast<BtnConfig>(holder->getChildAt(0));
    // Being in a holder is not enough: the widget waits until the holder reaches the stage, and
    // only then picks its corner.
    EXPECT_FALSE(w->started());
    screen->addChild(holder);
    EXPECT_TRUE(w->started());
    EXPECT_EQ(w->orientation(), 3);
}

TEST_F(WidgetTest, NoArtworkNoWidget) {
    rt::ClipLibrary::instance().reset();
    EXPECT_EQ(BtnConfig::create(), nullptr);
    auto holder = std::make_shared<rt::MovieClip>();
    EXPECT_FALSE(BtnConfig::addTo(*holder));
}
