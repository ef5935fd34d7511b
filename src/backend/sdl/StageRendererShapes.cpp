
/*
 * Turns textures and vector commands into SDL draw calls on the current target. drawGraphics takes
 * the commands in order: outline writes the transformed points into the shared `poly`, then
 * fillConvex and stroke build triangles from them in the shared `verts` and `idx`, which they
 * clear on entry. drawTexture stands apart from that path and relies on `near` matching the
 * current target.
 */
#include "backend/sdl/StageRendererImpl.h"

namespace rt::sdl {

using namespace stage;

void StageRenderer::Impl::drawTexture(SDL_Texture* tex, SDL_Texture* sil, const Rect& local, const Matrix& m,
                                      const ColorTransform& ct, uint32_t baseRgb) {
    if (!tex) return;
    const double br = ((baseRgb >> 16) & 0xFF) / 255.0, bg = ((baseRgb >> 8) & 0xFF) / 255.0,
                 bb = (baseRgb & 0xFF) / 255.0;
    // The colour multipliers scale the base colour and are capped at 255, so a multiplier above 1
    // cannot brighten a white base. The alpha offset is in 0 to 255 units: multiplier 0.5 and
    // offset 20 give 147.5, rounded to 148.
    SDL_Color mod{clamp8(255 * br * ct.redMultiplier), clamp8(255 * bg * ct.greenMultiplier),
                  clamp8(255 * bb * ct.blueMultiplier), clamp8(255 * ct.alphaMultiplier + ct.alphaOffset)};
    if (mod.a == 0) return;
    const bool tint = hasOffset(ct);
    auto pass = [&](SDL_Texture* t, SDL_Color c, SDL_BlendMode mode) {
        SDL_SetTextureBlendMode(t, mode);
        // Upright, unmirrored copies take the plain path; rotation, skew and negative scale go
        // through the textured quad below.
        if (axisAligned(m)) {
            SDL_SetTextureColorMod(t, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(t, c.a);
            Point p = m.apply(Point{local.x, local.y});
            const double dw = local.width * m.a, dh = local.height * m.d;
            if (p.x >= near.x && p.y >= near.y && p.x + dw <= near.right() && p.y + dh <= near.bottom()) {
                SDL_FRect dst{float(p.x), float(p.y), float(dw), float(dh)};
                SDL_RenderCopyF(r, t, nullptr, &dst);
            } else {
                // SDL stretches a copy that crosses the target's edge through a surface as large
                // as the whole copy: only the source pixels near the target are copied.
                int tw = 0, th = 0;
                SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
                // Target pixels per source pixel; the max guards against dividing by a zero size.
                const double sx = dw / std::max(tw, 1), sy = dh / std::max(th, 1);
                const Rect v = intersect(Rect{p.x, p.y, dw, dh}, near);
                if (!v.isEmpty() && sx > 0 && sy > 0) {
                    // Source edges round outwards and the destination is rebuilt from them, so the
                    // visible part keeps its place and scale. A 1000 pixel wide texture drawn 2000
                    // wide from x = -1000, with `near` starting at -400, has sx 2 and x0 = 600 / 2
                    // = 300, and lands at -1000 + 600 = -400.
                    const int x0 = std::clamp(int(std::floor((v.x - p.x) / sx)), 0, tw);
                    const int x1 = std::clamp(int(std::ceil((v.right() - p.x) / sx)), 0, tw);
                    const int y0 = std::clamp(int(std::floor((v.y - p.y) / sy)), 0, th);
                    const int y1 = std::clamp(int(std::ceil((v.bottom() - p.y) / sy)), 0, th);
                    SDL_Rect src{x0, y0, x1 - x0, y1 - y0};
                    SDL_FRect dst{float(p.x + x0 * sx), float(p.y + y0 * sy), float(src.w * sx),
                                  float(src.h * sy)};
                    if (src.w > 0 && src.h > 0) SDL_RenderCopyF(r, t, &src, &dst);
                }
            }
            // Colour and alpha mods stay on the texture after the copy, so they are put back to
            // neutral.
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
    // The offsets are added through the silhouette, scaled by the same alpha as the first pass:
    // red offset 100 at alpha 128 adds about 50. Negative offsets clamp to 0 and add nothing.
    // SDL's additive mode leaves the target's alpha alone, so the tint does not change coverage.
    if (tint && sil)
        pass(sil, SDL_Color{clamp8(ct.redOffset), clamp8(ct.greenOffset), clamp8(ct.blueOffset), mod.a},
             SDL_BLENDMODE_ADD);
}

void StageRenderer::Impl::fillConvex(const std::vector<SDL_FPoint>& pts, SDL_Color c) {
    if (pts.size() < 3 || c.a == 0) return;
    verts.clear(), idx.clear();
    for (auto& p : pts) verts.push_back(SDL_Vertex{p, c, {0, 0}});
    // The triangles share point 0: five points give (0,1,2), (0,2,3), (0,3,4). On a concave
    // outline they would spill outside it.
    for (int i = 1; i + 1 < int(pts.size()); ++i) idx.push_back(0), idx.push_back(i), idx.push_back(i + 1);
    // Geometry without a texture uses the renderer's own blend mode, which renderOffscreen sets to
    // NONE for its clear, so it has to be set here.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, nullptr, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
}

// Places two vertices at each point, one to either side along the mitre, and joins neighbouring
// pairs with two triangles. Sharing the pairs keeps the segments from overlapping or gapping at
// ordinary corners.
void StageRenderer::Impl::stroke(const std::vector<SDL_FPoint>& pts, bool closed, float hw, SDL_Color c) {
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
        // An open end has one neighbour, so it borrows that segment's normal and is cut square at
        // the end point.
        if (!hasPrev) nPrev = nNext;
        if (!hasNext) nNext = nPrev;
        SDL_FPoint mvec{nPrev.x + nNext.x, nPrev.y + nNext.y};
        float ml = std::sqrt(mvec.x * mvec.x + mvec.y * mvec.y);
        SDL_FPoint off{0, 0};
        // When a line doubles straight back the two normals cancel; the offset then stays 0
        // instead of dividing by 0.
        if (ml > 1e-6f) {
            mvec.x /= ml, mvec.y /= ml;
            float cosHalf = mvec.x * nNext.x + mvec.y * nNext.y;
            // The mitre lengthens as the corner sharpens: a right angle has cosHalf 0.707 and
            // reaches 1.41 hw. The floor of 0.25 limits spikes to 4 hw.
            float len = hw / std::max(cosHalf, 0.25f);
            off = {mvec.x * len, mvec.y * len};
        }
        verts.push_back(SDL_Vertex{{pts[i].x + off.x, pts[i].y + off.y}, c, {0, 0}});
        verts.push_back(SDL_Vertex{{pts[i].x - off.x, pts[i].y - off.y}, c, {0, 0}});
    }
    int segs = closed ? n : n - 1;
    for (int i = 0; i < segs; ++i) {
        // The modulo leads the last segment of a closed line back to the first pair.
        int a = 2 * i, b = 2 * ((i + 1) % n);
        idx.insert(idx.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, nullptr, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
}

void StageRenderer::Impl::outline(const Graphics::Cmd& c, const Matrix& m, std::vector<SDL_FPoint>& out) {
    out.clear();
    auto add = [&](double x, double y) {
        Point p = m.apply(Point{x, y});
        out.push_back(SDL_FPoint{float(p.x), float(p.y)});
    };
    const double ps = std::max(pixelScale(m), 1e-3);
    // Segments per quarter turn grow with the square root of the radius in pixels: 16 gives 7, 100
    // gives 16, within 2 to 32.
    auto quarterSegs = [&](double rad) { return std::clamp(int(std::sqrt(rad * ps) * 1.5) + 1, 2, 32); };
    switch (c.op) {
        case Graphics::Op::Rect:
            add(c.x, c.y), add(c.x + c.w, c.y), add(c.x + c.w, c.y + c.h), add(c.x, c.y + c.h);
            break;
        case Graphics::Op::RoundRect: {
            // The radius is held to half the shorter side, so the corner arcs cannot cross: a 100
            // by 20 box with radius 30 gets 10.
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
                    // Corners run top right, bottom right, bottom left, top left, with angles from
                    // -90 to 270 degrees, so the points go once round the shape and suit the fan
                    // fill.
                    double a = (q - 1) * M_PI / 2 + (M_PI / 2) * i / k;
                    add(cx[q] + rr * std::cos(a), cy[q] + rr * std::sin(a));
                }
            break;
        }
        case Graphics::Op::Ellipse: {
            double rx = c.w / 2, ry = c.h / 2;
            int k = 4 * quarterSegs(std::max(std::abs(rx), std::abs(ry)));
            // Stops short of the full turn, as repeating the first point would add a zero-length
            // segment; stroke closes the ring itself.
            for (int i = 0; i < k; ++i) {
                double a = 2 * M_PI * i / k;
                add(c.x + rx + rx * std::cos(a), c.y + ry + ry * std::sin(a));
            }
            break;
        }
        // For a line, w and h hold the end point, not a size.
        case Graphics::Op::Line: add(c.x, c.y), add(c.w, c.h); break;
    }
}

void StageRenderer::Impl::drawGraphics(const Graphics& g, const Matrix& m, const ColorTransform& ct) {
    for (const auto& c : g.commands()) {
        outline(c, m, poly);
        // The fill goes first so that the line lies on top of it.
        if (c.op != Graphics::Op::Line && c.fillAlpha > 0) fillConvex(poly, colorOf(c.fill, c.fillAlpha, ct));
        if (c.lineWidth >= 0) {
            // A negative width means no line, and 0 means one pixel at whatever scale. Other
            // widths scale but keep at least one pixel: width 4 at scale 0.1 has half-width 0.2,
            // raised to 0.5.
            float hw = c.lineWidth == 0 ? 0.5f : float(std::max(0.5, c.lineWidth / 2 * pixelScale(m)));
            stroke(poly, c.op != Graphics::Op::Line, hw, colorOf(c.lineColor, c.lineAlpha, ct));
        }
    }
}

}  // namespace rt::sdl
