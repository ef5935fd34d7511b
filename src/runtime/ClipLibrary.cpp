/*
 * Reads clip symbols from JSON into timelines, and makes display objects from them by name.
 * loadText parses one text and readSymbol turns its layers and keys into placements; load reads
 * the files first and then checks that the symbols and art they refer to exist. In the other
 * direction, create finds a symbol or a registered class, and createChild builds the clip, art,
 * text or shape that a placement describes. The art check and createChild share a cache of sizes.
 * Input that breaks the rules ends in a LibraryError.
 */
#include "runtime/ClipLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "runtime/Assets.h"
#include "runtime/Reset.h"

namespace rt {

using nlohmann::json;
namespace fs = std::filesystem;

ClipLibrary& ClipLibrary::instance() {
    static ClipLibrary lib;
    return lib;
}

namespace {
void resetLibrary() { ClipLibrary::instance().reset(); }
// The program's library is process-wide state from the moment something is put into it.
void registerReset(const ClipLibrary* lib) {
    // A library other than the shared instance registers nothing, since the reset reaches only the
    // shared one.
    if (lib == &ClipLibrary::instance()) rt::onReset("clip library", &resetLibrary);
}
}  // namespace

// _artFolder is not among the things cleared, so art is still looked up in the same place after a
// reset.
void ClipLibrary::reset() {
    _symbols.clear();
    _classes.clear();
    _artSizes.clear();
    _declaredArt.clear();
}

namespace {

// Says where an error stands. Because fail never returns, the readers below can go on after a
// failed check without an else.
struct Ctx {
    std::string file, symbol;
    [[noreturn]] void fail(const std::string& what) const {
        throw LibraryError("library: " + file + ": symbol " + symbol + ": " + what);
    }
};

bool isHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

uint32_t parseHexColor(const Ctx& c, const json& v, const char* key) {
    // JSON has no hexadecimal numbers, so 16711680 is the way to write 0xFF0000 here; bits above
    // the lower 24 are dropped.
    if (v.is_number_unsigned() || v.is_number_integer()) return v.get<uint32_t>() & 0xFFFFFF;
    if (!v.is_string()) c.fail(std::string(key) + " must be a colour like \"#FF8FB1\"");
    const std::string& s = v.get_ref<const std::string&>();
    bool ok = s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), isHexDigit);
    if (!ok) c.fail(std::string(key) + " must be a colour like \"#FF8FB1\", not \"" + s + "\"");
    // The check above leaves exactly six hex digits, so stoul neither throws nor gives more than
    // 24 bits.
    return static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
}

// Far beyond any design length, scale or angle, and far from where sums of them overflow.
constexpr double MAX_LIBRARY_NUMBER = 1e6;

// The value under a key, or null: one lookup where contains-then-index took two or three.
const json* field(const json& o, std::string_view key) {
    // get_ref throws nlohmann's own type error when the value is not an object, so callers test
    // is_object first to give an error with a place in it.
    auto& obj = o.get_ref<const json::object_t&>();
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &it->second;
}

double num(const Ctx& c, const json* v, const char* key, double def) {
    // Only a missing key gets the default; a key that is present with null or another type is an
    // error.
    if (!v) return def;
    if (!v->is_number()) c.fail(std::string(key) + " must be a number");
    double d = v->get<double>();
    if (!std::isfinite(d) || std::abs(d) > MAX_LIBRARY_NUMBER)
        c.fail(std::string(key) + " must be a number between -1000000 and 1000000, not " + v->dump());
    return d;
}

bool boolean(const Ctx& c, const json* v, const char* key, bool def) {
    if (!v) return def;
    if (!v->is_boolean()) c.fail(std::string(key) + " must be true or false");
    return v->get<bool>();
}

const std::string& text(const Ctx& c, const json* v, const char* key, const std::string& def) {
    // Hands back a reference to either the JSON's own string or def, so def must outlive the use.
    // That is why the defaults passed in are constants of this file and not string literals, which
    // would make temporaries.
    if (!v) return def;
    if (!v->is_string()) c.fail(std::string(key) + " must be a text");
    return v->get_ref<const std::string&>();
}

