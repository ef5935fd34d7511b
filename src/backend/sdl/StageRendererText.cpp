/*
 * Paints text fields through an SDL renderer: the box, then each run of glyphs as a texture, with
 * its underline. drawText keeps a cache entry per field with its shaped layout, and shapes again
 * when the text, width, wrap or engine generation changes. A layout held whole is drawn as one
 * piece; one kept by paragraph goes through drawParagraphs, which lays out the paragraphs near the
 * view and forgets the rest. Both use the same drawing lambda, which hands oversized runs to
 * drawRunTiled. The frame number stamped on pieces and tiles decides what is freed.
 */
#include "runtime/Assets.h"

#include "backend/sdl/StageRendererImpl.h"

namespace rt::sdl {

using namespace stage;

// Prefers the current engine when it is an SDL one, so its layouts can be shared; otherwise one of
// our own is made on first use and kept. The pointer is borrowed.
SdlTextEngine* StageRenderer::Impl::engine() {
    if (auto* e = dynamic_cast<SdlTextEngine*>(&TextEngine::current())) return e;
    if (!ownEngine) ownEngine = std::make_shared<SdlTextEngine>(assetPath("fonts"));
    return ownEngine.get();
}

// Half a target's size is added on each side: for 800x600 the area runs from -400 to 1200 across
// and from -300 to 900 down.
Rect StageRenderer::Impl::nearArea() const {
    int w = 0, h = 0;
    if (SDL_Texture* target = SDL_GetRenderTarget(r)) SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
    else SDL_GetRendererOutputSize(r, &w, &h);
    return Rect{-w / 2.0, -h / 2.0, 2.0 * w, 2.0 * h};
}

template <class Draw>
void StageRenderer::Impl::drawParagraphs(const TextField& o, Field& f, const Rect& nearField, int first, Draw&& draw) {
    const auto& lines = f.shaped->lines;
    // Finds the first line whose bottom reaches the area, which relies on the lines being ordered
    // from top to bottom.
    auto it = std::lower_bound(lines.begin(), lines.end(), nearField.y, [](const TextLayout::Line& l, double y) {
        return l.y + l.metrics.height < y;
    });
    size_t drawnEnd = 0;  // past the last piece drawn: its other lines are drawn with it
    for (; it != lines.end() && it->y <= nearField.bottom(); ++it) {
        if (int(it - lines.begin()) < first || it->begin >= o.length() || it->begin < drawnEnd) continue;
        // Pieces are keyed by their first character, so the one before upper_bound is the only
        // candidate. With pieces at 0 and 40, a line beginning at 55 tries the piece at 40 and
        // uses it if that holds more than 15 characters.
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
            // Keyed by the paragraph's beginning, not the line's, so that entering the paragraph
            // at a later line finds the same piece.
            pc = &f.pieces[para.begin];
            pc->shaped = std::move(shaped), pc->shift = para.shift, pc->firstLine = para.firstLine;
            drawnEnd = para.begin + pc->shaped->charCount();
        }
        draw(*pc);
    }
    // A piece that was not drawn this frame has left the area: its textures go first, then the
    // piece, and it is laid out again when it returns.
    for (auto pit = f.pieces.begin(); pit != f.pieces.end();) {
        if (pit->second.used != frame) {
            pit->second.dropTextures();
            pit = f.pieces.erase(pit);
        } else {
            ++pit;
        }
    }
}

