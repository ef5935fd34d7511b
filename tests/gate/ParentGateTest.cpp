/*
 * Tests the parent gate, a multiplication task that must be solved before a callback runs, and the
 * link opener built on it. A test calls ask() with a callback, types the right or a wrong answer
 * or closes the gate, then checks whether the callback ran. The answer is read from the gate
 * itself, and read again after each wrong try because the task changes. The GatedOpener tests put
 * a recording opener behind the gate, so what got through can be told from what was merely asked
 * for.
 */
#include "GateFixture.h"

#include <string>
#include <utility>
#include <vector>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "support/RecordingLinkOpener.h"

namespace {

using gate::ParentGate;

TEST_F(GateFixture, ShowsOverEverythingAndPassesOnTheRightAnswerTyped) {
    auto beneath = std::make_shared<rt::Sprite>();
    stage().addChild(beneath);
    int passed = 0;
    ASSERT_TRUE(gate->ask([&] { ++passed; }));
    EXPECT_TRUE(gate->shown());
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1).get(), gate.get());
    EXPECT_EQ(gate->name, "parentGate");
    EXPECT_TRUE(gate->get("shown").toBool());
    // Added later, something else goes beneath again at the next tick.
    stage().addChild(std::make_shared<rt::Sprite>());
    rt::Runtime::instance().runTicks(1);
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1).get(), gate.get());
    // A second way out while it is shown does not replace the first.
    EXPECT_FALSE(gate->ask([&] { passed += 100; }));

    tapDigit(gate->answer() / 10);
    EXPECT_EQ(gate->entry(), std::to_string(gate->answer() / 10));
    EXPECT_EQ(passed, 0);
    // Takes back the single digit typed so far, so the full answer below starts from an empty
    // entry.
    tapChild("back");
    EXPECT_EQ(gate->entry(), "");
    type(gate->answer());
    EXPECT_EQ(passed, 1);
    EXPECT_FALSE(gate->shown());
    EXPECT_EQ(gate->parentRaw(), nullptr);
    EXPECT_TRUE(log.contains("[ParentGate] passed"));
}

TEST_F(GateFixture, ThreeWrongAnswersCloseItAndEachDrawsANewTask) {
    int passed = 0;
    gate->ask([&] { ++passed; });
    std::vector<std::string> tasks{gate->get("task").toText()};
    for (int i = 1; i <= 2; ++i) {
        // The second digit completes the entry and submits it; there is no separate confirm key to
        // tap.
        type(wrongFor(gate->answer()));
        EXPECT_TRUE(gate->shown());
        EXPECT_EQ(gate->wrongAnswers(), i);
        EXPECT_EQ(gate->entry(), "");
        // Tries are used up from the highest number down: the first wrong answer marks try3 and
        // the second try2. try1 is left, and the third wrong answer closes the gate.
        auto lost = gate->child<rt::MovieClip>("try" + std::to_string(4 - i));
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->currentFrame(), 2);
        tasks.push_back(gate->get("task").toText());
    }
    // Two draws in a row may be equal by chance, so the check asks for just one change among the
    // three tasks.
    EXPECT_TRUE(tasks[0] != tasks[1] || tasks[1] != tasks[2]);
    type(wrongFor(gate->answer()));
    EXPECT_FALSE(gate->shown());
    EXPECT_EQ(passed, 0);
    EXPECT_TRUE(log.contains("[ParentGate] failed: three wrong answers"));
    // The next way out starts with every try again.
    gate->ask([&] { ++passed; });
    EXPECT_EQ(gate->wrongAnswers(), 0);
    EXPECT_EQ(gate->child<rt::MovieClip>("try1")->currentFrame(), 1);
    type(gate->answer());
    EXPECT_EQ(passed, 1);
}

TEST_F(GateFixture, ClosedByItsButtonTheBackKeyOrTheBackgroundRunsNothing) {
    int passed = 0, keysBeneath = 0;
    // Registered on the stage itself at priority 100, so the gate has to keep the back key even
    // from a listener that was there first and ranks high.
    stage().addEventListener(rt::KeyboardEvent::KEY_DOWN, [&](rt::Event&) { ++keysBeneath; }, false, 100);
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"closed", [&] { tapChild("close"); }},
        {"closed by the back key", [&] { stage().keyDown("back"); }},
        {"closed: the app went to the background", [&] { rt::Runtime::instance().deactivate(); }},
    };
    for (auto& [why, leave] : ways) {
        log.clear();
        ASSERT_TRUE(gate->ask([&] { ++passed; }));
        leave();
        EXPECT_FALSE(gate->shown()) << why;
        EXPECT_TRUE(log.contains(std::string("[ParentGate] ") + why)) << why;
        // The last way leaves the runtime in the background; this brings it to the front again so
        // that the key press after the loop is a normal one.
        rt::Runtime::instance().activate();
    }
    EXPECT_EQ(passed, 0);
    EXPECT_EQ(keysBeneath, 0);
    // Once closed, keys reach the app again.
    stage().keyDown("back");
    EXPECT_EQ(keysBeneath, 1);
}