// A child's keys, each found once in a single pass over the object.
enum ChildKey {
    // Each value is an index into the names in childKey, so the order must be the same in both
    // places, and K_count must stay last because it sizes the arrays.
    K_name, K_symbol, K_art, K_text, K_html, K_shape, K_x, K_y, K_scaleX, K_scaleY, K_rotation, K_alpha,
    K_visible, K_font, K_size, K_color, K_bold, K_align, K_underline, K_width, K_height, K_multiline,
    K_wordWrap, K_w, K_h, K_r, K_fill, K_fillAlpha, K_line, K_lineColor, K_hit, K_mouseEnabled, K_leading,
    K_selectable, K_hitOnly, K_count
};

int childKey(std::string_view k) {
    static const std::unordered_map<std::string_view, int> keys = [] {
        const char* names[K_count] = {"name", "symbol", "art", "text", "html", "shape", "x", "y", "scaleX",
                                      "scaleY", "rotation", "alpha", "visible", "font", "size", "color",
                                      "bold", "align", "underline", "width", "height", "multiline",
                                      "wordWrap", "w", "h", "r", "fill", "fillAlpha", "line", "lineColor",
                                      "hit", "mouseEnabled", "leading", "selectable", "hitOnly"};
        std::unordered_map<std::string_view, int> m;
        for (int i = 0; i < K_count; ++i) m.emplace(names[i], i);
        return m;
    }();
    // The keys of this map are views of string literals, which live as long as the program.
    auto it = keys.find(k);
    return it == keys.end() ? -1 : it->second;
}

const std::string kEmpty, kSans = "_sans", kLeft = "left", kBounds = "bounds";

void readChild(const Ctx& c, const json& j, Placement& p, KeyState& k) {
    if (!j.is_object()) c.fail("a child must be an object");
    // One slot for each known key, null where the child lacks it. The pointers lead into j, so
    // nothing is copied.
    const json* f[K_count] = {};
    for (auto& [key, v] : j.get_ref<const json::object_t&>()) {
        int i = childKey(key);
        // Refused and not skipped, so a misspelt key such as "scalex" cannot quietly leave its
        // default in force.
        if (i < 0) {
            const json* n = field(j, "name");
            c.fail("child " + (n && n->is_string() ? n->get<std::string>() : std::string("(unnamed)")) +
                   ": unknown key \"" + key + "\"");
        }
        f[i] = &v;
    }
    p.name = text(c, f[K_name], "name", kEmpty);
    ChildSource& s = p.source;
    // text and html count as one kind, so a child with both passes and html wins below. A child
    // with symbol and art counts 2, one with neither source nor shape counts 0, and both fail.
    int kinds = !!f[K_symbol] + !!f[K_art] + (f[K_text] || f[K_html]) + !!f[K_shape];
    if (kinds != 1) c.fail("child " + p.name + " needs exactly one of symbol, art, text, shape");
    if (f[K_symbol]) s.kind = ChildSource::Kind::Symbol, s.ref = text(c, f[K_symbol], "symbol", kEmpty);
    else if (f[K_art]) s.kind = ChildSource::Kind::Art, s.ref = text(c, f[K_art], "art", kEmpty);
    else if (f[K_shape]) {
        s.kind = ChildSource::Kind::Shape;
        s.shape = text(c, f[K_shape], "shape", kEmpty);
        if (s.shape != "rect" && s.shape != "roundRect" && s.shape != "ellipse")
            c.fail("child " + p.name + ": shape must be rect, roundRect or ellipse");
        s.w = num(c, f[K_w], "w", 0), s.h = num(c, f[K_h], "h", 0), s.radius = num(c, f[K_r], "r", 0);
        s.fill = f[K_fill] ? parseHexColor(c, *f[K_fill], "fill") : 0xFFFFFF;
        s.fillAlpha = num(c, f[K_fillAlpha], "fillAlpha", 1);
        // -1 means no outline. makeChild draws a line from 0 up, so 0 is not the way to switch it
        // off.
        s.line = num(c, f[K_line], "line", -1);
        s.lineColor = f[K_lineColor] ? parseHexColor(c, *f[K_lineColor], "lineColor") : 0;
    } else {
        s.kind = ChildSource::Kind::Text;
        s.html = f[K_html] != nullptr;
        s.text = s.html ? text(c, f[K_html], "html", kEmpty) : text(c, f[K_text], "text", kEmpty);
        s.format.font = text(c, f[K_font], "font", kSans);
        s.format.size = num(c, f[K_size], "size", 24);
        s.format.color = f[K_color] ? parseHexColor(c, *f[K_color], "color") : 0x5B3A29;
        s.format.bold = boolean(c, f[K_bold], "bold", false);
        s.format.underline = boolean(c, f[K_underline], "underline", false);
        s.format.align = text(c, f[K_align], "align", kLeft);
        s.format.leading = num(c, f[K_leading], "leading", 0);
        s.width = num(c, f[K_width], "width", 100), s.height = num(c, f[K_height], "height", 30);
        s.multiline = boolean(c, f[K_multiline], "multiline", false);
        s.wordWrap = boolean(c, f[K_wordWrap], "wordWrap", false);
        s.selectable = boolean(c, f[K_selectable], "selectable", false);
    }
    // Read for each kind, though makeChild passes hit on to art only and mouseEnabled to the other
    // three; hitOnly goes to all of them.
    s.hit = text(c, f[K_hit], "hit", kBounds);
    if (s.hit != "bounds" && s.hit != "ellipse" && s.hit != "none") c.fail("hit must be bounds, ellipse or none");
    s.mouseEnabled = boolean(c, f[K_mouseEnabled], "mouseEnabled", true);
    s.hitOnly = boolean(c, f[K_hitOnly], "hitOnly", false);
    // Place, scale, angle and visibility belong to the key and not to the placement, since one
    // instance can run through several keys.
    k.x = num(c, f[K_x], "x", 0), k.y = num(c, f[K_y], "y", 0);
    k.scaleX = num(c, f[K_scaleX], "scaleX", 1), k.scaleY = num(c, f[K_scaleY], "scaleY", 1);
    k.rotation = num(c, f[K_rotation], "rotation", 0), k.alpha = num(c, f[K_alpha], "alpha", 1);
    k.visible = boolean(c, f[K_visible], "visible", true);
}

