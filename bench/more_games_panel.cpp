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

namespace {
// Every icon arrives as a picture of `width` x `width / 2` pixels, kept at the box it is asked for.
class SizedPictures : public crosspromo::PromoPictures {
public:
    explicit SizedPictures(int width) {
        _picture.width = width, _picture.height = width / 2;
        _picture.rgba.assign(size_t(_picture.width) * size_t(_picture.height) * 4, 180);
    }
    Id load(const std::string&, rt::PictureFit fit, rt::PictureCallback done) override { return answer(fit, std::move(done)); }
    Id decode(std::vector<uint8_t>, rt::PictureFit fit, rt::PictureCallback done) override {
        return answer(fit, std::move(done));
    }
    void close(Id) override {}

private:
    Id answer(rt::PictureFit fit, rt::PictureCallback done) {
        rt::postToLoop([p = rt::fitPicture(_picture, fit), done = std::move(done)] { done({true, p, ""}); });
        return ++_next;
    }
    rt::Picture _picture;
    Id _next = 0;
};
}  // namespace

// The same fling with forty games whose icons have all arrived: the cost per tick must not grow
// with the icons' pixel size, since each is kept at the size its row draws it.
static void BM_MoreGamesPanelFlingTickWithIcons(benchmark::State& state) {
    rt::Runtime::reset();
    crosspromo::PromoEnv env;
    env.pictures = std::make_shared<SizedPictures>(int(state.range(1)));
    crosspromo::setPromoEnv(env);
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
    // the queue starts a download every fifteen ticks
    for (int i = 0; i < 20 * int(state.range(0)) && !model.queue().empty(); ++i) rt::Runtime::instance().runTicks(1);
    if (!model.queue().empty()) state.SkipWithError("icons did not arrive");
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
    state.counters["icon_pixels_kept"] = double(model.getGameInfo(0)->icon_bmp ? model.getGameInfo(0)->icon_bmp->rgba.size() / 4 : 0);
    crosspromo::KelVantor::reset();
    lib.reset();
    rt::Runtime::reset();
    crosspromo::setPromoEnv({});
}
BENCHMARK(BM_MoreGamesPanelFlingTickWithIcons)->Args({40, 64})->Args({40, 4096});

BENCHMARK_MAIN();
