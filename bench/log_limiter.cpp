#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/Log.h"

// The rate limiter over N distinct kinds of line within one second, then the second's end, which
// reports the windows: the cost per line should not grow with N.
static void BM_LogDistinctKinds(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<std::string> lines;
    lines.reserve(n);
    for (size_t i = 0; i < n; ++i) lines.push_back("[kind " + std::to_string(1000000 + i) + "] a line of its own kind");
    // stderr is what the lines cost, not the limiter: write them nowhere
    FILE* saved = stderr;
    FILE* null = std::fopen("/dev/null", "w");
    stderr = null;
    int64_t now = 0;
    rt::setLogClock([&] { return now; });
    for (auto _ : state) {
        for (const auto& l : lines) rt::log(l);
        now += 1000;
        rt::log("[end] the second is over");
        now += 1000;
    }
    rt::setLogClock(nullptr);
    stderr = saved;
    std::fclose(null);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_LogDistinctKinds)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
