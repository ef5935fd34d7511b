/*
 * Checks the leave overlay from the outside: its size and place, which of its two panels a key, a
 * press or a deactivation brings up, and what it asks of the host and the environment on the way.
 * A test sets the display, the host's flags or the environment's hooks first, creates the overlay
 * with make, then sends input through the stage or the runtime. Results are read from the
 * overlay's own fields, from the events it dispatches and from the calls the fake host has
 * recorded. Those records pile up within a test, so an expected list holds the earlier steps too
 * unless it was cleared.
 */
#include "LeaveFixture.h"

using services::LeaveUi;
using Overlay = LeaveFixture;

TEST_F(Overlay, SizesFromTheDisplayOrTheGivenSide) {
    // A 0 in w or h stands for a side that is not given. With one side given the other follows at
    // 800 to 480, and with both given each is taken as it is, so the two ratios may differ. The
    // ratios come from the cut sizes: 240 / 480 is 0.5, where the uncut 240.6 would give 0.50125.
    struct Case {
        double displayW, displayH;
        int w, h;
        int wantW, wantH;
        double wantWr, wantHr;
    } cases[] = {
        {1280, 768, 0, 0, 1216, 729, 1.52, 1.51875},  // 95 % of the width, 480 / 800 of that, cut
        {1000, 600, 0, 0, 950, 570, 1.1875, 1.1875},
        {1280, 768, 401, 0, 401, 240, 401 / 800.0, 0.5},   // 240.6 cut
        {1280, 768, 0, 301, 501, 301, 501 / 800.0, 301 / 480.0},  // 501.66 cut
        {1280, 768, 640, 200, 640, 200, 0.8, 200 / 480.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.displayW) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // The display has to be set before make, because the size is expected to be final as soon
        // as the overlay exists.
        stage().stageWidth = c.displayW;
        stage().stageHeight = c.displayH;
        auto ui = make(c.w, c.h);
        EXPECT_EQ(ui->uiWidth(), c.wantW);
        EXPECT_EQ(ui->uiHeight(), c.wantH);
        EXPECT_DOUBLE_EQ(ui->widthRatio(), c.wantWr);
        EXPECT_DOUBLE_EQ(ui->heightRatio(), c.wantHr);
        // Both panels take the overlay's size.
        for (auto& p : {ui->resumePanel(), ui->leavePanel()}) {
            // The panels' sizes are doubles compared with whole pixels, so a rounding error of
            // scaling is let through but not a lost pixel.
            EXPECT_NEAR(p->width(), c.wantW, 1e-9);
            EXPECT_NEAR(p->height(), c.wantH, 1e-9);
        }
        EXPECT_FALSE(ui->visible);
        EXPECT_FALSE(ui->onStage());
    }
    // A negative side is refused with an exception; only 0 means that a side is left open.
    EXPECT_THROW(make(-1, 0), std::logic_error);
}

