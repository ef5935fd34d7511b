/*
 * Drives the runtime through its stage and a simulated clock and checks what listeners see: the
 * order of event phases, pointer and key input, timers, tweens, dragging and bounds. Each test
 * builds a small tree of sprites, attaches listeners that count or record, then feeds in pointer
 * positions, keys or milliseconds and compares the record. Time moves only when a test advances it
 * or runs ticks, so most expected times are exact; the test of tick work also measures the real
 * clock. All tests share the one global runtime, which the fixture renews around each of them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "runtime/Loop.h"
#include "runtime/Reset.h"
#include "runtime/Runtime.h"

using namespace rt;

namespace {
struct Env : ::testing::Test {
    void SetUp() override { Runtime::reset(); }
    void TearDown() override { resetAll(); }
    // Asks for the current runtime at each call, so it still gives the right stage after a test
    // has reset the runtime midway.
    Stage& stage() { return *Runtime::instance().stage(); }
    static std::shared_ptr<Sprite> box(double x, double y, double w, double h) {
        auto s = std::make_shared<Sprite>();
        // The filled rectangle gives the sprite an area that the pointer can hit and that bounds
        // can measure; it starts at the sprite's own origin.
        s->graphics.beginFill(0xFF0000);
        s->graphics.drawRect(0, 0, w, h);
        s->x = x, s->y = y;
        return s;
    }
};
}  // namespace

using Events = Env;

TEST_F(Events, PhasesPrioritiesAndImmediateStop) {
    auto outer = box(0, 0, 100, 100), inner = box(10, 10, 20, 20);
    stage().addChild(outer);
    outer->addChild(inner);
    std::vector<std::string> seen;
    // The tag is copied into the listener because the listener outlives this call; only the record
    // is shared. The digit added is the phase: 1 for capture, 2 for the target and 3 for bubbling.
    auto rec = [&](std::string tag) { return [&seen, tag](Event& e) { seen.push_back(tag + std::to_string(int(e.eventPhase))); }; };
    stage().addEventListener(MouseEvent::MOUSE_DOWN, rec("stage-cap"), true);
    outer->addEventListener(MouseEvent::MOUSE_DOWN, rec("outer-cap"), true);
    outer->addEventListener(MouseEvent::MOUSE_DOWN, rec("outer-low"), false, 0);
    outer->addEventListener(MouseEvent::MOUSE_DOWN, rec("outer-high"), false, 10);
    inner->addEventListener(MouseEvent::MOUSE_DOWN, rec("inner"));
    stage().addEventListener(MouseEvent::MOUSE_DOWN, rec("stage"));
    // The point lies in both boxes, and the inner one, being on top, becomes the target. On the
    // way back up, priority 10 runs before 0 although it was added later.
    stage().pointerDown(15, 15);
    EXPECT_EQ(seen, (std::vector<std::string>{"stage-cap1", "outer-cap1", "inner2", "outer-high3", "outer-low3",
                                              "stage3"}));
    seen.clear();
    // Priority 5 puts this between the outer box's two bubbling listeners: the one at 10 has
    // already run, while the one at 0 and the stage's are cut off.
    outer->addEventListener(MouseEvent::MOUSE_DOWN, [&](Event& e) { e.stopImmediatePropagation(); }, false, 5);
    stage().pointerDown(15, 15);
    EXPECT_EQ(seen, (std::vector<std::string>{"stage-cap1", "outer-cap1", "inner2", "outer-high3"}));
}

TEST_F(Events, ClickOverOutAndMouseChildren) {
    auto button = box(100, 100, 50, 50);
    auto label = std::make_shared<Shape>();
    label->graphics.beginFill(0);
    label->graphics.drawRect(0, 0, 10, 10);
    button->addChild(label);
    stage().addChild(button);
    int clicks = 0, overs = 0, outs = 0;
    DisplayObject* target = nullptr;
    button->addEventListener(MouseEvent::CLICK, [&](Event& e) { ++clicks, target = static_cast<DisplayObject*>(e.target); });
    button->addEventListener(MouseEvent::MOUSE_OVER, [&](Event&) { ++overs; });
    button->addEventListener(MouseEvent::MOUSE_OUT, [&](Event&) { ++outs; });
    stage().pointerDown(105, 105);  // on the shape: credited to the button
    stage().pointerUp(105, 105);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(target, button.get());
    // Still inside the button, so going from (105, 105) to here brings no second mouse-over.
    stage().pointerDown(120, 120);
    stage().pointerUp(300, 300);  // released elsewhere: no click
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(outs, 1);
    button->mouseEnabled = false;
    button->mouseChildren = false;
    stage().pointerDown(120, 120);
    stage().pointerUp(120, 120);
    EXPECT_EQ(clicks, 1) << "a disabled branch lets the pointer through";
    // With nothing else to take the pointer, the stage itself is the target.
    EXPECT_EQ(stage().hitTarget(120, 120).get(), &stage());
}

TEST_F(Events, KeysCanBeCancelledByAnEarlierListener) {
    int late = 0;
    stage().addEventListener(KeyboardEvent::KEY_DOWN, [&](Event&) { ++late; });
    // Added second but run first, because of its priority of 100. Cancelling makes keyDown return
    // false, and stopping at once keeps the other listener on the same stage from running.
    stage().addEventListener(
        KeyboardEvent::KEY_DOWN,
        [&](Event& e) {
            auto& k = static_cast<KeyboardEvent&>(e);
            if (k.key == "back") e.preventDefault(), e.stopImmediatePropagation();
        },
        false, 100);
    EXPECT_FALSE(stage().keyDown("back"));
    EXPECT_EQ(late, 0);
    EXPECT_TRUE(stage().keyDown("menu"));
    EXPECT_EQ(late, 1);
}

TEST_F(Events, AddedAndRemovedToStageReachTheWholeBranch) {
    auto a = box(0, 0, 1, 1), b = box(0, 0, 1, 1);
    a->addChild(b);
    std::vector<std::string> seen;
    b->addEventListener(Event::ADDED_TO_STAGE, [&](Event&) { seen.push_back("b+"); });
    b->addEventListener(Event::REMOVED_FROM_STAGE, [&](Event&) { seen.push_back("b-"); });
    // The added event bubbles, so this listener would also hear of children. The child was
    // attached before the listener, so only the parent's own adding is recorded.
    a->addEventListener(Event::ADDED, [&](Event& e) { seen.push_back(e.target == a.get() ? "a added" : "child added"); });
    stage().addChild(a);
    stage().removeChild(a);
    EXPECT_EQ(seen, (std::vector<std::string>{"a added", "b+", "b-"}));
    auto handle = b->addEventListener(Event::ADDED_TO_STAGE, [&](Event&) { seen.push_back("again"); });
    handle.remove();
    EXPECT_FALSE(handle.active());
    stage().addChild(a);
    // At equal priority the removed listener would have run after the first one, so a last entry
    // of "b+" shows that it is gone.
    EXPECT_EQ(seen.back(), "b+");
}

TEST_F(Events, TimersRepeatCountsAndRestartBeginsAFreshDelay) {
    auto& rt = Runtime::instance();
    auto t = Timer::create(1000, 3);
    std::vector<double> at;
    int completes = 0;
    t->addEventListener(TimerEvent::TIMER, [&](Event&) { at.push_back(rt.now()); });
    t->addEventListener(TimerEvent::TIMER_COMPLETE, [&](Event&) { ++completes; });
    t->start();
    rt.advanceMs(1500);
    // Stopped 500 ms into the second delay. That half is lost: the start at 1700 waits a full 1000
    // ms and fires at 2700. The one firing already made still counts, so two more complete the
    // three.
    t->stop();
    rt.advanceMs(200);  // 1700
    t->start();
    rt.advanceMs(5000);
    EXPECT_EQ(at, (std::vector<double>{1000, 2700, 3700}));
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(t->running());
    t->start();  // spent: stays stopped until reset
    EXPECT_FALSE(t->running());
    t->reset();
    t->start();
    EXPECT_TRUE(t->running());

    // The clock stands at 6700 here. In the next 3500 ms the interval fires after 1000, 2000 and
    // 3000 ms, and clearing it keeps the last 3000 ms silent.
    int ticks = 0;
    uint64_t id = rt.setInterval([&] { ++ticks; }, 1000);
    int once = 0;
    rt.setTimeout([&] { ++once; }, 10);
    rt.advanceMs(3500);
    rt.clearInterval(id);
    rt.advanceMs(3000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(once, 1);
}

// A tick's work is what the loop thread did for it: timers due before it and its enter-frame pass,
// never the time a headless loop waits for the real clock while a request is open.
TEST_F(Events, TickWorkCountsTimersAndThePassButNotThePacingWait) {
    using namespace std::chrono;
    // Claims an open request at all times, which is what makes a paced headless loop wait for the
    // real clock.
    struct Open : LoopSource {
        void poll() override {}
        bool inFlight() const override { return true; }
    };
    struct Case {
        const char* what;
        int timerMs, passMs;
        bool paced;
    };
    const Case cases[] = {
        {"a slow timer before the tick", 40, 0, false},
        {"a slow enter-frame listener", 0, 40, false},
        {"an idle tick paced to the real clock", 0, 0, true},
    };
    for (const auto& c : cases) {
        Runtime::reset();
        auto& rt = Runtime::instance();
        Open open;
        if (c.paced) rt.setRealTimePacing(true), rt.addSource(&open);
        auto s = std::make_shared<Sprite>();
        stage().addChild(s);
        int passMs = c.passMs;
        s->addEventListener(Event::ENTER_FRAME, [&](Event&) { std::this_thread::sleep_for(milliseconds(passMs)); });
        rt.runTicks(1);  // the pacing's anchor
        // Set after the first tick and due 5 ms later, so its work falls into the second tick, the
        // one measured.
        if (c.timerMs) rt.setTimeout([&] { std::this_thread::sleep_for(milliseconds(c.timerMs)); }, 5);
        auto t0 = steady_clock::now();
        rt.runTicks(1);
        double realMs = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (c.paced) {
            EXPECT_GE(realMs, 30) << c.what;
            // Compared with the measured time and not a fixed limit, so a slow machine does not
            // upset it. In the other cases a sleep lasts at least as long as asked, so a lower
            // bound is enough.
            EXPECT_LT(rt.lastTickWorkMs(), realMs / 2) << c.what;
        } else {
            EXPECT_GE(rt.lastTickWorkMs(), c.timerMs + c.passMs) << c.what;
        }
        // The runtime was given the address of a local object, so it must let go of it before this
        // round of the loop ends.
        if (c.paced) rt.removeSource(&open);
    }
}

TEST_F(Events, DragKeepsOffsetOrLocksCentre) {
    auto parent = std::make_shared<Sprite>();
    parent->x = 100, parent->scaleX = parent->scaleY = 2;
    stage().addChild(parent);
    auto piece = box(10, 10, 20, 20);
    parent->addChild(piece);
    stage().pointerDown(130, 30);  // parent space (15, 15): 5 right of and below the piece's origin
    piece->startDrag(false);
    stage().pointerMove(170, 70);  // parent (35, 35)
    EXPECT_DOUBLE_EQ(piece->x, 30);
    EXPECT_DOUBLE_EQ(piece->y, 30);
    piece->stopDrag();
    stage().pointerMove(300, 300);
    EXPECT_DOUBLE_EQ(piece->x, 30);
    // Locking moves the piece at once, without waiting for a pointer move: its origin goes to the
    // last pointer position, (300, 300) on the stage.
    piece->startDrag(true);
    EXPECT_DOUBLE_EQ(piece->x, 100);  // parent (100, 150)
    EXPECT_DOUBLE_EQ(piece->y, 150);
    piece->stopDrag();
}

TEST_F(Events, BoundsOverlapInStageSpaceUnderScaledAndRotatedParents) {
    auto rotated = std::make_shared<Sprite>();
    rotated->x = 200, rotated->y = 200, rotated->rotation = 90, rotated->scaleX = 2;
    stage().addChild(rotated);
    auto a = box(0, 0, 50, 10);  // in stage space: x 190..200, y 200..300
    rotated->addChild(a);
    Rect r = a->getBounds(nullptr);
    // The rotation goes through sines and cosines, which are not exact at 90 degrees, hence the
    // small tolerance.
    EXPECT_NEAR(r.x, 190, 1e-9);
    EXPECT_NEAR(r.y, 200, 1e-9);
    EXPECT_NEAR(r.width, 10, 1e-9);
    EXPECT_NEAR(r.height, 100, 1e-9);
    // Covers x 195 to 225 and y 290 to 320, so it overlaps the other box by 5 by 10. Moved to y
    // 301 it starts 1 below that box's lower edge.
    auto b = box(195, 290, 30, 30);
    stage().addChild(b);
    EXPECT_TRUE(a->hitTestObject(*b));
    b->y = 301;
    EXPECT_FALSE(a->hitTestObject(*b));
    EXPECT_TRUE(a->hitTestPoint(195, 250, true));
    // A turn in the wrong direction would put the box at x 200 to 210 and make this a hit.
    EXPECT_FALSE(a->hitTestPoint(205, 250, true));
}

TEST_F(Events, TweenReachesItsEndAndReportsOnce) {
    auto s = box(0, 0, 10, 10);
    stage().addChild(s);
    int finished = 0;
    auto tw = Tween::create(s, "alpha", Easing::Linear, 0, 1, 1000);
    tw->addEventListener(Tween::MOTION_FINISH, [&](Event&) { ++finished; });
    Runtime::instance().advanceMs(500);
    // The tolerance of 0.04 equals 40 ms of the 1000 ms run.
    EXPECT_NEAR(s->alpha, 0.5, 0.04);
    // Runs well past the end, to show that the value stops at 1 and that the finish is not
    // reported again.
    Runtime::instance().advanceMs(2000);
    EXPECT_DOUBLE_EQ(s->alpha, 1);
    EXPECT_EQ(finished, 1);
}

// Every object of an added branch gets added-to-stage through the capture listeners of all its
// ancestors; a listener that changes the branch or adds a capture listener midway is seen by the rest.
TEST_F(Events, AddedToStageCapturedByAncestorsForEveryObjectOfTheBranch) {
    auto top = box(0, 0, 1, 1), mid = box(0, 0, 1, 1), leaf1 = box(0, 0, 1, 1), leaf2 = box(0, 0, 1, 1),
         leaf3 = box(0, 0, 1, 1);
    top->name = "top", mid->name = "mid", leaf1->name = "leaf1", leaf2->name = "leaf2", leaf3->name = "leaf3";
    top->addChild(mid);
    mid->addChild(leaf1), mid->addChild(leaf2), mid->addChild(leaf3);
    std::vector<std::string> seen;
    auto note = [&](const std::string& who) {
        return [&seen, who](Event& e) {
            seen.push_back(who + ">" + static_cast<DisplayObject*>(e.target)->name);
        };
    };
    stage().addEventListener(Event::ADDED_TO_STAGE, note("stage"), true);
    mid->addEventListener(Event::ADDED_TO_STAGE, note("mid"), true);
    // Runs while the branch is still being told. The second leaf is removed before its turn and
    // gets nothing, and the new capture listener on the top box is heard from the third leaf on.
    leaf1->addEventListener(Event::ADDED_TO_STAGE, [&](Event&) {
        mid->removeChild(leaf2);
        top->addEventListener(Event::ADDED_TO_STAGE, note("top"), true);
    });
    stage().addChild(top);
    EXPECT_EQ(seen, (std::vector<std::string>{"stage>top", "stage>mid", "stage>leaf1", "mid>leaf1", "stage>leaf3",
                                              "top>leaf3", "mid>leaf3"}));
    // Deep branches take each object once, with every ancestor's capture.
    std::shared_ptr<Sprite> deep = box(0, 0, 1, 1), tip = deep;
    for (int i = 0; i < 300; ++i) {
        auto k = box(0, 0, 1, 1);
        tip->addChild(k);
        tip = k;
    }
    int captured = 0, reached = 0;
    deep->addEventListener(Event::ADDED_TO_STAGE, [&](Event&) { ++captured; }, true);
    tip->addEventListener(Event::ADDED_TO_STAGE, [&](Event& e) { reached += e.eventPhase == EventPhase::AtTarget; });
    seen.clear();
    stage().addChild(deep);
    // One for each box below the first; a capture listener does not run for the object it is
    // attached to. The stage stands above them all and so counts 301.
    EXPECT_EQ(captured, 300);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(seen.size(), 301u) << "the stage's capture listener, once per object";
}
