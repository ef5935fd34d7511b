// The library's load, pinned: what the shipped files load into, and the exact reason each damaged
// file is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/ClipLibrary.h"

using rt::ChildSource;
using rt::ClipLibrary;
using rt::LibraryError;

namespace {

// Ints and plain bools come through here too, converted to double, so a true prints as "1,".
// Seventeen significant digits are enough to tell any two finite doubles apart, so a tiny change
// in a value changes the text. The longest such text has about 24 characters, which fits the
// buffer.
void put(std::string& out, double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    out += b;
    out += ',';
}
// The length in front keeps field borders clear when a text itself holds commas or digits: "A"
// gives "1:A," and an empty text gives "0:,".
void put(std::string& out, const std::string& s) { out += std::to_string(s.size()) + ':' + s + ','; }
template <class T>
void put(std::string& out, const std::optional<T>& v) {
    // No number and no text prints as a bare "-,", so an unset field stays apart from a zero
    // ("0,") and from an empty text ("0:,").
    if (!v) out += "-,";
    else put(out, *v);
}
// Being no template, this overload is preferred to the one above for an optional bool. Without it
// the value would turn into a double and print as 1 or 0; with it, t and f mark a setting that can
// also be unset.
void put(std::string& out, const std::optional<bool>& v) { out += !v ? "-," : *v ? "t," : "f,"; }

// Every field of every symbol, so any change in what a file loads into shows.
std::string dump(const ClipLibrary& lib) {
    std::string out;
    // The text follows the order in which the names are listed, so a change of that order changes
    // the hash even when each symbol stays the same.
    for (auto& name : lib.symbolNames()) {
        auto t = lib.symbol(name);
        // A symbol starts at the edge of its line, a placement one space in and a key two, so the
        // nesting can be read back from the text.
        out += "\n";
        put(out, t->name), put(out, t->className), put(out, t->totalFrames);
        for (auto& [l, f] : t->labels) put(out, l), put(out, f);
        // Ends the labels, whose number is not written, so the bare numbers that follow read as
        // stop frames.
        out += '|';
        for (int f : t->stopFrames) put(out, f);
        for (auto& p : t->placements) {
            // A field shows only if it is listed below, and its place in the list fixes its place
            // in the expected texts. A field newly added to the source or to a key has to be added
            // here as well, or the tests will not notice it.
            const ChildSource& s = p.source;
            out += "\n ";
            put(out, p.layer), put(out, p.name), put(out, p.from), put(out, p.to);
            // The kind goes in as its number, so renumbering the kinds changes the pinned text
            // too.
            put(out, int(s.kind)), put(out, s.ref), put(out, s.text), put(out, s.html);
            put(out, s.format.font), put(out, s.format.size), put(out, s.format.color);
            put(out, s.format.bold), put(out, s.format.italic), put(out, s.format.underline);
            put(out, s.format.align), put(out, s.format.leading), put(out, s.format.letterSpacing);
            put(out, s.format.url);
            put(out, s.width), put(out, s.height), put(out, s.multiline), put(out, s.wordWrap);
            put(out, s.selectable), put(out, s.shape), put(out, s.w), put(out, s.h), put(out, s.radius);
            put(out, s.fill), put(out, s.fillAlpha), put(out, s.line), put(out, s.lineColor);
            put(out, s.hit), put(out, s.mouseEnabled), put(out, s.hitOnly);
            for (auto& k : p.keys) {
                out += "\n  ";
                put(out, k.frame), put(out, k.x), put(out, k.y), put(out, k.scaleX), put(out, k.scaleY);
                put(out, k.rotation), put(out, k.alpha), put(out, k.visible), put(out, k.tween);
            }
        }
    }
    return out;
}

// Folds a long dump into one number that a test can hold as a constant. The multiplication wraps
// modulo 2^64, which is well defined for unsigned types.
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    // Going through unsigned char keeps bytes of 128 and above from being sign-extended where char
    // is signed, so the result does not depend on the platform. Each step works on the result of
    // the one before, so the order of the bytes counts.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Returns the message of the refusal, or an empty string when the text was accepted. Each call has
// a library of its own; with a shared one, a symbol A left over from one case could clash with the
// A of the next.
std::string failureOf(const std::string& json) {
    ClipLibrary lib;
    try {
        lib.loadText(json, "lib.json");
    } catch (const LibraryError& e) {
        return e.what();
    } catch (const std::exception& e) {
        // The prefix makes any other exception fail the comparison even if its text is right,
        // since no expected reason begins with "escaped: ".
        return std::string("escaped: ") + e.what();
    }
    return "";
}

}  // namespace

