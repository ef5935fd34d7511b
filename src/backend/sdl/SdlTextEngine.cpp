#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "runtime/Assets.h"
#include "runtime/Log.h"
#include "backend/sdl/Backend.h"
#include "backend/sdl/SdlText.h"

namespace rt::sdl {

namespace {

constexpr size_t LAYOUT_CACHE_SIZE = 256;
constexpr size_t FONT_SIZES_PER_FACE = 8;
constexpr size_t GLYPH_BITMAPS_PER_FACE = 4096;
// Glyphs at the largest sizes take megabytes each: the cache is held to a size in bytes too.
constexpr size_t GLYPH_BITMAP_BYTES_PER_FACE = size_t(32) << 20;
constexpr int MAX_GLYPH_PX = 2000;

const char* const FACE_FILES[] = {"NotoSans",      "NotoSansArabic", "NotoSansDevanagari", "NotoSansThai",
                                  "NotoSansCJKsc", "NotoSansCJKkr",  "NotoSansHebrew"};

std::atomic<uint64_t> nextGeneration{1000};

bool isBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60);
}

bool isDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9); }

bool isRtlScript(hb_script_t s) {
    return s == HB_SCRIPT_ARABIC || s == HB_SCRIPT_HEBREW || s == HB_SCRIPT_SYRIAC || s == HB_SCRIPT_THAANA;
}

// Scripts whose letters take their forms from their neighbours, across spaces too.
bool joins(hb_script_t s) {
    return s == HB_SCRIPT_ARABIC || s == HB_SCRIPT_SYRIAC || s == HB_SCRIPT_MONGOLIAN || s == HB_SCRIPT_NKO ||
           s == HB_SCRIPT_MANDAIC || s == HB_SCRIPT_MANICHAEAN || s == HB_SCRIPT_PHAGS_PA ||
           s == HB_SCRIPT_ADLAM || s == HB_SCRIPT_PSALTER_PAHLAVI;
}

bool isNeutralScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

Face faceOfScript(hb_script_t s) {
    switch (s) {
        case HB_SCRIPT_ARABIC: return Face::Arabic;
        case HB_SCRIPT_DEVANAGARI: return Face::Devanagari;
        case HB_SCRIPT_THAI: return Face::Thai;
        case HB_SCRIPT_HAN:
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA:
        case HB_SCRIPT_BOPOMOFO: return Face::CJKsc;
        case HB_SCRIPT_HANGUL: return Face::CJKkr;
        case HB_SCRIPT_HEBREW: return Face::Hebrew;
        default: return Face::Sans;
    }
}

