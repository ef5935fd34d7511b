/*
 * Draws vector art and bitmaps as SDL textures that are kept between frames. Art is loaded once
 * per id and rasterised either at the exact pixel size on screen, for a 1:1 copy, or at one of a
 * ladder of scale steps that is then stretched by the matrix. exactSize() chooses between the two,
 * cachedRaster() consults the disk cache before rasterising, and addRaster() uploads the result.
 * Each use stamps the current frame, which trimArt() reads to keep artBytes near its budget.
 * Bitmaps follow their data's version number and are uploaded again when it changes.
 */
#include <SDL2/SDL_image.h>


#include "runtime/Assets.h"
#include "runtime/Log.h"

#include "backend/sdl/StageRendererImpl.h"

namespace rt::sdl {

using namespace stage;

namespace {

// White with the source's coverage: what a tint pass adds its colour through.
SDL_Surface* silhouetteOf(SDL_Surface* s) {
    // The conversion gives a new surface, so the source stays untouched and the caller frees both.
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!c) return nullptr;
    SDL_LockSurface(c);
    for (int y = 0; y < c->h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(c->pixels) + size_t(y) * c->pitch);
        // Sets the colour bits and leaves alpha alone: 0x80123456 becomes 0x80FFFFFF.
        for (int x = 0; x < c->w; ++x) row[x] |= 0x00FFFFFFu;
    }
    SDL_UnlockSurface(c);
    return c;
}

// What of a 32-bit surface covers anything (alpha above 0), and whether all of that is opaque.
struct Coverage {
    // Stays empty, with width 0, when no pixel covers anything.
    SDL_Rect box{0, 0, 0, 0};
    // True only if every pixel of the surface is opaque; a single clear row or margin makes it
    // false.
    bool opaque = false;
};

Coverage coverageOf(SDL_Surface* s) {
    Coverage c;
    const SDL_PixelFormat* f = s->format;
    // Pixels of another size are not inspected: the full box is reported, which also keeps crop()
    // from being used on them.
    if (f->BytesPerPixel != 4) return Coverage{SDL_Rect{0, 0, s->w, s->h}, false};
    if (f->Amask == 0) return Coverage{SDL_Rect{0, 0, s->w, s->h}, true};
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    const uint32_t am = f->Amask;
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    bool opaque = true;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch);
        // The AND of a row shows whether all its pixels are opaque, the OR whether any covers
        // something, so only mixed rows need the searches for their ends.
        uint32_t all = am, any = 0;
        for (int x = 0; x < s->w; ++x) all &= row[x], any |= row[x];
        if ((any & am) == 0) {
            opaque = false;
            continue;
        }
        // The searches below need no bounds check, since this row is known to hold a covered
        // pixel. A fully opaque row keeps its full width.
        int first = 0, last = s->w - 1;
        if ((all & am) != am) {
            opaque = false;
            while (!(row[first] & am)) ++first;
            while (!(row[last] & am)) --last;
        }
        x0 = std::min(x0, first), x1 = std::max(x1, last);
        y0 = std::min(y0, y), y1 = y;
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    c.opaque = opaque;
    // Both ends are inclusive, hence the + 1: columns 10 to 19 make a width of 10.
    if (x1 >= 0) c.box = SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return c;
}

// The box of the surface as a surface of its own, pixel for pixel; the surface is freed.
SDL_Surface* crop(SDL_Surface* s, const SDL_Rect& box) {
    SDL_Surface* c = SDL_CreateRGBSurfaceWithFormat(0, box.w, box.h, 32, s->format->format);
    // On failure the uncropped surface goes back, still alive; addRaster() notices by comparing
    // its size with the box.
    if (!c) return s;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    // Copied row by row because the two surfaces can have different pitches. The factor 4 holds
    // because coverageOf() reports a smaller box only for 4-byte pixels.
    for (int y = 0; y < box.h; ++y)
        std::memcpy(static_cast<uint8_t*>(c->pixels) + size_t(y) * c->pitch,
                    static_cast<const uint8_t*>(s->pixels) + size_t(box.y + y) * s->pitch + size_t(box.x) * 4,
                    size_t(box.w) * 4);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    RasterCache::freeSurface(s);
    return c;
}

}  // namespace

StageRenderer::Impl::Art& StageRenderer::Impl::artEntry(const std::string& id) {
    auto it = art.find(id);
    if (it != art.end()) return it->second;
    Art a;
    const std::string path = artDir + "/" + id + ".svg";
    if (auto bytes = readFileBytes(path)) a.bytes = std::move(*bytes);
    // An unreadable or empty file is remembered as missing, so it is logged once and not read
    // again on later draws.
    if (a.bytes.empty()) {
        a.missing = true;
        log("[sdl] art missing: " + path);
    }
    return art.emplace(id, std::move(a)).first->second;
}