bool sameSource(const ChildSource& a, const ChildSource& b) {
    // Compares what the child is, not how it looks. A later key that changes only a fill, size or
    // font therefore continues the instance, which keeps the source given in its first key.
    return a.kind == b.kind && a.ref == b.ref && a.shape == b.shape && a.text == b.text;
}

std::shared_ptr<Timeline> readSymbol(const Ctx& c, const json& j) {
    if (!j.is_object()) c.fail("a symbol must be an object");
    for (auto& [key, _] : j.get_ref<const json::object_t&>())
        if (key != "class" && key != "frames" && key != "labels" && key != "stop" && key != "layers" &&
            key != "children")
            c.fail("unknown key \"" + key + "\"");
    auto t = std::make_shared<Timeline>();
    t->name = c.symbol;
    t->className = text(c, field(j, "class"), "class", kEmpty);
    double frames = num(c, field(j, "frames"), "frames", 1);
    // Together with num's limit this bounds the count to 1 through 1000000, so the cast to int is
    // exact.
    if (frames < 1 || frames != std::floor(frames)) c.fail("frames must be a whole number of 1 or more");
    t->totalFrames = static_cast<int>(frames);
    if (const json* labels = field(j, "labels")) {
        if (!labels->is_object()) c.fail("labels must map names to frame numbers");
        for (auto& [l, f] : labels->get_ref<const json::object_t&>()) {
            // Frames count from 1 and the last one is included: with 20 frames, 20 is accepted and
            // 21 is not.
            if (!f.is_number_integer() || f.get<int>() < 1 || f.get<int>() > t->totalFrames)
                c.fail("label " + l + " must name a frame from 1 to " + std::to_string(t->totalFrames));
            t->labels.emplace_back(l, f.get<int>());
        }
        // The object gives its labels in name order, and the stable sort keeps that order for
        // labels on the same frame.
        std::stable_sort(t->labels.begin(), t->labels.end(), [](auto& a, auto& b) { return a.second < b.second; });
    }
    if (const json* stop = field(j, "stop")) {
        if (!stop->is_array()) c.fail("stop must be a list of frame numbers");
        for (auto& f : *stop) {
            if (!f.is_number_integer() || f.get<int>() < 1 || f.get<int>() > t->totalFrames)
                c.fail("stop frames must lie from 1 to " + std::to_string(t->totalFrames));
            t->stopFrames.push_back(f.get<int>());
        }
    }
    // One layer's key: its children become placements, continuing those still open from the key before.
    std::vector<size_t> open, nowOpen;
    // open lists the placements of the key before, in the order of its children, as indexes
    // because placements grows and pointers would go stale. With 20 frames, a child "a" at frames
    // 1 and 10 and a "b" only at 10 become two placements: "a" from 1 to 20 with two keys, and "b"
    // from 10 to 20 with one.
    auto readKey = [&](size_t li, int frame, int endFrame, bool tween, const json& children) {
        if (!children.is_array()) c.fail("children must be a list");
        nowOpen.clear();
        // An open placement is continued at most once for each key, so two children with the same
        // name and source stay two instances.
        std::vector<bool> used(open.size(), false);
        for (size_t ci = 0; ci < children.size(); ++ci) {
            Placement p;
            KeyState k;
            readChild(c, children[ci], p, k);
            k.frame = frame;
            k.tween = tween;
            // Same name (or same place when unnamed) and same source: the same instance goes on.
            size_t match = SIZE_MAX;
            for (size_t oi = 0; oi < open.size(); ++oi) {
                Placement& op = t->placements[open[oi]];
                if (used[oi] || !sameSource(op.source, p.source)) continue;
                // For unnamed children the place is the position in the list, not on the stage:
                // the second continues only the second. Putting a child in front of them can
                // therefore turn those behind it into new instances.
                if ((!p.name.empty() && op.name == p.name) || (p.name.empty() && op.name.empty() && oi == ci)) {
                    match = oi;
                    break;
                }
            }
            if (match != SIZE_MAX) {
                used[match] = true;
                Placement& op = t->placements[open[match]];
                // Only the end and the new key are taken over; the rest of p is dropped.
                op.to = endFrame;
                op.keys.push_back(k);
                nowOpen.push_back(open[match]);
            } else {
                p.layer = static_cast<int>(li);
                p.from = frame, p.to = endFrame;
                p.keys.push_back(k);
                t->placements.push_back(std::move(p));
                nowOpen.push_back(t->placements.size() - 1);
            }
        }
        // A child missing from this key leaves the open list. Its placement still ends just before
        // this frame, and if it comes back in a later key it is a new instance.
        std::swap(open, nowOpen);
    };
    const json* children = field(j, "children");
    const json* layers = field(j, "layers");
    if (children) {
        if (layers) c.fail("give either children or layers, not both");
        // Read in place as one layer with one key at frame 1: a copy of the tree costs as much as reading it.
        readKey(0, 1, t->totalFrames, false, *children);
    } else if (layers) {
        if (!layers->is_array()) c.fail("layers must be a list");
        for (size_t li = 0; li < layers->size(); ++li) {
            const auto& layer = (*layers)[li];
            const json* keys = layer.is_object() ? field(layer, "keys") : nullptr;
            if (!keys || !keys->is_array()) c.fail("a layer needs a list \"keys\"");
            for (auto& [key, _] : layer.get_ref<const json::object_t&>())
                if (key != "keys" && key != "name") c.fail("layer: unknown key \"" + key + "\"");
            // Instances never continue from one layer into another.
            open.clear();
            int prevFrame = 0;
            const auto& ks = *keys;
            for (size_t ki = 0; ki < ks.size(); ++ki) {
                const auto& key = ks[ki];
                if (!key.is_object()) c.fail("a key must be an object");
                const json *frameIn = nullptr, *childrenIn = nullptr, *tweenIn = nullptr;
                for (auto& [kk, v] : key.get_ref<const json::object_t&>()) {
                    if (kk == "frame") frameIn = &v;
                    else if (kk == "children") childrenIn = &v;
                    else if (kk == "tween") tweenIn = &v;
                    else c.fail("key: unknown key \"" + kk + "\"");
                }
                if (!frameIn || !frameIn->is_number_integer()) c.fail("a key needs a frame number");
                int frame = frameIn->get<int>();
                // prevFrame starts at 0, so the first key has to be at frame 1 or later.
                if (frame <= prevFrame || frame > t->totalFrames)
                    c.fail("key frames must increase and lie from 1 to " + std::to_string(t->totalFrames) +
                           " (got " + std::to_string(frame) + ")");
                // A key lasts until the frame before the next one: keys at 1 and 10 of 20 frames
                // cover 1 to 9 and 10 to 20. The next key is only peeked at here, and a bad frame
                // in it fails on its own turn.
                const json* next = ki + 1 < ks.size() && ks[ki + 1].is_object() ? field(ks[ki + 1], "frame") : nullptr;
                int endFrame = next && next->is_number_integer() ? next->get<int>() - 1 : t->totalFrames;
                bool tween = boolean(c, tweenIn, "tween", false);
                // A key without children clears the layer from its frame on. The list is static
                // because the call takes a reference.
                static const json noChildren = json::array();
                readKey(li, frame, endFrame, tween, childrenIn ? *childrenIn : noChildren);
                prevFrame = frame;
            }
        }
    }
    // Depth order: layers bottom first, then creation order within a layer.
    std::stable_sort(t->placements.begin(), t->placements.end(),
                     [](const Placement& a, const Placement& b) { return a.layer < b.layer; });
    return t;
}

}  // namespace