// The primary language subtag, lower case: "pt-BR" -> "pt".
std::string primaryTag(const std::string& bcp47) {
    std::string p;
    for (char c : bcp47) {
        if (c == '-' || c == '_') break;
        p += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return p;
}

// Whether a language is written in a script; Latin for every language not listed.
bool writesScript(const std::string& primary, hb_script_t s) {
    static const std::map<std::string, std::vector<hb_script_t>> scripts = {
        {"ja", {HB_SCRIPT_HAN, HB_SCRIPT_HIRAGANA, HB_SCRIPT_KATAKANA}},
        {"ko", {HB_SCRIPT_HANGUL, HB_SCRIPT_HAN}},
        {"zh", {HB_SCRIPT_HAN, HB_SCRIPT_BOPOMOFO}},
        {"ar", {HB_SCRIPT_ARABIC}}, {"fa", {HB_SCRIPT_ARABIC}}, {"ur", {HB_SCRIPT_ARABIC}},
        {"hi", {HB_SCRIPT_DEVANAGARI}}, {"mr", {HB_SCRIPT_DEVANAGARI}}, {"ne", {HB_SCRIPT_DEVANAGARI}},
        {"th", {HB_SCRIPT_THAI}}, {"he", {HB_SCRIPT_HEBREW}}, {"el", {HB_SCRIPT_GREEK}},
        {"ru", {HB_SCRIPT_CYRILLIC}}, {"uk", {HB_SCRIPT_CYRILLIC}}, {"bg", {HB_SCRIPT_CYRILLIC}},
        {"be", {HB_SCRIPT_CYRILLIC}}, {"kk", {HB_SCRIPT_CYRILLIC}}, {"mk", {HB_SCRIPT_CYRILLIC}},
        {"sr", {HB_SCRIPT_CYRILLIC, HB_SCRIPT_LATIN}},
    };
    if (primary.empty()) return false;
    auto it = scripts.find(primary);
    if (it == scripts.end()) return s == HB_SCRIPT_LATIN;
    return std::find(it->second.begin(), it->second.end(), s) != it->second.end();
}

// What the paragraph itself says about its language, for Han characters without a known one.
struct Evidence {
    bool kana = false, hangul = false;
};

// The language a run is shaped in: the text's language where it is written in the run's script,
// else what the paragraph shows (kana: Japanese, Hangul: Korean), else the script's usual one.
// "" leaves the font's default forms.
std::string runLanguage(const std::string& textLanguage, hb_script_t s, Evidence ev) {
    if (writesScript(primaryTag(textLanguage), s)) return textLanguage;
    switch (s) {
        case HB_SCRIPT_HAN: return ev.kana ? "ja" : ev.hangul ? "ko" : "zh-Hans";
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA: return "ja";
        case HB_SCRIPT_HANGUL: return "ko";
        case HB_SCRIPT_BOPOMOFO: return "zh-Hant";
        case HB_SCRIPT_ARABIC: return "ar";
        case HB_SCRIPT_DEVANAGARI: return "hi";
        case HB_SCRIPT_THAI: return "th";
        case HB_SCRIPT_HEBREW: return "he";
        default: return "";
    }
}

// A named font picks a bundled face first; "_sans" and unknown names choose by script.
int namedFace(const std::string& font) {
    if (font.empty() || font[0] == '_') return -1;
    std::string n;
    for (char c : font)
        if (c != ' ' && c != '-' && c != '_') n += char(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < int(Face::Count); ++i) {
        std::string f;
        for (const char* p = FACE_FILES[i]; *p; ++p) f += char(std::tolower(static_cast<unsigned char>(*p)));
        if (n == f) return i;
    }
    return -1;
}

template <class T>
void appendRaw(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

const char* faceName(Face f) { return f < Face::Count ? FACE_FILES[int(f)] : "none"; }

struct SdlTextEngine::FaceData {
    MappedFile bytes;  // a face reads the tables it needs; most of a CJK font is never touched
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    double ascent = 1, descent = 0.3;  // per em
    unsigned upem = 1000;
    std::list<std::pair<int, TTF_Font*>> sizes;  // most recent first
    std::unordered_map<char32_t, bool> provided;
    FT_Face ft = nullptr;  // for drawing glyphs by id; opened on first use
    int ftPx = 0;
    // Drawn glyphs by size, id, quarter-pixel phase and slant.
    struct Bitmap {
        int left = 0, top = 0;  // from the pen position, y down
        unsigned width = 0, rows = 0;
        std::vector<uint8_t> coverage;
    };
    std::unordered_map<uint64_t, Bitmap> bitmaps;
    size_t bitmapBytes = 0;

    ~FaceData() {
        if (ft) FT_Done_Face(ft);
        for (auto& [px, f] : sizes) TTF_CloseFont(f);
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
        if (blob) hb_blob_destroy(blob);
    }
};

SdlTextEngine::SdlTextEngine(std::string fontDir) : _dir(std::move(fontDir)), _generation(nextGeneration++) {
    if (!TTF_WasInit() && TTF_Init() != 0) {
        log(std::string("[sdl] text: fonts cannot be drawn: ") + TTF_GetError());
    } else if (TTF_WasInit()) {
        TTF_Init();  // counted, so our TTF_Quit leaves others' use alone
    }
    _faces.resize(size_t(Face::Count) * 2);
    _loaded = true;
    for (int f = 0; f < int(Face::Count); ++f)
        for (int b = 0; b < 2; ++b) {
            auto fd = std::make_unique<FaceData>();
            const std::string ext = Face(f) == Face::CJKsc || Face(f) == Face::CJKkr ? ".otf" : ".ttf";
            const std::string path = _dir + "/" + FACE_FILES[f] + (b ? "-Bold" : "-Regular") + ext;
            if (auto bytes = MappedFile::open(path)) fd->bytes = std::move(*bytes);
            if (fd->bytes.empty()) {
                log("[sdl] text: font missing: " + path);
                _loaded = false;
            }
            fd->blob = hb_blob_create(fd->bytes.data(), unsigned(fd->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                      nullptr);
            fd->face = hb_face_create(fd->blob, 0);
            fd->upem = std::max(1u, hb_face_get_upem(fd->face));
            fd->font = hb_font_create(fd->face);
            hb_font_set_scale(fd->font, int(fd->upem), int(fd->upem));
            hb_font_extents_t ext_{};
            if (hb_font_get_h_extents(fd->font, &ext_)) {
                fd->ascent = double(ext_.ascender) / fd->upem;
                fd->descent = double(-ext_.descender) / fd->upem;
            }
            _faces[size_t(f) * 2 + b] = std::move(fd);
        }
}

SdlTextEngine::~SdlTextEngine() {
    _faces.clear();
    if (_ft) FT_Done_FreeType(_ft);
    if (TTF_WasInit()) TTF_Quit();
}

SdlTextEngine::FaceData& SdlTextEngine::face(Face f, bool bold) { return *_faces[size_t(f) * 2 + (bold ? 1 : 0)]; }

bool SdlTextEngine::provides(Face f, bool bold, char32_t c) {
    auto& fd = face(f, bold);
    auto it = fd.provided.find(c);
    if (it != fd.provided.end()) return it->second;
    hb_codepoint_t g = 0;
    bool ok = hb_font_get_nominal_glyph(fd.font, c, &g) && g != 0;
    fd.provided.emplace(c, ok);
    return ok;
}

Face SdlTextEngine::faceFor(char32_t c, bool bold) {
    hb_script_t s = hb_unicode_script(hb_unicode_funcs_get_default(), c);
    Face pref = faceOfScript(s);
    if (provides(pref, bold, c)) return pref;
    for (int f = 0; f < int(Face::Count); ++f)
        if (provides(Face(f), bold, c)) return Face(f);
    return Face::Count;
}

_TTF_Font* SdlTextEngine::ttfFont(Face f, bool bold, int px) {
    auto& fd = face(f, bold);
    for (auto it = fd.sizes.begin(); it != fd.sizes.end(); ++it)
        if (it->first == px) {
            if (it != fd.sizes.begin()) fd.sizes.splice(fd.sizes.begin(), fd.sizes, it);
            return fd.sizes.front().second;
        }
    if (fd.bytes.empty() || !TTF_WasInit()) return nullptr;
    TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(fd.bytes.data(), int(fd.bytes.size())), 1, px);
    if (!font) return nullptr;
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT_SUBPIXEL);
    fd.sizes.emplace_front(px, font);
    if (fd.sizes.size() > FONT_SIZES_PER_FACE) {
        TTF_CloseFont(fd.sizes.back().second);
        fd.sizes.pop_back();
    }
    return font;
}

void SdlTextEngine::setLanguage(const std::string& lang) {
    if (lang == _lang) return;
    _lang = lang;
    _probe.reset();
    _lru.clear();
    _index.clear();
    _generation = nextGeneration++;
}

std::shared_ptr<const TextLayout> SdlTextEngine::layout(const LayoutRequest& req) { return shape(req); }

std::shared_ptr<const ShapedText> SdlTextEngine::shape(const LayoutRequest& req) {
    // A longer text (a policy page) is laid out once by its field and kept there; a cache key of it
    // would cost several times the text.
    if (req.text.size() > BOXED_TEXT_CHARS) return build(req);
    std::string& key = _key;
    key.clear();
    key.append(reinterpret_cast<const char*>(req.text.data()), req.text.size() * sizeof(char32_t));
    appendRaw(key, req.boxWidth);
    key += req.wordWrap ? 'w' : 'n';
    const ResolvedFormat* prev = nullptr;
    for (const auto& run : req.formats.runs()) {
        const size_t i = run.begin;
        const auto& f = req.formats.format(run);
        if (prev && f.font == prev->font && f.size == prev->size && f.color == prev->color && f.bold == prev->bold &&
            f.italic == prev->italic && f.underline == prev->underline && f.align == prev->align &&
            f.leading == prev->leading && f.letterSpacing == prev->letterSpacing)
            continue;
        prev = &f;
        appendRaw(key, i);
        key += f.font;
        key += '\0';
        key += f.align;
        key += '\0';
        appendRaw(key, f.size), appendRaw(key, f.color), appendRaw(key, f.leading), appendRaw(key, f.letterSpacing);
        key += char((f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0));
    }
    auto it = _index.find(key);
    if (it != _index.end()) {
        _lru.splice(_lru.begin(), _lru, it->second);
        return it->second->second;
    }
    auto shaped = build(req);
    _lru.emplace_front(key, shaped);
    _index.emplace(key, _lru.begin());
    if (_lru.size() > LAYOUT_CACHE_SIZE) {
        _index.erase(_lru.back().first);
        _lru.pop_back();
    }
    return shaped;
}

namespace {

// A stretch of a paragraph shaped in one go.
// Every shaping goes through here, for measuring and drawing alike: script, direction and language.
void shapeBuffer(hb_buffer_t* buf, hb_font_t* font, int scale, hb_script_t script, bool rtl, const char* language) {
    hb_font_set_scale(font, scale, scale);
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, script);
    if (*language) hb_buffer_set_language(buf, hb_language_from_string(language, -1));
    hb_shape(font, buf, nullptr, 0);
}

// Runs point at one copy of each language tag, kept for the process (there are a handful).
const char* internedLanguage(const std::string& tag) {
    static std::set<std::string> tags;
    return tags.insert(tag).first->c_str();
}

// A per-character array over one paragraph, indexed by the character's place in the whole text.
template <class T>
struct ParagraphArray {
    std::vector<T> v;
    size_t base = 0;
    void reset(size_t first, size_t count, T value) { base = first, v.assign(count, value); }
    T& operator[](size_t i) { return v[i - base]; }
};

struct Item {
    size_t begin, end;
    hb_script_t script;
    Face face;
    bool rtl, number;
    std::string language;
};

}  // namespace

