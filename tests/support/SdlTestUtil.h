#pragma once
// Offscreen frames for the SDL backend's tests: software rendering into a surface, no display.
#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "runtime/Display.h"
#include "backend/sdl/Backend.h"

namespace sdltest {

inline std::string fixtures() { return std::string(CUPCAKE_SOURCE_DIR) + "/tests/desktop/fixtures"; }
inline std::string fontDir() { return std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts"; }

struct Rgb {
    int r, g, b;
};
inline std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A frame of a stage drawn by StageRenderer into an ARGB surface of w x h pixels.
class Frame {
public:
    // rasterCacheDir: where the renderer keeps large rasters between frames' renderers (none: empty);
    // shippedRasterDir: rasters it only reads.
    Frame(int w, int h, std::string rasterCacheDir = {}, std::string shippedRasterDir = {}) : _w(w), _h(h) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        _surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        _ren = SDL_CreateSoftwareRenderer(_surf);
        _renderer = std::make_unique<rt::sdl::StageRenderer>(_ren, fixtures(), std::move(rasterCacheDir),
                                                             std::move(shippedRasterDir));
    }
    ~Frame() {
        _renderer.reset();
        SDL_DestroyRenderer(_ren);
        SDL_FreeSurface(_surf);
    }
    void draw(const rt::Stage& s) {
        _renderer->render(s, _w, _h);
        SDL_RenderPresent(_ren);
    }
    Rgb at(int x, int y) const {
        uint32_t p = static_cast<const uint32_t*>(_surf->pixels)[size_t(y) * (_surf->pitch / 4) + x];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }
    SDL_Surface* surface() const { return _surf; }
    // Every pixel, row by row.
    std::string pixels() const {
        std::string p;
        for (int y = 0; y < _h; ++y) p.append(static_cast<const char*>(_surf->pixels) + size_t(y) * _surf->pitch, size_t(_w) * 4);
        return p;
    }
    const rt::sdl::StageRenderer& renderer() const { return *_renderer; }

private:
    int _w, _h;
    SDL_Surface* _surf;
    SDL_Renderer* _ren;
    std::unique_ptr<rt::sdl::StageRenderer> _renderer;
};

inline bool near(Rgb a, Rgb b, int tol = 12) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

}  // namespace sdltest
