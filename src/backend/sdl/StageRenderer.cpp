/*
 * Draws a display tree through an SDL renderer, and offers two offscreen uses of the same drawing:
 * saving a stage as a PNG and producing one art raster. A frame starts in render(), which advances
 * the frame counter, sets the output scale and walks the tree depth first, handing matrix and
 * colour transform from parent to child. What gets drawn is stamped with the frame number, and
 * sweep() then uses those stamps to drop stale textures. The sweep must therefore follow the walk,
 * and a StageRenderer must be destroyed before the SDL_Renderer it draws with.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "runtime/Log.h"
#include "backend/sdl/StageRendererImpl.h"

namespace rt::sdl {

using namespace stage;

// The flush comes first so that rasters queued by the last frame still reach the disk; render()
// would only write them at the start of a next frame. The textures belong to r, which must still
// exist here.
StageRenderer::Impl::~Impl() {
    if (cache) cache->flush();
    for (auto& [id, a] : art)
        for (auto& ra : a.rasters) destroy(ra.tex), destroy(ra.sil);
    for (auto& [k, b] : bitmaps) destroy(b.tex), destroy(b.sil);
    for (auto& [k, f] : fields) f.dropPieces();
    for (auto& [k, g] : glows) destroy(g.tex);
}

// The object's alpha is folded into its own multiplier before joining the parent's transform:
// alpha 0.5 with multiplier 0.8 gives 0.4.
ColorTransform StageRenderer::Impl::childTransform(const DisplayObject& o, const ColorTransform& parent) {
    ColorTransform own = o.colorTransform;
    own.alphaMultiplier *= o.alpha;
    own.alphaOffset *= 1;
    return parent.concat(own);
}

void StageRenderer::Impl::drawObject(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCt,
                                     bool filters) {
    // Returning here skips the whole subtree, since children are reached only through drawSelf().
    if (!o.visible || o.alpha <= 0 || o.hitOnly) return;
    // Maps the object's own coordinates straight to output pixels, because render() passes the
    // output scale as the root matrix.
    const Matrix m = parentM * o.matrix();
    const ColorTransform ct = childTransform(o, parentCt);
    // A zero multiplier alone does not hide the object: a positive alpha offset can still make it
    // visible.
    if (ct.alphaMultiplier <= 0 && ct.alphaOffset <= 0) return;
    // When drawFiltered() returns false, the object is drawn plainly instead.
    if (filters && !o.filters.empty() && drawFiltered(o, m, ct)) return;
    drawSelf(o, m, ct);
}

void StageRenderer::Impl::drawSelf(const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
    switch (o.kind()) {
        case DisplayKind::Sprite:
        case DisplayKind::MovieClip: drawGraphics(static_cast<const Sprite&>(o).graphics, m, ct); break;
        case DisplayKind::Shape: drawGraphics(static_cast<const Shape&>(o).graphics, m, ct); break;
        case DisplayKind::Bitmap: drawBitmap(static_cast<const Bitmap&>(o), m, ct); break;
        case DisplayKind::Art: drawArt(static_cast<const ArtShape&>(o), m, ct); break;
        case DisplayKind::Text: drawText(static_cast<const TextField&>(o), m, ct); break;
        default: break;
    }
    // Children come after the object's own content and so lie on top of it. The cast is separate
    // from the switch, so a container whose kind has no case there still draws its children.
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
        for (const auto& child : c->children()) drawObject(*child, m, ct);
}

// Field pieces and glows last only while drawn every frame. Size records and bitmaps may stay
// unused for IDLE_FRAMES, but go at once when their owner dies, because they are keyed by address
// and a new object could get the same one.
void StageRenderer::Impl::sweep() {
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
        if (frame - it->second.used > IDLE_FRAMES || (it->second.owned && it->second.owner.expired()))
            it = sized.erase(it);
        else
            ++it;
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

void StageRenderer::Impl::render(const Stage& stage, int outW, int outH) {
    // What the last frame made for the disk goes now that it is on screen.
    if (cache) cache->flush();
    // Advanced before drawing, so that every stamp made in this walk equals frame when sweep()
    // compares them.
    ++frame;
    // A 960 wide stage on a 1920 wide output gives 2; a stage without a size is drawn unscaled.
    outScaleX = stage.stageWidth > 0 ? outW / stage.stageWidth : 1;
    outScaleY = stage.stageHeight > 0 ? outH / stage.stageHeight : 1;
    near = nearArea();
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    SDL_RenderClear(r);
    const Matrix out{outScaleX, 0, 0, outScaleY, 0, 0};
    drawObject(stage, out, ColorTransform{});
    sweep();
}


StageRenderer::StageRenderer(SDL_Renderer* renderer, std::string artDir, std::string rasterCacheDir,
                             std::string shippedRasterDir)
    : _impl(std::make_unique<Impl>(renderer, std::move(artDir), std::move(rasterCacheDir), std::move(shippedRasterDir))) {}
StageRenderer::~StageRenderer() = default;

void StageRenderer::render(const Stage& stage, int outWidth, int outHeight) { _impl->render(stage, outWidth, outHeight); }

void StageRenderer::renderStill(const Stage& stage, int outWidth, int outHeight) {
    // Without size records each art counts as newly seen, so exactSize() need not wait for a
    // changed size to settle and a single frame gets the sharp raster.
    _impl->sized.clear();
    _impl->render(stage, outWidth, outHeight);
}

size_t StageRenderer::textTextures() const {
    size_t n = 0;
    for (const auto& [k, f] : _impl->fields)
        for (const auto& [at, pc] : f.pieces)
            for (const auto& t : pc.runs) {
                // A run may hold its own texture, tiles, or both, so each is tested.
                n += t.tex ? 1 : 0;
                for (const auto& tile : t.tiles) n += tile.tex ? 1 : 0;
            }
    return n;
}

size_t StageRenderer::textPixels() const {
    size_t n = 0;
    for (const auto& [k, f] : _impl->fields)
        for (const auto& [at, pc] : f.pieces)
            for (const auto& t : pc.runs) {
                // The cast comes before the product, so large textures are multiplied as size_t
                // and not as int.
                n += t.tex ? size_t(t.w) * t.h : 0;
                for (const auto& tile : t.tiles) n += tile.tex ? size_t(tile.w) * tile.h : 0;
            }
    return n;
}

size_t StageRenderer::artBytes() const { return _impl->artBytes; }

namespace {

// The screenshots' target and renderer, kept for the run (reachable until exit, never freed: the
// text engine and SDL may already be gone when statics are destroyed).
struct Offscreen {
    std::string artDir;
    int w = 0, h = 0;
    SDL_Surface* surf = nullptr;
    SDL_Renderer* ren = nullptr;
    std::unique_ptr<StageRenderer> renderer;
    // The order matters: the StageRenderer destroys textures owned by ren, and ren draws into
    // surf. The cleared pointers make a second call harmless.
    void drop() {
        renderer.reset();
        if (ren) SDL_DestroyRenderer(ren);
        if (surf) SDL_FreeSurface(surf);
        ren = nullptr, surf = nullptr;
    }
};

}  // namespace

bool renderStageToPng(const Stage& stage, const std::string& artDir, const std::string& file, int w, int h) {
    if (w <= 0 || h <= 0) {
        log("[sdl] screenshot: bad size " + std::to_string(w) + "x" + std::to_string(h));
        return false;
    }
    static Offscreen* const shots = new Offscreen;
    Offscreen& o = *shots;
    // The target is reused while size and art folder stay the same. A missing renderer covers both
    // the first call and a setup that failed earlier, so the next call tries again.
    if (!o.renderer || o.w != w || o.h != h || o.artDir != artDir) {
        o.drop();
        o.surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!o.surf) {
            log(std::string("[sdl] screenshot: ") + SDL_GetError());
            return false;
        }
        o.ren = SDL_CreateSoftwareRenderer(o.surf);
        if (!o.ren) {
            log(std::string("[sdl] screenshot: ") + SDL_GetError());
            o.drop();
            return false;
        }
        o.renderer = std::make_unique<StageRenderer>(o.ren, artDir);
        o.w = w, o.h = h, o.artDir = artDir;
    }
    o.renderer->renderStill(stage, w, h);
    // Makes SDL carry out any queued drawing, so the surface holds the finished picture before it
    // is saved.
    SDL_RenderPresent(o.ren);
    bool ok = IMG_SavePNG(o.surf, file.c_str()) == 0;
    if (!ok) log("[sdl] screenshot: cannot write " + file + ": " + SDL_GetError());
    return ok;
}

bool keepArtRaster(const std::string& artDir, const std::string& folder, const std::string& artId, double artWidth,
                   double artHeight, int w, int h) {
    // The negated form also rejects NaN sizes, for which a plain "<= 0" test would be false.
    if (w <= 0 || h <= 0 || !(artWidth > 0 && artHeight > 0)) return false;
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* ren = surf ? SDL_CreateSoftwareRenderer(surf) : nullptr;
    if (!ren) {
        log(std::string("[sdl] raster: ") + SDL_GetError());
        if (surf) SDL_FreeSurface(surf);
        return false;
    }
    {
        // The art stretched over a stage of its raster's size: the renderer's exact copy.
        auto stage = std::make_shared<Stage>();
        stage->stageWidth = w, stage->stageHeight = h;
        auto art = std::make_shared<ArtShape>(artId, artWidth, artHeight);
        // The stage is as large as the output, so the output scale is 1 and this scale alone sets
        // the size: art 200 wide for a raster of 300 gets 1.5.
        art->scaleX = w / artWidth, art->scaleY = h / artHeight;
        stage->addChild(art);
        StageRenderer r(ren, artDir, folder);
        r.render(*stage, w, h);
    }  // written as the renderer goes
    // Only now, after the block has ended the StageRenderer and its textures, may ren go, and then
    // the surface it drew on.
    SDL_DestroyRenderer(ren);
    SDL_FreeSurface(surf);
    return true;
}

}  // namespace rt::sdl
