// A pointer move over the busy play screen (six waiting two-order customers): the hit test and the
// over/out bookkeeping. For instructions per move run the dedicated mode under callgrind:
//   valgrind --tool=callgrind --toggle-collect='pointerbench::measuredMoves*' bench_pointer_move --moves=1000
// and divide the total by 1,000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game_scene.h"

namespace pointerbench {

// Kept out of line so callgrind can switch collection on and off around it. The pointer crosses
// the screen on a diagonal, over counters, customers and the open sky alike.
__attribute__((noinline)) void measuredMoves(int n) {
    auto& st = *rt::Runtime::instance().stage();
    for (int i = 0; i < n; ++i) {
        double f = (i % 100) / 100.0;
        st.pointerMove(st.stageWidth * f, st.stageHeight * f);
    }
}

}  // namespace pointerbench

namespace {

void BM_PointerMoveBusyPlay(benchmark::State& state) {
    auto root = gamebench::busyPlayScreen();
    for (auto _ : state) pointerbench::measuredMoves(1);
    root.reset();
    rt::Runtime::reset();
}
BENCHMARK(BM_PointerMoveBusyPlay);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--moves=", 8) == 0) {
            auto root = gamebench::busyPlayScreen();
            int moves = std::atoi(argv[i] + 8);
            pointerbench::measuredMoves(moves);
            std::printf("%d moves\n", moves);
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