TEST_F(GateFixture, TakesAllInputWhileShown) {
    auto beneath = std::make_shared<rt::Sprite>();
    beneath->graphics.beginFill(0xFF0000);
    beneath->graphics.drawRect(0, 0, 1280, 768);
    stage().addChild(beneath);
    int below = 0, onStage = 0;
    for (const char* t : {rt::MouseEvent::MOUSE_DOWN, rt::MouseEvent::MOUSE_UP, rt::MouseEvent::CLICK}) {
        beneath->addEventListener(t, [&](rt::Event&) { ++below; });
        // The stage is an ancestor of the gate, so these listeners also catch input that would
        // bubble up from the gate's own children.
        stage().addEventListener(t, [&](rt::Event&) { ++onStage; });
    }
    gate->ask([] {});
    // The dimmed margin, the card, a key.
    tapAt(20, 20);
    tapAt(640, 150);
    tapDigit(3);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(onStage, 0);
    gate->close();
    tapAt(20, 20);
    // One tap makes three events, down, up and click, and each has its own listener. It lands
    // where the first tap was swallowed, so the same spot works again once the gate is gone.
    EXPECT_EQ(below, 3);
}

TEST_F(GateFixture, TasksComeFromTheRunsRandomSourceAndRepeatUnderASeed) {
    auto tasks = [&](uint64_t s) {
        // Seeding anew inside the helper makes the runs comparable: both start from the same
        // state, whatever was drawn before.
        seed(s);
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) {
            gate->ask([] {});
            out.push_back(gate->get("task").toText());
            EXPECT_GE(gate->factorA(), 2);
            EXPECT_LE(gate->factorA(), 9);
            EXPECT_GE(gate->factorB(), 2);
            EXPECT_LE(gate->factorB(), 9);
            // Two digits: a tap at random passes about once in ninety.
            EXPECT_GE(gate->answer(), 10);
            // An open gate refuses a second ask(), so without this close the loop would read the
            // same task twenty times.
            gate->close();
        }
        return out;
    };
    auto a = tasks(5), b = tasks(5), c = tasks(6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(GateFixture, TheAnswerKeysArePublishedForScriptsOnlyWhileShown) {
    // Before the first ask() there is no task, so a script gets null.
    EXPECT_EQ(gate->getObjectProperty("answerKey1"), nullptr);
    gate->ask([] {});
    int n = gate->answer();
    // With an answer of 56, answerKey1 is the child k5 and answerKey2 is k6, in the order they
    // must be tapped.
    EXPECT_EQ(gate->getObjectProperty("answerKey1"), gate->getChildByName("k" + std::to_string(n / 10)));
    EXPECT_EQ(gate->getObjectProperty("answerKey2"), gate->getChildByName("k" + std::to_string(n % 10)));
    EXPECT_EQ(gate->get("answer").toInt(), n);
}

// ---------------------------------------------------------------- the gated opener

struct GatedOpener : GateFixture {
    std::shared_ptr<rt::RecordingLinkOpener> outside = std::make_shared<rt::RecordingLinkOpener>();
    std::shared_ptr<gate::GatedLinkOpener> links;
    int left = 0;
    void SetUp() override {
        GateFixture::SetUp();
        // Built on the fixture's own gate, so the tests can solve or close the very gate that the
        // opener shows.
        links = std::make_shared<gate::GatedLinkOpener>(outside, gate);
    }
    void TearDown() override {
        links.reset();
        GateFixture::TearDown();
    }
    bool open(const std::string& url) {
        // The callback is the leaving step, and left counts how often it ran.
        return links->open(url, [this] { ++left; });
    }
};

TEST_F(GatedOpener, OpensAndRunsTheLeavingStepOnlyOnceTheGateIsPassed) {
    const std::string url = "https://play.google.com/store/apps/details?id=com.frostlane.g101";
    // True means the link was accepted and the gate is up, not that anything has opened yet.
    EXPECT_TRUE(open(url));
    EXPECT_TRUE(gate->shown());
    EXPECT_TRUE(outside->opened.empty());
    EXPECT_EQ(left, 0);
    type(gate->answer());
    EXPECT_EQ(outside->opened, std::vector<std::string>{url});
    EXPECT_EQ(left, 1);
    // The plain form passes the gate too.
    EXPECT_TRUE(links->open(url));
    EXPECT_TRUE(gate->shown());
    gate->close();
    // The count stays at the one link from before, since closing the gate drops the second
    // request.
    EXPECT_EQ(outside->opened.size(), 1u);
}

TEST_F(GatedOpener, ARefusedLinkShowsNoGateAndAGateNotPassedOpensNothing) {
    // The scheme is checked before the gate is asked, so a grown-up never solves a task for a link
    // that would be refused anyway.
    EXPECT_FALSE(open("file:///etc/passwd"));
    EXPECT_FALSE(gate->shown());
    EXPECT_TRUE(log.contains("[services] link refused (only http, https and store links open): scheme \"file\""));

    open("https://example.com/");
    gate->close();
    open("https://example.com/");
    // Each round reads the answer afresh, because a wrong one has drawn a new task. The last round
    // closes the gate.
    for (int i = 0; i < ParentGate::MAX_WRONG; ++i) type(wrongFor(gate->answer()));
    EXPECT_FALSE(gate->shown());
    EXPECT_TRUE(outside->opened.empty());
    EXPECT_EQ(left, 0);

    // The system refusing the link after the gate: nothing has left, so nothing is reported.
    outside->succeed = false;
    open("https://example.com/");
    // The task is solved here, yet the leaving step must not run: it depends on the outside
    // opener's success as well as on the gate.
    type(gate->answer());
    EXPECT_EQ(left, 0);
}

}  // namespace