TEST(ClipLibraryLoad, ShippedLibraryLoadsIntoTheSameSymbols) {
    ClipLibrary lib;
    lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
    lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library");
    std::string d = dump(lib);
    // Taken from the load as it was when every field was read through the parsed document; an edit
    // of the shipped library files changes these, a change of how they are read must not.
    EXPECT_EQ(lib.symbolNames().size(), 130u);
    // A wrong length means text was gained or lost, while a right length with a wrong hash points
    // to values changed in place. Neither says where, so print the dumps of both states and
    // compare them to find the field.
    EXPECT_EQ(d.size(), 96646u);
    EXPECT_EQ(fnv1a(d), 3490406990367544052ull);
}

TEST(ClipLibraryLoad, EachDamagedFileIsRefusedWithItsReason) {
    struct Case {
        const char* json;
        // Compared in full, including the JSON library's own wording where it is quoted. In the
        // first case the text is 12 characters long, so the parser meets the end at column 13.
        const char* why;
    };
    // The cases go from the document inwards to symbols, layers, keys and children. Some also pin
    // finer rules. A label at 1.0 is refused although 1 is in range, so frame numbers there must
    // be written as integers. An x of 1e6 passes while a y of 1000001 does not, so the limit
    // itself is allowed. A child with the name 5 and the key "colour" is refused for the key, so
    // unknown keys are found before the name's type is checked.
    const Case cases[] = {
        {R"({"symbols": )",
         "library: lib.json: not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 13: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {R"([1, 2])",
         "library: lib.json: expected an object with \"symbols\""},
        {R"({"symbol": {}})",
         "library: lib.json: expected an object with \"symbols\""},
        {R"({"symbols": []})",
         "library: lib.json: expected an object with \"symbols\""},
        {R"({"symbols": {"A": 3}})",
         "library: lib.json: symbol A: a symbol must be an object"},
        {R"({"symbols": {"A": {"frame": 3}}})",
         "library: lib.json: symbol A: unknown key \"frame\""},
        {R"({"symbols": {"A": {"class": 3}}})",
         "library: lib.json: symbol A: class must be a text"},
        {R"({"symbols": {"A": {"frames": "3"}}})",
         "library: lib.json: symbol A: frames must be a number"},
        {R"({"symbols": {"A": {"frames": 1.5}}})",
         "library: lib.json: symbol A: frames must be a whole number of 1 or more"},
        {R"({"symbols": {"A": {"frames": 0}}})",
         "library: lib.json: symbol A: frames must be a whole number of 1 or more"},
        {R"({"symbols": {"A": {"frames": 2e7}}})",
         "library: lib.json: symbol A: frames must be a number between -1000000 and 1000000, not 20000000.0"},
        {R"({"symbols": {"A": {"labels": []}}})",
         "library: lib.json: symbol A: labels must map names to frame numbers"},
        {R"({"symbols": {"A": {"frames": 2, "labels": {"x": 3}}}})",
         "library: lib.json: symbol A: label x must name a frame from 1 to 2"},
        {R"({"symbols": {"A": {"frames": 2, "labels": {"x": 1.0}}}})",
         "library: lib.json: symbol A: label x must name a frame from 1 to 2"},
        {R"({"symbols": {"A": {"stop": 1}}})",
         "library: lib.json: symbol A: stop must be a list of frame numbers"},
        {R"({"symbols": {"A": {"frames": 2, "stop": [1, 0]}}})",
         "library: lib.json: symbol A: stop frames must lie from 1 to 2"},
        {R"({"symbols": {"A": {"children": [], "layers": []}}})",
         "library: lib.json: symbol A: give either children or layers, not both"},
        {R"({"symbols": {"A": {"layers": {}}}})",
         "library: lib.json: symbol A: layers must be a list"},
        {R"({"symbols": {"A": {"layers": [{"name": "l"}]}}})",
         "library: lib.json: symbol A: a layer needs a list \"keys\""},
        {R"({"symbols": {"A": {"layers": [{"keys": {}}]}}})",
         "library: lib.json: symbol A: a layer needs a list \"keys\""},
        {R"({"symbols": {"A": {"layers": [{"keys": [], "z": 1}]}}})",
         "library: lib.json: symbol A: layer: unknown key \"z\""},
        {R"({"symbols": {"A": {"layers": [{"keys": [3]}]}}})",
         "library: lib.json: symbol A: a key must be an object"},
        {R"({"symbols": {"A": {"layers": [{"keys": [{"frame": 1, "ease": 1}]}]}}})",
         "library: lib.json: symbol A: key: unknown key \"ease\""},
        {R"({"symbols": {"A": {"layers": [{"keys": [{"children": []}]}]}}})",
         "library: lib.json: symbol A: a key needs a frame number"},
        {R"({"symbols": {"A": {"layers": [{"keys": [{"frame": "1"}]}]}}})",
         "library: lib.json: symbol A: a key needs a frame number"},
        {R"({"symbols": {"A": {"frames": 3, "layers": [{"keys": [{"frame": 2}, {"frame": 1}]}]}}})",
         "library: lib.json: symbol A: key frames must increase and lie from 1 to 3 (got 1)"},
        {R"({"symbols": {"A": {"frames": 3, "layers": [{"keys": [{"frame": 4}]}]}}})",
         "library: lib.json: symbol A: key frames must increase and lie from 1 to 3 (got 4)"},
        {R"({"symbols": {"A": {"layers": [{"keys": [{"frame": 1, "tween": 1}]}]}}})",
         "library: lib.json: symbol A: tween must be true or false"},
        {R"({"symbols": {"A": {"layers": [{"keys": [{"frame": 1, "children": {}}]}]}}})",
         "library: lib.json: symbol A: children must be a list"},
        {R"({"symbols": {"A": {"children": [7]}}})",
         "library: lib.json: symbol A: a child must be an object"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "symbol": "X", "colour": 1}]}}})",
         "library: lib.json: symbol A: child k: unknown key \"colour\""},
        {R"({"symbols": {"A": {"children": [{"symbol": "X", "colour": 1}]}}})",
         "library: lib.json: symbol A: child (unnamed): unknown key \"colour\""},
        {R"({"symbols": {"A": {"children": [{"name": 5, "symbol": "X", "colour": 1}]}}})",
         "library: lib.json: symbol A: child (unnamed): unknown key \"colour\""},
        {R"({"symbols": {"A": {"children": [{"name": 5, "symbol": "X"}]}}})",
         "library: lib.json: symbol A: name must be a text"},
        {R"({"symbols": {"A": {"children": [{"name": "k"}]}}})",
         "library: lib.json: symbol A: child k needs exactly one of symbol, art, text, shape"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "symbol": "X", "art": "y"}]}}})",
         "library: lib.json: symbol A: child k needs exactly one of symbol, art, text, shape"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "symbol": 1}]}}})",
         "library: lib.json: symbol A: symbol must be a text"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "shape": "star"}]}}})",
         "library: lib.json: symbol A: child k: shape must be rect, roundRect or ellipse"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "shape": "rect", "w": "1"}]}}})",
         "library: lib.json: symbol A: w must be a number"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "shape": "rect", "fill": "#12345"}]}}})",
         "library: lib.json: symbol A: fill must be a colour like \"#FF8FB1\", not \"#12345\""},
        {R"({"symbols": {"A": {"children": [{"name": "k", "shape": "rect", "fill": "#12345G"}]}}})",
         "library: lib.json: symbol A: fill must be a colour like \"#FF8FB1\", not \"#12345G\""},
        {R"({"symbols": {"A": {"children": [{"name": "k", "shape": "rect", "lineColor": true}]}}})",
         "library: lib.json: symbol A: lineColor must be a colour like \"#FF8FB1\""},
        {R"({"symbols": {"A": {"children": [{"name": "k", "text": "x", "color": "pink"}]}}})",
         "library: lib.json: symbol A: color must be a colour like \"#FF8FB1\", not \"pink\""},
        {R"({"symbols": {"A": {"children": [{"name": "k", "text": "x", "color": " #FFFFFF"}]}}})",
         "library: lib.json: symbol A: color must be a colour like \"#FF8FB1\", not \" #FFFFFF\""},
        {R"({"symbols": {"A": {"children": [{"name": "k", "text": "x", "color": 1.5}]}}})",
         "library: lib.json: symbol A: color must be a colour like \"#FF8FB1\""},
        {R"({"symbols": {"A": {"children": [{"name": "k", "text": "x", "bold": 1}]}}})",
         "library: lib.json: symbol A: bold must be true or false"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "text": "x", "size": -1e7}]}}})",
         "library: lib.json: symbol A: size must be a number between -1000000 and 1000000, not -10000000.0"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "text": "x", "align": 1}]}}})",
         "library: lib.json: symbol A: align must be a text"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "art": "a", "hit": "circle"}]}}})",
         "library: lib.json: symbol A: hit must be bounds, ellipse or none"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "art": "a", "x": 1e6, "y": 1000001}]}}})",
         "library: lib.json: symbol A: y must be a number between -1000000 and 1000000, not 1000001"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "art": "a", "visible": "no"}]}}})",
         "library: lib.json: symbol A: visible must be true or false"},
        {R"({"symbols": {"A": {"children": [{"name": "k", "art": "a", "hitOnly": null}]}}})",
         "library: lib.json: symbol A: hitOnly must be true or false"},
    };
    // The left side is a std::string, so contents are compared and not pointers. A mismatch does
    // not end the loop, and the streamed JSON tells which case it was.
    for (auto& c : cases) EXPECT_EQ(failureOf(c.json), c.why) << c.json;
}