SDL_Surface* StageRenderer::Impl::rasterise(const Art& a, int w, int h) {
    // SDL reads the bytes in place without a copy, so they must outlive the load. The loader
    // leaves the stream open, which is why it is closed here.
    SDL_RWops* rw = SDL_RWFromConstMem(a.bytes.data(), int(a.bytes.size()));
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
    SDL_RWclose(rw);
    return s;
}

// Tells whether the art can be copied 1:1 and puts its pixel rectangle in dst. It also records the
// size per object, so that art whose size keeps changing uses the stepped rasters and does not
// need a new exact one each frame.
bool StageRenderer::Impl::exactSize(const ArtShape& o, const Matrix& m, const ColorTransform& ct, SDL_Rect& dst) {
    if (!axisAligned(m) || hasOffset(ct)) return false;
    Point p = m.apply(Point{0, 0});
    const long x0 = std::lround(p.x), y0 = std::lround(p.y);
    // The edges are rounded, not the width, so neighbours sharing an edge meet without a gap. Art
    // at 10.4 and 20.2 wide runs from 10 to 31, and one starting at 30.6 begins at 31 too.
    const long x1 = std::lround(p.x + o.artWidth * m.a), y1 = std::lround(p.y + o.artHeight * m.d);
    // Besides empty sizes, the first tests turn away mirrored art, whose far edge lies before its
    // near one.
    if (x1 - x0 < 1 || y1 - y0 < 1 || x1 - x0 > MAX_RASTER || y1 - y0 > MAX_RASTER) return false;
    if (double(x1 - x0) > near.width || double(y1 - y0) > near.height) return false;
    dst = SDL_Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    Sized& z = sized[&o];
    // The record is keyed by address; a dead owner means another object now lives there and must
    // not inherit its history.
    if (z.owned && z.owner.expired()) z = Sized{};
    // An object not held by a shared_ptr gives an empty weak pointer and stays unowned, so its
    // record ends only through idleness.
    if (!z.owned) z.owner = o.weak_from_this(), z.owned = !z.owner.expired();
    // A first sighting counts as settled. Only a later change of size starts the wait.
    if (z.used == 0) z.changed = 0;
    else if (z.w != dst.w || z.h != dst.h) z.changed = frame;
    z.w = dst.w, z.h = dst.h, z.used = frame;
    // After a change at frame 100, the exact raster is used again once frame exceeds 100 +
    // SETTLE_FRAMES.
    return z.changed == 0 || frame - z.changed > SETTLE_FRAMES;
}

SDL_Surface* StageRenderer::Impl::rasteriseExact(const Art& a, const ArtShape& o, int w, int h) {
    // The larger ratio makes the raster cover the target both ways, and any excess is squeezed out
    // below. Art of 100x50 for 101x50 gives 1.01, is rasterised at 101x51 and then stretched to
    // 101x50. The 1e-6 keeps rounding noise from adding a pixel.
    const double sc = std::max(w / o.artWidth, h / o.artHeight);
    SDL_Surface* s = rasterise(a, std::max(w, int(std::ceil(o.artWidth * sc - 1e-6))),
                               std::max(h, int(std::ceil(o.artHeight * sc - 1e-6))));
    if (!s || (s->w == w && s->h == h)) return s;
    SDL_Surface* fit = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, s->format->format);
    if (fit && SDL_SoftStretchLinear(s, nullptr, fit, nullptr) != 0) SDL_FreeSurface(fit), fit = nullptr;
    SDL_FreeSurface(s);
    return fit;
}

template <class Make>
SDL_Surface* StageRenderer::Impl::cachedRaster(Art& a, const ArtShape& o, int w, int h, int step, Make&& make) {
    // Whichever way the surface is obtained, the caller owns it and releases it through
    // RasterCache::freeSurface(), as addRaster() does.
    if (!cache || !RasterCache::worthKeeping(w, h)) return make();
    // Zero stands for a hash not yet computed, so the bytes are hashed once per art.
    if (!a.hash) {
        // Another SDL_image may rasterise the same art differently.
        const SDL_version* v = IMG_Linked_Version();
        a.hash = mix(RasterCache::contentHash(a.bytes), uint64_t(v->major) << 16 | uint64_t(v->minor) << 8 | v->patch);
    }
    // The declared size is part of the key because rasteriseExact() derives its proportions from
    // it, and step separates an exact raster from a stepped one of equal pixel size.
    const RasterCache::Key key{a.hash, w, h, step, o.artWidth, o.artHeight};
    if (SDL_Surface* s = cache->find(key)) return s;
    SDL_Surface* s = make();
    cache->keep(key, s);
    return s;
}

