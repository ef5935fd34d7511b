
/*
 * Draws an object together with its glow filters by blurring in software, and keeps the result as
 * a texture so that an unchanged object is hashed and copied rather than blurred again.
 * drawFiltered works out the pixel box, hashes what shapes the picture with signature, and
 * rebuilds the cached entry when the hash differs. A rebuild has a fixed order: renderOffscreen
 * fills `pixels`, applyGlows rewrites them in place, then they are uploaded. `pixels`, `chan` and
 * `tmp` are scratch buffers shared between calls, so their contents are good only until the next
 * rebuild.
 */
#include "backend/sdl/StageRendererImpl.h"

namespace rt::sdl {

using namespace stage;

namespace {

// One pass of a box blur of radius r along rows (horizontal) or columns, on one channel.
void boxBlur(std::vector<float>& a, std::vector<float>& tmp, int w, int h, int r, bool horizontal) {
    if (r <= 0) return;
    tmp.assign(a.size(), 0.f);
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    // Pixels beyond the ends count as 0 while the divisor stays 2r + 1, so values fade near the
    // borders. With r = 1 the row 0 0 3 0 0 becomes 0 1 1 1 0.
    const float inv = 1.f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? a[size_t(l) * w + i] : a[size_t(i) * w + l]; };
        auto out = [&](int i) -> float& { return horizontal ? tmp[size_t(l) * w + i] : tmp[size_t(i) * w + l]; };
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? at(i) : 0.f;
        for (int i = 0; i < n; ++i) {
            out(i) = sum * inv;
            // The window for i spans i - r to i + r. Moving on by one takes in i + r + 1 and lets
            // go of i - r, so the cost per pixel does not grow with r.
            int add = i + r + 1, sub = i - r;
            if (add < n) sum += at(add);
            if (sub >= 0) sum -= at(sub);
        }
    }
    // The result ends up in `a`; `tmp` keeps the old input, which the next call overwrites.
    a.swap(tmp);
}

}  // namespace