void StageRenderer::Impl::drawText(const TextField& o, const Matrix& m, const ColorTransform& ct) {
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
    // An empty field still shows its background and border.
    if (o.length() == 0) return;
    SdlTextEngine* e = engine();
    Field& f = fields[&o];
    // The cache is keyed by address, which a new field may reuse after the old one dies. An
    // expired owner exposes that; owned keeps fields that never had a shared owner from looking
    // expired.
    if (f.owned && f.owner.expired()) f = Field{};
    // Rounded to eighths and at least 1/8, so a small zoom change keeps the textures: 1.30 gives
    // 10.4, then 10, then 1.25.
    const double ps = std::max(1.0 / 8, std::round(pixelScale(m) * 8) / 8);
    if (!f.shaped || f.version != o.version() || f.boxW != o.boxWidth() || f.wrap != o.wordWrap ||
        f.gen != e->generation()) {
        // The field's own layout when our engine made it; shaping it again would double a page.
        f.shaped = &TextEngine::current() == e ? std::dynamic_pointer_cast<const ShapedText>(o.sharedLayout())
                                               : nullptr;
        // Also reached when the shared layout is of another type, because the cast then gives
        // null.
        if (!f.shaped) f.shaped = e->shape({o.chars(), o.charFormats(), o.boxWidth(), o.wordWrap});
        f.version = o.version(), f.boxW = o.boxWidth(), f.wrap = o.wordWrap, f.gen = e->generation();
        f.owner = o.weak_from_this();
        f.owned = !f.owner.expired();
        // Pieces were cut from the previous layout, so their runs and character ranges no longer
        // apply.
        f.dropPieces();
    }
    if (f.scale != ps) {
        // A new scale changes pixels only; the shaped pieces stay.
        for (auto& [at, pc] : f.pieces) pc.dropTextures();
        f.scale = ps;
    }
    f.used = frame;
    const auto& sh = *f.shaped;
    // Scrolled-off lines are not drawn; the box clips when it is upright.
    const auto& lines = sh.lines;
    // scrollV counts from 1 and is clamped to the lines there are; first counts from 0 and is 0
    // for an empty layout.
    int first = std::clamp(o.scrollV, 1, std::max(1, int(lines.size()))) - 1;
    double scrollY = lines.empty() ? 0 : lines[size_t(first)].y - lines[0].y;
    SDL_Rect oldClip;
    SDL_bool hadClip = SDL_RenderIsClipEnabled(r);
    SDL_RenderGetClipRect(r, &oldClip);
    bool clipped = false;
    Rect clipBox;
    if (axisAligned(m)) {
        Rect box = m.apply(Rect{0, 0, bw, bh});
        // Rounded outwards so that partly covered pixels stay: edges at 10.4 and 20.2 give x 10
        // and width 11.
        SDL_Rect c{int(std::floor(box.x)), int(std::floor(box.y)), int(std::ceil(box.right()) - std::floor(box.x)),
                   int(std::ceil(box.bottom()) - std::floor(box.y))};
        // Narrows the caller's clip instead of replacing it; the saved one is put back at the end.
        if (hadClip) SDL_IntersectRect(&c, &oldClip, &c);
        SDL_RenderSetClipRect(r, &c);
        clipped = true;
        clipBox = Rect{double(c.x), double(c.y), double(c.w), double(c.h)};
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
            // A generous box around the run, since glyphs may reach past their advance: at size 16
            // and baseline 100 it spans 68 to 116.
            const Rect reach = mp.apply(Rect{run.x - run.size, run.baseline - 2 * run.size,
                                             run.width + 2 * run.size, 3 * run.size});
            if (pc.firstLine + run.line < first || !reach.intersects(near)) {
                t.drop();
                continue;
            }
            // A long line at a large size would take gigabytes drawn whole.
            const RunPixels rp = e->runPixels(run, ps);
            if (run.width * rp.scale + 2 * rp.px > RUN_TILE || rp.ascent + rp.descent > RUN_TILE) {
                drawRunTiled(run, t, mp, ct, ps, clipped ? intersect(clipBox, near) : near);
            } else if (!t.made) {
                // Set before rendering, so a run that yields no surface is not tried again each
                // frame.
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
                // Texture pixels are divided by their scale to get field units, and the ascent
                // puts the glyphs on the baseline.
                Rect dst{run.x, run.baseline - t.ascent / t.scale, t.w / t.scale, t.h / t.scale};
                drawTexture(t.tex, t.tex, dst, mp, ct, run.color);
            }
            if (run.underline) {
                // At least one pixel thick at the drawing scale: size 16 gives 1 unit, but at
                // scale 0.5 it becomes 2.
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
        // The area is taken back through the scrolled matrix, so it can be compared with line
        // positions in the field.
        drawParagraphs(o, f, ms.inverted().apply(near), first, drawPiece);
    }
    if (clipped) SDL_RenderSetClipRect(r, hadClip ? &oldClip : nullptr);
}

void StageRenderer::Impl::drawRunTiled(const DrawRun& run, RunTex& t, const Matrix& mp, const ColorTransform& ct,
                                       double ps, const Rect& visible) {
    SdlTextEngine* e = engine();
    const RunPixels rp = e->runPixels(run, ps);
    // The tiles replace a texture of the whole run, and drawPiece must find t.tex null or it would
    // draw the run twice.
    destroy(t.tex);
    t.tex = nullptr, t.made = true, t.ascent = rp.ascent, t.scale = rp.scale;
    // The visible part in the whole run's pixels: (0, 0) is the run's left edge at its ascent.
    const Rect field = mp.inverted().apply(visible);
    const double top = run.baseline - rp.ascent / rp.scale;
    const double fx0 = (field.x - run.x) * rp.scale, fx1 = (field.right() - run.x) * rp.scale;
    const double fy0 = (field.y - top) * rp.scale, fy1 = (field.bottom() - top) * rp.scale;
    const double fullW = run.width * rp.scale + 2 * rp.px, fullH = rp.ascent + rp.descent;
    // Clamped to the run, then turned into tile indexes: a view starting 2.5 tiles in begins with
    // column 2.
    const int c0 = int(std::floor(std::max(0.0, fx0) / RUN_TILE)), c1 = int(std::floor(std::min(fullW, fx1) / RUN_TILE));
    const int r0 = int(std::floor(std::max(0.0, fy0) / RUN_TILE)), r1 = int(std::floor(std::min(fullH, fy1) / RUN_TILE));
    // The overlap tests are needed besides the clamping: for a run 2.3 tiles wide and a view from
    // 2.6 to 3, both column bounds are 2 though nothing is visible.
    for (int row = r0; row <= r1 && fy1 > 0 && fy0 < fullH; ++row)
        for (int col = c0; col <= c1 && fx1 > 0 && fx0 < fullW; ++col) {
            RunTile* tile = nullptr;
            for (auto& x : t.tiles)
                if (x.x == col * RUN_TILE && x.y == row * RUN_TILE) tile = &x;
            if (!tile) {
                RunWindow w{col * RUN_TILE, row * RUN_TILE, (col + 1) * RUN_TILE, (row + 1) * RUN_TILE};
                RunSurface rs = e->renderRun(run, ps, &w);
                RunTile nt{nullptr, w.x0, w.y0, 0, 0, 0};
                if (rs.surface) {
                    nt.tex = SDL_CreateTextureFromSurface(r, rs.surface);
                    nt.w = rs.surface->w, nt.h = rs.surface->h;
                    if (nt.tex) SDL_SetTextureScaleMode(nt.tex, SDL_ScaleModeLinear);
                    SDL_FreeSurface(rs.surface);
                }
                // Stored even without a texture, so an empty window is not rendered again while in
                // view. The pointer is taken after the push, which may move the vector.
                t.tiles.push_back(nt);
                tile = &t.tiles.back();
            }
            tile->used = frame;
            if (tile->tex) {
                Rect dst{run.x + tile->x / rp.scale, top + tile->y / rp.scale, tile->w / rp.scale, tile->h / rp.scale};
                drawTexture(tile->tex, tile->tex, dst, mp, ct, run.color);
            }
        }
    // Tiles out of view go, so a long line holds about a screenful of pixels.
    for (size_t i = 0; i < t.tiles.size();) {
        if (t.tiles[i].used != frame) {
            destroy(t.tiles[i].tex);
            t.tiles.erase(t.tiles.begin() + long(i));
        } else {
            ++i;
        }
    }
}

}  // namespace rt::sdl