TEST_F(Overlay, ComesOnCentredWithTheBannerInItsBoxAndTheAdBannerHidden) {
    std::vector<services::PromotionBannerArgs> shown;
    std::vector<rt::DisplayObjectContainer*> parents;
    // The hook only records what it is handed, so the box and the parent can be compared once the
    // overlay is up.
    services::leaveRateEnv().showPromotionBanner = [&](const services::PromotionBannerArgs& a,
                                                       rt::DisplayObjectContainer& parent) {
        shown.push_back(a);
        parents.push_back(&parent);
    };
    auto ui = make();
    stage().keyDown("menu");
    ASSERT_TRUE(ui->onStage());
    EXPECT_TRUE(ui->visible);
    // These fit a display of 1280 x 768: (1280 - 1216) / 2 = 32 and (768 - 729) / 2 = 19.5. The
    // half pixel is kept, not rounded.
    EXPECT_DOUBLE_EQ(ui->x, 32);
    EXPECT_DOUBLE_EQ(ui->y, 19.5);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(parents[0], ui.get());
    const auto& a = shown[0];
    // wr and hr are the overlay's ratios to 800 x 480; ka and kb shrink a 780 x 300 layout into
    // the 386 x 148 box. The container's numbers pass through both, so its width is 742 * 386 /
    // 780 * 1.52, about 558.1. The thumb has a single size and takes the horizontal pair of
    // factors.
    const double wr = 1.52, hr = 1.51875, ka = 386.0 / 780, kb = 148.0 / 300;
    EXPECT_EQ(a.type, "horizontal");
    EXPECT_DOUBLE_EQ(a.x, 206 * wr);
    EXPECT_DOUBLE_EQ(a.y, 300 * hr);
    EXPECT_DOUBLE_EQ(a.width, 386 * wr);
    EXPECT_DOUBLE_EQ(a.height, 148 * hr);
    EXPECT_DOUBLE_EQ(a.containerX, 20 * ka * wr);
    EXPECT_DOUBLE_EQ(a.containerY, 20 * kb * hr);
    EXPECT_DOUBLE_EQ(a.containerWidth, 742 * ka * wr);
    EXPECT_DOUBLE_EQ(a.containerHeight, 264 * kb * hr);
    EXPECT_DOUBLE_EQ(a.thumbSize, 242 * ka * wr);
    // The holder marks the same box in the overlay.
    EXPECT_DOUBLE_EQ(ui->bannerHolder()->x, a.x);
    EXPECT_DOUBLE_EQ(ui->bannerHolder()->y, a.y);
    EXPECT_EQ(host->adBanner, std::vector<bool>{false});

    // Coming to the front again is not coming on again.
    rtm().deactivate();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(host->adBanner, std::vector<bool>{false});
    // Closing gives the ad banner back, so the record now holds one hide and one show for the
    // whole stay on stage.
    tap(*ui->resumePanel());
    EXPECT_FALSE(ui->onStage());
    EXPECT_FALSE(ui->visible);
    EXPECT_EQ(host->adBanner, (std::vector<bool>{false, true}));
    stage().keyDown("menu");
    // The overlay had left the stage, so this opening counts as a new one and asks for the
    // promotion banner again.
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Overlay, LeavesTheAdBannerAloneWhereAdsAreNotSupported) {
    host->adsSupported = false;
    auto ui = make();
    stage().keyDown("back");
    // The overlay is opened and closed, so both the hiding and the showing of the ad banner would
    // have left an entry.
    tap(*ui->leavePanel()->getChildByName("leaveui_no"));
    EXPECT_TRUE(host->adBanner.empty());
}

TEST_F(Overlay, AFailingBannerDoesNotStopTheOverlay) {
    services::leaveRateEnv().showPromotionBanner = [](const services::PromotionBannerArgs&,
                                                      rt::DisplayObjectContainer&) {
        // The exception must end inside the overlay: its text goes to the log behind the overlay's
        // own prefix, and the panel opens without the banner.
        throw std::runtime_error("no list");
    };
    auto ui = make();
    stage().keyDown("back");
    EXPECT_TRUE(ui->leavePanel()->visible);
    EXPECT_TRUE(log.contains("[LEAVEUI] promotion banner: no list"));
}

namespace {
// Exited is no panel: it stands for a run in which the exit was requested.
enum class Panel { Hidden, Resume, Leave, Exited };
enum class Trigger { Deactivate, Back, Menu, Search, OtherKey, TapResume, Yes, No };

const char* nameOf(Trigger t) {
    switch (t) {
        case Trigger::Deactivate: return "deactivate";
        case Trigger::Back: return "back";
        case Trigger::Menu: return "menu";
        case Trigger::Search: return "search";
        case Trigger::OtherKey: return "other key";
        case Trigger::TapResume: return "tap on the resume panel";
        case Trigger::Yes: return "yes";
        case Trigger::No: return "no";
    }
    // Reached only by a value outside the enumerators; the text serves the failure trace alone.
    return "";
}
}  // namespace