// Chains the object's state into h, then its children's in order, so a change deep in the tree
// alters the hash of the filtered ancestor. Doubles go in by bit pattern. Drawing commands and
// bitmap pixels are not read: their version counters stand for them, so an edit that leaves the
// version alone keeps the old glow on screen.
uint64_t StageRenderer::Impl::signature(const DisplayObject& o, uint64_t h) const {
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
            // Three flags in separate bits: wordWrap and border without background give 1 | 4 = 5.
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

// Returns true when the object is dealt with, including when it lies too far from the target to
// matter, and false when nothing was copied to the target: empty bounds, a raster over MAX_RASTER,
// or a failed texture or render.
bool StageRenderer::Impl::drawFiltered(const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
    Rect b = m.apply(o.contentBounds());
    if (b.isEmpty()) return false;
    // Padding adds up over the filters because a later glow also blurs the halo left by an earlier
    // outer one. With blurX 8, quality 2 and scale 1 the pad is 16, while two passes of radius 4
    // reach 8 pixels.
    double padX = 0, padY = 0;
    // Inner glows need the clear surround too: it is what they blur inwards.
    for (const auto& g : o.filters)
        padX += g.blurX * outScaleX * std::max(1, g.quality), padY += g.blurY * outScaleY * std::max(1, g.quality);
    // Only the part near the target is filtered: a huge object would take gigabytes of channels.
    b = intersect(b, Rect{near.x - padX, near.y - padY, near.width + 2 * padX, near.height + 2 * padY});
    if (b.isEmpty()) return true;
    // The box grows outwards to whole pixels so the texture is later copied 1:1. From 10.3 to 20.6
    // with a pad of 4, ox is 6 and w is 25 - 6 + 1 = 20.
    const int ox = int(std::floor(b.x - padX)), oy = int(std::floor(b.y - padY));
    const int w = int(std::ceil(b.right() + padX)) - ox + 1, h = int(std::ceil(b.bottom() + padY)) - oy + 1;
    if (w <= 0 || h <= 0 || w > MAX_RASTER || h > MAX_RASTER) return false;
    const Matrix local = translate(-ox, -oy) * m;
    uint64_t sig = signature(o, 0);
    // The offset inside the texture is compared in 1/64 pixel steps. When a parent moves by whole
    // pixels and the clip to `near` cuts nothing, ox moves along, the offset stays the same and
    // the texture is reused.
    for (double v : {local.a, local.b, local.c, local.d, std::round(local.tx * 64), std::round(local.ty * 64),
                     ct.redMultiplier, ct.greenMultiplier, ct.blueMultiplier, ct.alphaMultiplier, ct.redOffset,
                     ct.greenOffset, ct.blueOffset, ct.alphaOffset, outScaleX, outScaleY})
        sig = mixd(sig, v);
    sig = mix(sig, uint64_t(w) << 32 | uint64_t(h));
    Glow& gl = glows[&o];
    // Entries are keyed by address, which a new object can take over once the old one is gone; an
    // expired owner means the entry belongs to the old one. Objects not held by a shared_ptr have
    // no owner to watch, hence `owned`.
    if (gl.owned && gl.owner.expired()) destroy(gl.tex), gl = Glow{};
    gl.used = frame;
    if (!gl.tex || gl.sig != sig) {
        destroy(gl.tex);
        gl.tex = nullptr;
        gl.owner = o.weak_from_this();
        gl.owned = !gl.owner.expired();
        // Storing the hash before the work is harmless on failure: tex is still null, so the next
        // call tries again.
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

bool StageRenderer::Impl::renderOffscreen(const DisplayObject& o, const Matrix& local, const ColorTransform& ct, int w,
                                          int h) {
    SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target) return false;
    SDL_Texture* prev = SDL_GetRenderTarget(r);
    SDL_Rect oldClip;
    SDL_bool hadClip = SDL_RenderIsClipEnabled(r);
    SDL_RenderGetClipRect(r, &oldClip);
    bool ok = SDL_SetRenderTarget(r, target) == 0;
    // `near` describes the current target and the drawing code clips against it, so it is swapped
    // along with the target and put back afterwards. nearArea() has to run after the switch.
    const Rect nearBefore = near;
    if (ok) {
        near = nearArea();
        SDL_RenderSetClipRect(r, nullptr);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
        SDL_RenderClear(r);
        drawSelf(o, local, ct);
        pixels.assign(size_t(w) * h, 0);
        // Reads from the current target, so it must come before the previous target is restored.
        ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
    }
    SDL_SetRenderTarget(r, prev);
    near = nearBefore;
    // A disabled clip is restored with null, since passing the empty rectangle would cut away
    // everything.
    SDL_RenderSetClipRect(r, hadClip ? &oldClip : nullptr);
    SDL_DestroyTexture(target);
    return ok;
}

void StageRenderer::Impl::applyGlows(const std::vector<GlowFilter>& filters, int w, int h) {
    const size_t n = size_t(w) * h;
    std::vector<float> pr(n), pg(n), pb(n), pa(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = pixels[i];
        pa[i] = ((p >> 24) & 0xFF) / 255.f, pr[i] = ((p >> 16) & 0xFF) / 255.f;
        pg[i] = ((p >> 8) & 0xFF) / 255.f, pb[i] = (p & 0xFF) / 255.f;
    }
    for (const auto& g : filters) {
        chan.resize(n);
        // An inner glow blurs the space outside the shape, so its colour comes in from the edges.
        for (size_t i = 0; i < n; ++i) chan[i] = g.inner ? 1.f - pa[i] : pa[i];
        // The radius is half the blur in output pixels: blurX 6 at scale 2 gives 6, a window of
        // 13. Repeated passes bring the box closer to a Gaussian.
        int rx = int(std::lround(g.blurX * outScaleX / 2)), ry = int(std::lround(g.blurY * outScaleY / 2));
        for (int q = 0; q < std::clamp(g.quality, 1, 3); ++q) {
            boxBlur(chan, tmp, w, h, rx, true);
            boxBlur(chan, tmp, w, h, ry, false);
        }
        const float cr = ((g.color >> 16) & 0xFF) / 255.f, cg = ((g.color >> 8) & 0xFF) / 255.f,
                    cb = (g.color & 0xFF) / 255.f;
        for (size_t i = 0; i < n; ++i) {
            // Strength is capped before alpha applies: 0.4 at strength 3 is cut to 1, and alpha
            // 0.5 then makes it 0.5.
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
                // Knockout keeps the glow just where the shape leaves room: coverage 0.25 and glow
                // 0.8 give 0.6, full coverage gives 0.
                float k = ga * (1 - a);
                pr[i] = cr * k, pg[i] = cg * k, pb[i] = cb * k, pa[i] = k;
            } else {
                // The object over its glow.
                pr[i] += cr * ga * (1 - a), pg[i] += cg * ga * (1 - a), pb[i] += cb * ga * (1 - a);
                pa[i] = a + ga * (1 - a);
            }
        }
    }
    // Colours are divided by alpha because the texture's blend mode multiplies by it again: red
    // 0.25 at alpha 0.5 is stored as 128. Zero alpha is handled first to avoid dividing by 0.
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

}  // namespace rt::sdl
