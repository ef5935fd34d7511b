/*
 * Drives clips built from JSON symbols through ticks, timers and jumps, and checks what the
 * playhead leaves behind: scripts run, children made, kept or dropped, and their order. The tests
 * load a library, mostly put a clip on the stage, and then move time on by hand, so the results
 * are exact to the tick. The library and Runtime are shared singletons, which the fixture resets
 * around each test. Several tests also change the tree from code between steps, to see how the
 * timeline's own children and those changes get along.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "runtime/Reset.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"

using namespace rt;

namespace {
// Clears Runtime and the library before a test, so no symbol or stage child carries over, and
// resets everything after it, also when the test has failed.
struct Fixture : ::testing::Test {
    void SetUp() override {
        Runtime::reset();
        ClipLibrary::instance().reset();
    }
    void TearDown() override { resetAll(); }
    // The symbol must have been loaded first. Adding the clip to the stage is what makes runTicks
    // move it.
    MovieClipPtr onStage(const std::string& symbol) {
        auto c = ClipLibrary::instance().create(symbol);
        Runtime::instance().stage()->addChild(c);
        return c;
    }
};
}  // namespace

using Timeline_ = Fixture;

TEST_F(Timeline_, LongBarFiresEachScriptOnceAtItsTick) {
    ClipLibrary::instance().loadText(R"({"symbols": {"Bar": {"frames": 1212, "layers": [{"keys": [
        {"frame": 1, "tween": true, "children": [{"name": "bar", "shape": "rect", "w": 100, "h": 10, "scaleX": 0}]},
        {"frame": 1212, "children": [{"name": "bar", "shape": "rect", "w": 100, "h": 10, "scaleX": 1}]}]}]}}})");
    auto clip = onStage("Bar");
    std::map<int, std::vector<uint64_t>> fired;
    // The frame number is captured by value, because the loop variable is gone by the time the
    // script runs.
    for (int f : {927, 1125, 1212})
        clip->addFrameScript(f, [&, f] { fired[f].push_back(Runtime::instance().tickCount()); });
    auto bar = clip->getChildByName("bar");
    Runtime::instance().runTicks(1212);
    // The first tick plays frame 1 and does not move on to frame 2, so frame n is reached on tick
    // n.
    EXPECT_EQ(fired[927], std::vector<uint64_t>{927});
    EXPECT_EQ(fired[1125], std::vector<uint64_t>{1125});
    EXPECT_EQ(fired[1212], std::vector<uint64_t>{1212});
    EXPECT_EQ(clip->getChildByName("bar"), bar) << "the tweened instance keeps its identity";
    EXPECT_DOUBLE_EQ(bar->scaleX, 1.0);
    // Tick 1213 passes the last frame and wraps to frame 1, where the tween starts again at scaleX
    // 0.
    Runtime::instance().runTicks(1);  // loops back to frame 1
    EXPECT_EQ(clip->currentFrame(), 1);
    EXPECT_DOUBLE_EQ(bar->scaleX, 0.0);
}

TEST_F(Timeline_, ClockClipDrivenByRepeatingTimer) {
    // The stop on frame 1 keeps ticks from moving the clip, so the timer alone advances it.
    ClipLibrary::instance().loadText(R"({"symbols": {"Clock": {"frames": 60, "stop": [1]}}})");
    auto clock = onStage("Clock");
    int timeUp = 0;
    clock->addFrameScript(60, [&] { ++timeUp; });
    // No repeat count is given; the timer goes on until its own listener stops it at frame 60.
    auto t = Timer::create(1500);
    t->addEventListener(TimerEvent::TIMER, [&](Event&) {
        clock->nextFrame();
        if (clock->currentFrame() == 60) t->stop();
    });
    t->start();
    // From frame 1 to 60 takes 59 steps of 1500 ms, or 88500 ms. One millisecond earlier only 58
    // have fired, which gives frame 59.
    Runtime::instance().advanceMs(88499);
    EXPECT_EQ(clock->currentFrame(), 59);
    Runtime::instance().advanceMs(1);
    EXPECT_EQ(clock->currentFrame(), 60);
    EXPECT_EQ(timeUp, 1);
    EXPECT_FALSE(t->running());
}

TEST_F(Timeline_, ScriptsRunOnEntryByPlayAndByGotoAfterChildrenExist) {
    ClipLibrary::instance().loadText(R"({"symbols": {
        "Ball": {"children": [{"shape": "ellipse", "w": 10, "h": 10}]},
        "Screens": {"frames": 5, "labels": {"start": 2, "game": 4}, "layers": [{"keys": [
            {"frame": 1, "children": [{"name": "pre_mc", "symbol": "Ball"}]},
            {"frame": 2, "children": [{"name": "menu_mc", "symbol": "Ball"}]},
            {"frame": 4, "children": [{"name": "play_mc", "symbol": "Ball"}]}]}]}}})");
    auto c = onStage("Screens");
    std::vector<std::string> log;
    for (int f = 1; f <= 5; ++f)
        c->addFrameScript(f, [&, f] {
            // Each key's child lasts until the next key: pre_mc on frame 1, menu_mc on 2 and 3,
            // play_mc on 4 and 5. A "+" in the log means that the script already found the child
            // of its frame.
            bool hasChild = (f == 1 && c->getChildByName("pre_mc")) || (f >= 2 && f < 4 && c->getChildByName("menu_mc")) ||
                            (f >= 4 && c->getChildByName("play_mc"));
            log.push_back(std::to_string(f) + (hasChild ? "+" : "-"));
        });
    // A second script for the same frame replaces the first, so frame 1 logs a bare "1" and not
    // "1+".
    c->addFrameScript(1, [&] {
        log.push_back("1");
        c->stop();
    });
    // Three ticks give one entry: the script stops the clip on frame 1, and staying on a frame
    // does not run its script again.
    Runtime::instance().runTicks(3);
    EXPECT_EQ(log, (std::vector<std::string>{"1"}));
    // The script of the target frame runs within the jump itself, with no tick in between, after
    // the children have been changed.
    c->gotoAndStop(Value("game"));
    EXPECT_EQ(log.back(), "4+");
    EXPECT_EQ(c->currentLabel(), "game");
    EXPECT_EQ(c->getChildByName("menu_mc"), nullptr);
    // No label is called "2", so the text is read as a frame number.
    c->gotoAndPlay(Value("2"));
    EXPECT_EQ(log.back(), "2+");
    EXPECT_EQ(c->currentLabel(), "start");
    Runtime::instance().runTicks(1);
    EXPECT_EQ(c->currentFrame(), 3);
    EXPECT_EQ(c->currentLabel(), "start") << "the nearest label before the frame";
    EXPECT_EQ(c->currentFrameLabel(), "");
    EXPECT_EQ(log.back(), "3+");
    EXPECT_THROW(c->gotoAndStop(Value("nowhere")), std::logic_error);
    // Frame numbers from scripts: checked, and held to the clip's frames.
    c->gotoAndStop(Value("99999999999999999999"));
    EXPECT_EQ(c->currentFrame(), 5);
    c->gotoAndStop(Value(1e300));
    EXPECT_EQ(c->currentFrame(), 5);
    c->gotoAndStop(Value(-1e300));
    EXPECT_EQ(c->currentFrame(), 1);
    EXPECT_THROW(c->gotoAndStop(Value(std::nan(""))), std::logic_error);
}

TEST_F(Timeline_, ChildIdentityAcrossKeysAndNewInstanceAfterGap) {
    ClipLibrary::instance().loadText(R"({"symbols": {"Walker": {"frames": 6, "layers": [{"keys": [
        {"frame": 1, "children": [{"name": "a", "shape": "rect", "w": 5, "h": 5, "x": 0}]},
        {"frame": 3, "children": [{"name": "a", "shape": "rect", "w": 5, "h": 5, "x": 30}]},
        {"frame": 4, "children": []},
        {"frame": 5, "children": [{"name": "a", "shape": "rect", "w": 5, "h": 5}]}]}]}}})");
    auto c = onStage("Walker");
    auto first = c->getChildByName("a");
    // Changes the instance from code first, to see that the next key moves this same object and
    // does not put a fresh one in its place.
    first->setProperty("mouseEnabled", Value(false));
    c->gotoAndStop(3);
    EXPECT_EQ(c->getChildByName("a"), first);
    EXPECT_DOUBLE_EQ(first->x, 30);
    c->gotoAndStop(4);
    // The empty key at frame 4 ends the instance's life, so frame 5 makes another object although
    // name and shape are the same.
    EXPECT_EQ(c->getChildByName("a"), nullptr);
    c->gotoAndStop(5);
    ASSERT_NE(c->getChildByName("a"), nullptr);
    EXPECT_NE(c->getChildByName("a"), first);
}

TEST_F(Timeline_, MalformedLibraryNamesFileSymbolAndProblem) {
    // A broken library, and a fragment that the error message must hold besides the file name.
    struct Case {
        const char* json;
        const char* expect;
    };
    const Case cases[] = {
        {R"({"symbols": {"A": {"frames": 0}}})", "symbol A: frames must be"},
        {R"({"symbols": {"B": {"frames": 2, "labels": {"x": 3}}}})", "symbol B: label x"},
        {R"({"symbols": {"C": {"children": [{"name": "k", "shape": "star"}]}}})", "symbol C: child k: shape"},
        {R"({"symbols": {"D": {"children": [{"name": "k", "symbol": "X", "colour": 1}]}}})", "unknown key \"colour\""},
        {R"({"symbols": {"E": {"frames": 3, "layers": [{"keys": [{"frame": 2}, {"frame": 1}]}]}}})",
         "symbol E: key frames must increase"},
        {R"({"symbols": {"F": {"children": [{"name": "k", "text": "x", "color": "pink"}]}}})", "colour like"},
        {R"({"symbols": )", "not valid JSON"},
    };
    for (auto& c : cases) {
        // Starts each case from an empty library, so that a message can come only from its own
        // JSON.
        ClipLibrary::instance().reset();
        try {
            ClipLibrary::instance().loadText(c.json, "lib.json");
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const LibraryError& e) {
            EXPECT_NE(std::string(e.what()).find("lib.json"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

namespace {
// Notes how many children exist at the moment the hook runs; 1 for the symbol below means that
// frame 1 was built before it.
struct Bound : MovieClip {
    int attached = 0;
    void onTimelineAttached() override { attached = numChildren(); }
};
}  // namespace

TEST_F(Timeline_, ClassBoundToSymbolSeesFrameOneChildren) {
    auto& lib = ClipLibrary::instance();
    lib.loadText(R"({"symbols": {"Thing": {"class": "Bound", "children": [{"name": "k", "shape": "rect", "w": 1, "h": 1}]},
                                 "Orphan": {"class": "Nobody"}}})");
    // Loading accepts class names that nobody has registered yet; the check comes here or when a
    // clip is created. Registering Bound settles Thing, while Orphan still throws on create.
    EXPECT_THROW(lib.checkClasses(), LibraryError);
    lib.registerClass<Bound>("Bound");
    auto t = lib.create<Bound>("Thing");
    EXPECT_EQ(t->attached, 1);
    EXPECT_THROW(lib.create("Orphan"), LibraryError);
    // Children by instance name are properties; other names are stored on library clips.
    EXPECT_EQ(t->getObjectProperty("k"), t->getChildByName("k"));
    EXPECT_EQ(t->setProperty("anything", Value(3)), PropStatus::Ok);
    EXPECT_EQ(t->get("anything").toInt(), 3);
    // A built-in read-only property is refused, whereas an unknown name like the one above is
    // simply stored.
    EXPECT_EQ(t->setProperty("currentFrame", Value(2)), PropStatus::NotWritable);
}

// A tick runs the frame scripts of the playing clips and then the enter-frame listeners, each in the
// order of the tree as it stands, whatever was moved, stopped, hidden or listened to since.
TEST_F(Timeline_, TickOrderFollowsTheTreeAfterMovesStopsAndListenerChanges) {
    ClipLibrary::instance().loadText(R"({"symbols": {"Spin": {"frames": 3}}})");
    auto& stage = *Runtime::instance().stage();
    std::vector<std::string> log;
    std::map<std::string, MovieClipPtr> clips;
    // All three frames get a script that logs the name, so a playing clip logs once per tick
    // whichever frame it enters. The name is copied into the script, as the parameter does not
    // outlive the call.
    auto clip = [&](const std::string& name) {
        auto c = ClipLibrary::instance().create("Spin");
        c->name = name;
        for (int f = 1; f <= 3; ++f) c->addFrameScript(f, [&log, name] { log.push_back(name); });
        return clips[name] = c;
    };
    // Returns the listener's handle, so that a later step can remove just this one.
    auto listen = [&](DisplayObject& o) {
        std::string name = o.name;
        return o.addEventListener(Event::ENTER_FRAME, [&log, name](Event&) { log.push_back(name + ":ef"); });
    };
    auto sprite = [](const std::string& name) {
        auto s = std::make_shared<Sprite>();
        s->name = name;
        return s;
    };
    // What the tick must do: every playing clip on the stage, then every listener, in tree order.
    auto expected = [&] {
        std::vector<std::string> scripts, listeners;
        std::function<void(DisplayObject&)> walk = [&](DisplayObject& o) {
            // Visibility is not looked at: hiding b must leave its clips ticking.
            if (auto* m = dynamic_cast<MovieClip*>(&o); m && m->isPlaying()) scripts.push_back(o.name);
            if (o.hasEventListener(Event::ENTER_FRAME)) listeners.push_back(o.name + ":ef");
            if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o))
                for (auto& k : c->children()) walk(*k);
        };
        walk(stage);
        scripts.insert(scripts.end(), listeners.begin(), listeners.end());
        return scripts;
    };
    auto a = sprite("a"), b = sprite("b");
    stage.addChild(a), stage.addChild(b);
    a->addChild(clip("c1")), a->addChild(clip("c2"));
    b->addChild(clip("c3"));
    stage.addChild(clip("c4"));
    auto aListens = listen(*a);
    listen(*clips["c4"]);
    Runtime::instance().runTicks(1);  // the first frames' scripts
    // Each step changes the tree left by the one before, so reordering or dropping a step alters
    // what the later ones test.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"as built", [] {}},
        {"c1 moved under b, first", [&] { b->addChildAt(clips["c1"], 0); }},
        {"c2 stopped", [&] { clips["c2"]->stop(); }},
        {"b moved before a, c4 below both", [&] {
             // The stage's children go from a, b, c4 to b, a, c4 and then to c4, b, a. With c2
             // stopped, the scripts run c4, c1, c3.
             stage.setChildIndex(b, 0);
             stage.setChildIndex(clips["c4"], 0);
         }},
        {"b hidden", [&] { b->visible = false; }},
        {"a off the stage, a listener on c2 meanwhile", [&] {
             // This takes c2 off the stage with its parent. The listener it gets now must stay
             // silent until a returns.
             stage.removeChild(a);
             listen(*clips["c2"]);
         }},
        {"a's listener gone, a back in front, c2 playing", [&] {
             aListens.remove();
             clips["c2"]->play();
             stage.addChildAt(a, 0);
         }},
        {"c3 between c1 and c4 at the top", [&] { stage.addChildAt(clips["c3"], 2); }},
        {"listeners of c4 removed, c4 listening on b", [&] {
             clips["c4"]->removeAllListeners(Event::ENTER_FRAME);
             listen(*b);
         }},
        {"c1 stopped by gotoAndStop, c3 by its stop", [&] {
             // Only c2 and c4 still play after this; the listeners left are those on c2 and b.
             clips["c1"]->gotoAndStop(2);
             clips["c3"]->stop();
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        // Cleared after the step, because a step such as gotoAndStop can run a frame script at
        // once, and that entry is not part of the tick.
        log.clear();
        // Taken before the tick, from the tree the tick will find.
        auto want = expected();
        Runtime::instance().runTicks(1);
        EXPECT_EQ(log, want) << what;
    }
}

// A child that enters goes above the live children of lower layers and below those of higher ones,
// also when a script has reordered them.
TEST_F(Timeline_, EnteringChildTakesTheDepthOfItsLayer) {
    ClipLibrary::instance().loadText(R"({"symbols": {"Layers": {"frames": 3, "layers": [
        {"keys": [{"frame": 1, "children": [{"name": "back", "shape": "rect", "w": 5, "h": 5}]}]},
        {"keys": [{"frame": 1, "children": []}, {"frame": 2, "children": [{"name": "mid", "shape": "rect", "w": 5, "h": 5}]},
                  {"frame": 3, "children": []}]},
        {"keys": [{"frame": 1, "children": [{"name": "front", "shape": "rect", "w": 5, "h": 5}]}]}]}}})");
    auto c = onStage("Layers");
    // A child added by code, which belongs to no layer; it must stay on top throughout.
    c->addChild(std::make_shared<Sprite>())->name = "own";
    auto names = [&] {
        std::string s;
        for (auto& k : c->children()) s += k->name + " ";
        return s;
    };
    c->gotoAndStop(2);
    EXPECT_EQ(names(), "back mid front own ");
    c->gotoAndStop(3);
    // Frame 3 has dropped mid, so this leaves front, back, own. On the next entry mid cannot be
    // both above back and below front; staying below the higher layer wins, and it goes to index
    // 0.
    c->setChildIndex(c->getChildByName("front"), 0);
    c->gotoAndStop(2);
    EXPECT_EQ(names(), "mid front back own ") << "below the higher layer's child, wherever it stands";
}

TEST_F(Timeline_, LeavingChildrenEachHearTheirRemovalOnceAndTheRestKeepTheirOrder) {
    ClipLibrary::instance().loadText(R"({"symbols": {"Spin": {"frames": 3},
        "Crowd": {"frames": 2, "layers": [
          {"keys": [{"frame": 1, "children": [{"name": "a", "symbol": "Spin"}, {"name": "b", "symbol": "Spin"}]},
                    {"frame": 2, "children": []}]},
          {"keys": [{"frame": 1, "children": [{"name": "keep", "shape": "rect", "w": 1, "h": 1}]}]},
          {"keys": [{"frame": 1, "children": [{"name": "c", "symbol": "Spin"}]}, {"frame": 2, "children": []}]}]}}})");
    auto crowd = onStage("Crowd");
    auto code = std::make_shared<Sprite>();
    crowd->addChild(code);
    std::map<std::string, int> removed;
    for (const char* n : {"a", "b", "c"}) {
        auto o = crowd->getChildByName(n);
        ASSERT_TRUE(o) << n;
        o->addEventListener(Event::REMOVED, [&removed, n](Event& e) {
            // Counts only events raised on the listening object itself, not ones passing through
            // from elsewhere.
            if (e.target == e.currentTarget) ++removed[n];
        });
    }
    // The first to hear takes the last away itself, mid-way.
    crowd->getChildByName("a")->addEventListener(Event::REMOVED, [&](Event&) {
        if (auto c = crowd->getChildByName("c")) crowd->removeChild(c);
    });
    crowd->gotoAndStop(2);
    // Comparing the whole map also catches a name that never heard its removal, since it would
    // have no entry.
    EXPECT_EQ(removed, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
    ASSERT_EQ(crowd->numChildren(), 2);
    EXPECT_EQ(crowd->getChildAt(0)->name, "keep");
    EXPECT_EQ(crowd->getChildAt(1), code);
    // The sprite stood at index 4, behind a, b, keep and c; its stored index has to follow when
    // three of them go.
    EXPECT_EQ(code->indexInParent(), 1);
    // What left the stage is no longer ticked; the clips can come back and are.
    int before = 0;
    // Looks in the stage's own list of playing objects, so a clip that left but was still kept
    // there would be found.
    for (auto& o : Runtime::instance().stage()->keptObjects(KEEP_PLAYING)) before += o->name == "a" || o->name == "c";
    EXPECT_EQ(before, 0);
    crowd->gotoAndStop(1);
    int after = 0;
    for (auto& o : Runtime::instance().stage()->keptObjects(KEEP_PLAYING)) after += o->name == "a" || o->name == "c";
    EXPECT_EQ(after, 2);
}

// The plain step of a playing clip (children only take their keys) still gives back a timeline
// child that code took away, and a stop frame without a script still stops the playhead.
TEST_F(Timeline_, PlainStepsRestoreRemovedChildrenAndHonourStops) {
    ClipLibrary::instance().loadText(R"({"symbols": {"Slide": {"frames": 10, "stop": [6], "layers": [{"keys": [
        {"frame": 1, "tween": true, "children": [{"name": "dot", "shape": "rect", "w": 4, "h": 4, "x": 0}]},
        {"frame": 10, "children": [{"name": "dot", "shape": "rect", "w": 4, "h": 4, "x": 90}]}]}]}}})");
    auto c = onStage("Slide");
    // The tween runs from x = 0 at frame 1 to 90 at frame 10, so x is 10 times the frame number
    // less one: 20 at frame 3.
    Runtime::instance().runTicks(3);
    auto dot = c->getChildByName("dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_DOUBLE_EQ(dot->x, 20);
    // Taken away by code, not by a key. The next frame still calls for a dot, so the timeline
    // makes a new one, already at its tweened place of 30.
    c->removeChild(dot);
    Runtime::instance().runTicks(1);
    auto again = c->getChildByName("dot");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, dot);
    EXPECT_DOUBLE_EQ(again->x, 30);
    // Five ticks from frame 4 would reach frame 9; the stop holds the clip at 6, where x is 50.
    Runtime::instance().runTicks(5);
    EXPECT_EQ(c->currentFrame(), 6);
    EXPECT_FALSE(c->isPlaying());
    EXPECT_EQ(c->getChildByName("dot"), again);
    EXPECT_DOUBLE_EQ(again->x, 50);
    c->gotoAndStop(2);
    EXPECT_DOUBLE_EQ(again->x, 10);
    c->removeChild(again);
    // The same restoring must work for a jump over several frames, also beyond a stop frame.
    c->gotoAndStop(9);
    ASSERT_NE(c->getChildByName("dot"), nullptr);
    EXPECT_NE(c->getChildByName("dot"), again);
    EXPECT_DOUBLE_EQ(c->getChildByName("dot")->x, 80);
}
