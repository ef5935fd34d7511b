#include <benchmark/benchmark.h>

#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"

using namespace rt;

namespace {

const char* LIBRARY = R"({"symbols": {
    "Spin": {"frames": 60, "layers": [{"keys": [
        {"frame": 1, "tween": true, "children": [{"name": "dot", "shape": "ellipse", "w": 10, "h": 10}]},
        {"frame": 60, "children": [{"name": "dot", "shape": "ellipse", "w": 10, "h": 10, "x": 50, "rotation": 180}]}]}]},
    "Still": {"frames": 60}}})";

void freshLibrary() {
    Runtime::reset();
    auto& lib = ClipLibrary::instance();
    lib.reset();
    lib.loadText(LIBRARY);
}

}  // namespace

// One enter-frame pass over 1,000 playing clips, each with a tweened child and a frame script.
static void BM_EnterFramePass1000Clips(benchmark::State& state) {
    freshLibrary();
    auto& lib = ClipLibrary::instance();
    auto& stage = *Runtime::instance().stage();
    int scripts = 0;
    for (int i = 0; i < 1000; ++i) {
        auto c = lib.create("Spin");
        c->x = i % 40 * 30, c->y = i / 40 * 30;
        c->addFrameScript(30, [&] { ++scripts; });
        stage.addChild(c);
    }
    auto& r = Runtime::instance();
    for (auto _ : state) r.enterFramePass();
    benchmark::DoNotOptimize(scripts);
    lib.reset();
    Runtime::reset();
}
BENCHMARK(BM_EnterFramePass1000Clips);

// A pass over a tree of N clips in groups of 100, of which `playing` play and the rest stand still:
// the cost follows the playing clips, not the size of the tree.
static void enterFramePassOver(benchmark::State& state, int clips, int playing) {
    freshLibrary();
    auto& lib = ClipLibrary::instance();
    auto& stage = *Runtime::instance().stage();
    std::shared_ptr<Sprite> group;
    const int every = clips / playing;
    for (int i = 0; i < clips; ++i) {
        if (i % 100 == 0) group = std::static_pointer_cast<Sprite>(stage.addChild(std::make_shared<Sprite>()));
        auto c = lib.create(i % every == every / 2 ? "Spin" : "Still");
        if (i % every != every / 2) c->stop();
        group->addChild(c);
    }
    auto& r = Runtime::instance();
    r.enterFramePass();
    for (auto _ : state) r.enterFramePass();
    state.counters["playing"] = playing;
    state.counters["per_playing"] =
        benchmark::Counter(double(playing) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    lib.reset();
    Runtime::reset();
}
static void BM_EnterFrameOnePercentPlaying(benchmark::State& state) {
    enterFramePassOver(state, int(state.range(0)), int(state.range(0)) / 100);
}
BENCHMARK(BM_EnterFrameOnePercentPlaying)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
static void BM_EnterFrameTenPlaying(benchmark::State& state) { enterFramePassOver(state, int(state.range(0)), 10); }
BENCHMARK(BM_EnterFrameTenPlaying)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A chain of D sprites added to the stage and taken off again: added-to-stage and removed-from-stage
// reach every object with its ancestors' capture listeners, in time linear in D.
static void BM_AddRemoveBranchOfDepth(benchmark::State& state) {
    Runtime::reset();
    auto& stage = *Runtime::instance().stage();
    const int depth = int(state.range(0));
    auto top = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> tip = top;
    int reached = 0;
    for (int i = 1; i < depth; ++i) {
        auto k = std::make_shared<Sprite>();
        tip->addChild(k);
        tip = k;
    }
    tip->addEventListener(Event::ADDED_TO_STAGE, [&](Event&) { ++reached; });
    stage.addEventListener(Event::ADDED_TO_STAGE, [&](Event&) { ++reached; }, true);
    for (auto _ : state) {
        stage.addChild(top);
        stage.removeChild(top);
    }
    benchmark::DoNotOptimize(reached);
    state.counters["per_object"] =
        benchmark::Counter(double(depth) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Runtime::reset();
}
BENCHMARK(BM_AddRemoveBranchOfDepth)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A timeline frame that brings K children and the frame that takes them away, on the stage; with
// `enterOnly` the leaving frame is not timed.
static void frameOfChildren(benchmark::State& state, bool enterOnly) {
    freshLibrary();
    const int k = int(state.range(0));
    std::string children;
    for (int i = 0; i < k; ++i)
        children += std::string(i ? "," : "") + R"({"name": "c)" + std::to_string(i) + R"(", "shape": "rect", "w": 4, "h": 4, "x": )" +
                    std::to_string(i) + "}";
    auto& lib = ClipLibrary::instance();
    lib.loadText(R"({"symbols": {"Crowd": {"frames": 2, "layers": [{"keys": [{"frame": 1, "children": []},
        {"frame": 2, "children": [)" + children + "]}]}]}}}");
    auto c = lib.create("Crowd");
    Runtime::instance().stage()->addChild(c);
    for (auto _ : state) {
        c->gotoAndStop(2);
        if (enterOnly) state.PauseTiming();
        c->gotoAndStop(1);
        if (enterOnly) state.ResumeTiming();
    }
    if (c->numChildren() != 0) state.SkipWithError("children left behind");
    state.counters["per_child"] =
        benchmark::Counter(double(k) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    lib.reset();
    Runtime::reset();
}
static void BM_FrameOfChildren(benchmark::State& state) { frameOfChildren(state, false); }
BENCHMARK(BM_FrameOfChildren)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
static void BM_FrameOfChildrenEnterOnly(benchmark::State& state) { frameOfChildren(state, true); }
BENCHMARK(BM_FrameOfChildrenEnterOnly)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// K playing clips on the stage, taken off one by one: each leaves the stage's playing list at a
// cost that does not grow with the list.
static void BM_RemovePlayingClipsOneByOne(benchmark::State& state) {
    freshLibrary();
    auto& lib = ClipLibrary::instance();
    auto& stage = *Runtime::instance().stage();
    const int k = int(state.range(0));
    std::vector<std::shared_ptr<MovieClip>> clips;
    for (auto _ : state) {
        state.PauseTiming();
        clips.clear();
        for (int i = 0; i < k; ++i) clips.push_back(std::static_pointer_cast<MovieClip>(stage.addChild(lib.create("Spin"))));
        Runtime::instance().enterFramePass();
        state.ResumeTiming();
        for (int i = k; i-- > 0;) stage.removeChild(clips[size_t(i)]);
    }
    state.counters["per_clip"] =
        benchmark::Counter(double(k) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    lib.reset();
    Runtime::reset();
}
BENCHMARK(BM_RemovePlayingClipsOneByOne)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