void ClipLibrary::loadText(const std::string& text, const std::string& fileName) {
    registerReset(this);
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw LibraryError("library: " + fileName + ": not valid JSON: " + e.what());
    }
    // Only the presence of "symbols" is required; other keys at the top level are ignored.
    const json* symbols = doc.is_object() ? field(doc, "symbols") : nullptr;
    if (!symbols || !symbols->is_object())
        throw LibraryError("library: " + fileName + ": expected an object with \"symbols\"");
    for (auto& [name, sym] : symbols->get_ref<const json::object_t&>()) {
        Ctx c{fileName, name};
        auto [at, added] = _symbols.try_emplace(name);
        // Outside the try on purpose: the catch below erases the entry, and here that entry is the
        // symbol declared earlier.
        if (!added) c.fail("declared twice");
        try {
            at->second = readSymbol(c, sym);
        } catch (...) {
            // try_emplace has already put in an empty entry, and without this a null timeline
            // would stay under the name. Symbols read before the failing one remain in the
            // library.
            _symbols.erase(at);
            throw;
        }
    }
}

void ClipLibrary::load(const std::string& path) {
    registerReset(this);
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (auto& e : fs::directory_iterator(path))
            if (e.path().extension() == ".json") files.push_back(e.path());
        // A directory lists its files in no set order; sorting makes the loading order, and so the
        // file blamed for a double declaration, the same on each run.
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(path);
    }
    if (files.empty()) throw LibraryError("library: " + path + ": no library files");
    std::map<std::string, std::string> origin;
    // Art used by many placements is checked once.
    std::map<std::string, std::string> artChecked;
    // References into a std::map survive later insertions, so the returned text stays valid while
    // more art is checked.
    auto problemOf = [&](const std::string& id) -> const std::string& {
        auto it = artChecked.find(id);
        if (it == artChecked.end()) it = artChecked.emplace(id, artProblem(id)).first;
        return it->second;
    };
    for (auto& f : files) {
        auto text = readFileBytes(f.string());
        if (!text) throw LibraryError("library: " + f.string() + ": cannot be read");
        loadText(*text, f.string());
        // try_emplace leaves names already noted alone, so a symbol keeps the file it was first
        // seen in for the messages below.
        for (auto& [n, _] : _symbols) origin.try_emplace(n, f.string());
    }
    // Waits until the files are all in, since a symbol may use one that a later file declares.
    for (auto& [name, t] : _symbols) {
        auto from = origin.find(name);
        Ctx c{from != origin.end() ? from->second : path, name};
        for (auto& p : t->placements) {
            if (p.source.kind == ChildSource::Kind::Symbol && !_symbols.count(p.source.ref))
                c.fail("child " + p.name + " uses unknown symbol " + p.source.ref);
            if (p.source.kind == ChildSource::Kind::Art && !_artFolder.empty()) {
                if (const std::string& why = problemOf(p.source.ref); !why.empty())
                    c.fail("child " + p.name + " uses art " + p.source.ref + ".svg: " + why);
            }
        }
    }
    // An empty art folder turns the art checks off, for declared art as well as for placements.
    if (_artFolder.empty()) return;
    for (auto& id : _declaredArt)
        if (const std::string& why = problemOf(id); !why.empty())
            throw LibraryError("library: art " + id + ".svg that the program builds: " + why);
}

