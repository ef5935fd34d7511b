// 2,000 art sprites drawn offscreen by StageRenderer, beside two plain SDL loops. The exact one makes
// the renderer's SDL calls (each still sprite rasterised at its device size and copied 1:1): the
// ratio to it is the renderer's overhead. The stretching one copies the raster steps scaled.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "runtime/Display.h"
#include "backend/sdl/Backend.h"
#include "plain_sdl.h"

namespace {

// Draws one fixed scene of small SVG sprites through the stage renderer and through plain SDL
// copies, timing whole frames. Scene holds each sprite twice, as a shape on a stage and as an
// entry in items, so both sides draw the same art at the same place and scale. It is shared by the
// four benchmarks, while each has its own offscreen target and textures. Textures are made before
// the timed loops start.
constexpr int W = 1280, H = 768, SPRITES = 2000;

struct Scene {
    struct Item {
        std::string art;
        double x, y, scale, w, h;
    };
    std::string artDir = std::string(CUPCAKE_SOURCE_DIR) + "/assets/art";
    std::vector<Item> items;
    std::shared_ptr<rt::Stage> stage = std::make_shared<rt::Stage>();
    std::map<std::string, std::string> bytes;
    std::map<std::string, std::pair<int, int>> sizes;

    Scene() {
        std::vector<std::string> ids;
        // The game's art.
        for (const auto& e : std::filesystem::directory_iterator(artDir + "/game"))
            if (e.path().extension() == ".svg") ids.push_back("game/" + e.path().stem().string());
        // Directory order is unspecified, so sorting makes the choice of pieces and their draw
        // order the same on each run.
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> all;
        // Leaves ids empty, to be refilled below with only the pieces that are picked.
        all.swap(ids);
        for (const auto& id : all) {
            std::ifstream in(artDir + "/" + id + ".svg", std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            bytes[id] = ss.str();
            SDL_RWops* rw = SDL_RWFromConstMem(bytes[id].data(), int(bytes[id].size()));
            SDL_Surface* s = IMG_LoadSVG_RW(rw);
            SDL_RWclose(rw);
            sizes[id] = s ? std::make_pair(s->w, s->h) : std::make_pair(1, 1);
            if (s) SDL_FreeSurface(s);
            // Sprite-sized pieces only: backgrounds would turn this into a fill-rate test.
            if (sizes[id].first <= 300 && sizes[id].second <= 300 && ids.size() < 24) ids.push_back(id);
        }
        // A fixed seed, with plain remainders in place of library distributions, repeats the same
        // scene everywhere. Adding or reordering rng calls moves the sprites that follow.
        std::mt19937 rng(7);
        // Scales on the renderer's raster steps, so both sides draw textures of one size.
        const double scales[] = {1.0, std::exp2(-1 / 8.0), std::exp2(-2 / 8.0), std::exp2(-4 / 8.0), 0.5};
        for (int i = 0; i < SPRITES; ++i) {
            // Cycles through the picked art: with 24 pieces, sprite 24 is back at the first one.
            const std::string& id = ids[size_t(i) % ids.size()];
            auto [aw, ah] = sizes[id];
            double sc = scales[rng() % 5];
            Item it{id, double(rng() % (W - 100)), double(rng() % (H - 100)), sc, double(aw), double(ah)};
            items.push_back(it);
            auto a = std::make_shared<rt::ArtShape>(id, aw, ah);
            a->x = it.x, a->y = it.y, a->scaleX = a->scaleY = sc;
            stage->addChild(a);
        }
    }
};

// Built on the first call, which each benchmark makes ahead of its timed loop. A benchmark that
// alters the scene has to restore it.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_StageRenderer(benchmark::State& state) {
    Scene& s = scene();
    plainsdl::OffscreenTarget t(W, H);
    rt::sdl::StageRenderer r(t.ren, s.artDir);
    r.render(*s.stage, W, H);  // rasterise once
    for (auto _ : state) {
        r.render(*s.stage, W, H);
        // SDL may queue draw calls, and presenting runs them, so the drawing itself falls inside
        // the timed iteration.
        SDL_RenderPresent(t.ren);
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_StageRenderer)->Unit(benchmark::kMillisecond);

void BM_PlainSdlCopies(benchmark::State& state) {
    Scene& s = scene();
    plainsdl::OffscreenTarget t(W, H);
    // Declared after the target so that it is destroyed first, while the renderer that owns the
    // textures still exists.
    plainsdl::ArtTextures tex(t.ren);
    struct Draw {
        SDL_Texture* tex;
        SDL_FRect dst;
    };
    // Textures and rectangles are worked out up front, leaving only SDL calls in the loop.
    std::vector<Draw> draws;
    for (const auto& it : s.items) {
        SDL_Texture* tx = tex.get(it.art, s.bytes[it.art], it.w, it.h, plainsdl::rasterStep(it.scale));
        if (!tx) continue;
        // The destination keeps its fraction while the texture is rounded up: art 101 wide at
        // scale 0.5 has a texture of 51 pixels, copied into 50.5.
        draws.push_back({tx, SDL_FRect{float(it.x), float(it.y), float(it.w * it.scale), float(it.h * it.scale)}});
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(t.ren, 255, 255, 255, 255);
        SDL_RenderClear(t.ren);
        for (const auto& d : draws) SDL_RenderCopyF(t.ren, d.tex, nullptr, &d.dst);
        SDL_RenderPresent(t.ren);
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_PlainSdlCopies)->Unit(benchmark::kMillisecond);

void BM_PlainSdlExactCopies(benchmark::State& state) {
    Scene& s = scene();
    plainsdl::OffscreenTarget t(W, H);
    plainsdl::ExactArtTextures tex(t.ren);
    struct Draw {
        SDL_Texture* tex;
        SDL_Rect dst;
    };
    std::vector<Draw> draws;
    for (const auto& it : s.items) {
        // Both edges are rounded and the size is their difference, so texture and destination
        // match exactly. With x 10, width 101 and scale 0.5, the right edge 60.5 rounds to 61,
        // giving 51 pixels.
        const long x0 = std::lround(it.x), y0 = std::lround(it.y);
        const long x1 = std::lround(it.x + it.w * it.scale), y1 = std::lround(it.y + it.h * it.scale);
        SDL_Texture* tx = tex.get(it.art, s.bytes[it.art], int(x1 - x0), int(y1 - y0));
        if (!tx) continue;
        draws.push_back({tx, SDL_Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)}});
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(t.ren, 255, 255, 255, 255);
        SDL_RenderClear(t.ren);
        for (const auto& d : draws) SDL_RenderCopy(t.ren, d.tex, nullptr, &d.dst);
        SDL_RenderPresent(t.ren);
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_PlainSdlExactCopies)->Unit(benchmark::kMillisecond);

// The same scene turned a little: every sprite goes through textured triangles.
void BM_StageRendererRotated(benchmark::State& state) {
    Scene& s = scene();
    for (auto& c : s.stage->children()) c->rotation = 10;
    plainsdl::OffscreenTarget t(W, H);
    rt::sdl::StageRenderer r(t.ren, s.artDir);
    // An untimed first frame, as the new renderer has not drawn this art yet.
    r.render(*s.stage, W, H);
    for (auto _ : state) {
        r.render(*s.stage, W, H);
        SDL_RenderPresent(t.ren);
    }
    // The stage is shared, so without this a benchmark run later would draw turned sprites.
    for (auto& c : s.stage->children()) c->rotation = 0;
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_StageRendererRotated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
