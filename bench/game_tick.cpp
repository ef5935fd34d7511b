// Ticks of the real busy level 4: the clock runs, the spawner brings customers, they wait out
// their patience and go, and new ones take their places. Nobody serves, so the level ends at its
// time-up; a run longer than a level plays it again (set up outside the measured ticks).
// For instructions per tick run the dedicated mode under callgrind, which counts only the ticks:
//   valgrind --tool=callgrind --toggle-collect='gamebench::measuredTicks*' bench_game_tick --ticks=1000
// and divide the total by 1,000.
#include <benchmark/benchmark.h>

#include <array>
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

// Level 4 once the counter has filled the way the spawner fills it: from here on customers come
// and go for the rest of the level.
std::shared_ptr<game::GameRoot> busyLevel() {
    auto root = startedLevel4();
    auto full = [&] {
        for (int s = 1; s <= game::SLOTS; ++s)
            if (root->slotEmpty(s)) return false;
        return true;
    };
    auto& r = rt::Runtime::instance();
    while (!full() && root->clockRunning()) r.runTicks(1);
    return root;
}

// Arrivals and departures seen from outside between ticks: a slot that fills, empties, or whose
// patience bar starts again.
struct Turnover {
    int came = 0, went = 0;
    std::array<int, game::SLOTS + 1> bar{};
    // The slots as they stand, counted from here on.
    void begin(const game::GameRoot& root) {
        for (int s = 1; s <= game::SLOTS; ++s) bar[s] = barFrame(root, s);
    }
    void look(const game::GameRoot& root) {
        for (int s = 1; s <= game::SLOTS; ++s) {
            int now = barFrame(root, s);
            if (now && (!bar[s] || now < bar[s])) ++came;
            if (!now && bar[s]) ++went;
            bar[s] = now;
        }
    }
    static int barFrame(const game::GameRoot& root, int slot) {
        if (root.slotEmpty(slot)) return 0;
        auto b = root.person(slot)->child<rt::MovieClip>("jdt_mc");
        return b ? b->currentFrame() : 0;
    }
};

}  // namespace gamebench

namespace {

void BM_GameTickBusyLevel(benchmark::State& state) {
    auto root = gamebench::busyLevel();
    for (auto _ : state) {
        gamebench::measuredTicks(1);
        if (!root->clockRunning()) {
            state.PauseTiming();
            root.reset();
            root = gamebench::busyLevel();
            state.ResumeTiming();
        }
    }
    root.reset();
    rt::Runtime::reset();
}
BENCHMARK(BM_GameTickBusyLevel);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ticks=", 8) == 0) {
            int ticks = std::max(1, std::atoi(argv[i] + 8));
            auto root = gamebench::busyLevel();
            gamebench::Turnover seen;
            seen.begin(*root);
            int levels = 1;
            for (int done = 0; done < ticks; ++done) {
                if (!root->clockRunning()) {
                    root.reset();
                    root = gamebench::busyLevel();
                    seen.begin(*root);
                    ++levels;
                }
                gamebench::measuredTicks(1);
                seen.look(*root);
            }
            std::printf("%d ticks of %d level(s), %d customers came, %d went\n", ticks, levels, seen.came,
                        seen.went);
            root.reset();
            rt::Runtime::reset();
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