// Takes over surf and frees it in every case. The returned pointer leads into a.rasters, so it
// holds only until that vector next changes.
StageRenderer::Impl::Raster* StageRenderer::Impl::addRaster(Art& a, SDL_Surface* surf, int step) {
    Raster nr;
    nr.step = step, nr.w = surf->w, nr.h = surf->h;
    nr.box = SDL_Rect{0, 0, surf->w, surf->h};
    // Stepped rasters keep their margins, because they are stretched over the art's full rectangle
    // and must line up with their silhouette.
    if (step == EXACT) {
        // A 1:1 copy of a clear pixel changes nothing: the clear margins are left out.
        Coverage c = coverageOf(surf);
        nr.opaque = c.opaque;
        if (c.box.w > 0 && int64_t(c.box.w) * c.box.h < int64_t(surf->w) * surf->h) {
            surf = crop(surf, c.box);
            // The box is taken only if the crop worked; otherwise the texture is still full size
            // and so is the box.
            if (surf->w == c.box.w && surf->h == c.box.h) nr.box = c.box;
        }
    }
    nr.tex = SDL_CreateTextureFromSurface(r, surf);
    RasterCache::freeSurface(surf);
    if (!nr.tex) return nullptr;
    SDL_SetTextureScaleMode(nr.tex, SDL_ScaleModeLinear);
    // Counts the full size even for a cropped raster; trimArt() subtracts by the same w and h, so
    // the two must stay alike.
    artBytes += size_t(nr.w) * nr.h * 4;
    a.rasters.push_back(nr);
    trimArt();
    // Adding may move the vector's items and trimming may erase some, so the raster is looked up
    // anew by step and size.
    for (auto& x : a.rasters)
        if (x.step == step && x.w == nr.w && x.h == nr.h) return &x;
    return nullptr;
}

