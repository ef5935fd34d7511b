#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "runtime/Assets.h"
#include "runtime/Log.h"
#include "backend/sdl/Backend.h"
#include "backend/sdl/SdlText.h"

namespace rt::sdl {

namespace {

constexpr int MAX_RASTER = 4096;
// Art rasters are made in steps of 2^(1/8) of scale, so a slow zoom re-rasterises rarely.
constexpr double ART_STEPS_PER_OCTAVE = 8;
// Textures not drawn for this many frames go once the art cache is over its budget.
constexpr size_t ART_BUDGET_BYTES = size_t(192) << 20;
constexpr uint64_t IDLE_FRAMES = 120;
// A sprite whose drawn size changed this many frames ago or less is zooming: it is drawn from the
// stepped rasters, so a zoom does not rasterise every frame.
constexpr uint64_t SETTLE_FRAMES = 15;
// Step of the rasters made at an exact device size.
constexpr int EXACT = INT32_MIN;

Uint8 clamp8(double v) { return Uint8(std::clamp(std::lround(v), 0L, 255L)); }

Matrix translate(double x, double y) { return Matrix{1, 0, 0, 1, x, y}; }

double pixelScale(const Matrix& m) { return std::sqrt(std::abs(m.a * m.d - m.b * m.c)); }

bool axisAligned(const Matrix& m) {
    return std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9 && m.a > 0 && m.d > 0;
}

bool hasOffset(const ColorTransform& ct) { return ct.redOffset > 0 || ct.greenOffset > 0 || ct.blueOffset > 0; }

SDL_Color colorOf(uint32_t rgb, double alpha, const ColorTransform& ct) {
    double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return SDL_Color{clamp8(r * ct.redMultiplier + ct.redOffset), clamp8(g * ct.greenMultiplier + ct.greenOffset),
                     clamp8(b * ct.blueMultiplier + ct.blueOffset),
                     clamp8((alpha * ct.alphaMultiplier) * 255 + ct.alphaOffset)};
}

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}
uint64_t mixd(uint64_t h, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    return mix(h, v);
}

// White with the source's coverage: what a tint pass adds its colour through.
SDL_Surface* silhouetteOf(SDL_Surface* s) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!c) return nullptr;
    SDL_LockSurface(c);
    for (int y = 0; y < c->h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(c->pixels) + size_t(y) * c->pitch);
        for (int x = 0; x < c->w; ++x) row[x] |= 0x00FFFFFFu;
    }
    SDL_UnlockSurface(c);
    return c;
}

// One pass of a box blur of radius r along rows (horizontal) or columns, on one channel.
void boxBlur(std::vector<float>& a, std::vector<float>& tmp, int w, int h, int r, bool horizontal) {
    if (r <= 0) return;
    tmp.assign(a.size(), 0.f);
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    const float inv = 1.f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? a[size_t(l) * w + i] : a[size_t(i) * w + l]; };
        auto out = [&](int i) -> float& { return horizontal ? tmp[size_t(l) * w + i] : tmp[size_t(i) * w + l]; };
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? at(i) : 0.f;
        for (int i = 0; i < n; ++i) {
            out(i) = sum * inv;
            int add = i + r + 1, sub = i - r;
            if (add < n) sum += at(add);
            if (sub >= 0) sum -= at(sub);
        }
    }
    a.swap(tmp);
}

}  // namespace

struct StageRenderer::Impl {
    SDL_Renderer* r;
    std::string artDir;
    uint64_t frame = 0;
    double outScaleX = 1, outScaleY = 1;

    struct Raster {
        int step;  // EXACT: made at w x h for copies 1:1
        SDL_Texture* tex = nullptr;
        SDL_Texture* sil = nullptr;
        int w = 0, h = 0;
        uint64_t used = 0;
    };
    struct Art {
        std::string bytes;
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