void ClipLibrary::declareArt(const std::string& artId) {
    registerReset(this);
    // Only noted here and checked at the end of load, so a declaration has to come before the load
    // that should check it.
    _declaredArt.insert(artId);
}

namespace {

bool svgSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// There is no minus sign, so a negative size reads as no number at all.
bool sizeChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+'; }
// A viewBox may start at a negative point, so the minus sign is allowed here, but exponents are
// not.
bool originChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool listSpace(char c) { return c == ' ' || c == ','; }

// The longest run of chars from `at` that `is` accepts; empty when the first is not accepted.
template <class Is>
std::string_view run(std::string_view t, size_t& at, Is is) {
    // at is moved past the run, which lets the caller read one piece after another; an empty
    // result leaves it where it was.
    size_t b = at;
    while (at < t.size() && is(t[at])) ++at;
    return t.substr(b, at - b);
}

double sizeNumber(std::string_view t) {
    std::string s(t);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The whole run has to be a number: "12.5" gives 12.5, while "1.2.3" stops at the second point
    // and gives 0, which the art check then refuses.
    return end && *end == '\0' && std::isfinite(v) ? v : 0.0;
}

// The number of the first ` name="<digits>` in the tag, as the checks have always read it.
std::optional<std::string_view> attributeNumber(std::string_view tag, std::string_view name) {
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        // The space before the name keeps "stroke-width" from passing as width. In `
        // stroke-width="2" width="40px"` the first match is skipped and the second gives "40",
        // since the run stops at the unit.
        if (at == 0 || !svgSpace(tag[at - 1]) || tag.compare(at + name.size(), 2, "=\"") != 0) continue;
        size_t i = at + name.size() + 2;
        if (auto v = run(tag, i, sizeChar); !v.empty()) return v;
    }
    return std::nullopt;
}

}  // namespace

