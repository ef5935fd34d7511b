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

BENCHMARK_MAIN();
