#pragma once
// What the render benchmarks' plain SDL side shares: an offscreen software target, and SVG art
// rasterised on the same steps of 2^(1/8) as the stage renderer, so both sides draw textures of one
// pixel size.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace plainsdl {

struct OffscreenTarget {
    OffscreenTarget(int w, int h)
        : surf(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          ren(SDL_CreateSoftwareRenderer(surf)) {}
    ~OffscreenTarget() {
        SDL_DestroyRenderer(ren);
        SDL_FreeSurface(surf);
    }
    SDL_Surface* surf;
    SDL_Renderer* ren;
};

inline int rasterStep(double scale) { return int(std::ceil(std::log2(scale) * 8 - 1e-9)); }

// Textures by art id and raster step, made on first use and freed with the cache.
class ArtTextures {
public:
    explicit ArtTextures(SDL_Renderer* ren) : _ren(ren) {}
    ~ArtTextures() {
        for (auto& [k, t] : _tex) SDL_DestroyTexture(t);
    }
    // None when the art does not decode.
    SDL_Texture* get(const std::string& art, const std::string& svg, double w, double h, int step) {
        SDL_Texture*& tx = _tex[{art, step}];
        if (tx) return tx;
        double bs = std::exp2(step / 8.0);
        SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), int(svg.size()));
        SDL_Surface* surf = IMG_LoadSizedSVG_RW(rw, std::max(1, int(std::ceil(w * bs))), std::max(1, int(std::ceil(h * bs))));
        SDL_RWclose(rw);
        if (!surf) return nullptr;
        tx = SDL_CreateTextureFromSurface(_ren, surf);
        SDL_SetTextureBlendMode(tx, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tx, SDL_ScaleModeLinear);
        SDL_FreeSurface(surf);
        return tx;
    }

private:
    SDL_Renderer* _ren;
    std::map<std::pair<std::string, int>, SDL_Texture*> _tex;
};

// Textures by art id at an exact pixel size, for copies 1:1.
class ExactArtTextures {
public:
    explicit ExactArtTextures(SDL_Renderer* ren) : _ren(ren) {}
    ~ExactArtTextures() {
        for (auto& [k, t] : _tex) SDL_DestroyTexture(t);
    }
    SDL_Texture* get(const std::string& art, const std::string& svg, int w, int h) {
        SDL_Texture*& tx = _tex[{art, {w, h}}];
        if (tx) return tx;
        SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), int(svg.size()));
        SDL_Surface* surf = IMG_LoadSizedSVG_RW(rw, w, h);
        SDL_RWclose(rw);
        if (!surf) return nullptr;
        // The art's proportions may differ from the box's: stretched to it once, so copies stay 1:1.
        if (surf->w != w || surf->h != h) {
            SDL_Surface* fit = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, surf->format->format);
            if (fit) SDL_SoftStretchLinear(surf, nullptr, fit, nullptr);
            SDL_FreeSurface(surf);
            if (!(surf = fit)) return nullptr;
        }
        tx = SDL_CreateTextureFromSurface(_ren, surf);
        SDL_SetTextureBlendMode(tx, SDL_BLENDMODE_BLEND);
        SDL_FreeSurface(surf);
        return tx;
    }

private:
    SDL_Renderer* _ren;
    std::map<std::pair<std::string, std::pair<int, int>>, SDL_Texture*> _tex;
};

}  // namespace plainsdl
