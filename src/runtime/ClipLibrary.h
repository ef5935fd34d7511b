#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "runtime/MovieClip.h"
#include "runtime/TextField.h"

namespace rt {

// What a timeline child is made from.
struct ChildSource {
    enum class Kind { Symbol, Art, Text, Shape };
    Kind kind = Kind::Symbol;
    std::string ref;  // symbol linkage name or art id
    // Text fields
    std::string text;
    bool html = false;
    TextFormat format;
    double width = 100, height = 20;
    bool multiline = false, wordWrap = false, selectable = false;
    // Shapes
    std::string shape;  // "rect", "roundRect", "ellipse"
    double w = 0, h = 0, radius = 0;
    uint32_t fill = 0xFFFFFF;
    double fillAlpha = 1, line = -1;
    uint32_t lineColor = 0;
    // Art hit shape: "bounds", "ellipse", "none"
    std::string hit = "bounds";
    bool mouseEnabled = true;
    // A press area: takes pointer events, never drawn.
    bool hitOnly = false;
};

struct KeyState {
    int frame = 1;
    double x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, alpha = 1;
    bool visible = true;
    bool tween = false;  // interpolate from this key to the next one
};

// One instance across a span of frames of one layer; keeps its identity across keyframes.
struct Placement {
    int layer = 0;
    std::string name;
    ChildSource source;
    int from = 1, to = 1;
    std::vector<KeyState> keys;
};

struct Timeline {
    std::string name;
    std::string className;
    int totalFrames = 1;
    std::vector<std::pair<std::string, int>> labels;  // in frame order
    std::vector<int> stopFrames;
    std::vector<Placement> placements;  // bottom layer first
};

class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The clip library: symbols by linkage name, and the C++ classes bound to them.
class ClipLibrary {
public:
    using Factory = std::function<MovieClipPtr()>;

    static ClipLibrary& instance();
    // Drops every symbol and class (tests).
    void reset();

    // A file, or a folder of *.json files; every symbol is checked. Throws LibraryError naming the file,
    // the symbol and what is wrong.
    void load(const std::string& path);
    void loadText(const std::string& json, const std::string& fileName = "<text>");
    void setArtFolder(const std::string& folder) { _artFolder = folder; }
    const std::string& artFolder() const { return _artFolder; }

    void registerClass(const std::string& className, Factory f);
    template <class T>
    void registerClass(const std::string& className) {
        registerClass(className, [] { return std::make_shared<T>(); });
    }
    // Fails with LibraryError if a symbol names a class nobody registered.
    void checkClasses() const;

    bool hasSymbol(const std::string& name) const { return _symbols.count(name) > 0; }
    std::shared_ptr<const Timeline> symbol(const std::string& name) const;
    std::vector<std::string> symbolNames() const;

    // A new instance of a symbol (its bound class, or a plain clip), frame 1 built.
    MovieClipPtr create(const std::string& symbolName) const;
    template <class T>
    std::shared_ptr<T> create(const std::string& symbolName) const {
        auto c = std::dynamic_pointer_cast<T>(create(symbolName));
        if (!c) throw LibraryError("library: symbol " + symbolName + " is not of the requested class");
        return c;
    }
    // A display object for a timeline child.
    DisplayPtr createChild(const ChildSource& src) const;
    // Width and height of a piece of art, read from its SVG file (cached).
    std::pair<double, double> artSize(const std::string& artId) const;

    // Art that code builds by id rather than the library naming it; `load` checks it with the
    // library's own, so every id the program can build resolves.
    void declareArt(const std::string& artId);
    const std::set<std::string>& declaredArt() const { return _declaredArt; }
    // Why the art's file cannot be drawn, or empty: a regular file, not empty, an SVG whose declared
    // size and element count stay within the bounds below.
    std::string artProblem(const std::string& artId) const;
    // The width and height an SVG's root tag declares (else its viewBox's), 0 x 0 when it declares none.
    static std::pair<double, double> svgDeclaredSize(std::string_view head);
    static constexpr size_t MAX_ART_BYTES = 256u << 10;
    static constexpr size_t MAX_ART_ELEMENTS = 4000;
    static constexpr double MAX_ART_SIDE = 4096;

private:
    DisplayPtr makeChild(const ChildSource& src) const;
    std::map<std::string, std::shared_ptr<const Timeline>> _symbols;
    std::map<std::string, Factory> _classes;
    std::string _artFolder;
    // Filled by the load's art check, so the tick reads no file for art the load has checked;
    // other art is read once on demand.
    mutable std::unordered_map<std::string, std::pair<double, double>> _artSizes;
    std::set<std::string> _declaredArt;
};

}  // namespace rt