// Walks the overlay's states row by row. Each row starts afresh, brings the overlay to its from
// state, forgets what that took, fires one trigger and compares sound, events, exit and panel. An
// empty sound list means that activateSound was not called at all, which is different from a call
// with false.
TEST_F(Overlay, StateTable) {
    struct Row {
        Panel from;
        Trigger trigger;
        Panel to;
        std::vector<bool> sound;          // activateSound calls the trigger makes
        std::vector<std::string> events;  // the overlay's events it dispatches
    } rows[] = {
        {Panel::Hidden, Trigger::Deactivate, Panel::Resume, {false}, {LeaveUi::EVENT_RESUME_OPEN}},
        {Panel::Hidden, Trigger::Back, Panel::Leave, {}, {LeaveUi::EVENT_LEAVE_OPEN}},
        {Panel::Hidden, Trigger::Menu, Panel::Leave, {}, {LeaveUi::EVENT_LEAVE_OPEN}},
        {Panel::Hidden, Trigger::Search, Panel::Hidden, {}, {}},
        {Panel::Hidden, Trigger::OtherKey, Panel::Hidden, {false}, {}},
        {Panel::Resume, Trigger::TapResume, Panel::Hidden, {true}, {LeaveUi::EVENT_RESUME_CLOSE}},
        {Panel::Resume, Trigger::Deactivate, Panel::Resume, {false}, {LeaveUi::EVENT_RESUME_OPEN}},
        {Panel::Resume, Trigger::Back, Panel::Leave, {}, {LeaveUi::EVENT_LEAVE_OPEN}},
        {Panel::Resume, Trigger::Menu, Panel::Leave, {}, {LeaveUi::EVENT_LEAVE_OPEN}},
        {Panel::Resume, Trigger::Search, Panel::Resume, {}, {}},
        {Panel::Leave, Trigger::No, Panel::Hidden, {}, {LeaveUi::EVENT_LEAVE_CLOSE}},
        {Panel::Leave, Trigger::Yes, Panel::Exited, {}, {}},
        {Panel::Leave, Trigger::Deactivate, Panel::Resume, {false}, {LeaveUi::EVENT_RESUME_OPEN}},
        {Panel::Leave, Trigger::OtherKey, Panel::Leave, {false}, {}},
        // Presses where their panel is not up do nothing.
        {Panel::Hidden, Trigger::TapResume, Panel::Hidden, {}, {}},
        {Panel::Resume, Trigger::Yes, Panel::Resume, {}, {}},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(++n) + ": " + nameOf(r.trigger));
        // The rows share one test, so the fixture's set-up is repeated by hand to keep one row's
        // runtime and environment out of the next.
        SetUp();
        host = std::make_shared<FakeHost>();
        int flushes = 0;
        // The check inside the hook proves the order, flush before exit. It would prove nothing if
        // the hook were never called, so the calls are counted as well and compared after the
        // trigger.
        services::leaveRateEnv().flushStores = [&] {
            EXPECT_FALSE(rtm().exitRequested()) << "the stores are flushed before the exit";
            ++flushes;
        };
        auto ui = make();
        // Activating again does not take the resume panel down, so the row starts with the panel
        // up and the app in front.
        if (r.from == Panel::Resume) rtm().deactivate(), rtm().activate();
        if (r.from == Panel::Leave) stage().keyDown("back");
        // Reaching the resume panel has already switched the sound off; without this that call
        // would be taken for the trigger's.
        host->sound.clear();
        std::vector<std::string> events;
        // The listeners are added after the from state is reached, so the event that opened the
        // first panel is not in the list.
        for (const char* t : {LeaveUi::EVENT_RESUME_OPEN, LeaveUi::EVENT_LEAVE_OPEN, LeaveUi::EVENT_RESUME_CLOSE,
                              LeaveUi::EVENT_LEAVE_CLOSE})
            ui->addEventListener(t, [&events](rt::Event& e) { events.push_back(e.type); });

        switch (r.trigger) {
            case Trigger::Deactivate: rtm().deactivate(); break;
            case Trigger::Back: stage().keyDown("back"); break;
            case Trigger::Menu: stage().keyDown("menu"); break;
            case Trigger::Search: stage().keyDown("search"); break;
            case Trigger::OtherKey: stage().keyDown("other", 65); break;
            case Trigger::TapResume: tap(*ui->resumePanel()); break;
            // The pair reacts on press.
            case Trigger::Yes: pressOnly(*ui->leavePanel()->getChildByName("leaveui_yes")); break;
            case Trigger::No: pressOnly(*ui->leavePanel()->getChildByName("leaveui_no")); break;
        }

        EXPECT_EQ(host->sound, r.sound);
        EXPECT_EQ(events, r.events);
        EXPECT_EQ(rtm().exitRequested(), r.to == Panel::Exited);
        EXPECT_EQ(flushes, r.to == Panel::Exited ? 1 : 0);
        if (r.to == Panel::Exited) {
            EXPECT_EQ(rtm().exitCode(), 0);
            continue;
        }
        bool up = r.to != Panel::Hidden;
        EXPECT_EQ(ui->onStage(), up);
        EXPECT_EQ(ui->visible, up);
        // resumeOn speaks for the resume panel only: it is false with the leave panel up, although
        // the overlay is on stage.
        EXPECT_EQ(ui->resumeOn, r.to == Panel::Resume);
        if (up) {
            EXPECT_EQ(ui->resumePanel()->visible, r.to == Panel::Resume);
            EXPECT_EQ(ui->leavePanel()->visible, r.to == Panel::Leave);
            EXPECT_EQ(stage().getChildIndex(ui.get()), stage().numChildren() - 1) << "on top";
        }
        ui.reset();
        TearDown();
    }
}