// Scanned by hand (a regex search costs tens of thousands of instructions an art file); the same
// reading as `<svg[^>]*>`, then `\swidth="([0-9.eE+]+)` and `\sheight=...`, else the viewBox's
// last two numbers.
std::pair<double, double> ClipLibrary::svgDeclaredSize(std::string_view head) {
    size_t open = head.find("<svg");
    if (open == std::string_view::npos) return {0, 0};
    size_t close = head.find('>', open);
    // The head must contain the end of the opening tag; a tag cut off before that counts as having
    // no size.
    if (close == std::string_view::npos) return {0, 0};
    std::string_view tag = head.substr(open, close - open + 1);
    auto w = attributeNumber(tag, "width"), h = attributeNumber(tag, "height");
    // Both are needed. With only one of them the viewBox decides both sides.
    if (w && h) return {sizeNumber(*w), sizeNumber(*h)};
    constexpr std::string_view VB = "viewBox=\"";
    for (size_t at = tag.find(VB); at != std::string_view::npos; at = tag.find(VB, at + 1)) {
        size_t i = at + VB.size();
        // For viewBox="0 0 120 80" these two lines pass over the origin's "0 " twice, then 120 and
        // 80 become the size. Each gap needs at least one space or comma.
        if (run(tag, i, originChar).empty() || run(tag, i, listSpace).empty()) continue;
        if (run(tag, i, originChar).empty() || run(tag, i, listSpace).empty()) continue;
        std::string_view vw = run(tag, i, sizeChar);
        if (vw.empty() || run(tag, i, listSpace).empty()) continue;
        std::string_view vh = run(tag, i, sizeChar);
        if (vh.empty()) continue;
        return {sizeNumber(vw), sizeNumber(vh)};
    }
    return {0, 0};
}