// Lays out one text, paragraph by paragraph, in named steps: scripts, items, shaping, then line by
// line the break, the measure and the pieces in visual order.
struct SdlTextEngine::Builder {
    // A stretch of an item on one line, with its embedding level.
    struct Piece {
        size_t b, e;
        const Item* item;
        int level;
    };
    enum : uint8_t { STRONG, DIGIT, NEUTRAL, MARK };

    SdlTextEngine& engine;
    const LayoutRequest& req;
    const std::u32string& t;
    const size_t n;
    // A long text is measured here; its boxes and runs are made paragraph by paragraph when asked.
    const bool whole;
    const double maxW;
    std::shared_ptr<ShapedText> out = std::make_shared<ShapedText>();
    TextLayout& L = *out;
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    hb_buffer_t* buf = hb_buffer_create();
    double y = TEXT_GUTTER;

    // The paragraph at hand: [p, pe), followed by its break (if any) up to pNext.
    size_t p = 0, pe = 0, pNext = 0;
    // Per character of the paragraph at hand only: a page is laid out a paragraph at a time.
    ParagraphArray<double> adv;
    ParagraphArray<uint8_t> clusterStart;
    ParagraphArray<Face> charFace;
    ParagraphArray<double> boxX, boxW;  // boxW < 0: a box with no extent
    // Where HarfBuzz marks a break unsafe (at a cluster's start); kept only when asked.
    bool keepUnsafe = false;
    ParagraphArray<uint8_t> unsafe;
    std::vector<double> clusterSum;  // per character of the item being shaped
    std::vector<uint8_t> clusterSeen;
    std::vector<hb_script_t> sc;        // from p on
    std::vector<uint8_t> kind;
    bool baseRtl = false;
    Evidence ev;
    std::vector<Item> items;
    std::vector<Piece> pieces;

