/*
 * Drives the panel of further games through pointer events and ticks, and checks its scrolling,
 * taps, text sizes, redraws and icons. Each test opens a model that is given a list of games and
 * then shown, and the factory passed to the model keeps a plain pointer to the view it builds. The
 * drag and hold helpers move the list one tick at a time and check the rows after each, since rows
 * take on other list entries as it scrolls. List offsets start at 384 and fall towards later
 * games. Pictures and server answers are supplied by the tests.
 */
#include "PromoFixture.h"

#include <set>

#include "crosspromo/CrosspromoRegistry.h"
#include "crosspromo/View.h"
#include "localization/LocKELVANTOR.h"
#include "localization/TextFit.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"

using namespace promotest;
using crosspromo::GameInfo;
using crosspromo::KelVantor;
using crosspromo::MoreGamesApp;
using crosspromo::View;

namespace {

struct PromoPanel : Promo {
    std::unique_ptr<MoreGamesApp> model;
    // Not owned: it points at the view handed to the model, so it must not be used after
    // model.reset() until open sets it again.
    View* view = nullptr;
    // Keys of the games opened by taps, in order. Opening another model does not empty it.
    std::vector<std::string> clicked;

    void SetUp() override {
        Promo::SetUp();
        loadLibrary();
    }
    void loadLibrary() {
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        registerCrosspromoClasses(lib);
        lib.load(rt::assetPath("library/crosspromo.json"));
    }
    void TearDown() override {
        // The model goes first, while the clip library and the runtime its view was built on still
        // exist.
        model.reset();
        rt::ClipLibrary::instance().reset();
        Promo::TearDown();
    }
    void open(int games) {
        model = std::make_unique<MoreGamesApp>(
            KEY, [this](const GameInfo& g) { clicked.push_back(g.key()); },
            [this](MoreGamesApp& m, MoreGamesApp::Click c) {
                auto v = std::make_shared<View>(m, std::move(c));
                view = v.get();
                return v;
            });
        std::vector<json> list;
        // Ids count up from 1000 and the second number is the position, so the fifth game has the
        // key 1004_4.
        for (int i = 0; i < games; ++i) list.push_back(game(1000 + i, i));
        // The list is in place before the first show, so the panel opens with its rows filled.
        model->newGamesListFromServer(moreList(list));
        model->show(*rt::Runtime::instance().stage());
    }
    rt::Stage& stage() { return *rt::Runtime::instance().stage(); }
    rt::Point centreOf(const rt::DisplayObject& o) {
        // Bounds with no target space are in the coordinates the pointer events use, so the centre
        // can be passed straight to pointerDown.
        auto b = o.getBounds(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    rt::DisplayPtr part(const char* name) { return view->clip()->getChildByName(name); }
    // Holds an arrow until the list stops moving.
    void hold(const char* arrow, int maxTicks) {
        // Taken once, before the press; the arrow itself does not scroll with the list.
        auto c = centreOf(*part(arrow));
        stage().pointerDown(c.x, c.y);
        // An offset the list cannot have, so the first pass does not count as standing still.
        double last = 1e18;
        for (int i = 0, still = 0; i < maxTicks && still < 3; ++i) {
            // Three passes in a row without movement end the loop, so one slow tick is not taken
            // for the stop. maxTicks ends it if the list never settles.
            still = view->listOffset() == last ? still + 1 : 0;
            last = view->listOffset();
            ticks(1);
            checkRows();
        }
        stage().pointerUp(c.x, c.y);
        ticks(1);
    }
    // Drags the list (dir 1: towards later games) until it stops moving, then lets the fling end.
    void drag(int dir, int maxTicks) {
        double y = 400;
        stage().pointerDown(640, y);
        ticks(1);
        double last = 1e18;
        for (int i = 0, still = 0; i < maxTicks && still < 3; ++i) {
            still = view->listOffset() == last ? still + 1 : 0;
            last = view->listOffset();
            // The pointer moves 100 pixels a tick and soon leaves the screen, which is fine for a
            // drag already begun. With 1000 games the way is 127157 pixels, about 1272 moves, well
            // within the 5000 ticks allowed.
            y -= dir * 100;
            stage().pointerMove(640, y);
            ticks(1);
            checkRows();
        }
        stage().pointerUp(640, y);
        // After the release the list may still glide; 200 ticks let that end before the offset is
        // compared.
        ticks(200);
        checkRows();
    }
    // Every row at 128 x inx, each list index at most once, showing its own entry.
    void checkRows() {
        // A failed ASSERT in here leaves this helper only, so the loop that called it goes on and
        // may report the same fault again.
        std::set<int> seen;
        for (auto& r : view->rows()) {
            ASSERT_EQ(r->y, 128.0 * r->inx);
            ASSERT_TRUE(seen.insert(r->inx).second) << "index " << r->inx << " twice";
            // The cast turns a negative index into a huge number, so a row above the list counts
            // as outside it and has to be hidden, like one past the end.
            if (size_t(r->inx) < model->viewList().size()) {
                ASSERT_TRUE(r->visible);
                ASSERT_EQ(r->gl->key(), model->viewList()[size_t(r->inx)]);
            } else {
                ASSERT_FALSE(r->visible);
            }
        }
    }
};

TEST_F(PromoPanel, StopsAndArrows) {
    // The bottom stop is 1227 - 128 x games, but never above 384: 6 games would give 459, so the
    // list stays at 384; 11 give -181. With 8 games the list moves to 203 and still shows no
    // arrows.
    struct Case {
        int games;
        double bottom;
        bool arrows;
    } cases[] = {{0, 384, false}, {6, 384, false}, {8, 203, false}, {11, -181, true}, {15, -693, true},
                 {1000, 1227 - 128 * 1000, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.games);
        open(c.games);
        ticks(2);
        EXPECT_EQ(view->listOffset(), 384);
        EXPECT_FALSE(part("btnUp")->visible);
        EXPECT_EQ(part("btnDown")->visible, c.arrows);
        drag(1, 5000);
        EXPECT_EQ(view->listOffset(), c.bottom);
        ticks(1);
        // The up arrow needs both: a list long enough for arrows and an offset that has left the
        // top.
        EXPECT_EQ(part("btnUp")->visible, c.arrows && c.bottom < 384);
        EXPECT_FALSE(part("btnDown")->visible);
        // Where arrows exist, the way back is made by holding one; a short list has none to press
        // and is dragged back.
        if (c.arrows) hold("btnUp", 5000);
        else drag(-1, 5000);
        EXPECT_EQ(view->listOffset(), 384);
        EXPECT_EQ(view->glbTop(), 0);
        EXPECT_TRUE(clicked.empty()) << "arrows open nothing";
        // Ends this panel before the next case builds its own; view is stale from here until open.
        model.reset();
    }
}

TEST_F(PromoPanel, DownArrowHiddenBeforeTheStopWithFifteenGames) {
    // Fifteen games stop at -693, so the arrow has to vanish 79 pixels before the end.
    open(15);
    auto c = centreOf(*part("btnDown"));
    stage().pointerDown(c.x, c.y);
    while (view->listOffset() > -600) ticks(1);
    ticks(1);
    stage().pointerUp(c.x, c.y);
    // Still moving a little: the arrow shows only above the offset -614.
    for (int i = 0; i < 40; ++i) {
        ticks(1);
        // Tested against the offset of the same tick, so it holds on either side of -614 wherever
        // the glide ends.
        EXPECT_EQ(part("btnDown")->visible, view->listOffset() > -614) << view->listOffset();
    }
}

TEST_F(PromoPanel, TapsOpenOnlyAStillPressAndReleaseOnOneRow) {
    open(11);
    ticks(2);
    auto& rows = view->rows();
    // Both centres are taken before any press; the first case has no move between press and
    // release, so they stay right.
    auto a = centreOf(*rows[1]), b = centreOf(*rows[2]);
    // Press on one row, release on another.
    stage().pointerDown(a.x, a.y);
    ticks(1);
    stage().pointerUp(b.x, b.y);
    ticks(1);
    EXPECT_TRUE(clicked.empty());
    // A drag of more than 3 pixels in a tick, released back on the same row.
    stage().pointerDown(a.x, a.y);
    ticks(1);
    stage().pointerMove(a.x, a.y - 5);
    ticks(1);
    EXPECT_TRUE(view->scrolling());
    // Brought back to the pressed spot, so press and release lie on one row and only the scrolling
    // can keep the game from opening.
    stage().pointerMove(a.x, a.y);
    stage().pointerUp(a.x, a.y);
    EXPECT_TRUE(clicked.empty());
    // Lets the list come to rest; the row's centre is then measured again, as the row may have
    // moved.
    ticks(30);
    // A still tap, also on the install label.
    a = centreOf(*rows[1]);
    stage().pointerDown(a.x, a.y);
    ticks(1);
    stage().pointerUp(a.x, a.y);
    // The label is a child of the row, so a tap on it has to open the row's game, once. There is
    // no tick between press and release: a tap needs none.
    auto install = centreOf(*std::dynamic_pointer_cast<rt::MovieClip>(rows[3])->getChildByName("btnInstall"));
    stage().pointerDown(install.x, install.y);
    stage().pointerUp(install.x, install.y);
    EXPECT_EQ(clicked, (std::vector<std::string>{rows[1]->gl->key(), rows[3]->gl->key()}));
    EXPECT_TRUE(view->visible()) << "the panel stays open";

    // A press on a row released off the rows, then a press off the rows released on that row.
    clicked.clear();
    a = centreOf(*rows[1]);
    // The head serves as a place off the rows.
    auto title = centreOf(*view->clip()->getChildByName("mcHead"));
    stage().pointerDown(a.x, a.y);
    stage().pointerUp(title.x, title.y);
    stage().pointerDown(title.x, title.y);
    stage().pointerUp(a.x, a.y);
    EXPECT_TRUE(clicked.empty()) << "only a press and release on the same row opens it";
}

// The texts are fitted on the screen they are shown on, with the panel's own 1280 x 960 scaling
// looked through: on a 4:3 screen the install label is measured wider (and comes out smaller), and
// the title stands where it stood at every opening.
TEST_F(PromoPanel, TextsFittedWhereShownOnEveryScreenShape) {
    // Set before any panel opens, because the label is expected in Russian, with a long word that
    // has to be fitted.
    localization::LocKELVANTOR::init(std::make_shared<localization::MemoryLocChoiceStore>("RU"),
                                     std::make_shared<localization::FixedPhoneLanguage>("ru"));
    struct Shape {
        double w, h, factor;
    };
    std::vector<double> sizes;
    for (const Shape& sh : {Shape{1280, 768, 1}, Shape{2048, 1536, 1.1}, Shape{2400, 1080, 1}}) {
        SCOPED_TRACE(std::to_string(int(sh.w)) + "x" + std::to_string(int(sh.h)));
        // The old panel goes before the screen changes, so each shape is measured by a panel
        // opened on it.
        model.reset();
        stage().screenWidth = sh.w, stage().screenHeight = sh.h;
        open(3);
        auto title = std::dynamic_pointer_cast<rt::TextField>(
            std::dynamic_pointer_cast<rt::DisplayObjectContainer>(part("mcHead"))->getChildByName("txt"));
        auto install = std::dynamic_pointer_cast<rt::TextField>(
            std::dynamic_pointer_cast<rt::DisplayObjectContainer>(view->rows()[0]->getChildByName("btnInstall"))->getChildByName("txt"));
        ASSERT_TRUE(title && install);
        EXPECT_EQ(install->text(), "УСТАНОВИТЬ");
        EXPECT_EQ(localization::widthCorrection(localization::screenScaleRatio(*install)), sh.factor);
        // Read after the first opening. A fit that started from the already shifted position would
        // move the title again on the second show.
        const double y = title->y;
        model->hide();
        model->show(stage());
        EXPECT_EQ(title->y, y) << "the second opening does not move the title";
        sizes.push_back(install->getTextFormat().size.value_or(0));
    }
    // The sizes follow the order of the shapes: the 4:3 screen measures text 1.1 times wider and
    // so gets a smaller size, while the wide 2400 x 1080 has factor 1 like the first and must
    // match it exactly.
    EXPECT_LT(sizes[1], sizes[0]);
    EXPECT_EQ(sizes[2], sizes[0]);
    // The language is shared state; left in Russian it would reach the tests that follow.
    localization::LocKELVANTOR::reset();
}

// A hidden panel draws no rows however often its list changes; it draws them when shown.
TEST_F(PromoPanel, RedrawsOnlyWhileShown) {
    open(3);
    model->hide();
    std::vector<json> list;
    for (int i = 0; i < 5; ++i) list.push_back(game(1000 + i, i));
    // Arrives while the panel is hidden and grows the list from three games to five.
    model->newGamesListFromServer(moreList(list));
    EXPECT_FALSE(view->rows()[3]->visible) << "not drawn while hidden";
    // The first list had no fourth game, so a row still without an entry proves that the new list
    // was not drawn.
    EXPECT_EQ(view->rows()[3]->gl, nullptr);
    model->show(stage());
    EXPECT_TRUE(view->rows()[4]->visible);
    EXPECT_EQ(view->rows()[4]->gl->key(), "1004_4");
    checkRows();
}

TEST_F(PromoPanel, FlingTakesTheLargestRecentMoveAndSlowsByATenth) {
    // Long enough that neither the drag of 34 pixels nor the glide comes near the bottom stop.
    open(40);
    ticks(2);
    stage().pointerDown(640, 600);
    ticks(1);
    stage().pointerMove(640, 570);  // 30 up
    ticks(1);
    stage().pointerMove(640, 566);  // 4 up
    ticks(1);
    stage().pointerUp(640, 566);
    std::vector<double> steps;
    double last = view->listOffset();
    for (int i = 0; i < 60; ++i) {
        ticks(1);
        // Offsets fall as the list moves up, so the difference is positive.
        steps.push_back(last - view->listOffset());
        last = view->listOffset();
    }
    // 30 halved to 15, then 7.5 against 4: the fling starts at 7.5 and decays by 0.9.
    EXPECT_EQ(steps[0], 7);
    EXPECT_EQ(steps[1], 6);  // 6.75
    EXPECT_EQ(steps[2], 6);  // 6.075
    EXPECT_EQ(steps[3], 5);  // 5.4675
    // 7.5 x 0.9^19 is about 1.01 and one more tenth off gives 0.91, so the list stands still well
    // before the 60 ticks end.
    EXPECT_EQ(steps.back(), 0) << "stops once below 1";
}

TEST_F(PromoPanel, SpinnerTurnsOnRowsWithoutPictureAndThePictureReplacesIt) {
    open(3);
    auto spinner = [&](int k) {
        return std::dynamic_pointer_cast<rt::MovieClip>(
            std::dynamic_pointer_cast<rt::MovieClip>(view->rows()[size_t(k)])->getChildByName("loadingCircle"));
    };
    std::vector<int> frames;
    // One tick more than a full turn needs, so both the highest frame, 19, and the return to frame
    // 1 are seen.
    for (int i = 0; i < 21; ++i) {
        ticks(1);
        frames.push_back(spinner(0)->currentFrame());
    }
    EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), 19);
    EXPECT_EQ(*std::min_element(frames.begin(), frames.end()), 1);
    EXPECT_TRUE(spinner(0)->visible);
    // Icons arrive: the next redraw shows the picture.
    ticks(60);
    // No tick runs between this and the checks, so the redraw has to come from the arrival of the
    // pictures itself.
    for (size_t i = 0; i < pics->loads.size(); ++i) pics->finish(i);
    EXPECT_FALSE(spinner(0)->visible);
    auto ico = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(
        std::dynamic_pointer_cast<rt::MovieClip>(view->rows()[0])->getChildByName("ico"));
    // Child 0 is the tile and child 1 the picture laid over it, scaled to the tile's width.
    ASSERT_EQ(ico->numChildren(), 2);
    EXPECT_NEAR(ico->getChildAt(1)->width(), ico->getChildAt(0)->width(), 0.01);
}

// A refused icon is not coming this launch: its row keeps the plain tile, not a spinner; a failed
// transfer is tried again, so its row keeps waiting.
TEST_F(PromoPanel, ARowWhoseIconIsRefusedStopsItsSpinner) {
    open(3);
    auto spinner = [&](int k) {
        return std::dynamic_pointer_cast<rt::MovieClip>(view->rows()[size_t(k)])->getChildByName("loadingCircle");
    };
    ticks(60);
    ASSERT_GE(pics->loads.size(), 3u);
    // False reports a failed transfer, not a refusal, so the spinners must go on.
    for (size_t i = 0; i < pics->loads.size(); ++i) pics->finish(i, false);
    ticks(1);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(spinner(k)->visible) << k;
    // asked for again after the queue's delay, and refused this time
    for (int i = 0; i < 600 && pics->openLoads() < 3; ++i) ticks(1);
    // The wait above gives up after 600 ticks; this tells a retry that never came from a spinner
    // that did not stop.
    ASSERT_EQ(pics->openLoads(), 3u);
    for (size_t i = 0; i < pics->loads.size(); ++i) pics->refuse(i);
    ticks(1);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(spinner(k)->visible) << k;
}

TEST_F(PromoPanel, EmptyListShowsTheBarOnlyAndHidingClearsThePress) {
    open(0);
    ticks(1);
    for (auto& r : view->rows()) EXPECT_FALSE(r->visible);
    EXPECT_TRUE(view->visible());
    EXPECT_EQ(view->clip()->name, "moreGamesApp");
    // The panel is laid out 960 high and squeezed to the stage's 768, a factor of 0.8.
    EXPECT_NEAR(view->clip()->scaleY, 768.0 / 960.0, 1e-9);
    int dismissed = 0;
    KelVantor::DISPACHER().addEventListener(KelVantor::MOREAPPS_DISMISSED, [&](rt::Event&) { ++dismissed; });
    auto close = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(part("mcHead"))->getChildByName("btnClose");
    auto c = centreOf(*close);
    stage().pointerDown(c.x, c.y);
    stage().pointerUp(c.x, c.y);
    // One tap on the close button sends the event exactly once.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(view->visible());
    // Hiding also parks the clip far to the right of the 1280 wide stage.
    EXPECT_EQ(view->clip()->x, 5000);
}

}  // namespace
