#pragma once
// Inside rt_sdl: the text engine's shaped layout and what the renderer needs to draw it.
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/TextField.h"

struct SDL_Surface;
struct _TTF_Font;
struct hb_font_t;
struct hb_face_t;
struct hb_blob_t;
struct hb_buffer_t;
struct FT_LibraryRec_;

namespace rt::sdl {

// The bundled faces, in fallback order.
// Hebrew is no language of the app: it is there for the texts a consent service may send.
enum class Face : uint8_t { Sans, Arabic, Devanagari, Thai, CJKsc, CJKkr, Hebrew, Count };

// One piece of a line drawn in one go: one face, one script and direction, one look.
struct DrawRun {
    std::string utf8;
    // BCP 47 tag the run is shaped in, "" for the face's default forms (one copy for the process).
    const char* language = "";
    double size = 12;
    double x = 0, baseline = 0, width = 0;  // field space; x is the left edge
    uint32_t color = 0;
    uint32_t script = 0;  // ISO 15924 tag as HarfBuzz gives it
    int line = 0;
    Face face = Face::Sans;
    bool bold = false, italic = false, underline = false, rtl = false;
};

// A layout with what drawing it takes; fields keep it as their layout.
struct ShapedText : TextLayout {
    std::deque<DrawRun> runs;  // grows without copies: a page has thousands
};

// One glyph of a shaped run (diagnostics and tests).
struct ShapedGlyph {
    Face face;
    uint32_t glyph;   // glyph id in the face
    double advance;   // field units at the size asked for
    std::string language;
};

// A rendered run: white glyphs on transparent, to be colour-modulated.
struct RunSurface {
    SDL_Surface* surface = nullptr;  // owned by the caller
    int ascent = 0;                  // pixels from the top of the whole run to the baseline
    double scale = 1;                // pixels per field unit it was made at
    int left = 0, top = 0;           // where the surface sits in the whole run's pixels
};

// Part of a run's pixels, counted from the top left of the whole run: columns [x0, x1), rows [y0, y1).
struct RunWindow {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The pixel size a run is drawn at (pixels per em) and its extent above and below the baseline.
struct RunPixels {
    int px = 1, ascent = 0, descent = 0;
    double scale = 1;  // pixels per field unit
};

class SdlTextEngine : public TextEngine {
public:
    explicit SdlTextEngine(std::string fontDir);
    ~SdlTextEngine() override;

    std::shared_ptr<const TextLayout> layout(const LayoutRequest& req) override;
    uint64_t generation() const override { return _generation; }

    // The shaped form behind a layout (cached like layouts).
    std::shared_ptr<const ShapedText> shape(const LayoutRequest& req);
    // Renders a run at a pixel scale (pixels per field unit), glyph by glyph as the layout shaped it;
    // with a window only that part of it (a long line at a large size is drawn in pieces).
    RunSurface renderRun(const DrawRun& run, double pixelScale, const RunWindow* window = nullptr);
    RunPixels runPixels(const DrawRun& run, double pixelScale);

    // The language of the texts (BCP 47). Runs in a script that language is written in are shaped
    // in it (Han as Japanese for "ja", as Korean for "ko"); other runs take what their paragraph
    // shows (kana: Japanese, Hangul: Korean) or their script's usual language (Han: Simplified
    // Chinese). A change drops the cached layouts and changes generation().
    void setLanguage(const std::string& lang) override;
    // Offered for a paragraph of one item (one script, face and direction, every character in its
    // script's own face, no joining script) whose every space HarfBuzz marks safe to break on both
    // sides; the text is shaped once, at a large size, and the bound scaled from it.
    std::optional<double> brokenWidthFloor(const std::u32string& text, const ResolvedFormat& format, double size,
                                           int breaks) override;
    // Offered for such a paragraph in Latin; cuts where HarfBuzz marks a break safe.
    bool pieceAdvances(const std::u32string& text, const ResolvedFormat& format, std::vector<double>& advances,
                       std::vector<uint8_t>& cuts) override;
    const std::string& language() const { return _lang; }

    // The glyphs a one-line text shapes to at a size, run by run in visual order.
    std::vector<ShapedGlyph> glyphs(const std::u32string& text, double size, bool bold = false);

    // Diagnostics: glyphs that shaped to .notdef, and the face that draws a character (Count: none).
    int notdefCount(const std::u32string& text, bool bold = false);
    Face faceFor(char32_t c, bool bold = false);
    _TTF_Font* ttfFont(Face f, bool bold, int px);

    bool fontsLoaded() const { return _loaded; }
    size_t cacheSize() const { return _lru.size(); }

private:
    struct FaceData;
    struct Builder;
    FaceData& face(Face f, bool bold);
    bool provides(Face f, bool bold, char32_t c);
    std::shared_ptr<const ShapedText> build(const LayoutRequest& req);
    // Shapes a run's text as the layout did, at a scale in 26.6 units per em.
    void shapeRun(hb_buffer_t* buf, const DrawRun& run, int scale);

    std::string _dir;
    std::vector<std::unique_ptr<FaceData>> _faces;  // index: face * 2 + bold
    bool _loaded = false;
    uint64_t _generation;
    std::string _lang;
    FT_LibraryRec_* _ft = nullptr;  // draws glyphs by id; made on first use

    // Measurements keyed by text, formats, box width and wrap.
    using Lru = std::list<std::pair<std::string, std::shared_ptr<const ShapedText>>>;
    Lru _lru;
    std::unordered_map<std::string, Lru::iterator> _index;
    std::string _key;
    // The text last asked for a width bound, shaped once.
    struct BreakProbe;
    std::shared_ptr<BreakProbe> _probe;
    BreakProbe& probeFor(const std::u32string& text, const ResolvedFormat& format);
};

// The engine's face names, for logs and tests.
const char* faceName(Face f);

}  // namespace rt::sdl