    struct RunTex {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0, ascent = 0;
        double scale = 1;
        bool made = false;  // rendered (or found to draw nothing) since it came into view
    };
    // A laid-out stretch of a field drawn in one go: the whole text, or one paragraph of a long one.
    struct Piece {
        std::shared_ptr<const ShapedText> shaped;
        std::vector<RunTex> runs;
        double shift = 0;   // from the piece's layout to the field's
        int firstLine = 0;  // the field's line of the piece's first line
        uint64_t used = 0;
        void dropTextures() {
            for (auto& t : runs) destroy(t.tex);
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

    Impl(SDL_Renderer* rr, std::string dir) : r(rr), artDir(std::move(dir)) {}

    ~Impl() {
        for (auto& [id, a] : art)
            for (auto& ra : a.rasters) destroy(ra.tex), destroy(ra.sil);
        for (auto& [k, b] : bitmaps) destroy(b.tex), destroy(b.sil);
        for (auto& [k, f] : fields) f.dropPieces();
        for (auto& [k, g] : glows) destroy(g.tex);
    }

    static void destroy(SDL_Texture* t) {
        if (t) SDL_DestroyTexture(t);
    }

    // ------------------------------------------------------------ primitives

    // A texture over a local rectangle through m; colour from the colour transform, tint by a second pass.
    void drawTexture(SDL_Texture* tex, SDL_Texture* sil, const Rect& local, const Matrix& m, const ColorTransform& ct,
                     uint32_t baseRgb = 0xFFFFFF) {
        if (!tex) return;
        const double br = ((baseRgb >> 16) & 0xFF) / 255.0, bg = ((baseRgb >> 8) & 0xFF) / 255.0,
                     bb = (baseRgb & 0xFF) / 255.0;
        SDL_Color mod{clamp8(255 * br * ct.redMultiplier), clamp8(255 * bg * ct.greenMultiplier),
                      clamp8(255 * bb * ct.blueMultiplier), clamp8(255 * ct.alphaMultiplier + ct.alphaOffset)};
        if (mod.a == 0) return;
        const bool tint = hasOffset(ct);
        auto pass = [&](SDL_Texture* t, SDL_Color c, SDL_BlendMode mode) {
            SDL_SetTextureBlendMode(t, mode);
            if (axisAligned(m)) {
                SDL_SetTextureColorMod(t, c.r, c.g, c.b);
                SDL_SetTextureAlphaMod(t, c.a);
                Point p = m.apply(Point{local.x, local.y});
                SDL_FRect dst{float(p.x), float(p.y), float(local.width * m.a), float(local.height * m.d)};
                SDL_RenderCopyF(r, t, nullptr, &dst);
                SDL_SetTextureColorMod(t, 255, 255, 255);
                SDL_SetTextureAlphaMod(t, 255);
                return;
            }
            Point q[4] = {m.apply(Point{local.x, local.y}), m.apply(Point{local.right(), local.y}),
                          m.apply(Point{local.right(), local.bottom()}), m.apply(Point{local.x, local.bottom()})};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            SDL_Vertex v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = SDL_Vertex{{float(q[i].x), float(q[i].y)}, c, {uv[i][0], uv[i][1]}};
            static const int quad[6] = {0, 1, 2, 0, 2, 3};
            SDL_RenderGeometry(r, t, v, 4, quad, 6);
        };
        // With the multipliers at 0 this pass only darkens by coverage, ready for the tint to be added.
        pass(tex, mod, SDL_BLENDMODE_BLEND);
        if (tint && sil)
            pass(sil, SDL_Color{clamp8(ct.redOffset), clamp8(ct.greenOffset), clamp8(ct.blueOffset), mod.a},
                 SDL_BLENDMODE_ADD);
    }

    // A convex polygon in pixel space as a fan.
    void fillConvex(const std::vector<SDL_FPoint>& pts, SDL_Color c) {
        if (pts.size() < 3 || c.a == 0) return;
        verts.clear(), idx.clear();
        for (auto& p : pts) verts.push_back(SDL_Vertex{p, c, {0, 0}});
        for (int i = 1; i + 1 < int(pts.size()); ++i) idx.push_back(0), idx.push_back(i), idx.push_back(i + 1);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(r, nullptr, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
    }

    // A polyline of half-width hw pixels, closed or open, as mitred quads.
    void stroke(const std::vector<SDL_FPoint>& pts, bool closed, float hw, SDL_Color c) {
        const int n = int(pts.size());
        if (n < 2 || c.a == 0 || hw <= 0) return;
        verts.clear(), idx.clear();
        auto normal = [](SDL_FPoint a, SDL_FPoint b) {
            float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
            return l > 0 ? SDL_FPoint{-dy / l, dx / l} : SDL_FPoint{0, 0};
        };
        for (int i = 0; i < n; ++i) {
            SDL_FPoint nPrev{0, 0}, nNext{0, 0};
            bool hasPrev = closed || i > 0, hasNext = closed || i + 1 < n;
            if (hasPrev) nPrev = normal(pts[(i - 1 + n) % n], pts[i]);
            if (hasNext) nNext = normal(pts[i], pts[(i + 1) % n]);
            if (!hasPrev) nPrev = nNext;
            if (!hasNext) nNext = nPrev;
            SDL_FPoint mvec{nPrev.x + nNext.x, nPrev.y + nNext.y};
            float ml = std::sqrt(mvec.x * mvec.x + mvec.y * mvec.y);
            SDL_FPoint off{0, 0};
            if (ml > 1e-6f) {
                mvec.x /= ml, mvec.y /= ml;
                float cosHalf = mvec.x * nNext.x + mvec.y * nNext.y;
                float len = hw / std::max(cosHalf, 0.25f);
                off = {mvec.x * len, mvec.y * len};
            }
            verts.push_back(SDL_Vertex{{pts[i].x + off.x, pts[i].y + off.y}, c, {0, 0}});
            verts.push_back(SDL_Vertex{{pts[i].x - off.x, pts[i].y - off.y}, c, {0, 0}});
        }
        int segs = closed ? n : n - 1;
        for (int i = 0; i < segs; ++i) {
            int a = 2 * i, b = 2 * ((i + 1) % n);
            idx.insert(idx.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(r, nullptr, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
    }

    void outline(const Graphics::Cmd& c, const Matrix& m, std::vector<SDL_FPoint>& out) {
        out.clear();
        auto add = [&](double x, double y) {
            Point p = m.apply(Point{x, y});
            out.push_back(SDL_FPoint{float(p.x), float(p.y)});
        };
        const double ps = std::max(pixelScale(m), 1e-3);
        auto quarterSegs = [&](double rad) { return std::clamp(int(std::sqrt(rad * ps) * 1.5) + 1, 2, 32); };
        switch (c.op) {
            case Graphics::Op::Rect:
                add(c.x, c.y), add(c.x + c.w, c.y), add(c.x + c.w, c.y + c.h), add(c.x, c.y + c.h);
                break;
            case Graphics::Op::RoundRect: {
                double rr = std::clamp(c.r, 0.0, std::min(std::abs(c.w), std::abs(c.h)) / 2);
                if (rr <= 0) {
                    add(c.x, c.y), add(c.x + c.w, c.y), add(c.x + c.w, c.y + c.h), add(c.x, c.y + c.h);
                    break;
                }
                int k = quarterSegs(rr);
                const double cx[4] = {c.x + c.w - rr, c.x + c.w - rr, c.x + rr, c.x + rr};
                const double cy[4] = {c.y + rr, c.y + c.h - rr, c.y + c.h - rr, c.y + rr};
                for (int q = 0; q < 4; ++q)
                    for (int i = 0; i <= k; ++i) {
                        double a = (q - 1) * M_PI / 2 + (M_PI / 2) * i / k;
                        add(cx[q] + rr * std::cos(a), cy[q] + rr * std::sin(a));
                    }
                break;
            }
            case Graphics::Op::Ellipse: {
                double rx = c.w / 2, ry = c.h / 2;
                int k = 4 * quarterSegs(std::max(std::abs(rx), std::abs(ry)));
                for (int i = 0; i < k; ++i) {
                    double a = 2 * M_PI * i / k;
                    add(c.x + rx + rx * std::cos(a), c.y + ry + ry * std::sin(a));
                }
                break;
            }
            case Graphics::Op::Line: add(c.x, c.y), add(c.w, c.h); break;
        }
    }

    void drawGraphics(const Graphics& g, const Matrix& m, const ColorTransform& ct) {
        for (const auto& c : g.commands()) {
            outline(c, m, poly);
            if (c.op != Graphics::Op::Line && c.fillAlpha > 0) fillConvex(poly, colorOf(c.fill, c.fillAlpha, ct));
            if (c.lineWidth >= 0) {
                float hw = c.lineWidth == 0 ? 0.5f : float(std::max(0.5, c.lineWidth / 2 * pixelScale(m)));
                stroke(poly, c.op != Graphics::Op::Line, hw, colorOf(c.lineColor, c.lineAlpha, ct));
            }
        }
    }

    // ------------------------------------------------------------ art

    Art& artEntry(const std::string& id) {
        auto it = art.find(id);
        if (it != art.end()) return it->second;
        Art a;
        const std::string path = artDir + "/" + id + ".svg";
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            a.bytes = ss.str();
        }
        if (a.bytes.empty()) {
            a.missing = true;
            log("[sdl] art missing: " + path);
        }
        return art.emplace(id, std::move(a)).first->second;
    }

    SDL_Surface* rasterise(const Art& a, int w, int h) {
        SDL_RWops* rw = SDL_RWFromConstMem(a.bytes.data(), int(a.bytes.size()));
        SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
        SDL_RWclose(rw);
        return s;
    }

    // Device pixels of an upright, untinted sprite when it is still: edges on whole pixels, so the
    // raster is copied 1:1 (SDL stretches every other copy through a temporary surface).
    bool exactSize(const ArtShape& o, const Matrix& m, const ColorTransform& ct, SDL_Rect& dst) {
        if (!axisAligned(m) || hasOffset(ct)) return false;
        Point p = m.apply(Point{0, 0});
        const long x0 = std::lround(p.x), y0 = std::lround(p.y);
        const long x1 = std::lround(p.x + o.artWidth * m.a), y1 = std::lround(p.y + o.artHeight * m.d);
        if (x1 - x0 < 1 || y1 - y0 < 1 || x1 - x0 > MAX_RASTER || y1 - y0 > MAX_RASTER) return false;
        dst = SDL_Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
        Sized& z = sized[&o];
        if (z.owned && z.owner.expired()) z = Sized{};
        if (!z.owned) z.owner = o.weak_from_this(), z.owned = !z.owner.expired();
        if (z.used == 0) z.changed = 0;
        else if (z.w != dst.w || z.h != dst.h) z.changed = frame;
        z.w = dst.w, z.h = dst.h, z.used = frame;
        return z.changed == 0 || frame - z.changed > SETTLE_FRAMES;
    }

    // The art at exactly w x h: rasterised at the scale that covers the box, stretched the last pixel
    // where the art's proportions differ from the box's.
    SDL_Surface* rasteriseExact(const Art& a, const ArtShape& o, int w, int h) {
        const double sc = std::max(w / o.artWidth, h / o.artHeight);
        SDL_Surface* s = rasterise(a, std::max(w, int(std::ceil(o.artWidth * sc - 1e-6))),
                                   std::max(h, int(std::ceil(o.artHeight * sc - 1e-6))));
        if (!s || (s->w == w && s->h == h)) return s;
        SDL_Surface* fit = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, s->format->format);
        if (fit && SDL_SoftStretchLinear(s, nullptr, fit, nullptr) != 0) SDL_FreeSurface(fit), fit = nullptr;
        SDL_FreeSurface(s);
        return fit;
    }

    Raster* addRaster(Art& a, SDL_Surface* surf, int step) {
        Raster nr;
        nr.step = step, nr.w = surf->w, nr.h = surf->h;
        nr.tex = SDL_CreateTextureFromSurface(r, surf);
        SDL_FreeSurface(surf);
        if (!nr.tex) return nullptr;
        SDL_SetTextureScaleMode(nr.tex, SDL_ScaleModeLinear);
        artBytes += size_t(nr.w) * nr.h * 4;
        a.rasters.push_back(nr);
        trimArt();
        for (auto& x : a.rasters)
            if (x.step == step && x.w == nr.w && x.h == nr.h) return &x;
        return nullptr;
    }

    void drawArt(const ArtShape& o, const Matrix& m, const ColorTransform& ct) {
        if (o.artWidth <= 0 || o.artHeight <= 0) return;
        Art& a = artEntry(o.artId);
        if (a.missing) return;
        SDL_Rect dst;
        if (exactSize(o, m, ct, dst)) {
            Raster* ra = nullptr;
            for (auto& x : a.rasters)
                if (x.step == EXACT && x.w == dst.w && x.h == dst.h) ra = &x;
            if (!ra) {
                SDL_Surface* surf = rasteriseExact(a, o, dst.w, dst.h);
                if (!surf) {
                    log("[sdl] art cannot be drawn: " + o.artId + " (" + SDL_GetError() + ")");
                    a.missing = true;
                    return;
                }
                if (!(ra = addRaster(a, surf, EXACT))) return;
            }
            ra->used = frame;
            SDL_Color mod{clamp8(255 * ct.redMultiplier), clamp8(255 * ct.greenMultiplier),
                          clamp8(255 * ct.blueMultiplier), clamp8(255 * ct.alphaMultiplier + ct.alphaOffset)};
            if (mod.a == 0) return;
            SDL_SetTextureBlendMode(ra->tex, SDL_BLENDMODE_BLEND);
            SDL_SetTextureColorMod(ra->tex, mod.r, mod.g, mod.b);
            SDL_SetTextureAlphaMod(ra->tex, mod.a);
            SDL_RenderCopy(r, ra->tex, nullptr, &dst);
            SDL_SetTextureColorMod(ra->tex, 255, 255, 255);
            SDL_SetTextureAlphaMod(ra->tex, 255);
            return;
        }
        const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
        double s = std::max(sx, sy);
        if (s <= 0) return;
        s = std::min(s, MAX_RASTER / std::max(o.artWidth, o.artHeight));
        const int step = int(std::ceil(std::log2(s) * ART_STEPS_PER_OCTAVE - 1e-9));
        Raster* ra = nullptr;
        for (auto& x : a.rasters)
            if (x.step == step) ra = &x;
        if (!ra) {
            double bs = std::exp2(step / ART_STEPS_PER_OCTAVE);
            int w = std::clamp(int(std::ceil(o.artWidth * bs)), 1, MAX_RASTER);
            int h = std::clamp(int(std::ceil(o.artHeight * bs)), 1, MAX_RASTER);
            SDL_Surface* surf = rasterise(a, w, h);
            if (!surf) {
                log("[sdl] art cannot be drawn: " + o.artId + " (" + SDL_GetError() + ")");
                a.missing = true;
                return;
            }
            if (!(ra = addRaster(a, surf, step))) return;
        }
        ra->used = frame;
        if (hasOffset(ct) && !ra->sil) {
            if (SDL_Surface* surf = rasterise(a, ra->w, ra->h)) {
                if (SDL_Surface* sil = silhouetteOf(surf)) {
                    ra->sil = SDL_CreateTextureFromSurface(r, sil);
                    SDL_SetTextureScaleMode(ra->sil, SDL_ScaleModeLinear);
                    artBytes += size_t(ra->w) * ra->h * 4;
                    SDL_FreeSurface(sil);
                }
                SDL_FreeSurface(surf);
            }
        }
        drawTexture(ra->tex, ra->sil, Rect{0, 0, o.artWidth, o.artHeight}, m, ct);
    }

    void trimArt() {
        if (artBytes <= ART_BUDGET_BYTES) return;
        for (auto& [id, a] : art)
            for (size_t i = 0; i < a.rasters.size();) {
                auto& x = a.rasters[i];
                if (frame - x.used > IDLE_FRAMES || (x.used != frame && artBytes > 2 * ART_BUDGET_BYTES)) {
                    artBytes -= size_t(x.w) * x.h * 4 * (x.sil ? 2 : 1);
                    destroy(x.tex), destroy(x.sil);
                    a.rasters.erase(a.rasters.begin() + long(i));
                } else {
                    ++i;
                }
            }
    }

    // ------------------------------------------------------------ bitmaps

    void drawBitmap(const Bitmap& o, const Matrix& m, const ColorTransform& ct) {
        const auto& d = o.bitmapData;
        if (!d || d->width <= 0 || d->height <= 0 || d->pixels.size() < size_t(d->width) * d->height) return;
        Bmp& b = bitmaps[d.get()];
        if (b.owner.expired() || b.owner.lock() != d) {
            destroy(b.tex), destroy(b.sil);
            b = Bmp{};
            b.owner = d;
            b.version = ~uint64_t(0);
        }
        if (!b.tex || b.version != d->version) {
            destroy(b.tex), destroy(b.sil);
            b.sil = nullptr;
            b.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, d->width, d->height);
            if (!b.tex) return;
            SDL_UpdateTexture(b.tex, nullptr, d->pixels.data(), d->width * 4);
            b.version = d->version;
        }
        b.used = frame;
        SDL_SetTextureScaleMode(b.tex, o.smoothing ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        if (hasOffset(ct) && !b.sil) {
            b.sil = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, d->width, d->height);
            if (b.sil) {
                std::vector<uint32_t> px(d->pixels);
                for (auto& p : px) p |= 0x00FFFFFFu;
                SDL_UpdateTexture(b.sil, nullptr, px.data(), d->width * 4);
            }
        }
        if (b.sil) SDL_SetTextureScaleMode(b.sil, o.smoothing ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        drawTexture(b.tex, b.sil, Rect{0, 0, double(d->width), double(d->height)}, m, ct);
    }

    // ------------------------------------------------------------ text

    SdlTextEngine* engine() {
        if (auto* e = dynamic_cast<SdlTextEngine*>(&TextEngine::current())) return e;
        if (!ownEngine) ownEngine = std::make_shared<SdlTextEngine>(assetPath("fonts"));
        return ownEngine.get();
    }

    // The current target with half of it again on every side, in its pixels.
    Rect nearArea() const {
        int w = 0, h = 0;
        if (SDL_Texture* target = SDL_GetRenderTarget(r)) SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
        else SDL_GetRendererOutputSize(r, &w, &h);
        return Rect{-w / 2.0, -h / 2.0, 2.0 * w, 2.0 * h};
    }

    // A long text is laid out without pieces to draw: the paragraphs near the target (field space)
    // are laid out alone, kept while they stay in view, and drawn where they stand.
    template <class Draw>
    void drawParagraphs(const TextField& o, Field& f, const Rect& nearField, int first, Draw&& draw) {
        const auto& lines = f.shaped->lines;
        auto it = std::lower_bound(lines.begin(), lines.end(), nearField.y, [](const TextLayout::Line& l, double y) {
            return l.y + l.metrics.height < y;
        });
        size_t drawnEnd = 0;  // past the last piece drawn: its other lines are drawn with it
        for (; it != lines.end() && it->y <= nearField.bottom(); ++it) {
            if (int(it - lines.begin()) < first || it->begin >= o.length() || it->begin < drawnEnd) continue;
            auto at = f.pieces.upper_bound(it->begin);
            Piece* pc = nullptr;
            if (at != f.pieces.begin()) {
                auto& [begin, held] = *std::prev(at);
                if (it->begin < begin + held.shaped->charCount()) pc = &held, drawnEnd = begin + held.shaped->charCount();
            }
            if (!pc) {
                ParagraphLayout para = o.layOutParagraph(it->begin, *engine(), *f.shaped);
                auto shaped = std::dynamic_pointer_cast<const ShapedText>(para.layout);
                if (!shaped) continue;
                pc = &f.pieces[para.begin];
                pc->shaped = std::move(shaped), pc->shift = para.shift, pc->firstLine = para.firstLine;
                drawnEnd = para.begin + pc->shaped->charCount();
            }
            draw(*pc);
        }
        for (auto pit = f.pieces.begin(); pit != f.pieces.end();) {
            if (pit->second.used != frame) {
                pit->second.dropTextures();
                pit = f.pieces.erase(pit);
            } else {
                ++pit;
            }
        }
    }

    void drawText(const TextField& o, const Matrix& m, const ColorTransform& ct) {
        const double bw = o.boxWidth(), bh = o.boxHeight();
        if (o.background) {
            Graphics::Cmd c{Graphics::Op::Rect, 0, 0, bw, bh, 0, o.backgroundColor, 1, -1, 0, 0};
            outline(c, m, poly);
            fillConvex(poly, colorOf(o.backgroundColor, 1, ct));
        }
        if (o.border) {
            Graphics::Cmd c{Graphics::Op::Rect, 0, 0, bw, bh, 0, 0, 0, 0, o.borderColor, 1};
            outline(c, m, poly);
            stroke(poly, true, 0.5f, colorOf(o.borderColor, 1, ct));
        }
        if (o.length() == 0) return;
        SdlTextEngine* e = engine();
        Field& f = fields[&o];
        if (f.owned && f.owner.expired()) f = Field{};
        const double ps = std::max(1.0 / 8, std::round(pixelScale(m) * 8) / 8);
        if (!f.shaped || f.version != o.version() || f.boxW != o.boxWidth() || f.wrap != o.wordWrap ||
            f.gen != e->generation()) {
            // The field's own layout when our engine made it; shaping it again would double a page.
            f.shaped = &TextEngine::current() == e ? std::dynamic_pointer_cast<const ShapedText>(o.sharedLayout())
                                                   : nullptr;
            if (!f.shaped) f.shaped = e->shape({o.chars(), o.charFormats(), o.boxWidth(), o.wordWrap});
            f.version = o.version(), f.boxW = o.boxWidth(), f.wrap = o.wordWrap, f.gen = e->generation();
            f.owner = o.weak_from_this();
            f.owned = !f.owner.expired();
            f.dropPieces();
        }
        if (f.scale != ps) {
            for (auto& [at, pc] : f.pieces) pc.dropTextures();
            f.scale = ps;
        }
        f.used = frame;
        const auto& sh = *f.shaped;
        // Scrolled-off lines are not drawn; the box clips when it is upright.
        const auto& lines = sh.lines;
        int first = std::clamp(o.scrollV, 1, std::max(1, int(lines.size()))) - 1;
        double scrollY = lines.empty() ? 0 : lines[size_t(first)].y - lines[0].y;
        SDL_Rect oldClip;
        SDL_bool hadClip = SDL_RenderIsClipEnabled(r);
        SDL_RenderGetClipRect(r, &oldClip);
        bool clipped = false;
        if (axisAligned(m)) {
            Rect box = m.apply(Rect{0, 0, bw, bh});
            SDL_Rect c{int(std::floor(box.x)), int(std::floor(box.y)), int(std::ceil(box.right()) - std::floor(box.x)),
                       int(std::ceil(box.bottom()) - std::floor(box.y))};
            if (hadClip) SDL_IntersectRect(&c, &oldClip, &c);
            SDL_RenderSetClipRect(r, &c);
            clipped = true;
        }
        // Only runs near the target hold a texture: a long page keeps about a screenful of pixels.
        const Rect near = nearArea();
        const Matrix ms = m * translate(0, -scrollY);
        auto drawPiece = [&](Piece& pc) {
            pc.used = frame;
            const auto& runs = pc.shaped->runs;
            if (pc.runs.size() != runs.size()) pc.runs.assign(runs.size(), RunTex{});
            const Matrix mp = ms * translate(0, pc.shift);
            for (size_t i = 0; i < runs.size(); ++i) {
                const DrawRun& run = runs[i];
                RunTex& t = pc.runs[i];
                const Rect reach = mp.apply(Rect{run.x - run.size, run.baseline - 2 * run.size,
                                                 run.width + 2 * run.size, 3 * run.size});
                if (pc.firstLine + run.line < first || !reach.intersects(near)) {
                    destroy(t.tex);
                    t = RunTex{};
                    continue;
                }
                if (!t.made) {
                    t.made = true;
                    RunSurface rs = e->renderRun(run, ps);
                    if (rs.surface) {
                        t.tex = SDL_CreateTextureFromSurface(r, rs.surface);
                        t.w = rs.surface->w, t.h = rs.surface->h, t.ascent = rs.ascent, t.scale = rs.scale;
                        if (t.tex) SDL_SetTextureScaleMode(t.tex, SDL_ScaleModeLinear);
                        SDL_FreeSurface(rs.surface);
                    }
                }
                if (t.tex) {
                    Rect dst{run.x, run.baseline - t.ascent / t.scale, t.w / t.scale, t.h / t.scale};
                    drawTexture(t.tex, t.tex, dst, mp, ct, run.color);
                }
                if (run.underline) {
                    double thick = std::max(1.0 / std::max(ps, 1e-3), run.size / 16);
                    Graphics::Cmd c{Graphics::Op::Rect, run.x, run.baseline + run.size * 0.1, run.width, thick, 0,
                                    run.color, 1, -1, 0, 0};
                    outline(c, mp, poly);
                    fillConvex(poly, colorOf(run.color, 1, ct));
                }
            }
        };
        if (!sh.byParagraph) {
            Piece& whole = f.pieces[0];
            whole.shaped = f.shaped;
            drawPiece(whole);
        } else {
            drawParagraphs(o, f, ms.inverted().apply(near), first, drawPiece);
        }
        if (clipped) SDL_RenderSetClipRect(r, hadClip ? &oldClip : nullptr);
    }

    // ------------------------------------------------------------ tree

    static ColorTransform childTransform(const DisplayObject& o, const ColorTransform& parent) {
        ColorTransform own = o.colorTransform;
        own.alphaMultiplier *= o.alpha;
        own.alphaOffset *= 1;
        return parent.concat(own);
    }

    void drawObject(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCt, bool filters = true) {
        if (!o.visible || o.alpha <= 0 || o.hitOnly) return;
        const Matrix m = parentM * o.matrix();
        const ColorTransform ct = childTransform(o, parentCt);
        if (ct.alphaMultiplier <= 0 && ct.alphaOffset <= 0) return;
        if (filters && !o.filters.empty() && drawFiltered(o, m, ct)) return;
        drawSelf(o, m, ct);
    }

    void drawSelf(const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
        switch (o.kind()) {
            case DisplayKind::Sprite:
            case DisplayKind::MovieClip: drawGraphics(static_cast<const Sprite&>(o).graphics, m, ct); break;
            case DisplayKind::Shape: drawGraphics(static_cast<const Shape&>(o).graphics, m, ct); break;
            case DisplayKind::Bitmap: drawBitmap(static_cast<const Bitmap&>(o), m, ct); break;
            case DisplayKind::Art: drawArt(static_cast<const ArtShape&>(o), m, ct); break;
            case DisplayKind::Text: drawText(static_cast<const TextField&>(o), m, ct); break;
            default: break;
        }
        if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
            for (const auto& child : c->children()) drawObject(*child, m, ct);
    }

    // ------------------------------------------------------------ glow

    uint64_t signature(const DisplayObject& o, uint64_t h) const {
        h = mix(h, uint64_t(o.kind()));
        h = mixd(mixd(mixd(mixd(mixd(mixd(h, o.x), o.y), o.scaleX), o.scaleY), o.rotation), o.alpha);
        h = mix(h, o.visible);
        const auto& c = o.colorTransform;
        for (double v : {c.redMultiplier, c.greenMultiplier, c.blueMultiplier, c.alphaMultiplier, c.redOffset,
                         c.greenOffset, c.blueOffset, c.alphaOffset})
            h = mixd(h, v);
        for (const auto& g : o.filters)
            for (double v : {double(g.color), g.alpha, g.blurX, g.blurY, g.strength, double(g.quality),
                             double(g.inner), double(g.knockout)})
                h = mixd(h, v);
        switch (o.kind()) {
            case DisplayKind::Sprite:
            case DisplayKind::MovieClip: h = mix(h, static_cast<const Sprite&>(o).graphics.version()); break;
            case DisplayKind::Shape: h = mix(h, static_cast<const Shape&>(o).graphics.version()); break;
            case DisplayKind::Bitmap: {
                const auto& b = static_cast<const Bitmap&>(o);
                h = mix(h, reinterpret_cast<uintptr_t>(b.bitmapData.get()));
                h = mix(h, b.bitmapData ? b.bitmapData->version : 0);
                break;
            }
            case DisplayKind::Art: {
                const auto& a = static_cast<const ArtShape&>(o);
                h = mix(h, std::hash<std::string>{}(a.artId));
                h = mixd(mixd(h, a.artWidth), a.artHeight);
                break;
            }
            case DisplayKind::Text: {
                const auto& t = static_cast<const TextField&>(o);
                h = mix(mix(h, t.version()), uint64_t(t.scrollV));
                h = mixd(mixd(h, t.boxWidth()), t.boxHeight());
                h = mix(h, uint64_t(t.wordWrap) | uint64_t(t.background) << 1 | uint64_t(t.border) << 2);
                break;
            }
            default: break;
        }
        if (auto* cc = dynamic_cast<const DisplayObjectContainer*>(&o)) {
            h = mix(h, cc->children().size());
            for (const auto& ch : cc->children()) h = signature(*ch, h);
        }
        return h;
    }

    // Renders the object offscreen, blurs its coverage into the glows, and draws the result.
    bool drawFiltered(const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
        Rect b = m.apply(o.contentBounds());
        if (b.isEmpty()) return false;
        double padX = 0, padY = 0;
        // Inner glows need the clear surround too: it is what they blur inwards.
        for (const auto& g : o.filters)
            padX += g.blurX * outScaleX * std::max(1, g.quality), padY += g.blurY * outScaleY * std::max(1, g.quality);
        const int ox = int(std::floor(b.x - padX)), oy = int(std::floor(b.y - padY));
        const int w = int(std::ceil(b.right() + padX)) - ox + 1, h = int(std::ceil(b.bottom() + padY)) - oy + 1;
        if (w <= 0 || h <= 0 || w > MAX_RASTER || h > MAX_RASTER) return false;
        const Matrix local = translate(-ox, -oy) * m;
        uint64_t sig = signature(o, 0);
        for (double v : {local.a, local.b, local.c, local.d, std::round(local.tx * 64), std::round(local.ty * 64),
                         ct.redMultiplier, ct.greenMultiplier, ct.blueMultiplier, ct.alphaMultiplier, ct.redOffset,
                         ct.greenOffset, ct.blueOffset, ct.alphaOffset, outScaleX, outScaleY})
            sig = mixd(sig, v);
        sig = mix(sig, uint64_t(w) << 32 | uint64_t(h));
        Glow& gl = glows[&o];
        if (gl.owned && gl.owner.expired()) destroy(gl.tex), gl = Glow{};
        gl.used = frame;
        if (!gl.tex || gl.sig != sig) {
            destroy(gl.tex);
            gl.tex = nullptr;
            gl.owner = o.weak_from_this();
            gl.owned = !gl.owner.expired();
            gl.sig = sig;
            if (!renderOffscreen(o, local, ct, w, h)) return false;
            applyGlows(o.filters, w, h);
            gl.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
            if (!gl.tex) return false;
            SDL_UpdateTexture(gl.tex, nullptr, pixels.data(), w * 4);
            SDL_SetTextureBlendMode(gl.tex, SDL_BLENDMODE_BLEND);
            gl.w = w, gl.h = h;
        }
        SDL_Rect dst{ox, oy, gl.w, gl.h};
        SDL_RenderCopy(r, gl.tex, nullptr, &dst);
        return true;
    }

    // Leaves the object's pixels, premultiplied as blending onto clear gives them, in `pixels`.
    bool renderOffscreen(const DisplayObject& o, const Matrix& local, const ColorTransform& ct, int w, int h) {
        SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!target) return false;
        SDL_Texture* prev = SDL_GetRenderTarget(r);
        SDL_Rect oldClip;
        SDL_bool hadClip = SDL_RenderIsClipEnabled(r);
        SDL_RenderGetClipRect(r, &oldClip);
        bool ok = SDL_SetRenderTarget(r, target) == 0;
        if (ok) {
            SDL_RenderSetClipRect(r, nullptr);
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
            SDL_RenderClear(r);
            drawSelf(o, local, ct);
            pixels.assign(size_t(w) * h, 0);
            ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
        }
        SDL_SetRenderTarget(r, prev);
        SDL_RenderSetClipRect(r, hadClip ? &oldClip : nullptr);
        SDL_DestroyTexture(target);
        return ok;
    }

    // Glows over premultiplied pixels; leaves straight (not premultiplied) ARGB for upload.
    void applyGlows(const std::vector<GlowFilter>& filters, int w, int h) {
        const size_t n = size_t(w) * h;
        std::vector<float> pr(n), pg(n), pb(n), pa(n);
        for (size_t i = 0; i < n; ++i) {
            uint32_t p = pixels[i];
            pa[i] = ((p >> 24) & 0xFF) / 255.f, pr[i] = ((p >> 16) & 0xFF) / 255.f;
            pg[i] = ((p >> 8) & 0xFF) / 255.f, pb[i] = (p & 0xFF) / 255.f;
        }
        for (const auto& g : filters) {
            chan.resize(n);
            for (size_t i = 0; i < n; ++i) chan[i] = g.inner ? 1.f - pa[i] : pa[i];
            int rx = int(std::lround(g.blurX * outScaleX / 2)), ry = int(std::lround(g.blurY * outScaleY / 2));
            for (int q = 0; q < std::clamp(g.quality, 1, 3); ++q) {
                boxBlur(chan, tmp, w, h, rx, true);
                boxBlur(chan, tmp, w, h, ry, false);
            }
            const float cr = ((g.color >> 16) & 0xFF) / 255.f, cg = ((g.color >> 8) & 0xFF) / 255.f,
                        cb = (g.color & 0xFF) / 255.f;
            for (size_t i = 0; i < n; ++i) {
                float ga = std::min(1.f, chan[i] * float(g.strength)) * float(g.alpha);
                float a = pa[i];
                if (g.inner) {
                    ga *= a;  // inside the shape only
                    if (g.knockout) {
                        pr[i] = cr * ga, pg[i] = cg * ga, pb[i] = cb * ga, pa[i] = ga;
                    } else {
                        pr[i] = cr * ga + pr[i] * (1 - ga), pg[i] = cg * ga + pg[i] * (1 - ga);
                        pb[i] = cb * ga + pb[i] * (1 - ga);  // alpha stays the shape's
                    }
                } else if (g.knockout) {
                    float k = ga * (1 - a);
                    pr[i] = cr * k, pg[i] = cg * k, pb[i] = cb * k, pa[i] = k;
                } else {
                    // The object over its glow.
                    pr[i] += cr * ga * (1 - a), pg[i] += cg * ga * (1 - a), pb[i] += cb * ga * (1 - a);
                    pa[i] = a + ga * (1 - a);
                }
            }
        }
        for (size_t i = 0; i < n; ++i) {
            float a = pa[i];
            if (a <= 0) {
                pixels[i] = 0;
                continue;
            }
            auto c8 = [&](float v) { return uint32_t(std::clamp(std::lround(v / a * 255), 0L, 255L)); };
            pixels[i] = uint32_t(std::clamp(std::lround(a * 255), 0L, 255L)) << 24 | c8(pr[i]) << 16 | c8(pg[i]) << 8 |
                        c8(pb[i]);
        }
    }

    // ------------------------------------------------------------ frame

    void sweep() {
        for (auto it = fields.begin(); it != fields.end();) {
            if (it->second.used != frame) {
                it->second.dropPieces();
                it = fields.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = glows.begin(); it != glows.end();) {
            if (it->second.used != frame) {
                destroy(it->second.tex);
                it = glows.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = sized.begin(); it != sized.end();) {
            if (frame - it->second.used > IDLE_FRAMES || (it->second.owned && it->second.owner.expired())) it = sized.erase(it);
            else ++it;
        }
        for (auto it = bitmaps.begin(); it != bitmaps.end();) {
            if (frame - it->second.used > IDLE_FRAMES || it->second.owner.expired()) {
                destroy(it->second.tex), destroy(it->second.sil);
                it = bitmaps.erase(it);
            } else {
                ++it;
            }
        }
        trimArt();
    }

    void render(const Stage& stage, int outW, int outH) {
        ++frame;
        outScaleX = stage.stageWidth > 0 ? outW / stage.stageWidth : 1;
        outScaleY = stage.stageHeight > 0 ? outH / stage.stageHeight : 1;
        SDL_RenderSetClipRect(r, nullptr);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        SDL_RenderClear(r);
        const Matrix out{outScaleX, 0, 0, outScaleY, 0, 0};
        drawObject(stage, out, ColorTransform{});
        sweep();
    }
};

StageRenderer::StageRenderer(SDL_Renderer* renderer, std::string artDir)
    : _impl(std::make_unique<Impl>(renderer, std::move(artDir))) {}
StageRenderer::~StageRenderer() = default;

void StageRenderer::render(const Stage& stage, int outWidth, int outHeight) { _impl->render(stage, outWidth, outHeight); }

size_t StageRenderer::textTextures() const {
    size_t n = 0;
    for (const auto& [k, f] : _impl->fields)
        for (const auto& [at, pc] : f.pieces)
            for (const auto& t : pc.runs) n += t.tex ? 1 : 0;
    return n;
}

bool renderStageToPng(const Stage& stage, const std::string& artDir, const std::string& file, int w, int h) {
    if (w <= 0 || h <= 0) {
        log("[sdl] screenshot: bad size " + std::to_string(w) + "x" + std::to_string(h));
        return false;
    }
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surf) {
        log(std::string("[sdl] screenshot: ") + SDL_GetError());
        return false;
    }
    SDL_Renderer* ren = SDL_CreateSoftwareRenderer(surf);
    if (!ren) {
        log(std::string("[sdl] screenshot: ") + SDL_GetError());
        SDL_FreeSurface(surf);
        return false;
    }
    {
        StageRenderer sr(ren, artDir);
        sr.render(stage, w, h);
    }
    SDL_RenderPresent(ren);
    SDL_DestroyRenderer(ren);
    bool ok = IMG_SavePNG(surf, file.c_str()) == 0;
    if (!ok) log("[sdl] screenshot: cannot write " + file + ": " + SDL_GetError());
    SDL_FreeSurface(surf);
    return ok;
}

}  // namespace rt::sdl