TEST_F(Overlay, BackIsKeptFromTheSystemTheOtherKeysAreNot) {
    auto ui = make();
    // keyDown answers whether the system may still act on the key. Back is taken by the overlay;
    // menu opens the same panel yet is passed on.
    EXPECT_FALSE(stage().keyDown("back")) << "the app does not close";
    EXPECT_TRUE(stage().keyDown("menu"));
    EXPECT_TRUE(stage().keyDown("search"));
    EXPECT_TRUE(stage().keyDown("other", 65));
}

TEST_F(Overlay, TheOverlayOpensAboveWhatCameLater) {
    auto ui = make();
    rtm().deactivate();
    auto later = std::make_shared<rt::Sprite>();
    // The sprite is now above the overlay, which is already on stage. The next deactivation has to
    // bring it forward again, not just find it there.
    stage().addChild(later);
    rtm().deactivate();
    EXPECT_EQ(stage().getChildIndex(ui.get()), stage().numChildren() - 1);
    // The line is written for each opening, also when the resume panel was up already.
    EXPECT_TRUE(log.count("[LEAVEUI] displayResumeUIonResumeUI") == 2);
}

TEST_F(Overlay, HostFlagsOnDeactivation) {
    auto ui = make();
    // The preloader (or an awaited interstitial): nothing opens, every time.
    host->preloader = true;
    // The preloader's flag is not used up by a deactivation, unlike the interstitial's below.
    // backgroundMode still follows the app in and out, and the sound is left alone.
    rtm().deactivate();
    rtm().deactivate();
    EXPECT_FALSE(ui->onStage());
    EXPECT_TRUE(ui->backgroundMode);
    EXPECT_TRUE(host->sound.empty());
    rtm().activate();
    EXPECT_FALSE(ui->backgroundMode);
    EXPECT_TRUE(log.contains("onActivate"));

    // A Chartboost interstitial: the first deactivation opens nothing and clears the flag.
    host->preloader = false;
    host->chartBoost = true;
    rtm().deactivate();
    EXPECT_FALSE(ui->onStage());
    // The flag holds for one deactivation: the first one uses it up, so the second opens the
    // resume panel as usual.
    EXPECT_FALSE(host->chartBoost);
    rtm().activate();
    rtm().deactivate();
    EXPECT_TRUE(ui->resumeOn);

    // Both set: nothing opens, and the flag is cleared all the same.
    tap(*ui->resumePanel());
    host->preloader = host->chartBoost = true;
    rtm().deactivate();
    EXPECT_FALSE(ui->onStage());
    EXPECT_FALSE(host->chartBoost);
}