    Builder(SdlTextEngine& e, const LayoutRequest& r)
        : engine(e), req(r), t(r.text), n(r.text.size()), whole(n <= BOXED_TEXT_CHARS || r.whole),
          maxW(r.boxWidth - 2 * TEXT_GUTTER) {}
    ~Builder() { hb_buffer_destroy(buf); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    const ResolvedFormat& fmt(size_t i) const {
        static const ResolvedFormat def;
        if (req.formats.empty()) return def;
        return req.formats[std::min(i, req.formats.size() - 1)];
    }
    void setBox(size_t k, double x, double w) { boxX[k] = x, boxW[k] = w; }
    void setFlatBox(size_t k, double x) { boxX[k] = x, boxW[k] = -1; }
    double boxLeft(size_t k) { return boxX[k]; }
    double boxRight(size_t k) { return boxX[k] + std::max(0.0, boxW[k]); }

    std::shared_ptr<const ShapedText> run() {
        L.byParagraph = !whole;
        L.resetBoxes(whole ? n : 0);
        for (p = 0;; p = pNext) {
            startParagraph();
            assignScripts();
            makeItems();
            shapeItems();
            layOutLines();
            if (whole) keepBoxes();
            if (pNext >= n) {
                // A text ending in a line break has an empty last line.
                if (pNext > pe) addEmptyLastLine();
                break;
            }
        }
        L.textHeight = y - TEXT_GUTTER;
        if (!L.lines.empty()) L.textHeight -= L.lines.back().metrics.leading;
        if (n == 0) L.textWidth = 0;
        return out;
    }

    // Whether the text is one paragraph of one item that any piece of it keeps: one script, face
    // and direction, no joining script, every character in its script's own face, one look
    // without letter spacing. A piece without a letter takes Latin, so in another script every
    // word between single spaces must have one.
    bool oneSteadyItem() {
        if (n == 0 || n > BOXED_TEXT_CHARS || req.formats.runs().size() != 1 || fmt(0).letterSpacing != 0 ||
            namedFace(fmt(0).font) >= 0)
            return false;
        for (char32_t c : t)
            if (isBreak(c)) return false;
        p = 0;
        startParagraph();
        assignScripts();
        makeItems();
        if (items.size() != 1) return false;
        const Item& item = items.front();
        if (item.number || joins(item.script)) return false;
        for (size_t i = 0; i < n; ++i)
            if (charFace[i] != faceOfScript(sc[i]) || !engine.provides(charFace[i], fmt(0).bold, t[i])) return false;
        if (item.script != HB_SCRIPT_LATIN) {
            bool letter = false;
            for (size_t i = 0; i < n; ++i) {
                if (t[i] == U' ') {
                    if (!letter) return false;
                    letter = false;
                } else if (kind[i] == STRONG) {
                    letter = true;
                }
            }
            if (!letter) return false;
        }
        return true;
    }

    void startParagraph() {
        pe = p;
        while (pe < n && !isBreak(t[pe])) ++pe;
        pNext = pe;
        if (pNext < n) {
            if (t[pNext] == U'\r' && pNext + 1 < n && t[pNext + 1] == U'\n') ++pNext;
            ++pNext;
        }
        adv.reset(p, pNext - p, 0.0);
        clusterStart.reset(p, pNext - p, 1);
        charFace.reset(p, pNext - p, Face::Sans);
        boxX.reset(p, pNext - p, 0.0);
        boxW.reset(p, pNext - p, -1.0);
        if (keepUnsafe) unsafe.reset(p, pNext - p, 0);
    }

    // Digits take the script of the letters before them (after them at the start); marks follow
    // their base; other neutral characters join the side whose direction they share, or the
    // paragraph's direction between two directions, so spaces sit where bidi puts them.
    void assignScripts() {
        const size_t len = pe - p;
        sc.assign(len, HB_SCRIPT_INVALID);
        kind.assign(len, STRONG);
        baseRtl = false;
        bool anyStrong = false;
        for (size_t i = 0; i < len; ++i) {
            hb_script_t s = hb_unicode_script(uf, t[p + i]);
            if (isDigit(t[p + i])) kind[i] = DIGIT;
            else if (s == HB_SCRIPT_INHERITED) kind[i] = MARK;
            else if (isNeutralScript(s)) kind[i] = NEUTRAL;
            else {
                kind[i] = STRONG, sc[i] = s;
                if (!anyStrong) baseRtl = isRtlScript(s), anyStrong = true;
            }
        }
        hb_script_t lastStrong = HB_SCRIPT_INVALID;
        for (size_t i = 0; i < len; ++i) {
            if (kind[i] == STRONG) lastStrong = sc[i];
            else if (kind[i] == DIGIT) sc[i] = lastStrong;
        }
        hb_script_t nextStrong = HB_SCRIPT_LATIN;
        for (size_t i = len; i-- > 0;) {
            if (kind[i] == STRONG) nextStrong = sc[i];
            else if (kind[i] == DIGIT && sc[i] == HB_SCRIPT_INVALID) sc[i] = nextStrong;
        }
        for (size_t i = 0; i < len;) {
            if (kind[i] != NEUTRAL && kind[i] != MARK) {
                ++i;
                continue;
            }
            size_t e = i;
            while (e < len && (kind[e] == NEUTRAL || kind[e] == MARK)) ++e;
            hb_script_t before = i > 0 ? sc[i - 1] : HB_SCRIPT_INVALID;
            hb_script_t after = e < len ? sc[e] : HB_SCRIPT_INVALID;
            hb_script_t pick;
            if (before == HB_SCRIPT_INVALID) pick = after;
            else if (after == HB_SCRIPT_INVALID) pick = before;
            else if (isRtlScript(before) == isRtlScript(after)) pick = before;
            else pick = isRtlScript(before) == baseRtl ? before : after;
            if (pick == HB_SCRIPT_INVALID) pick = HB_SCRIPT_LATIN;
            for (size_t k = i; k < e; ++k) sc[k] = pick;
            // A mark right after a letter stays with that letter's run.
            if (kind[i] == MARK && before != HB_SCRIPT_INVALID)
                for (size_t k = i; k < e && kind[k] == MARK; ++k) sc[k] = before;
            i = e;
        }
        ev = Evidence{};
        for (size_t i = p; i < pe; ++i) {
            hb_script_t s = hb_unicode_script(uf, t[i]);
            ev.kana = ev.kana || s == HB_SCRIPT_HIRAGANA || s == HB_SCRIPT_KATAKANA;
            ev.hangul = ev.hangul || s == HB_SCRIPT_HANGUL;
        }
    }

    // Items: same script, direction, face and look; each character's face falls back glyph by glyph.
    void makeItems() {
        items.clear();
        for (size_t i = p; i < pe; ++i) {
            const auto& f = fmt(i);
            hb_script_t s = sc[i - p];
            bool rtl = isRtlScript(s);
            bool number = rtl && isDigit(t[i]);
            if (number) rtl = false;
            int named = namedFace(f.font);
            Face pref = named >= 0 && engine.provides(Face(named), f.bold, t[i]) ? Face(named) : faceOfScript(s);
            Face fc = pref;
            if (!engine.provides(pref, f.bold, t[i])) {
                fc = Face::Count;
                // Spaces and marks stay with the face of the run when it has them.
                if (!items.empty() && items.back().end == i && engine.provides(items.back().face, f.bold, t[i]))
                    fc = items.back().face;
                for (int k = 0; k < int(Face::Count) && fc == Face::Count; ++k)
                    if (engine.provides(Face(k), f.bold, t[i])) fc = Face(k);
                if (fc == Face::Count) fc = Face::Sans;
            }
            charFace[i] = fc;
            bool same = !items.empty() && items.back().end == i && items.back().script == s &&
                        items.back().face == fc && items.back().rtl == rtl && items.back().number == number;
            if (same) {
                const auto& g = fmt(i - 1);
                same = g.font == f.font && g.size == f.size && g.bold == f.bold && g.italic == f.italic &&
                       g.letterSpacing == f.letterSpacing && g.color == f.color && g.underline == f.underline;
            }
            if (same) items.back().end = i + 1;
            else items.push_back({i, i + 1, s, fc, rtl, number, runLanguage(engine._lang, s, ev)});
        }
    }

    // Advances per character; a cluster's advance is shared out evenly over its characters.
    void shapeItems() {
        for (const Item& it : items) {
            const auto& f = fmt(it.begin);
            auto& fd = engine.face(it.face, f.bold);
            int scale = std::max(1, int(std::lround(f.size * 64)));
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(t.data()), int(n), unsigned(it.begin),
                                int(it.end - it.begin));
            shapeBuffer(buf, fd.font, scale, it.script, it.rtl, it.language.c_str());
            unsigned gn = 0;
            hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &gn);
            hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &gn);
            // Glyph advances summed per cluster (clusters are characters of the item), in glyph order.
            const size_t len = it.end - it.begin;
            clusterSum.assign(len, 0.0);
            clusterSeen.assign(len + 1, 0);
            clusterSeen[len] = 1;
            for (unsigned g = 0; g < gn; ++g) {
                const size_t c = gi[g].cluster;
                if (c < it.begin || c >= it.end) continue;
                clusterSum[c - it.begin] += gp[g].x_advance / 64.0;
                clusterSeen[c - it.begin] = 1;
                if (keepUnsafe && (hb_glyph_info_get_glyph_flags(&gi[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK))
                    unsafe[c] = 1;
            }
            for (size_t i = it.begin; i < it.end; ++i) clusterStart[i] = 0;
            for (size_t cb = 0; cb < len;) {
                if (!clusterSeen[cb]) {
                    ++cb;
                    continue;
                }
                size_t ce = cb + 1;
                while (!clusterSeen[ce]) ++ce;
                clusterStart[it.begin + cb] = 1;
                for (size_t i = cb; i < ce; ++i) adv[it.begin + i] = clusterSum[cb] / double(ce - cb);
                cb = ce;
            }
            for (size_t i = it.begin; i < it.end; ++i) adv[i] += fmt(i).letterSpacing;
        }
    }

