#include <benchmark/benchmark.h>

#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"

using namespace rt;

// One enter-frame pass over 1,000 playing clips, each with a tweened child and a frame script.
static void BM_EnterFramePass1000Clips(benchmark::State& state) {
    Runtime::reset();
    auto& lib = ClipLibrary::instance();
    lib.reset();
    lib.loadText(R"({"symbols": {"Spin": {"frames": 60, "layers": [{"keys": [
        {"frame": 1, "tween": true, "children": [{"name": "dot", "shape": "ellipse", "w": 10, "h": 10}]},
        {"frame": 60, "children": [{"name": "dot", "shape": "ellipse", "w": 10, "h": 10, "x": 50, "rotation": 180}]}]}]}}})");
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

BENCHMARK_MAIN();