namespace {

// Whether the text is an SVG document: declarations, comments and space, then the svg root.
bool startsAsSvg(const std::string& t) {
    size_t i = 0;
    // Steps over a UTF-8 byte order mark.
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    for (;;) {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        // Tested before "<!", since a comment may hold a ">" and must be followed to its "-->".
        if (t.compare(i, 4, "<!--") == 0) {
            size_t e = t.find("-->", i + 4);
            if (e == std::string::npos) return false;
            i = e + 3;
        } else if (t.compare(i, 2, "<?") == 0 || t.compare(i, 2, "<!") == 0) {
            size_t e = t.find('>', i);
            if (e == std::string::npos) return false;
            i = e + 1;
        } else {
            break;
        }
    }
    // The character after "<svg" has to end the name, so an element whose name merely begins with
    // svg is not taken for the root.
    return t.compare(i, 4, "<svg") == 0 && i + 4 < t.size() &&
           (std::isspace(static_cast<unsigned char>(t[i + 4])) || t[i + 4] == '>' || t[i + 4] == '/');
}

}  // namespace

std::string ClipLibrary::artProblem(const std::string& artId) const {
    // An empty result means the art can be used; otherwise the text finishes the sentence that
    // load puts in its error.
    std::string why;
    auto text = readFileBytes((fs::path(_artFolder) / (artId + ".svg")).string(), MAX_ART_BYTES, &why);
    if (!text) return why;
    if (text->empty()) return "empty";
    // A file that was cut off early often has neither a closing svg tag nor a self-closed element.
    if (!startsAsSvg(*text) || (text->find("</svg>") == std::string::npos && text->find("/>") == std::string::npos))
        return "not an SVG document";
    // Only the first 4096 bytes are searched, as in artSize, so both find the same size for a
    // file.
    auto [w, h] = svgDeclaredSize(std::string_view(*text).substr(0, 4096));
    // The size read here is the one artSize would read again on the tick.
    _artSizes[artId] = {w, h};
    if (!(w > 0 && h > 0)) return "declares no width and height (nor a viewBox)";
    if (w > MAX_ART_SIDE || h > MAX_ART_SIDE)
        return "declares " + (std::ostringstream() << w << " x " << h).str() + ", more than " +
               std::to_string(int(MAX_ART_SIDE)) + " a side";
    size_t elements = 0;
    // Counts each "<" followed by a letter, which leaves out closing tags, comments and
    // declarations: "<g><path/></g>" counts 2.
    for (size_t i = 0; i + 1 < text->size(); ++i)
        if ((*text)[i] == '<' && std::isalpha(static_cast<unsigned char>((*text)[i + 1]))) ++elements;
    if (elements > MAX_ART_ELEMENTS)
        return std::to_string(elements) + " elements, more than " + std::to_string(MAX_ART_ELEMENTS);
    return {};
}

void ClipLibrary::registerClass(const std::string& className, Factory f) {
    registerReset(this);
    // Registering a name again replaces the factory.
    _classes[className] = std::move(f);
}

void ClipLibrary::checkClasses() const {
    // Kept apart from load, so classes may be registered before or after the symbols are read; it
    // tells something only once both are done.
    for (auto& [name, t] : _symbols)
        if (!t->className.empty() && !_classes.count(t->className))
            throw LibraryError("library: symbol " + name + ": class " + t->className + " is not registered");
}

std::shared_ptr<const Timeline> ClipLibrary::symbol(const std::string& name) const {
    auto it = _symbols.find(name);
    // Null for an unknown name. The timeline is shared and const, so clips made from one symbol
    // use the same one.
    return it == _symbols.end() ? nullptr : it->second;
}

std::vector<std::string> ClipLibrary::symbolNames() const {
    std::vector<std::string> n;
    for (auto& [k, _] : _symbols) n.push_back(k);
    return n;
}