    void layOutLines() {
        size_t i = p;
        while (true) {
            const size_t begin = i;
            bool wrapped = false;
            i = breakLine(begin, wrapped);
            const size_t contentEnd = i;
            TextLayout::Line line = measureLine(begin, contentEnd, i >= pe ? pNext : i, wrapped);
            orderPieces(begin, contentEnd);
            const double cx = placePieces(int(L.lines.size()), line.x, y + line.metrics.ascent);
            for (size_t k = contentEnd; k < line.end; ++k) setFlatBox(k, cx);
            L.textWidth = std::max(L.textWidth, line.metrics.width);
            y += line.metrics.height;
            L.lines.push_back(line);
            if (i >= pe) break;
            // Spaces where a line wrapped stay on the line that ends there.
            while (i < pe && t[i] == U' ') {
                setFlatBox(i, cx);
                ++i;
                L.lines.back().end = i;
            }
            if (i >= pe) {
                L.lines.back().end = pNext;
                for (size_t k = pe; k < pNext; ++k) setFlatBox(k, cx);
                break;
            }
        }
    }

    // Where the line from begin ends: at the last break opportunity that fits, else inside a word
    // at a cluster's start.
    size_t breakLine(size_t begin, bool& wrapped) {
        size_t i = begin;
        double w = 0;
        size_t lastBreak = std::string::npos;
        while (i < pe) {
            double a = adv[i];
            if (req.wordWrap && i > begin && t[i] != U' ' && w + a > maxW) {
                if (lastBreak != std::string::npos) {
                    i = lastBreak + 1;
                } else {
                    while (i > begin + 1 && !clusterStart[i]) --i;
                }
                wrapped = true;
                break;
            }
            if (t[i] == U' ' || t[i] == 0x200B || isWide(t[i]) || (i + 1 < pe && isWide(t[i + 1]))) lastBreak = i;
            w += a;
            ++i;
        }
        return i;
    }

    TextLayout::Line measureLine(size_t begin, size_t contentEnd, size_t end, bool wrapped) {
        TextLayout::Line line;
        line.begin = begin, line.end = end;
        double asc = 0, desc = 0, lead = 0;
        for (size_t k = begin; k < contentEnd; ++k) {
            const auto& fd = engine.face(charFace[k], fmt(k).bold);
            asc = std::max(asc, fd.ascent * fmt(k).size);
            desc = std::max(desc, fd.descent * fmt(k).size);
            lead = std::max(lead, fmt(k).leading);
        }
        if (contentEnd == begin) {
            const auto& f = fmt(begin < n ? begin : (n ? n - 1 : 0));
            const auto& fd = engine.face(Face::Sans, f.bold);
            asc = fd.ascent * f.size, desc = fd.descent * f.size, lead = f.leading;
        }
        double lw = 0;
        for (size_t k = begin; k < contentEnd; ++k) lw += adv[k];
        if (wrapped)
            for (size_t k = contentEnd; k > begin && t[k - 1] == U' '; --k) lw -= adv[k - 1];
        const std::string& align = fmt(begin).align;
        double x = TEXT_GUTTER;
        if (align == "center") x += std::max(0.0, (maxW - lw) / 2);
        else if (align == "right") x += std::max(0.0, maxW - lw);
        line.x = x, line.y = y;
        line.metrics = {x, lw, asc + desc + lead, asc, desc, lead};
        return line;
    }

    // The pieces of the items on the line, in visual order by embedding level.
    void orderPieces(size_t begin, size_t contentEnd) {
        pieces.clear();
        for (const Item& it : items) {
            size_t b = std::max(it.begin, begin), e = std::min(it.end, contentEnd);
            if (b >= e) continue;
            int level = baseRtl ? (it.rtl ? 1 : 2) : (it.rtl || it.number ? 1 : 0);
            if (!baseRtl && it.number) level = 2;
            pieces.push_back({b, e, &it, level});
        }
        // A number between left-to-right words is not embedded.
        if (!baseRtl)
            for (size_t k = 0; k < pieces.size(); ++k)
                if (pieces[k].item->number) {
                    bool rtlNear =
                        (k > 0 && pieces[k - 1].item->rtl) || (k + 1 < pieces.size() && pieces[k + 1].item->rtl);
                    if (!rtlNear) pieces[k].level = 0;
                }
        int maxLevel = 0;
        for (auto& pc : pieces) maxLevel = std::max(maxLevel, pc.level);
        for (int lv = maxLevel; lv >= 1; --lv)
            for (size_t k = 0; k < pieces.size();) {
                if (pieces[k].level < lv) {
                    ++k;
                    continue;
                }
                size_t e = k;
                while (e < pieces.size() && pieces[e].level >= lv) ++e;
                std::reverse(pieces.begin() + long(k), pieces.begin() + long(e));
                k = e;
            }
    }