TEST_F(Overlay, GameRootHasNoChartBoostFlag) {
    // The host interface's own answer, for hosts without the flag.
    struct Plain : services::GameHost {
        void activateSound(bool) override {}
        bool isPreloaderActive() const override { return false; }
        ads::AdMobAsV3* adManager() const override { return nullptr; }
        bool adBannerSupported() const override { return false; }
        void setAdBannerVisibility(bool) override {}
    };
    auto plain = std::make_shared<Plain>();
    EXPECT_FALSE(plain->chartBoostInterstitial());
    auto ui = LeaveUi::create(rtm().stage(), plain);
    rtm().deactivate();
    EXPECT_TRUE(ui->resumeOn);
    // No activation lies between the two, so the second deactivation meets an overlay that is
    // already open.
    rtm().deactivate();
    EXPECT_TRUE(ui->resumeOn) << "every deactivation opens it";
}

TEST_F(Overlay, SoundAfterTheLeavePanelIsWhatItWas) {
    auto ui = make();
    // From the game: no is silent about sound.
    stage().keyDown("back");
    pressOnly(*ui->leavePanel()->getChildByName("leaveui_no"));
    // pressOnly leaves the pointer down; it is released here so that the later press starts from a
    // free pointer.
    stage().pointerUp(0, 0);
    EXPECT_TRUE(host->sound.empty());
    // From the resume panel: the sound stays off until the game turns it on.
    rtm().deactivate();
    rtm().activate();
    stage().keyDown("back");
    pressOnly(*ui->leavePanel()->getChildByName("leaveui_no"));
    // The one entry comes from the deactivation. Closing by no adds nothing, whereas a tap on the
    // resume panel would add true.
    EXPECT_EQ(host->sound, std::vector<bool>{false});
    EXPECT_FALSE(ui->onStage());
    EXPECT_FALSE(ui->resumeOn);
}

TEST_F(Overlay, ExitingTurnsTheSoundOff) {
    auto ui = make();
    // The answer true means that the overlay does not hold the exit up while it silences the host.
    EXPECT_TRUE(rtm().exiting());
    EXPECT_EQ(host->sound, std::vector<bool>{false});
}

TEST_F(Overlay, AHostThatIsGoneCountsAsNoFlagsAndNoSound) {
    auto ui = make();
    // The overlay was created with this host and loses it before the first event. Opening and
    // closing both consult the host, so both are tried without it.
    host.reset();
    rtm().deactivate();
    EXPECT_TRUE(ui->resumeOn);
    tap(*ui->resumePanel());
    EXPECT_FALSE(ui->onStage());
}

TEST_F(Overlay, PublishesItsStateToScripts) {
    auto ui = make();
    // Deactivating first makes both flags true, so the texts below cannot be mere starting values.
    rtm().deactivate();
    EXPECT_EQ(ui->get("resumeOn").toText(), "true");
    EXPECT_EQ(ui->get("backgroundMode").toText(), "true");
    EXPECT_EQ(ui->get("uiWidth").toText(), "1216");
    EXPECT_EQ(stage().getObjectProperty("leaveUi"), ui);
    EXPECT_TRUE(ui->getObjectProperty("leave_ui")->getObjectProperty("leaveui_yes"));
}