MovieClipPtr ClipLibrary::create(const std::string& symbolName) const {
    // Three ways lead to a clip: a symbol with a class uses that class's factory, a symbol without
    // one becomes a plain MovieClip, and a name with no symbol is tried as a class name. If that
    // fails too, it is an error.
    auto t = symbol(symbolName);
    MovieClipPtr clip;
    if (t && !t->className.empty()) {
        auto it = _classes.find(t->className);
        if (it == _classes.end())
            throw LibraryError("library: symbol " + symbolName + ": class " + t->className + " is not registered");
        clip = it->second();
    } else if (!t) {
        // A class may be bound by linkage name without a symbol of its own.
        auto it = _classes.find(symbolName);
        if (it == _classes.end()) throw LibraryError("library: no symbol " + symbolName);
        clip = it->second();
        // The clip still gets a timeline, with no placements and the linkage name on it.
        auto empty = std::make_shared<Timeline>();
        empty->name = symbolName;
        clip->attachTimeline(empty);
        return clip;
    } else {
        clip = std::make_shared<MovieClip>();
    }
    // Attached only after the factory has returned, so a class cannot count on its timeline while
    // it is being constructed.
    clip->attachTimeline(t);
    return clip;
}

std::pair<double, double> ClipLibrary::artSize(const std::string& artId) const {
    // A file that cannot be read is cached as 0 by 0, so it is not tried again for each child that
    // uses it.
    auto it = _artSizes.find(artId);
    if (it != _artSizes.end()) return it->second;
    std::pair<double, double> size{0, 0};
    if (auto text = readFileBytes((fs::path(_artFolder) / (artId + ".svg")).string(), MAX_ART_BYTES))
        size = svgDeclaredSize(std::string_view(*text).substr(0, 4096));
    _artSizes[artId] = size;
    return size;
}

DisplayPtr ClipLibrary::createChild(const ChildSource& s) const {
    // hitOnly is set here once for the four kinds, so a kind added to makeChild gets it as well.
    DisplayPtr o = makeChild(s);
    o->hitOnly = s.hitOnly;
    return o;
}

DisplayPtr ClipLibrary::makeChild(const ChildSource& s) const {
    switch (s.kind) {
        case ChildSource::Kind::Symbol: {
            // Going back through create gives a nested symbol its own class and timeline.
            auto c = create(s.ref);
            c->mouseEnabled = s.mouseEnabled;
            return c;
        }
        case ChildSource::Kind::Art: {
            auto [w, h] = artSize(s.ref);
            auto a = std::make_shared<ArtShape>(s.ref, w, h);
            // readChild lets only three words through, so the last branch stands for bounds.
            a->hit = s.hit == "ellipse" ? ArtShape::Hit::Ellipse : s.hit == "none" ? ArtShape::Hit::None
                                                                                     : ArtShape::Hit::Bounds;
            return a;
        }
        case ChildSource::Kind::Text: {
            auto t = std::make_shared<TextField>();
            // Set before the text, because the default format applies to text that is put in
            // afterwards.
            t->defaultTextFormat = s.format;
            t->multiline = s.multiline, t->wordWrap = s.wordWrap, t->selectable = s.selectable;
            t->mouseEnabled = s.mouseEnabled;
            t->setBoxSize(s.width, s.height);
            if (s.html) t->setHtmlText(s.text);
            else t->setText(s.text);
            return t;
        }
        case ChildSource::Kind::Shape: {
            auto sh = std::make_shared<Shape>();
            // A negative width is the file's way of saying no outline, so no line style is set at
            // all.
            if (s.line >= 0) sh->graphics.lineStyle(s.line, s.lineColor);
            sh->graphics.beginFill(s.fill, s.fillAlpha);
            // For a rounded rectangle the corner is passed as twice the radius, so "r": 10 goes in
            // as 20.
            if (s.shape == "rect") sh->graphics.drawRect(0, 0, s.w, s.h);
            else if (s.shape == "roundRect") sh->graphics.drawRoundRect(0, 0, s.w, s.h, s.radius * 2);
            else sh->graphics.drawEllipse(0, 0, s.w, s.h);
            sh->graphics.endFill();
            sh->mouseEnabled = s.mouseEnabled;
            return sh;
        }
    }
    // Reached only by a kind outside the four; createChild writes to the result, so it must not be
    // null.
    return std::make_shared<DisplayObject>();
}

}  // namespace rt