    // Boxes and runs of the line's pieces from its left edge; returns where the pen ends.
    double placePieces(int lineNo, double x, double baseline) {
        double cx = x;
        for (const Piece& pc : pieces) {
            const auto& f = fmt(pc.b);
            double pw = 0;
            for (size_t k = pc.b; k < pc.e; ++k) pw += adv[k];
            if (pc.item->rtl) {
                double rx = cx + pw;
                for (size_t k = pc.b; k < pc.e; ++k) {
                    rx -= adv[k];
                    setBox(k, rx, adv[k]);
                }
            } else {
                double lx = cx;
                for (size_t k = pc.b; k < pc.e; ++k) {
                    setBox(k, lx, adv[k]);
                    lx += adv[k];
                }
            }
            if (f.letterSpacing != 0) {
                // Spaced letters are drawn one cluster at a time at their boxes.
                for (size_t k = pc.b; k < pc.e;) {
                    size_t e = k + 1;
                    while (e < pc.e && !clusterStart[e]) ++e;
                    double l = boxLeft(k), r = boxRight(k);
                    for (size_t q = k; q < e; ++q) l = std::min(l, boxLeft(q)), r = std::max(r, boxRight(q));
                    addRun(pc, f, k, e, l, r - l - f.letterSpacing, lineNo, baseline);
                    k = e;
                }
            } else {
                addRun(pc, f, pc.b, pc.e, cx, pw, lineNo, baseline);
            }
            cx += pw;
        }
        return cx;
    }

    void addRun(const Piece& pc, const ResolvedFormat& f, size_t b, size_t e, double rx, double rw, int lineNo,
                double baseline) {
        if (!whole) return;
        bool blank = true;
        for (size_t k = b; k < e; ++k)
            if (t[k] != U' ' && t[k] != 0xA0 && t[k] != 0x200B) blank = false;
        if (blank && !f.underline) return;
        DrawRun r;
        r.utf8 = u32ToUtf8(std::u32string_view(t).substr(b, e - b));
        r.face = pc.item->face, r.bold = f.bold, r.italic = f.italic, r.underline = f.underline;
        r.rtl = pc.item->rtl, r.script = hb_script_to_iso15924_tag(pc.item->script);
        r.language = internedLanguage(pc.item->language);
        r.size = f.size, r.color = f.color, r.x = rx, r.baseline = baseline, r.width = rw;
        r.line = lineNo;
        if (blank) r.utf8.clear();  // an underline alone
        out->runs.push_back(std::move(r));
    }

    void keepBoxes() {
        for (size_t k = p; k < pNext; ++k) {
            if (boxW[k] < 0) L.setFlatBox(k, boxX[k]);
            else L.setBox(k, boxX[k], boxW[k]);
        }
    }

    void addEmptyLastLine() {
        TextLayout::Line empty = L.lines.back();
        empty.begin = empty.end = n;
        empty.y = y, empty.metrics.width = 0;
        const auto& fd = engine.face(Face::Sans, fmt(n - 1).bold);
        empty.metrics.ascent = fd.ascent * fmt(n - 1).size;
        empty.metrics.descent = fd.descent * fmt(n - 1).size;
        empty.metrics.leading = fmt(n - 1).leading;
        empty.metrics.height = empty.metrics.ascent + empty.metrics.descent + empty.metrics.leading;
        double ex = TEXT_GUTTER;
        if (fmt(n - 1).align == "center") ex += std::max(0.0, maxW / 2);
        else if (fmt(n - 1).align == "right") ex += std::max(0.0, maxW);
        empty.x = empty.metrics.x = ex;
        L.lines.push_back(empty);
        y += empty.metrics.height;
    }
};

std::shared_ptr<const ShapedText> SdlTextEngine::build(const LayoutRequest& req) { return Builder(*this, req).run(); }

// The bound rests on two facts. HarfBuzz scales each font-unit value it adds into a glyph's
// advance on its own, to within one 26.6 unit, and what it applies does not depend on the size
// (no hinting, no ppem), so a total at one scale gives the total at any other to within one unit a
// term. And a break HarfBuzz marks safe leaves both sides shaped as in the whole; a paragraph of one
// item (the checks below) keeps that item in any piece of it, so the pieces of a text broken at
// safe spaces add up to the whole less those spaces.
struct SdlTextEngine::BreakProbe {
    std::u32string text;
    ResolvedFormat look;  // its size unused
    bool steady = false;  // one item that any piece keeps
    Item item{};
    std::vector<uint8_t> letter;  // per character: a letter of the item's script
    bool shaped = false;
    bool usable = false;  // every space safe to break at
    int64_t total = 0;        // the whole's advance, 26.6 units at PROBE_SIZE
    int64_t glyphs = 0;
    int64_t spaces = 0;
    int64_t widestSpace = 0;  // 26.6 units at PROBE_SIZE
    int64_t spaceGlyphs = 0;  // most glyphs of one space
};

namespace {

constexpr double PROBE_SIZE = 1000;
// Terms HarfBuzz may add into one glyph's advance (the advance, kerning and attachment
// lookups), each rounded on its own: far more than any of the bundled faces applies.
constexpr int64_t TERMS_PER_GLYPH = 16;

}  // namespace

SdlTextEngine::BreakProbe& SdlTextEngine::probeFor(const std::u32string& text, const ResolvedFormat& format) {
    ResolvedFormat look = format;
    look.size = PROBE_SIZE;
    if (_probe && _probe->text == text && _probe->look == look) return *_probe;
    auto probe = std::make_shared<BreakProbe>();
    probe->text = text, probe->look = look;
    _probe = probe;
    if (!_loaded) return *probe;
    // What the paragraph's item is does not depend on the size.
    FormatRuns formats;
    formats.assign(text.size(), look);
    const LayoutRequest req{text, formats, 1e9, false};
    Builder b(*this, req);
    probe->steady = b.oneSteadyItem();
    if (probe->steady) {
        probe->item = b.items.front();
        probe->letter.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) probe->letter[i] = b.kind[i] == Builder::STRONG;
    }
    return *probe;
}

