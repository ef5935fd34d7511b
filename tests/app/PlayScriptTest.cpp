/*
 * Runs text scripts against a small clip panel and checks both what they do and the exact words
 * they fail with. Text is parsed into commands or into one error that names its line; the runner
 * then resolves paths on the stage, sends input, moves the runtime's clock and searches the log
 * history. The runtime and the clip library are shared singletons, so the fixture resets them
 * before it builds the panel and drops its own references before the final reset. The last tests
 * cover command line options and the bounds of the log history.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/CommandLine.h"
#include "app/LogHistory.h"
#include "app/PlayScript.h"
#include "runtime/Reset.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "backend/sdl/Backend.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

// A panel with a button that counts its clicks, a label, a drop box, a draggable piece and a
// quit button; the panel sits moved and scaled so paths resolve through a transform.
constexpr const char* kLibrary = R"({"symbols": {
  "Button": {"children": [{"name": "face", "shape": "roundRect", "w": 200, "h": 100, "r": 20, "fill": "#FF8FB1"}]},
  "Quit": {"children": [{"name": "face", "shape": "rect", "w": 80, "h": 80, "fill": "#5B3A29"}]},
  "Panel": {"children": [
    {"name": "button", "symbol": "Button", "x": 100, "y": 100},
    {"name": "label", "text": "hello there", "x": 400, "y": 100, "width": 300, "height": 40},
    {"name": "box", "shape": "rect", "w": 100, "h": 100, "x": 600, "y": 300, "fill": "#7FD1AE"},
    {"name": "quit", "symbol": "Quit", "x": 20, "y": 400}
  ]}}})";

struct PlayScript_ : ::testing::Test {
    rt::MovieClipPtr panel;
    std::shared_ptr<rt::Sprite> piece;
    // Takes in lines sent through rt::log for as long as it lives, and expect-log searches it. The
    // fixture owns it and runners get a bare pointer, so it must outlive them.
    std::unique_ptr<LogHistory> history;
    rt::LogCapture capture;
    fs::path tmp;

    void SetUp() override {
        rt::Runtime::reset();
        rt::ClipLibrary::instance().reset();
        history = std::make_unique<LogHistory>();
        rt::ClipLibrary::instance().loadText(kLibrary, "fixture.json");
        panel = rt::ClipLibrary::instance().create("Panel");
        panel->name = "fix";
        // A point in the panel lands on the stage at (40 + 0.5x, 20 + 0.5y). The button's centre
        // (200, 150) is therefore at (140, 95) on the stage, the point that one test taps by
        // coordinates.
        panel->x = 40, panel->y = 20, panel->scaleX = panel->scaleY = 0.5;
        panel->stop();
        rt::Runtime::instance().stage()->addChild(panel);
        // The property has to exist before the first click, since expect fails on a name it cannot
        // find instead of reading it as 0.
        panel->set("clicks", rt::Value(0));

        // Listeners hold a raw pointer because the panel owns its children and they own their
        // listeners; a shared pointer back to the panel would form a cycle and keep it alive.
        auto* p = panel.get();
        panel->getChildByName("button")->addEventListener(rt::MouseEvent::CLICK, [p](rt::Event&) {
            p->set("clicks", rt::Value(p->get("clicks").toInt() + 1));
            rt::log("[fixture] clicked");
        });
        // Code 4 differs from 0, so the exit tests can tell a matched code from a mismatched one.
        panel->getChildByName("quit")->addEventListener(rt::MouseEvent::CLICK,
                                                        [](rt::Event&) { rt::Runtime::instance().exit(4); });

        piece = std::make_shared<rt::Sprite>();
        piece->name = "piece";
        piece->graphics.beginFill(0xFFD166);
        piece->graphics.drawCircle(0, 0, 40);
        // The circle is drawn around the sprite's own origin, so the centre of its bounds is its x
        // and y. The drag test relies on this when it compares them with the centre of the box.
        piece->x = 200, piece->y = 700;
        panel->addChild(piece);
        auto* pc = piece.get();
        piece->addEventListener(rt::MouseEvent::MOUSE_DOWN, [pc](rt::Event&) { pc->startDrag(); });
        piece->addEventListener(rt::MouseEvent::MOUSE_UP, [p, pc](rt::Event&) {
            pc->stopDrag();
            // Judged at the moment of release, at the place where the drag left the piece. The
            // property does not exist before the first release.
            p->set("dropped", rt::Value(pc->hitTestObject(*p->getChildByName("box"))));
        });

        tmp = fs::temp_directory_path() /
              ("cupcake-app-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run may have left under the same name; remove_all does nothing if
        // the folder is absent.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
    }
    // One test calls this and SetUp by hand between scripts, so the pair must work repeatedly
    // within a test. The pointers go first so that the reset does not leave the fixture holding
    // clips of the old stage.
    void TearDown() override {
        piece.reset();
        panel.reset();
        history.reset();
        rt::resetAll();
        fs::remove_all(tmp);
    }

    // Without a screenshot function a screenshot command fails with "no renderer for screenshots".
    // Each call uses a new runner on the same stage, so clicks, positions and the tick count carry
    // over from one call to the next.
    ScriptOutcome run(const std::string& text, ScriptRunner::ScreenshotFn shot = nullptr) {
        ScriptParse p = parseScript(text);
        EXPECT_TRUE(p.ok()) << p.error;
        ScriptRunner runner(history.get(), std::move(shot));
        return runner.run(p.script);
    }
};

// An empty result means success and any other text is the reason for failure. This is the form the
// runner takes as its screenshot function.
std::string realScreenshot(const std::string& file) {
    return rt::sdl::renderStageToPng(*rt::Runtime::instance().stage(), rt::assetPath("art"), file)
               ? ""
               : "could not write " + file;
}

// Compares the eight signature bytes only, not the image behind them. A missing or shorter file
// gives a gcount below 8 and so false.
bool isPng(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    return in.gcount() == 8 && std::string(magic, 8) == "\x89PNG\r\n\x1a\n";
}

}  // namespace

TEST(PlayScriptParse, CommandsAndTheirArguments) {
    ScriptParse p = parseScript(
        "# a comment\n"
        "\n"
        "  wait 3\r\n"
        "wait-ms 250.5\n"
        "tap 10 20.5\n"
        "tap fix.button\n"
        "drag fix.piece 650 450\n"
        "drag 1 2 fix.box\n"
        "key back\n"
        "expect fix.label.text == \"hello there\"\n"
        "expect fix.clicks != 3\n"
        "wait-until fix.n == 5 100\n"
        "wait-until fix.t == \"a b\" 7\n"
        "wait-until fix.t == a b\n"
        "expect-log [x] y z\n"
        "expect-visible fix.box\n"
        "expect-exit 0\n"
        "screenshot out dir/shot.png\n");
    ASSERT_TRUE(p.ok()) << p.error;
    // a byte order mark before the first command is skipped
    ScriptParse bom = parseScript("\xEF\xBB\xBFwait 2\nwait-ms .5\nwait-ms 86400000\n");
    ASSERT_TRUE(bom.ok()) << bom.error;
    EXPECT_EQ(bom.script.commands[0].count, 2);
    EXPECT_DOUBLE_EQ(bom.script.commands[1].ms, 0.5);
    const auto& c = p.script.commands;
    ASSERT_EQ(c.size(), 16u);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[0].op, Op::Wait);
    EXPECT_EQ(c[0].count, 3);
    // The source is kept without the leading spaces and the carriage return, since failure
    // messages quote it.
    EXPECT_EQ(c[0].source, "wait 3");
    EXPECT_DOUBLE_EQ(c[1].ms, 250.5);
    EXPECT_TRUE(c[2].a.isPoint);
    EXPECT_DOUBLE_EQ(c[2].a.y, 20.5);
    EXPECT_EQ(c[3].a.path, "fix.button");
    EXPECT_EQ(c[4].a.path, "fix.piece");
    EXPECT_TRUE(c[4].b.isPoint);
    EXPECT_DOUBLE_EQ(c[4].b.x, 650);
    // Two numbers form one point and a path is a single word, which is how "1 2 fix.box" splits
    // into a start point and an end path.
    EXPECT_TRUE(c[5].a.isPoint);
    EXPECT_EQ(c[5].b.path, "fix.box");
    EXPECT_EQ(c[6].text, "back");
    EXPECT_EQ(c[7].path, "fix.label.text");
    EXPECT_EQ(c[7].text, "hello there");
    EXPECT_TRUE(c[7].equal);
    EXPECT_FALSE(c[8].equal);
    // For wait-until a whole number after the value is the tick limit: "5 100" means value 5
    // within 100 ticks. In "a b" without quotes the last word is no number, so both words are the
    // value and the default limit applies.
    EXPECT_EQ(c[9].text, "5");
    EXPECT_EQ(c[9].count, 100);
    EXPECT_EQ(c[10].text, "a b");
    EXPECT_EQ(c[10].count, 7);
    EXPECT_EQ(c[11].text, "a b");
    EXPECT_EQ(c[11].count, WAIT_UNTIL_DEFAULT_TICKS);
    EXPECT_EQ(c[12].text, "[x] y z");
    EXPECT_EQ(c[13].path, "fix.box");
    EXPECT_EQ(c[14].count, 0);
    EXPECT_EQ(c[15].text, "out dir/shot.png");
    EXPECT_EQ(c[15].line, 18);
}

TEST(PlayScriptParse, BadLinesNameTheLine) {
    // Values just past a limit stand beside ones far too large for a 32-bit int, so neither
    // rounding nor overflow may let them in. The two wait limits agree: 2592000 ticks at 30 a
    // second are 86400 seconds, or 86400000 ms. Exponents are refused both in tick counts and in
    // coordinates.
    const std::pair<const char*, const char*> cases[] = {
        {"tapp 1 2", "unknown command \"tapp\""},
        {"wait x", "needs a whole number of ticks from 0 to 2592000"},
        {"wait -1", "needs a whole number of ticks from 0 to 2592000"},
        {"wait 99999999999", "needs a whole number of ticks from 0 to 2592000"},
        {"wait 2592001", "needs a whole number of ticks from 0 to 2592000"},
        {"wait 1e3", "needs a whole number of ticks from 0 to 2592000"},
        {"wait-ms", "needs a number of milliseconds from 0 to 86400000"},
        {"wait-ms 1e20", "needs a number of milliseconds from 0 to 86400000"},
        {"wait-ms 86400000.5", "needs a number of milliseconds from 0 to 86400000"},
        {"wait-ms inf", "needs a number of milliseconds from 0 to 86400000"},
        {"wait-ms -0.5", "needs a number of milliseconds from 0 to 86400000"},
        {"wait-until fix.p == 2 2147483648", "MAX_TICKS must be a whole number from 0 to 2592000"},
        {"wait-until fix.p == \"2\" 99999999999", "MAX_TICKS must be a whole number from 0 to 2592000"},
        {"expect-exit 256", "needs a whole number from 0 to 255 as exit code"},
        {"tap 1e5 2", "needs one target: X Y or a PATH"},
        {"tap 10", "needs one target: X Y or a PATH"},
        {"tap a..b", "needs one target: X Y or a PATH"},
        {"tap 1 2 3", "needs one target: X Y or a PATH"},
        {"drag fix.a", "needs two targets, each X Y or a PATH"},
        {"key home", "needs back, menu, search or other"},
        {"expect fix.a = 3", "needs == or != after the path"},
        {"expect == 3", "needs a PATH"},
        {"wait-until fix.a == \"b", "has an unclosed quote"},
        {"expect-log", "needs a text"},
        {"activate now", "takes no arguments"},
        {"screenshot", "needs a file name"},
    };
    for (auto& [line, why] : cases) {
        ScriptParse p = parseScript(std::string("wait 1\n# note\n") + line + "\nwait 2\n");
        EXPECT_FALSE(p.ok()) << line;
        EXPECT_EQ(p.error, std::string("script line 3: ") + line + ": " + why) << line;
        // The valid "wait 1" before the bad line is dropped too, so a script with an error cannot
        // run in part.
        EXPECT_TRUE(p.script.commands.empty());
    }
    // the reason is one line whatever the script line holds
    ScriptParse p = parseScript(std::string("tapp \x1B[2J\r") + std::string(5000, 'x') + "\n");
    // The error quotes the script line, so control characters have to be taken out and the 5000
    // letters cut short; otherwise one bad line could disturb or flood the log.
    EXPECT_EQ(p.error.find('\x1B'), std::string::npos);
    EXPECT_EQ(p.error.find('\r'), std::string::npos);
    EXPECT_LT(p.error.size(), 600u);
}

TEST_F(PlayScript_, PassingScriptTapsExpectsAndScreenshots) {
    fs::path shot = tmp / "shots" / "fixture.png";
    fs::create_directories(shot.parent_path());
    ScriptOutcome out = run("expect fix.clicks == 0\n"
                            "tap fix.button\n"
                            "expect fix.clicks == 1\n"
                            "expect fix.clicks != 0\n"
                            "expect-log [fixture] clicked\n"
                            "expect-visible fix.button\n"
                            "expect fix.label.text == \"hello there\"\n"
                            "wait 3\n"
                            "wait-ms 100\n"
                            "screenshot " + shot.string() + "\n",
                            realScreenshot);
    EXPECT_TRUE(out.ok) << out.message;
    // tap takes one tick, wait three, and 100 ms at 30 ticks a second three more
    EXPECT_EQ(rt::Runtime::instance().tickCount(), 7u);
    // The tap and the wait are four ticks, about 133.3 ms, and wait-ms adds its 100 ms, which
    // makes about 233.3 ms in all.
    EXPECT_DOUBLE_EQ(rt::Runtime::instance().now(), 4 * 1000.0 / 30 + 100);
    EXPECT_TRUE(isPng(shot));
    EXPECT_TRUE(capture.contains("[fixture] clicked"));
}

TEST_F(PlayScript_, FirstFailureStopsWithTheLineAndTheReason) {
    ScriptOutcome out = run("# header\n"
                            "tap fix.button\n"
                            "expect fix.clicks == 5\n"
                            "tap fix.button\n");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "script line 3: expect fix.clicks == 5: got 1");
    EXPECT_EQ(panel->get("clicks").toInt(), 1) << "nothing after the failed line runs";
}

TEST_F(PlayScript_, FailureReasons) {
    panel->getChildByName("box")->alpha = 0;
    panel->getChildByName("label")->visible = false;
    panel->set("counter", rt::Value(0));
    // The counter grows by one a tick and is shared by all the cases. "got 5 after 5 ticks" holds
    // only because no case before it moves the clock: the failed expects and the tap on a hidden
    // label use no tick. A case that ticks must go after it.
    panel->addEventListener(rt::Event::ENTER_FRAME,
                            [p = panel.get()](rt::Event&) { p->set("counter", rt::Value(p->get("counter").toInt() + 1)); });
    const std::pair<const char*, const char*> cases[] = {
        {"expect fix.nope.x == 1", "expect fix.nope.x == 1: no object fix.nope"},
        {"expect fix.box.nope == 1", "expect fix.box.nope == 1: no property nope on fix.box"},
        {"expect fix.clicks != 0", "expect fix.clicks != 0: got 0, which it should not be"},
        {"expect fix.label.text == hello", "expect fix.label.text == hello: got hello there"},
        {"expect-log never said", "expect-log never said: no log line contains never said"},
        {"expect-visible fix.box", "expect-visible fix.box: fix.box has alpha 0"},
        {"expect-visible fix.label", "expect-visible fix.label: fix.label has visible false"},
        {"tap fix.label", "tap fix.label: fix.label is hidden"},
        {"wait-until fix.counter == 1000 5", "wait-until fix.counter == 1000 5: got 5 after 5 ticks"},
        {"expect-exit", "expect-exit: the app has not asked to exit"},
        {"screenshot x.png", "screenshot x.png: no renderer for screenshots"},
    };
    for (auto& [line, msg] : cases) {
        ScriptOutcome out = run(std::string("wait 0\n") + line);
        EXPECT_FALSE(out.ok) << line;
        EXPECT_EQ(out.message, std::string("script line 2: ") + msg);
    }
    // With the box opaque again, the only thing that can hide it is the panel, so the message must
    // name the ancestor and not the box.
    panel->getChildByName("box")->alpha = 1;
    panel->alpha = 0;
    ScriptOutcome out = run("expect-visible fix.box");
    EXPECT_EQ(out.message, "script line 1: expect-visible fix.box: fix.box's ancestor fix has alpha 0");
}

namespace {
// A service that its owner publishes beside its children, as the game root publishes its ad manager.
struct Service : rt::PropertyHost {
    bool ready = true;
    const rt::PropTable& properties() const override {
        static const rt::PropTable t(
            nullptr, {rt::PropTable::readOnly<Service>("ready", rt::ValueType::Bool, [](const Service& s) { return s.ready; })});
        return t;
    }
};
struct Owner : rt::MovieClip {
    std::shared_ptr<Service> svc = std::make_shared<Service>();
    // Only "svc" is answered here; other names go on to the base class, so the clip's usual
    // lookups keep working. The service is not a child on the display list, which is why a path
    // can read its properties but a tap cannot hit it.
    std::shared_ptr<rt::PropertyHost> getHostProperty(std::string_view n) override {
        return n == "svc" ? svc : rt::MovieClip::getHostProperty(n);
    }
};
}  // namespace

TEST_F(PlayScript_, PathsReachServicesThatAreNotDisplayObjects) {
    auto owner = std::make_shared<Owner>();
    owner->name = "owner";
    panel->addChild(owner);
    ScriptOutcome ok = run("expect fix.owner.svc.ready == true\nwait-until fix.owner.svc.ready == true 1");
    EXPECT_TRUE(ok.ok) << ok.message;
    // "ready" is a plain value, so a path cannot go on through it: "ready.x" is refused because
    // there is no such object, not because x is missing.
    const std::pair<const char*, const char*> cases[] = {
        {"expect fix.owner.svc.nope == 1", "expect fix.owner.svc.nope == 1: no property nope on fix.owner.svc"},
        {"expect fix.owner.svc.ready.x == 1", "expect fix.owner.svc.ready.x == 1: no object fix.owner.svc.ready"},
        // Taps and visibility need a display object.
        {"tap fix.owner.svc", "tap fix.owner.svc: no object fix.owner.svc"},
        {"expect-visible fix.owner.svc", "expect-visible fix.owner.svc: no object fix.owner.svc"},
    };
    for (auto& [line, msg] : cases) {
        ScriptOutcome out = run(line);
        EXPECT_EQ(out.message, std::string("script line 1: ") + msg);
    }
}

TEST_F(PlayScript_, WaitUntilStopsAsSoonAsTheValueIsThere) {
    panel->set("counter", rt::Value(0));
    panel->addEventListener(rt::Event::ENTER_FRAME,
                            [p = panel.get()](rt::Event&) { p->set("counter", rt::Value(p->get("counter").toInt() + 1)); });
    // The first wait ends on tick 12, when the counter gets there. The second has a limit of 0 and
    // still passes, which shows that the value is tested before any tick is spent; the total stays
    // at 12.
    ScriptOutcome out = run("wait-until fix.counter == 12\nwait-until fix.counter == 12 0");
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(rt::Runtime::instance().tickCount(), 12u);
}

TEST_F(PlayScript_, TargetsResolveToStageBoundsCentreOrCoordinates) {
    // Receives the reason when a target cannot be resolved; the result is then an empty optional,
    // so it has to be tested before use.
    std::string why;
    // button: (100,100) 200x100 inside the panel at (40,20) scaled by 0.5
    auto c = ScriptRunner::resolveTarget(Target{false, 0, 0, "fix.button"}, why);
    ASSERT_TRUE(c) << why;
    EXPECT_DOUBLE_EQ(c->x, 40 + 0.5 * 200);
    EXPECT_DOUBLE_EQ(c->y, 20 + 0.5 * 150);
    auto p = ScriptRunner::resolveTarget(Target{true, 12, 34, ""}, why);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 12);
    EXPECT_DOUBLE_EQ(p->y, 34);
    EXPECT_FALSE(ScriptRunner::resolveTarget(Target{false, 0, 0, "fix.nothing"}, why));
    EXPECT_EQ(why, "no object fix.nothing");
    panel->set("dummy", rt::Value(1));
    EXPECT_FALSE(ScriptRunner::resolveTarget(Target{false, 0, 0, "fix.dummy"}, why)) << "a value is no object";

    // A tap by coordinates lands on whatever is there, as a finger would.
    EXPECT_TRUE(run("tap 140 95\nexpect fix.clicks == 1\ntap 5 5\nexpect fix.clicks == 1").ok);
    // Stage properties are paths of one segment.
    ScriptOutcome out = run("expect frameRate == 30\nexpect stageWidth == 1280");
    EXPECT_TRUE(out.ok) << out.message;
}

TEST_F(PlayScript_, DragCarriesThePieceOntoTheTarget) {
    ScriptOutcome out = run("drag fix.piece fix.box\nexpect fix.dropped == true");
    EXPECT_TRUE(out.ok) << out.message;
    // The piece's centre follows the pointer to the box's centre (650, 350 in the panel).
    EXPECT_NEAR(piece->x, 650, 1e-6);
    EXPECT_NEAR(piece->y, 350, 1e-6);
    // One tick goes to the press and one to each step of the move; the release adds none.
    EXPECT_EQ(rt::Runtime::instance().tickCount(), uint64_t(DRAG_STEPS + 1));

    // Stage point (5, 5) is (-70, -30) in the panel, far from the box at 600 to 700 by 300 to 400,
    // so the release sets dropped back to false.
    out = run("drag fix.piece 5 5\nexpect fix.dropped == true");
    EXPECT_EQ(out.message, "script line 2: expect fix.dropped == true: got false");
}

TEST_F(PlayScript_, AnExitEndsTheScriptUnlessExpected) {
    ScriptOutcome out = run("tap fix.quit\nwait 10");
    EXPECT_EQ(out.message, "script line 1: tap fix.quit: the app exited (code 4) with lines of the script left");
    // The exit request belongs to the runtime, so each script needs a fresh one; otherwise the
    // exit from the last script would still stand. gtest calls TearDown once more after the body.
    TearDown();
    SetUp();
    out = run("tap fix.quit\nexpect-exit 4");
    EXPECT_TRUE(out.ok) << out.message;
    TearDown();
    SetUp();
    // Asking to exit is not enough for expect-exit: the code has to match too.
    out = run("tap fix.quit\nexpect-exit 0");
    EXPECT_EQ(out.message, "script line 2: expect-exit 0: the app exited with code 4");
}

// A host that owns no loop steps the script: every step moves the clock by one tick at most, and
// the whole comes out as run() would have it, failures included.
TEST_F(PlayScript_, StepsMoveTheClockATickAtATime) {
    // The variable has the name of the namespace, but a name before :: is looked up only among
    // namespaces and types, so rt::Runtime still resolves.
    auto& rt = rt::Runtime::instance();
    ScriptParse p = parseScript("tap fix.button\nwait 2\nwait-ms 100\ndrag fix.piece fix.box\n"
                                "wait-until fix.clicks == 1 5\nexpect fix.dropped == true\nexpect fix.clicks == 2\n");
    ASSERT_TRUE(p.ok()) << p.error;
    ScriptRunner runner(history.get(), nullptr);
    runner.start(p.script);
    std::vector<uint64_t> ticks;
    std::optional<ScriptOutcome> out;
    // The limit of 100 keeps a runner that does not finish from hanging the test; sixteen steps
    // are expected. step() returns an empty optional while there is more to do.
    for (int i = 0; i < 100 && !out; ++i) {
        uint64_t before = rt.tickCount();
        out = runner.step();
        EXPECT_LE(rt.tickCount() - before, 1u);
        ticks.push_back(rt.tickCount());
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(out->message, "script line 7: expect fix.clicks == 2: got 1");
    // tap 1, wait 2, 100 ms 3, drag 1 + 8; the last step ends the script without a tick
    EXPECT_EQ(rt.tickCount(), uint64_t(1 + 2 + 3 + 1 + DRAG_STEPS));
    // Fifteen steps tick and the sixteenth does not. That last one gets through the wait-until
    // that is already true and the expect that passes, then stops at the expect that fails, so
    // commands that need no time do not cost a step each.
    EXPECT_EQ(ticks.size(), size_t(1 + 2 + 3 + 1 + DRAG_STEPS + 1));
    // Twelve ticks outside wait-ms make 400 ms, and the 100 ms of wait-ms bring the clock to 500.
    EXPECT_DOUBLE_EQ(rt.now(), (1 + 2 + 1 + DRAG_STEPS) * 1000.0 / 30 + 100);
    EXPECT_TRUE(runner.step()->ok) << "a finished runner has nothing left to do";
}

TEST_F(PlayScript_, KeysAndLifecycleReachTheirListeners) {
    std::vector<std::string> seen;
    rt::Runtime::instance().stage()->addEventListener(rt::KeyboardEvent::KEY_DOWN, [&](rt::Event& e) {
        seen.push_back(static_cast<rt::KeyboardEvent&>(e).key);
    });
    // Activation events are heard on the native application object, while keys are heard on the
    // stage. One shared list shows that the script's order holds across both.
    rt::Runtime::instance().nativeApp().addEventListener(rt::Event::DEACTIVATE, [&](rt::Event&) { seen.push_back("deactivate"); });
    rt::Runtime::instance().nativeApp().addEventListener(rt::Event::ACTIVATE, [&](rt::Event&) { seen.push_back("activate"); });
    ScriptOutcome out = run("key back\nkey menu\ndeactivate\nactivate\nkey search");
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(seen, (std::vector<std::string>{"back", "menu", "deactivate", "activate", "search"}));
}

TEST(CommandLine, OptionsAndErrors) {
    auto ok = parseCommandLine({"--headless", "--frames", "5", "--screenshot", "o.png", "--data-dir", "d", "--seed",
                                "42", "--settings", "s.json", "--assets", "a"});
    ASSERT_TRUE(ok.ok()) << ok.error;
    EXPECT_TRUE(ok.options.headless);
    EXPECT_EQ(ok.options.frames, 5);
    EXPECT_EQ(ok.options.seed, 42u);
    EXPECT_EQ(ok.options.screenshot, "o.png");
    EXPECT_EQ(ok.options.dataDir, "d");
    // No --screen was given, so these are the defaults.
    EXPECT_EQ(ok.options.screenWidth, 1280);
    EXPECT_EQ(ok.options.screenHeight, 768);
    auto wide = parseCommandLine({"--headless", "--frames", "1", "--screen", "2400x1080"});
    ASSERT_TRUE(wide.ok()) << wide.error;
    EXPECT_EQ(wide.options.screenWidth, 2400);
    EXPECT_EQ(wide.options.screenHeight, 1080);
    EXPECT_TRUE(parseCommandLine({}).ok());
    EXPECT_TRUE(parseCommandLine({"--help"}).options.help);

    // Each message is compared in full. "-1" after --frames is taken as its value and not as
    // another option, and "0x600" is read as width 0 by height 600, not as a hexadecimal number.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--frames", "5"}, "--frames needs --headless"},
        {{"--script", "x"}, "--script needs --headless"},
        {{"--headless"}, "--headless needs --frames N or --script FILE"},
        {{"--headless", "--frames", "-1"}, "--frames needs a whole number of ticks, 0 or more (got \"-1\")"},
        {{"--headless", "--frames"}, "--frames needs a value"},
        {{"--seed", "x1"}, "--seed needs a whole number, 0 or more (got \"x1\")"},
        {{"--window"}, "unknown option \"--window\" (see --help)"},
        {{"--screen", "800x600"}, "--screen needs --headless"},
        {{"--tick-report"}, "--tick-report needs --headless"},
        {{"--headless", "--frames", "1", "--screen", "800"}, "--screen needs WIDTHxHEIGHT in pixels, each 1 to 8192 (got \"800\")"},
        {{"--headless", "--frames", "1", "--screen", "0x600"}, "--screen needs WIDTHxHEIGHT in pixels, each 1 to 8192 (got \"0x600\")"},
        {{"--headless", "--frames", "1", "--screen", "9000x10"}, "--screen needs WIDTHxHEIGHT in pixels, each 1 to 8192 (got \"9000x10\")"},
    };
    for (auto& [args, msg] : bad) EXPECT_EQ(parseCommandLine(args).error, msg);

    // A host that runs the loop itself (a page) runs a script without --headless; the rest still need it.
    EXPECT_TRUE(parseCommandLine({"--script", "x"}, true).ok());
    // The second argument lifts the need for --headless from --script alone; a script given with
    // it does not let the other options through.
    EXPECT_EQ(parseCommandLine({"--script", "x", "--tick-report"}, true).error, "--tick-report needs --headless");
    EXPECT_EQ(parseCommandLine({"--script", "x", "--frames", "1"}, true).error, "--frames needs --headless");
}

// A long run keeps a bounded history: the oldest lines go first, by count and by bytes.
TEST(LogHistoryRing, KeepsTheLatestLinesWithinItsBounds) {
    LogHistory h;
    for (size_t i = 0; i < LogHistory::MAX_LINES + 10; ++i) h.add("line " + std::to_string(i));
    EXPECT_EQ(h.lines().size(), LogHistory::MAX_LINES);
    EXPECT_EQ(h.lines().front(), "line 10");
    EXPECT_TRUE(h.contains("line " + std::to_string(LogHistory::MAX_LINES + 9)));
    const std::string big(1u << 20, 'b');
    // Each entry is 1 MiB plus one digit, so far fewer than MAX_LINES of them reach the byte
    // limit. The digit tells them apart: the newest, 5, must stay and the oldest, 0, must be gone.
    for (int i = 0; i < 6; ++i) h.add(big + std::to_string(i));
    EXPECT_LE(h.bytes(), LogHistory::MAX_BYTES);
    EXPECT_TRUE(h.contains(big + "5"));
    EXPECT_FALSE(h.contains(big + "0"));
    // No add call here: a living history hears rt::log by itself, even after it has started to
    // drop old lines.
    rt::log("[fixture] through the sink");
    EXPECT_TRUE(h.contains("[fixture] through the sink"));
}
