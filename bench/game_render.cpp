// One rendered frame of the play screen with six waiting two-order customers, drawn offscreen by
// StageRenderer, beside a plain SDL loop that copies textures of the same art, at the same sizes,
// places, turns and opacities. The ratio of the two is what the display tree and renderer add.
// The plain loop draws the art only; the renderer also draws the few text fields and shapes.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "game_scene.h"
#include "plain_sdl.h"
#include "platform/desktop/Backend.h"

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

void BM_GameFrameStageRenderer(benchmark::State& state) {
    Scene& s = scene();
    plainsdl::OffscreenTarget t(W, H);
    rt::sdl::StageRenderer r(t.ren, s.artDir);
    r.render(*rt::Runtime::instance().stage(), W, H);  // rasterise once
    for (auto _ : state) {
        r.render(*rt::Runtime::instance().stage(), W, H);
        SDL_RenderPresent(t.ren);
    }
    state.counters["art"] = double(s.draws.size());
}
BENCHMARK(BM_GameFrameStageRenderer)->Unit(benchmark::kMillisecond);

void BM_GameFramePlainSdl(benchmark::State& state) {
    Scene& s = scene();
    plainsdl::OffscreenTarget t(W, H);
    plainsdl::ArtTextures tex(t.ren);
    std::map<std::string, std::string> svg;
    struct Copy {
        SDL_Texture* tex;
        SDL_FRect dst;
        double angle;
        Uint8 alpha;
    };
    std::vector<Copy> copies;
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
        SDL_Texture* tx = tex.get(d.art, svg[d.art], d.w, d.h, plainsdl::rasterStep(sc));
        if (!tx) continue;
        double angle = std::atan2(d.m.b, d.m.a) * 180 / M_PI;
        // SDL turns about the rectangle's centre: place the centre where the matrix puts it.
        rt::Point c = d.m.apply(rt::Point{d.w / 2, d.h / 2});
        float w = float(d.w * sx), h = float(d.h * sy);
        copies.push_back({tx, SDL_FRect{float(c.x) - w / 2, float(c.y) - h / 2, w, h}, angle,
                          Uint8(std::clamp(d.alpha, 0.0, 1.0) * 255)});
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(t.ren, 255, 255, 255, 255);
        SDL_RenderClear(t.ren);
        for (const auto& c : copies) {
            SDL_SetTextureAlphaMod(c.tex, c.alpha);
            SDL_RenderCopyExF(t.ren, c.tex, nullptr, &c.dst, c.angle, nullptr, SDL_FLIP_NONE);
        }
        SDL_RenderPresent(t.ren);
    }
    state.counters["art"] = double(copies.size());
}
BENCHMARK(BM_GameFramePlainSdl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
