#pragma once
// Inside rt_sdl: the stage renderer's state, shared by the files that draw each kind of object.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/sdl/Backend.h"
#include "backend/sdl/RasterCache.h"
#include "backend/sdl/SdlText.h"

namespace rt::sdl {

namespace stage {

inline constexpr int MAX_RASTER = 4096;
// A run of text wider or taller than this many pixels is drawn in tiles of this side.
inline constexpr int RUN_TILE = 1024;
// Art rasters are made in steps of 2^(1/8) of scale, so a slow zoom re-rasterises rarely.
inline constexpr double ART_STEPS_PER_OCTAVE = 8;
// Textures not drawn for this many frames go once the art cache is over its budget.
inline constexpr size_t ART_BUDGET_BYTES = size_t(192) << 20;
inline constexpr uint64_t IDLE_FRAMES = 120;
// A sprite whose drawn size changed this many frames ago or less is zooming: it is drawn from the
// stepped rasters, so a zoom does not rasterise every frame.
inline constexpr uint64_t SETTLE_FRAMES = 15;
// Step of the rasters made at an exact device size.
inline constexpr int EXACT = INT32_MIN;

inline Uint8 clamp8(double v) { return Uint8(std::clamp(std::lround(v), 0L, 255L)); }

inline Matrix translate(double x, double y) { return Matrix{1, 0, 0, 1, x, y}; }

inline double pixelScale(const Matrix& m) { return std::sqrt(std::abs(m.a * m.d - m.b * m.c)); }

inline bool axisAligned(const Matrix& m) {
    return std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9 && m.a > 0 && m.d > 0;
}

inline bool hasOffset(const ColorTransform& ct) { return ct.redOffset > 0 || ct.greenOffset > 0 || ct.blueOffset > 0; }

inline SDL_Color colorOf(uint32_t rgb, double alpha, const ColorTransform& ct) {
    double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return SDL_Color{clamp8(r * ct.redMultiplier + ct.redOffset), clamp8(g * ct.greenMultiplier + ct.greenOffset),
                     clamp8(b * ct.blueMultiplier + ct.blueOffset),
                     clamp8((alpha * ct.alphaMultiplier) * 255 + ct.alphaOffset)};
}

inline Rect intersect(const Rect& a, const Rect& b) {
    const double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
    return Rect{l, t, std::max(0.0, std::min(a.right(), b.right()) - l), std::max(0.0, std::min(a.bottom(), b.bottom()) - t)};
}

inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}
inline uint64_t mixd(uint64_t h, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    return mix(h, v);
}

}  // namespace stage

struct StageRenderer::Impl {
    SDL_Renderer* r;
    std::string artDir;
    uint64_t frame = 0;
    double outScaleX = 1, outScaleY = 1;
    Rect near;  // nearArea() of the target drawn into

    struct Raster {
        int step;  // EXACT: made at w x h for copies 1:1
        SDL_Texture* tex = nullptr;
        SDL_Texture* sil = nullptr;
        int w = 0, h = 0;
        uint64_t used = 0;
        bool opaque = false;  // every pixel fully covered: a 1:1 copy need not blend
        // The part of an exact raster that covers anything (the texture holds only it): clear
        // margins are never blended. Empty: nothing to draw.
        SDL_Rect box{0, 0, 0, 0};
    };
    struct Art {
        std::string bytes;
        uint64_t hash = 0;  // of the bytes and the rasteriser, once a raster is looked up on disk
        bool missing = false;
        std::vector<Raster> rasters;
    };
    std::unordered_map<std::string, Art> art;
    size_t artBytes = 0;

    // The device size each sprite was last drawn at, to tell still sprites from zooming ones.
    struct Sized {
        std::weak_ptr<const DisplayObject> owner;
        bool owned = false;
        int w = 0, h = 0;
        uint64_t changed = 0, used = 0;
    };
    std::unordered_map<const ArtShape*, Sized> sized;

    struct Bmp {
        std::weak_ptr<const BitmapData> owner;
        uint64_t version = 0;
        SDL_Texture* tex = nullptr;
        SDL_Texture* sil = nullptr;
        uint64_t used = 0;
    };
    std::unordered_map<const BitmapData*, Bmp> bitmaps;

    // A square of a run too large to be drawn whole, at (x, y) of the whole run's pixels.
    struct RunTile {
        SDL_Texture* tex = nullptr;
        int x = 0, y = 0, w = 0, h = 0;
        uint64_t used = 0;
    };
    struct RunTex {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0, ascent = 0;
        double scale = 1;
        bool made = false;  // rendered (or found to draw nothing) since it came into view
        std::vector<RunTile> tiles;
        void drop() {
            destroy(tex);
            for (auto& t : tiles) destroy(t.tex);
            *this = RunTex{};
        }
    };
    // A laid-out stretch of a field drawn in one go: the whole text, or one paragraph of a long one.
    struct Piece {
        std::shared_ptr<const ShapedText> shaped;
        std::vector<RunTex> runs;
        double shift = 0;   // from the piece's layout to the field's
        int firstLine = 0;  // the field's line of the piece's first line
        uint64_t used = 0;
        void dropTextures() {
            for (auto& t : runs) t.drop();
            runs.clear();
        }
    };
    struct Field {
        std::weak_ptr<const DisplayObject> owner;
        bool owned = false;
        uint64_t version = 0, gen = 0;
        double boxW = -1;
        bool wrap = false;
        double scale = 0;
        std::shared_ptr<const ShapedText> shaped;
        std::map<size_t, Piece> pieces;  // by first character
        void dropPieces() {
            for (auto& [at, pc] : pieces) pc.dropTextures();
            pieces.clear();
        }
        uint64_t used = 0;
    };
    std::unordered_map<const TextField*, Field> fields;

