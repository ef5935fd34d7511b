// One rendered frame of the play screen with six waiting two-order customers, drawn offscreen by
// StageRenderer, beside two plain SDL loops that copy textures of the same art to the same places,
// turns and opacities. The exact plain loop makes the renderer's choice of copies (upright art
// rasterised at its device size and copied 1:1, turned art stretched from the raster steps), each
// copy whole and blended: the ratio to it is what the display tree adds, less what the renderer
// saves by leaving clear margins out of its 1:1 copies and copying opaque art without blending.
// The stretching plain loop copies every piece from the raster steps, scaled: the ratio to it is
// what the renderer's policy saves.
// The plain loops draw the art only; the renderer also draws the few text fields and shapes.
// For instructions per frame of each side in one run:
//   valgrind --tool=callgrind bench_game_render --frames=100
// and read the inclusive counts of gamebench::engineFrames, gamebench::plainFrames (stretching) and
// gamebench::exactFrames
// (callgrind_annotate --inclusive=yes); each rendered 100 frames after one to warm its caches.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "game_scene.h"
#include "plain_sdl.h"
#include "backend/sdl/Backend.h"

namespace {

constexpr int W = 1280, H = 768;

struct ArtDraw {
    std::string art;
    double w, h;  // art size
    rt::Matrix m;
    double alpha;
};

void collect(const rt::DisplayObject& o, const rt::Matrix& parent, double alpha, std::vector<ArtDraw>& out) {
    if (!o.visible || o.alpha <= 0) return;
    rt::Matrix m = parent * o.matrix();
    double a = alpha * o.alpha;
    if (auto* art = dynamic_cast<const rt::ArtShape*>(&o)) out.push_back({art->artId, art->artWidth, art->artHeight, m, a});
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o))
        for (auto& k : c->children()) collect(*k, m, a, out);
}

struct Scene {
    std::shared_ptr<game::GameRoot> root = gamebench::busyPlayScreen();
    std::string artDir = rt::assetPath("art");
    std::vector<ArtDraw> draws;
    Scene() { collect(*rt::Runtime::instance().stage(), rt::Matrix{}, 1, draws); }
};

Scene& scene() {
    static Scene s;
    return s;
}

// The plain side: the same art textures copied to the same places, turned and faded alike.
struct PlainLoop {
    struct Copy {
        SDL_Texture* tex;
        SDL_FRect dst;
        double angle;
        Uint8 alpha;
        bool exact = false;  // dst on whole pixels, the texture of its size
    };
    PlainLoop(SDL_Renderer* ren, bool exactSizes) : ren(ren), tex(ren) {
        Scene& s = scene();
        std::map<std::string, std::string> svg;
        for (const auto& d : s.draws) {
            double sx = std::hypot(d.m.a, d.m.b), sy = std::hypot(d.m.c, d.m.d);
            double sc = std::max(sx, sy);
            if (sc <= 0) continue;
            if (!svg.count(d.art)) {
                std::ifstream in(s.artDir + "/" + d.art + ".svg", std::ios::binary);
                std::ostringstream ss;
                ss << in.rdbuf();
                svg[d.art] = ss.str();
            }
            double angle = std::atan2(d.m.b, d.m.a) * 180 / M_PI;
            if (exactSizes && std::abs(d.m.b) < 1e-9 && std::abs(d.m.c) < 1e-9 && d.m.a > 0 && d.m.d > 0) {
                const long x0 = std::lround(d.m.tx), y0 = std::lround(d.m.ty);
                const long x1 = std::lround(d.m.tx + d.w * d.m.a), y1 = std::lround(d.m.ty + d.h * d.m.d);
                if (x1 > x0 && y1 > y0) {
                    SDL_Texture* tx = exact.get(d.art, svg[d.art], int(x1 - x0), int(y1 - y0));
                    if (!tx) continue;
                    copies.push_back({tx, SDL_FRect{float(x0), float(y0), float(x1 - x0), float(y1 - y0)}, 0,
                                      Uint8(std::clamp(d.alpha, 0.0, 1.0) * 255), true});
                    continue;
                }
            }
            SDL_Texture* tx = tex.get(d.art, svg[d.art], d.w, d.h, plainsdl::rasterStep(sc));
            if (!tx) continue;
            // SDL turns about the rectangle's centre: place the centre where the matrix puts it.
            rt::Point c = d.m.apply(rt::Point{d.w / 2, d.h / 2});
            float w = float(d.w * sx), h = float(d.h * sy);
            copies.push_back({tx, SDL_FRect{float(c.x) - w / 2, float(c.y) - h / 2, w, h}, angle,
                              Uint8(std::clamp(d.alpha, 0.0, 1.0) * 255)});
        }
    }
    void frame() {
        SDL_SetRenderDrawColor(ren, 255, 255, 255, 255);
        SDL_RenderClear(ren);
        for (const auto& c : copies) {
            SDL_SetTextureAlphaMod(c.tex, c.alpha);
            if (c.exact) {
                SDL_Rect dst{int(c.dst.x), int(c.dst.y), int(c.dst.w), int(c.dst.h)};
                SDL_RenderCopy(ren, c.tex, nullptr, &dst);
            } else {
                SDL_RenderCopyExF(ren, c.tex, nullptr, &c.dst, c.angle, nullptr, SDL_FLIP_NONE);
            }
        }
        SDL_RenderPresent(ren);
    }
    SDL_Renderer* ren;
    plainsdl::ArtTextures tex;
    plainsdl::ExactArtTextures exact{ren};
    std::vector<Copy> copies;
};

