// One tick of the play screen with six waiting two-order customers.
// For instructions per tick run the dedicated mode under callgrind, which counts only the ticks:
//   valgrind --tool=callgrind --toggle-collect='gamebench::measuredTicks*' bench_game_tick --ticks=1000
// and divide the total by 1,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game_scene.h"

namespace gamebench {

// Kept out of line so callgrind can switch collection on and off around it.
__attribute__((noinline)) void measuredTicks(int n) {
    auto& r = rt::Runtime::instance();
    for (int i = 0; i < n; ++i) r.runTicks(1);
}

}  // namespace gamebench

namespace {

void BM_GameTickSixTwoOrderCustomers(benchmark::State& state) {
    auto root = gamebench::busyPlayScreen();
    int n = 0;
    for (auto _ : state) {
        gamebench::measuredTicks(1);
        if (++n % 1000 == 0) {
            state.PauseTiming();
            gamebench::refreshPatience(*root);
            state.ResumeTiming();
        }
    }
    int seated = 0;
    for (int s = 1; s <= game::SLOTS; ++s) seated += root->slotWaiting(s);
    state.counters["waiting"] = seated;
    root.reset();
    rt::Runtime::reset();
}
BENCHMARK(BM_GameTickSixTwoOrderCustomers);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ticks=", 8) == 0) {
            // Whole ticks in chunks that stay within the patience of the customers.
            int ticks = std::max(1, std::atoi(argv[i] + 8));
            auto root = gamebench::busyPlayScreen();
            for (int done = 0; done < ticks; done += 1000) {
                gamebench::refreshPatience(*root);
                gamebench::measuredTicks(std::min(1000, ticks - done));
            }
            int seated = 0;
            for (int s = 1; s <= game::SLOTS; ++s) seated += root->slotWaiting(s);
            std::printf("%d ticks, %d customers waiting\n", ticks, seated);
            return seated == game::SLOTS ? 0 : 1;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