    struct Glow {
        std::weak_ptr<const DisplayObject> owner;
        bool owned = false;
        uint64_t sig = 0;
        SDL_Texture* tex = nullptr;
        int dx = 0, dy = 0, w = 0, h = 0;  // placement relative to the integer pixel origin
        uint64_t used = 0;
    };
    std::unordered_map<const DisplayObject*, Glow> glows;

    std::vector<SDL_Vertex> verts;
    std::vector<int> idx;
    std::vector<SDL_FPoint> poly;
    std::vector<uint32_t> pixels;
    std::vector<float> chan, tmp;
    std::shared_ptr<SdlTextEngine> ownEngine;

    std::unique_ptr<RasterCache> cache;

    Impl(SDL_Renderer* rr, std::string dir, std::string cacheDir, std::string shippedDir)
        : r(rr), artDir(std::move(dir)),
          cache(cacheDir.empty() && shippedDir.empty() ? nullptr : std::make_unique<RasterCache>(cacheDir, shippedDir)) {}

    ~Impl();

    static void destroy(SDL_Texture* t) {
        if (t) SDL_DestroyTexture(t);
    }

    // ------------------------------------------------------------ primitives

    // A texture over a local rectangle through m; colour from the colour transform, tint by a second pass.
    void drawTexture(SDL_Texture* tex, SDL_Texture* sil, const Rect& local, const Matrix& m, const ColorTransform& ct,
                     uint32_t baseRgb = 0xFFFFFF);
    // A convex polygon in pixel space as a fan.
    void fillConvex(const std::vector<SDL_FPoint>& pts, SDL_Color c);
    // A polyline of half-width hw pixels, closed or open, as mitred quads.
    void stroke(const std::vector<SDL_FPoint>& pts, bool closed, float hw, SDL_Color c);
    void outline(const Graphics::Cmd& c, const Matrix& m, std::vector<SDL_FPoint>& out);
    void drawGraphics(const Graphics& g, const Matrix& m, const ColorTransform& ct);

    // ------------------------------------------------------------ art

    Art& artEntry(const std::string& id);
    SDL_Surface* rasterise(const Art& a, int w, int h);
    // Device pixels of an upright, untinted sprite when it is still: edges on whole pixels, so the
    // raster is copied 1:1 (SDL stretches every other copy through a temporary surface).
    bool exactSize(const ArtShape& o, const Matrix& m, const ColorTransform& ct, SDL_Rect& dst);
    // The art at exactly w x h: rasterised at the scale that covers the box, stretched the last pixel
    // where the art's proportions differ from the box's.
    SDL_Surface* rasteriseExact(const Art& a, const ArtShape& o, int w, int h);
    // A large raster from the disk cache when it holds one made from the same art, else made now
    // (and queued for the cache).
    template <class Make>
    SDL_Surface* cachedRaster(Art& a, const ArtShape& o, int w, int h, int step, Make&& make);
    Raster* addRaster(Art& a, SDL_Surface* surf, int step);
    void drawArt(const ArtShape& o, const Matrix& m, const ColorTransform& ct);
    void trimArt();

    // ------------------------------------------------------------ bitmaps

    void drawBitmap(const Bitmap& o, const Matrix& m, const ColorTransform& ct);

    // ------------------------------------------------------------ text

    SdlTextEngine* engine();
    // The current target with half of it again on every side, in its pixels.
    Rect nearArea() const;
    // A long text is laid out without pieces to draw: the paragraphs near the target (field space)
    // are laid out alone, kept while they stay in view, and drawn where they stand.
    template <class Draw>
    void drawParagraphs(const TextField& o, Field& f, const Rect& nearField, int first, Draw&& draw);
    void drawText(const TextField& o, const Matrix& m, const ColorTransform& ct);
    // A run larger than a tile side, drawn from the tiles near the target only (visible: target pixels).
    void drawRunTiled(const DrawRun& run, RunTex& t, const Matrix& mp, const ColorTransform& ct, double ps,
                      const Rect& visible);

    // ------------------------------------------------------------ tree

    static ColorTransform childTransform(const DisplayObject& o, const ColorTransform& parent);
    void drawObject(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCt, bool filters = true);
    void drawSelf(const DisplayObject& o, const Matrix& m, const ColorTransform& ct);

    // ------------------------------------------------------------ glow

    uint64_t signature(const DisplayObject& o, uint64_t h) const;
    // Renders the object offscreen, blurs its coverage into the glows, and draws the result.
    bool drawFiltered(const DisplayObject& o, const Matrix& m, const ColorTransform& ct);
    // Leaves the object's pixels, premultiplied as blending onto clear gives them, in `pixels`.
    bool renderOffscreen(const DisplayObject& o, const Matrix& local, const ColorTransform& ct, int w, int h);
    // Glows over premultiplied pixels; leaves straight (not premultiplied) ARGB for upload.
    void applyGlows(const std::vector<GlowFilter>& filters, int w, int h);

    // ------------------------------------------------------------ frame

    void sweep();
    void render(const Stage& stage, int outW, int outH);
};

}  // namespace rt::sdl