void engineFrame(rt::sdl::StageRenderer& r, SDL_Renderer* ren) {
    r.render(*rt::Runtime::instance().stage(), W, H);
    SDL_RenderPresent(ren);
}

void BM_GameFrameStageRenderer(benchmark::State& state) {
    Scene& s = scene();
    plainsdl::OffscreenTarget t(W, H);
    rt::sdl::StageRenderer r(t.ren, s.artDir);
    engineFrame(r, t.ren);  // rasterise once
    for (auto _ : state) engineFrame(r, t.ren);
    state.counters["art"] = double(s.draws.size());
}
BENCHMARK(BM_GameFrameStageRenderer)->Unit(benchmark::kMillisecond);

void BM_GameFramePlainSdl(benchmark::State& state) {
    plainsdl::OffscreenTarget t(W, H);
    PlainLoop plain(t.ren, false);
    for (auto _ : state) plain.frame();
    state.counters["art"] = double(plain.copies.size());
}
BENCHMARK(BM_GameFramePlainSdl)->Unit(benchmark::kMillisecond);

void BM_GameFramePlainSdlExactSizes(benchmark::State& state) {
    plainsdl::OffscreenTarget t(W, H);
    PlainLoop plain(t.ren, true);
    for (auto _ : state) plain.frame();
    state.counters["art"] = double(plain.copies.size());
}
BENCHMARK(BM_GameFramePlainSdlExactSizes)->Unit(benchmark::kMillisecond);

}  // namespace

namespace gamebench {

// Kept out of line so callgrind reports each side on its own.
__attribute__((noinline)) void engineFrames(rt::sdl::StageRenderer& r, SDL_Renderer* ren, int n) {
    for (int i = 0; i < n; ++i) engineFrame(r, ren);
}
__attribute__((noinline)) void plainFrames(PlainLoop& plain, int n) {
    for (int i = 0; i < n; ++i) plain.frame();
}
// Its own body: the compiler folds two identical functions into one, and callgrind would count both there.
volatile int exactTurns = 0;
__attribute__((noinline)) void exactFrames(PlainLoop& plain, int n) {
    for (int i = 0; i < n; ++i) {
        plain.frame();
        exactTurns = exactTurns + 1;
    }
}

}  // namespace gamebench

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            int n = std::max(1, std::atoi(argv[i] + 9));
            Scene& s = scene();
            plainsdl::OffscreenTarget te(W, H), tp(W, H), tx(W, H);
            rt::sdl::StageRenderer r(te.ren, s.artDir);
            PlainLoop plain(tp.ren, false), exact(tx.ren, true);
            engineFrame(r, te.ren);
            plain.frame();
            exact.frame();
            gamebench::engineFrames(r, te.ren, n);
            gamebench::plainFrames(plain, n);
            gamebench::exactFrames(exact, n);
            std::printf("%d frames of each, %zu art pieces\n", n, plain.copies.size());
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
