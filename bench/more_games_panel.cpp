#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "crosspromo/CrosspromoRegistry.h"
#include "crosspromo/KelVantor.h"
#include "crosspromo/MoreGamesApp.h"
#include "crosspromo/PromoEnv.h"
#include "crosspromo/View.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"

using nlohmann::json;

// One tick of the more-games panel while a finger flings the list up and down; the cost per tick
// must not grow with the number of games (only the pool of eleven rows is touched).
static void BM_MoreGamesPanelFlingTick(benchmark::State& state) {
    rt::Runtime::reset();
    crosspromo::setPromoEnv({});
    auto& lib = rt::ClipLibrary::instance();
    lib.reset();
    lib.setArtFolder(rt::assetPath("art"));
    registerCrosspromoClasses(lib);
    lib.load(rt::assetPath("library/crosspromo.json"));
    crosspromo::View* view = nullptr;
    crosspromo::MoreGamesApp model("0123456789abcdef0123456789abcdef", {},
                                   [&](crosspromo::MoreGamesApp& m, crosspromo::MoreGamesApp::Click c) {
                                       auto v = std::make_shared<crosspromo::View>(m, std::move(c));
                                       view = v.get();
                                       return v;
                                   });
    json games = json::array();
    for (int i = 0; i < state.range(0); ++i)
        games.push_back({{"campaign_id", 1000 + i}, {"id_game", i}, {"title", "Game " + std::to_string(i)},
                         {"icon_url", "https://promo.example.test/i.png"}, {"icon_last_update", "1"}, {"featured", i % 3 == 0}});
    model.newGamesListFromServer({{"total", games.size()}, {"games", games}});
    auto& stage = *rt::Runtime::instance().stage();
    model.show(stage);
    double y = 400;
    stage.pointerDown(640, y);
    int tick = 0;
    for (auto _ : state) {
        // Forty units a tick, turning every 40 ticks.
        y += ((tick++ / 40) % 2 ? 40 : -40);
        stage.pointerMove(640, y);
        view->upd();
    }
    stage.pointerUp(640, y);
    benchmark::DoNotOptimize(view->listOffset());
    crosspromo::KelVantor::reset();
    lib.reset();
    rt::Runtime::reset();
}
BENCHMARK(BM_MoreGamesPanelFlingTick)->Arg(11)->Arg(1000);

static json moreGamesList(int n, int offset = 0) {
    json games = json::array();
    for (int i = 0; i < n; ++i)
        games.push_back({{"campaign_id", 1000 + i + offset}, {"id_game", i + offset}, {"title", "Game " + std::to_string(i)},
                         {"icon_url", "https://promo.example.test/i.png"}, {"icon_last_update", "1"}, {"featured", 0}});
    return {{"total", n}, {"games", games}};
}

// A server list of N games merged into the list the model holds: the panel's own order of the
// earlier list plus the new games at its end. Each 10x of N should cost about 10x.
static void BM_MoreGamesListMerge(benchmark::State& state) {
    rt::Runtime::reset();
    crosspromo::setPromoEnv({});
    const int n = int(state.range(0));
    // Half of the earlier list stays, half is new: every branch of the merge runs.
    const json before = moreGamesList(n), after = moreGamesList(n, n / 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<crosspromo::MoreGamesApp>("0123456789abcdef0123456789abcdef",
                                                                crosspromo::MoreGamesApp::Click{});
        model->newGamesListFromServer(before);
        state.ResumeTiming();
        model->newGamesListFromServer(after);
        benchmark::DoNotOptimize(model->viewList().size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    crosspromo::KelVantor::reset();
    rt::Runtime::reset();
}
BENCHMARK(BM_MoreGamesListMerge)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The fling tick of a long list whose games all have their icons, at two icon sizes: what a tick
// costs must not grow with the icons' pixels.
static void BM_MoreGamesPanelFlingTickIcons(benchmark::State& state) {
    rt::Runtime::reset();
    crosspromo::setPromoEnv({});
    auto& lib = rt::ClipLibrary::instance();
    lib.reset();
    lib.setArtFolder(rt::assetPath("art"));
    registerCrosspromoClasses(lib);
    lib.load(rt::assetPath("library/crosspromo.json"));
    crosspromo::View* view = nullptr;
    crosspromo::MoreGamesApp model("0123456789abcdef0123456789abcdef", {},
                                   [&](crosspromo::MoreGamesApp& m, crosspromo::MoreGamesApp::Click c) {
                                       auto v = std::make_shared<crosspromo::View>(m, std::move(c));
                                       view = v.get();
                                       return v;
                                   });
    model.newGamesListFromServer(moreGamesList(1000));
    const int side = int(state.range(0));
    auto icon = std::make_shared<rt::Picture>();  // one picture shared by every entry
    icon->width = icon->height = side;
    icon->rgba.assign(size_t(side) * size_t(side) * 4, 0xCC);
    for (auto& key : model.viewList()) {
        auto g = model.entry(key);
        g->icon_loaded = true;
        g->icon_bmp = icon;
    }
    auto& stage = *rt::Runtime::instance().stage();
    model.show(stage);
    double y = 400;
    stage.pointerDown(640, y);
    int tick = 0;
    for (auto _ : state) {
        y += ((tick++ / 40) % 2 ? 40 : -40);
        stage.pointerMove(640, y);
        view->upd();
    }
    stage.pointerUp(640, y);
    benchmark::DoNotOptimize(view->listOffset());
    crosspromo::KelVantor::reset();
    lib.reset();
    rt::Runtime::reset();
}
BENCHMARK(BM_MoreGamesPanelFlingTickIcons)->Arg(64)->Arg(512);

BENCHMARK_MAIN();