bool SdlTextEngine::pieceAdvances(const std::u32string& text, const ResolvedFormat& format,
                                  std::vector<double>& advances, std::vector<uint8_t>& cuts) {
    const BreakProbe& pr = probeFor(text, format);
    if (!pr.steady) return false;
    FormatRuns formats;
    formats.assign(text.size(), format);
    const LayoutRequest req{text, formats, 1e9, false};
    Builder b(*this, req);
    b.keepUnsafe = true;
    b.p = 0;
    b.startParagraph();
    b.items.assign(1, pr.item);
    b.shapeItems();
    const size_t n = text.size();
    advances.assign(b.adv.v.begin(), b.adv.v.begin() + long(n));
    cuts.assign(n + 1, PIECE_START | PIECE_END);
    // In another script than Latin a piece must hold a letter to keep the item's script: it may
    // start only where a word starts with one.
    const bool latin = pr.item.script == HB_SCRIPT_LATIN;
    for (size_t i = 0; i < n; ++i) {
        const bool safe = i == 0 || (b.clusterStart[i] && !b.unsafe[i]);
        const bool startsWord = i == 0 || text[i - 1] == U' ';
        cuts[i] = uint8_t((safe && (latin || (startsWord && pr.letter[i])) ? PIECE_START : 0) |
                          (safe ? PIECE_END : 0));
    }
    return true;
}

std::optional<double> SdlTextEngine::brokenWidthFloor(const std::u32string& text, const ResolvedFormat& format,
                                                      double size, int breaks) {
    BreakProbe& pr = probeFor(text, format);
    if (!pr.steady) return std::nullopt;
    if (!pr.shaped) {
        pr.shaped = true;
        const size_t n = text.size();
        const Item& item = pr.item;
        auto& fd = face(item.face, format.bold);
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), int(n), 0, int(n));
        shapeBuffer(buf, fd.font, int(std::lround(PROBE_SIZE * 64)), item.script, item.rtl, item.language.c_str());
        unsigned gn = 0;
        hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &gn);
        hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &gn);
        std::vector<uint8_t> starts(n + 1, 0), unsafe(n + 1, 0);
        std::vector<int64_t> advance(n, 0), count(n, 0);
        starts[n] = 1;
        bool usable = true;
        for (unsigned g = 0; g < gn; ++g) {
            const size_t c = gi[g].cluster;
            if (c >= n) {
                usable = false;
                break;
            }
            starts[c] = 1;
            if (hb_glyph_info_get_glyph_flags(&gi[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) unsafe[c] = 1;
            advance[c] += gp[g].x_advance;
            count[c] += 1;
            pr.total += gp[g].x_advance;
        }
        hb_buffer_destroy(buf);
        pr.glyphs = gn;
        for (size_t i = 0; i < n && usable; ++i) {
            if (text[i] != U' ') continue;
            // The space a cluster of its own, with both its edges safe.
            if (!starts[i] || !starts[i + 1] || unsafe[i] || unsafe[i + 1]) usable = false;
            pr.spaces += 1;
            pr.widestSpace = std::max(pr.widestSpace, advance[i]);
            pr.spaceGlyphs = std::max(pr.spaceGlyphs, count[i]);
        }
        pr.usable = usable;
    }
    if (!pr.usable || !(size > 0)) return std::nullopt;
    const double ratio = double(std::lround(size * 64)) / std::lround(PROBE_SIZE * 64);
    const double slack = double(TERMS_PER_GLYPH * pr.glyphs);
    const double spaceSlack = double(TERMS_PER_GLYPH * pr.spaceGlyphs);
    const double whole = ratio * (double(pr.total) - slack) - slack;
    const double space = ratio * (double(pr.widestSpace) + spaceSlack) + spaceSlack;
    const double cut = double(std::min<int64_t>(std::max(breaks, 0), pr.spaces)) * space;
    // The engine's widths add the same advances in doubles: a hair below for their rounding.
    const double floor = (whole - cut) / 64;
    return floor - 1e-6 * std::fabs(floor) - 1e-6;
}

void SdlTextEngine::shapeRun(hb_buffer_t* buf, const DrawRun& run, int scale) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, run.utf8.c_str(), int(run.utf8.size()), 0, int(run.utf8.size()));
    shapeBuffer(buf, face(run.face, run.bold).font, scale, hb_script_from_iso15924_tag(run.script), run.rtl,
                run.language);
}

RunPixels SdlTextEngine::runPixels(const DrawRun& run, double pixelScale) {
    RunPixels p;
    p.px = std::clamp(int(std::lround(run.size * pixelScale)), 1, MAX_GLYPH_PX);
    const auto& fd = face(run.face, run.bold);
    p.ascent = int(std::ceil(fd.ascent * p.px)), p.descent = int(std::ceil(fd.descent * p.px));
    p.scale = run.size > 0 ? p.px / run.size : 1;
    return p;
}