TEST(ClipLibraryLoad, ASymbolDeclaredTwiceIsRefused) {
    ClipLibrary lib;
    // Both texts go into one library, so the second load meets the symbol of the first. The reason
    // names b.json, the file being read when the clash is found, and not the one that declared A
    // first.
    lib.loadText(R"({"symbols": {"A": {}}})", "a.json");
    try {
        lib.loadText(R"({"symbols": {"A": {}}})", "b.json");
        // Reached only when the second load does not throw. Without it an accepted duplicate would
        // pass silently, because the check in the catch block would not run.
        ADD_FAILURE() << "accepted";
    } catch (const LibraryError& e) {
        EXPECT_STREQ(e.what(), "library: b.json: symbol A: declared twice");
    }
}

// Pins one symbol's whole dump, so it shows both how written values are converted and what a field
// left out becomes.
TEST(ClipLibraryLoad, WellFormedValuesLoadAsWritten) {
    ClipLibrary lib;
    // The child "t" stands at keys 1 and 3 with the same content, so it becomes one placement over
    // frames 1 to 4 with two keys. The unnamed shape stands at key 1 only, so its placement ends
    // at frame 2, just before the next key.
    lib.loadText(R"({"symbols": {"A": {"frames": 4, "labels": {"b": 3, "a": 1}, "stop": [2],
        "layers": [{"name": "l", "keys": [
          {"frame": 1, "tween": true, "children": [
            {"name": "t", "html": "<b>x</b>", "color": "#a0B1c2", "size": 1e6, "leading": -2.5,
             "bold": true, "underline": false, "align": "center", "width": 10, "height": 5,
             "multiline": true, "wordWrap": true, "selectable": true, "mouseEnabled": false},
            {"shape": "roundRect", "fill": 16777216, "lineColor": 255, "line": 2, "r": 3, "w": 4, "h": 5,
             "fillAlpha": 0.25, "hitOnly": true}]},
          {"frame": 3, "children": [{"name": "t", "html": "<b>x</b>", "x": -7, "alpha": 0}]}]}]}}})",
                 "lib.json");
    // Some values traced: "#a0B1c2" in mixed case is 10531266, and the fill 16777216, which is
    // 2^24, comes out as 0 because only the low 24 bits remain. Labels written b, a come out as a,
    // b. A missing font becomes "_sans" for the text, while a missing italic stays "-". The second
    // key of "t" has x -7 and alpha 0, its scales and visible are 1, and its tween is 0 because
    // only the first key sets that flag.
    EXPECT_EQ(dump(lib),
              "\n1:A,0:,4,1:a,1,1:b,3,|2,\n 0,1:t,1,4,2,0:,8:<b>x</b>,1,5:_sans,1000000,10531266,t,-,f,6:center,-2.5,-,-,10,5,1,1,1,0:,0,0,0,16777215,1,-1,0,6:bounds,0,0,\n  1,0,0,1,1,0,1,1,1,\n  3,-7,0,1,1,0,0,1,0,\n 0,0:,1,2,3,0:,0:,0,-,-,-,-,-,-,-,-,-,-,100,20,0,0,0,9:roundRect,4,5,3,0,0.25,2,255,6:bounds,1,1,\n  1,0,0,1,1,0,1,1,1,");
}