void StageRenderer::Impl::drawArt(const ArtShape& o, const Matrix& m, const ColorTransform& ct) {
    if (o.artWidth <= 0 || o.artHeight <= 0) return;
    Art& a = artEntry(o.artId);
    if (a.missing) return;
    SDL_Rect dst;
    if (exactSize(o, m, ct, dst)) {
        Raster* ra = nullptr;
        for (auto& x : a.rasters)
            if (x.step == EXACT && x.w == dst.w && x.h == dst.h) ra = &x;
        if (!ra) {
            SDL_Surface* surf = cachedRaster(a, o, dst.w, dst.h, EXACT, [&] { return rasteriseExact(a, o, dst.w, dst.h); });
            if (!surf) {
                log("[sdl] art cannot be drawn: " + o.artId + " (" + SDL_GetError() + ")");
                // Marks the art as undrawable, so a failure is neither retried nor logged in each
                // frame.
                a.missing = true;
                return;
            }
            if (!(ra = addRaster(a, surf, EXACT))) return;
        }
        // Stamped before the alpha test, so art that is fully faded for a while keeps its raster.
        ra->used = frame;
        SDL_Color mod{clamp8(255 * ct.redMultiplier), clamp8(255 * ct.greenMultiplier),
                      clamp8(255 * ct.blueMultiplier), clamp8(255 * ct.alphaMultiplier + ct.alphaOffset)};
        if (mod.a == 0) return;
        // Blending a fully covered pixel gives the source pixel: an opaque, untinted copy is a
        // plain copy, several times cheaper for the full-screen backgrounds.
        const bool plain = ra->opaque && mod.r == 255 && mod.g == 255 && mod.b == 255 && mod.a == 255;
        SDL_SetTextureBlendMode(ra->tex, plain ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetTextureColorMod(ra->tex, mod.r, mod.g, mod.b);
        SDL_SetTextureAlphaMod(ra->tex, mod.a);
        // Puts the cropped part back in place: with dst.x 100 and a clear margin of 12, the copy
        // starts at 112.
        const SDL_Rect part{dst.x + ra->box.x, dst.y + ra->box.y, ra->box.w, ra->box.h};
        SDL_RenderCopy(r, ra->tex, nullptr, &part);
        // Colour and alpha modulation stay on the texture after a copy, so they are reset for the
        // next user of this raster.
        SDL_SetTextureColorMod(ra->tex, 255, 255, 255);
        SDL_SetTextureAlphaMod(ra->tex, 255);
        return;
    }
    // The lengths of the transformed axes give the scale whatever the rotation: a = 0 with b = 2
    // is still a scale of 2.
    const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    double s = std::max(sx, sy);
    if (s <= 0) return;
    // Art drawn larger than the target is rasterised at most at the target's size (with its margin)
    // and stretched: nested scales or a huge declared size never make a raster of gigabytes.
    const double side = std::min(double(MAX_RASTER), std::max(near.width, near.height));
    // With a side of 2048 and art 4096 long, the scale is held at 0.5.
    s = std::min(s, side / std::max(o.artWidth, o.artHeight));
    // Scale 1 is step 0 and scale 2 is step ART_STEPS_PER_OCTAVE. Rounding up means the raster is
    // shrunk, not enlarged, when drawn, and the 1e-9 stops noise from pushing an exact step to the
    // next.
    const int step = int(std::ceil(std::log2(s) * ART_STEPS_PER_OCTAVE - 1e-9));
    Raster* ra = nullptr;
    for (auto& x : a.rasters)
        if (x.step == step) ra = &x;
    if (!ra) {
        double bs = std::exp2(step / ART_STEPS_PER_OCTAVE);
        int w = std::clamp(int(std::ceil(o.artWidth * bs)), 1, MAX_RASTER);
        int h = std::clamp(int(std::ceil(o.artHeight * bs)), 1, MAX_RASTER);
        SDL_Surface* surf = cachedRaster(a, o, w, h, step, [&] { return rasterise(a, w, h); });
        if (!surf) {
            log("[sdl] art cannot be drawn: " + o.artId + " (" + SDL_GetError() + ")");
            a.missing = true;
            return;
        }
        if (!(ra = addRaster(a, surf, step))) return;
    }
    ra->used = frame;
    // Only a colour offset needs the silhouette. The first surface was freed after its upload, so
    // the art is rasterised again at the same size.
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
    // The rectangle is in the art's own units, so the raster's resolution affects sharpness but
    // not position or size.
    drawTexture(ra->tex, ra->sil, Rect{0, 0, o.artWidth, o.artHeight}, m, ct);
}

// Does nothing within the budget. Above it, idle rasters go; above twice the budget, so does any
// raster not used in this frame, until the total is back under that mark.
void StageRenderer::Impl::trimArt() {
    if (artBytes <= ART_BUDGET_BYTES) return;
    for (auto& [id, a] : art)
        for (size_t i = 0; i < a.rasters.size();) {
            auto& x = a.rasters[i];
            if (frame - x.used > IDLE_FRAMES || (x.used != frame && artBytes > 2 * ART_BUDGET_BYTES)) {
                // A silhouette was counted as a second raster of the same size, hence the
                // doubling.
                artBytes -= size_t(x.w) * x.h * 4 * (x.sil ? 2 : 1);
                destroy(x.tex), destroy(x.sil);
                // The index stays put, as the next raster has moved into this place.
                a.rasters.erase(a.rasters.begin() + long(i));
            } else {
                ++i;
            }
        }
}

void StageRenderer::Impl::drawBitmap(const Bitmap& o, const Matrix& m, const ColorTransform& ct) {
    const auto& d = o.bitmapData;
    // The buffer must hold width times height pixels, or the uploads below would read past its
    // end.
    if (!d || d->width <= 0 || d->height <= 0 || d->pixels.size() < size_t(d->width) * d->height) return;
    Bmp& b = bitmaps[d.get()];
    // Entries are keyed by the data's address, which new data may reuse after the old is freed;
    // comparing owners keeps it from showing the old picture.
    if (b.owner.expired() || b.owner.lock() != d) {
        destroy(b.tex), destroy(b.sil);
        b = Bmp{};
        b.owner = d;
        b.version = ~uint64_t(0);
    }
    // New pixels make the silhouette stale as well, so both textures go and the silhouette is
    // rebuilt when next needed.
    if (!b.tex || b.version != d->version) {
        destroy(b.tex), destroy(b.sil);
        b.sil = nullptr;
        b.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, d->width, d->height);
        if (!b.tex) return;
        SDL_UpdateTexture(b.tex, nullptr, d->pixels.data(), d->width * 4);
        b.version = d->version;
    }
    b.used = frame;
    // Set on each draw, because two Bitmaps can share the same data and texture but differ in
    // smoothing.
    SDL_SetTextureScaleMode(b.tex, o.smoothing ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    if (hasOffset(ct) && !b.sil) {
        b.sil = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, d->width, d->height);
        if (b.sil) {
            // Whitened in a copy, so the bitmap's own pixels stay as they are.
            std::vector<uint32_t> px(d->pixels);
            for (auto& p : px) p |= 0x00FFFFFFu;
            SDL_UpdateTexture(b.sil, nullptr, px.data(), d->width * 4);
        }
    }
    if (b.sil) SDL_SetTextureScaleMode(b.sil, o.smoothing ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    drawTexture(b.tex, b.sil, Rect{0, 0, double(d->width), double(d->height)}, m, ct);
}

}  // namespace rt::sdl