RunSurface SdlTextEngine::renderRun(const DrawRun& run, double pixelScale, const RunWindow* window) {
    RunSurface rs;
    if (run.utf8.empty()) return rs;
    const int px = std::clamp(int(std::lround(run.size * pixelScale)), 1, MAX_GLYPH_PX);
    auto& fd = face(run.face, run.bold);
    if (fd.bytes.empty()) return rs;
    if (!_ft && FT_Init_FreeType(&_ft) != 0) _ft = nullptr;
    if (!_ft) return rs;
    if (!fd.ft && FT_New_Memory_Face(_ft, reinterpret_cast<const FT_Byte*>(fd.bytes.data()), FT_Long(fd.bytes.size()),
                                     0, &fd.ft) != 0) {
        fd.ft = nullptr;
        return rs;
    }
    if (fd.ftPx != px) {
        if (FT_Set_Pixel_Sizes(fd.ft, 0, FT_UInt(px)) != 0) return rs;
        fd.ftPx = px;
    }

    // The glyphs come from the very shaping the layout measured with, at the pixel size.
    hb_buffer_t* buf = hb_buffer_create();
    shapeRun(buf, run, px * 64);
    unsigned gn = 0;
    hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &gn);
    hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &gn);
    long advance = 0;
    for (unsigned g = 0; g < gn; ++g) advance += gp[g].x_advance;
    const int ascent = int(std::ceil(fd.ascent * px)), descent = int(std::ceil(fd.descent * px));
    const int fullW = std::max(1, int((advance + 63) / 64) + 1 + (run.italic ? (px + 4) / 5 : 0));
    const int fullH = std::max(1, ascent + descent);
    int x0 = 0, y0 = 0, x1 = fullW, y1 = fullH;
    if (window) {
        x0 = std::max(0, window->x0), y0 = std::max(0, window->y0);
        x1 = std::min(fullW, window->x1), y1 = std::min(fullH, window->y1);
    }
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) {
        hb_buffer_destroy(buf);
        return rs;
    }
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surf) {
        hb_buffer_destroy(buf);
        return rs;
    }
    SDL_FillRect(surf, nullptr, 0x00FFFFFFu);
    SDL_LockSurface(surf);
    // The slant of a face without an italic cut, as SDL_ttf draws it.
    FT_Matrix shear{0x10000, FT_Fixed(0.207 * 0x10000), 0, 0x10000};
    if (fd.bitmaps.size() > GLYPH_BITMAPS_PER_FACE || fd.bitmapBytes > GLYPH_BITMAP_BYTES_PER_FACE)
        fd.bitmaps.clear(), fd.bitmapBytes = 0;
    long pen = 0;
    for (unsigned g = 0; g < gn; ++g) {
        // Positions are kept to a quarter pixel, so a glyph is drawn once per phase.
        const long gx = (pen + gp[g].x_offset + 8) & ~15L, gy = (gp[g].y_offset + 8) & ~15L;
        pen += gp[g].x_advance;
        // A glyph's ink stays within two ems of its pen position: those far outside the window are not drawn.
        if (window && ((gx >> 6) + 2 * px < x0 || (gx >> 6) - 2 * px >= x1)) continue;
        const uint64_t key = (uint64_t(px) << 40) | (uint64_t(gi[g].codepoint) << 8) | uint64_t((gx & 63) >> 4) << 4 |
                             uint64_t((gy & 63) >> 4) << 1 | (run.italic ? 1 : 0);
        auto found = fd.bitmaps.find(key);
        if (found == fd.bitmaps.end()) {
            FaceData::Bitmap b;
            FT_Vector delta{gx & 63, gy & 63};
            FT_Set_Transform(fd.ft, run.italic ? &shear : nullptr, &delta);
            if (FT_Load_Glyph(fd.ft, gi[g].codepoint, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0 &&
                FT_Render_Glyph(fd.ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = fd.ft->glyph->bitmap;
                b.left = fd.ft->glyph->bitmap_left, b.top = -fd.ft->glyph->bitmap_top;
                b.width = bm.width, b.rows = bm.rows;
                b.coverage.resize(size_t(bm.width) * bm.rows);
                for (unsigned row = 0; row < bm.rows; ++row)
                    std::memcpy(b.coverage.data() + size_t(row) * bm.width, bm.buffer + long(row) * bm.pitch, bm.width);
                fd.bitmapBytes += b.coverage.size();
            }
            found = fd.bitmaps.emplace(key, std::move(b)).first;
        }
        const FaceData::Bitmap& bm = found->second;
        const int left = int(gx >> 6) + bm.left - x0;
        const int top = ascent - int(gy >> 6) + bm.top - y0;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int y = top + int(row);
            if (y < 0 || y >= h) continue;
            auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surf->pixels) + y * surf->pitch);
            const uint8_t* src = bm.coverage.data() + size_t(row) * bm.width;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = left + int(col);
                if (x < 0 || x >= w || !src[col]) continue;
                // Overlapping glyphs cover each other as ink does.
                const uint32_t a = dst[x] >> 24, c = src[col];
                dst[x] = ((a + c * (255 - a) / 255) << 24) | 0x00FFFFFFu;
            }
        }
    }
    FT_Set_Transform(fd.ft, nullptr, nullptr);
    SDL_UnlockSurface(surf);
    hb_buffer_destroy(buf);
    rs.surface = surf;
    rs.ascent = ascent;
    rs.left = x0, rs.top = y0;
    rs.scale = run.size > 0 ? px / run.size : 1;
    return rs;
}

std::vector<ShapedGlyph> SdlTextEngine::glyphs(const std::u32string& text, double size, bool bold) {
    ResolvedFormat look;
    look.bold = bold, look.size = size;
    FormatRuns formats;
    formats.assign(text.size(), look);
    auto shaped = shape({text, formats, 1e9, false});
    std::vector<ShapedGlyph> out;
    hb_buffer_t* buf = hb_buffer_create();
    for (const DrawRun& r : shaped->runs) {
        if (r.utf8.empty()) continue;
        shapeRun(buf, r, std::max(1, int(std::lround(r.size * 64))));
        unsigned gn = 0;
        hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &gn);
        hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &gn);
        for (unsigned g = 0; g < gn; ++g) out.push_back({r.face, gi[g].codepoint, gp[g].x_advance / 64.0, r.language});
    }
    hb_buffer_destroy(buf);
    return out;
}

int SdlTextEngine::notdefCount(const std::u32string& text, bool bold) {
    ResolvedFormat look;
    look.bold = bold;
    FormatRuns formats;
    formats.assign(text.size(), look);
    auto shaped = shape({text, formats, 10000, false});
    int missing = 0;
    hb_buffer_t* buf = hb_buffer_create();
    for (const DrawRun& r : shaped->runs) {
        auto& fd = face(r.face, r.bold);
        shapeRun(buf, r, int(fd.upem));
        unsigned gn = 0;
        hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &gn);
        for (unsigned g = 0; g < gn; ++g) missing += gi[g].codepoint == 0 ? 1 : 0;
        // A dotted circle means a mark lost its base: as wrong as a box.
        for (unsigned g = 0; g < gn; ++g) {
            hb_codepoint_t dotted = 0;
            if (hb_font_get_nominal_glyph(fd.font, 0x25CC, &dotted) && gi[g].codepoint == dotted &&
                r.utf8.find("\u25CC") == std::string::npos)
                ++missing;
        }
    }
    hb_buffer_destroy(buf);
    return missing;
}

std::shared_ptr<TextEngine> makeTextEngine(const std::string& fontDir) {
    return std::make_shared<SdlTextEngine>(fontDir);
}

}  // namespace rt::sdl
