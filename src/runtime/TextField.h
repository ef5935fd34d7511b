#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/Display.h"

namespace rt {

// A partial format: unset fields leave what is there (setTextFormat) or take the default.
struct TextFormat {
    std::optional<std::string> font;  // "_sans" or a bundled font name
    std::optional<double> size;
    std::optional<uint32_t> color;  // 0xRRGGBB
    std::optional<bool> bold, italic, underline;
    std::optional<std::string> align;  // "left", "center", "right", "justify"
    std::optional<double> leading, letterSpacing;
    std::optional<std::string> url;  // link target of the characters

    TextFormat() = default;
    TextFormat(std::string font, double size, uint32_t color, bool bold = false)
        : font(std::move(font)), size(size), color(color), bold(bold) {}
};

struct ResolvedFormat {
    std::string font = "_sans";
    double size = 12;
    uint32_t color = 0x000000;
    bool bold = false, italic = false, underline = false;
    std::string align = "left";
    double leading = 0, letterSpacing = 0;
    std::string url;

    void apply(const TextFormat& f);
    TextFormat toFormat() const;
    bool operator==(const ResolvedFormat&) const = default;
};

// The formats of a text's characters, kept as runs over a table of the distinct formats: a page
// of text has few looks, where a format per character would take a hundred-odd bytes each.
class FormatRuns {
public:
    struct Run {
        size_t begin = 0;  // first character; the run ends where the next begins
        uint32_t look = 0;  // index into the table of formats
    };

    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    // Format of character i; i < size().
    const ResolvedFormat& operator[](size_t i) const { return _looks[_runs[runIndex(i)].look]; }
    const ResolvedFormat& front() const { return _looks[_runs.front().look]; }
    const ResolvedFormat& back() const { return _looks[_runs.back().look]; }
    const std::vector<Run>& runs() const { return _runs; }
    const ResolvedFormat& format(const Run& r) const { return _looks[r.look]; }
    // One past the last character of the run that holds character i.
    size_t runEnd(size_t i) const;
    // The formats of characters [begin, end), from 0.
    FormatRuns slice(size_t begin, size_t end) const;

    void clear();
    void assign(size_t n, const ResolvedFormat& f);
    void append(size_t n, const ResolvedFormat& f);
    void push_back(const ResolvedFormat& f) { append(1, f); }
    void pop_back();
    // Applies the set fields of f to characters [begin, end).
    void apply(const TextFormat& f, size_t begin, size_t end);
    void setColor(uint32_t c);
    void shrink_to_fit();

private:
    size_t runIndex(size_t i) const;
    size_t splitAt(size_t pos);  // index of the run that begins at pos
    void merge();
    uint32_t intern(const ResolvedFormat& f);
    void rebuildTable();  // drops formats no run uses

    std::vector<Run> _runs;
    std::vector<ResolvedFormat> _looks;
    std::unordered_multimap<size_t, uint32_t> _byHash;
    size_t _size = 0;
    mutable size_t _hint = 0;  // the last run looked up: characters are mostly read in order
};

struct LineMetrics {
    double x = 0, width = 0, height = 0, ascent = 0, descent = 0, leading = 0;
};

struct TextLayout {
    struct Line {
        size_t begin = 0, end = 0;  // character range, end exclusive (line break included)
        double x = 0, y = 0;        // top-left of the line inside the field
        LineMetrics metrics;
    };
    std::deque<Line> lines;  // grows without copies: a page has thousands
    double textWidth = 0, textHeight = 0;
    // Laid out for its lines and size only, as long texts are: boxes and whatever drawing takes
    // come from laying out one paragraph at a time (paragraphs do not depend on each other).
    bool byParagraph = false;

    virtual ~TextLayout() = default;

    // Field space; zero-size for line breaks and the spaces where a line wrapped. A box has its
    // line's top and its ascent plus descent for height.
    Rect charBox(size_t i) const;
    size_t charCount() const { return _boxes.size(); }
    // The line that holds character i (-1: none).
    int lineOfChar(size_t i) const;

    // For engines: boxes are made for n characters (or none), then each set once its line is known.
    void resetBoxes(size_t n) { _boxes.assign(n, Box{}); }
    void setBox(size_t i, double x, double width) { _boxes[i] = Box{float(x), float(width)}; }
    void setFlatBox(size_t i, double x) { _boxes[i] = Box{float(x), -1.f}; }

private:
    // Single precision and no top or height: a long page keeps 8 bytes a character.
    struct Box {
        float x = 0, w = -1;  // w < 0: no extent
    };
    std::vector<Box> _boxes;
};

// Texts longer than this are laid out by paragraph (TextLayout::byParagraph), so a long page
// costs a few bytes a character.
constexpr size_t BOXED_TEXT_CHARS = 4096;

struct LayoutRequest {
    const std::u32string& text;
    const FormatRuns& formats;  // one per character
    double boxWidth;
    bool wordWrap;
    bool whole = false;  // boxes and all whatever the length (one paragraph of a long text)
};

// Lays out and measures text; the SDL build shapes with real fonts, tests use fixed metrics.
class TextEngine {
public:
    virtual ~TextEngine() = default;
    // Shared: a field keeps the engine's result as it is, and the renderer may draw from it.
    virtual std::shared_ptr<const TextLayout> layout(const LayoutRequest& req) = 0;
    // Identity of the engine's results, so fields drop layouts made by another engine.
    virtual uint64_t generation() const { return 0; }
    // The language the texts are written in, as a BCP 47 tag ("ja", "ko", "zh-Hans", "pt-BR"; ""
    // when unknown). Scripts shared by several languages take that language's forms and spacing
    // (Han as Japanese, Chinese or Korean). An engine whose results change must change generation().
    virtual void setLanguage(const std::string& bcp47) { (void)bcp47; }
    // For fitting a text without laying it out at every size: a lower bound, at `size`, of the
    // summed widths of the lines that breaking a one-paragraph text in one format at up to
    // `breaks` of its spaces gives, each line laid out as a paragraph of its own and the spaces
    // broken at left out. Nothing when the engine cannot promise one for this text.
    virtual std::optional<double> brokenWidthFloor(const std::u32string& text, const ResolvedFormat& format,
                                                   double size, int breaks) {
        (void)text, (void)format, (void)size, (void)breaks;
        return std::nullopt;
    }
    // For breaking a text into lines without laying out each piece: the advance of each character
    // as a one-line layout of `text` in one format gives it, and where pieces may be cut. A piece
    // [b, e) with PIECE_START in cuts[b] and PIECE_END in cuts[e] (cuts has one more entry than
    // the text), laid out alone without wrapping, is as wide as advances[b] + ... +
    // advances[e - 1], added in that order. False when the engine cannot tell.
    static constexpr uint8_t PIECE_START = 1, PIECE_END = 2;
    virtual bool pieceAdvances(const std::u32string& text, const ResolvedFormat& format,
                               std::vector<double>& advances, std::vector<uint8_t>& cuts) {
        (void)text, (void)format, (void)advances, (void)cuts;
        return false;
    }

    static TextEngine& current();
    // nullptr: the fixed engine. The new engine gets the current text language.
    static void setCurrent(std::shared_ptr<TextEngine> e);
    // The text language for the current engine and every engine made current later.
    static void setCurrentLanguage(const std::string& bcp47);
    static const std::string& currentLanguage();
};

// Advance 0.6 x size (1.0 for wide CJK), ascent 0.9, descent 0.25; wraps at spaces.
class FixedTextEngine : public TextEngine {
public:
    std::shared_ptr<const TextLayout> layout(const LayoutRequest& req) override;
};

// One paragraph of a field's text laid out alone, and where it stands in the field's layout.
struct ParagraphLayout {
    std::shared_ptr<const TextLayout> layout;
    size_t begin = 0;   // its first character in the field
    double shift = 0;   // added to its y to give the field's
    int firstLine = 0;  // the field's line of its first line
};

// Gutter between a field's box and its text, as classic text fields have.
constexpr double TEXT_GUTTER = 2;

class TextField : public DisplayObject {
public:
    TextField();

    DisplayKind kind() const override { return DisplayKind::Text; }
    const PropTable& properties() const override;
    std::string className() const override { return "TextField"; }

    // Plain text; takes the default format.
    std::string text() const;
    void setText(std::string_view utf8);
    void appendText(std::string_view utf8);
    // The HTML subset: a (href, event: links), br, b, i, u, font (face, size, color), p (align).
    std::string htmlText() const;
    void setHtmlText(std::string_view html);
    size_t length() const { return _chars.size(); }
    const std::u32string& chars() const { return _chars; }
    const FormatRuns& charFormats() const { return _formats; }

    TextFormat defaultTextFormat;
    void setDefaultTextFormat(const TextFormat& f) { defaultTextFormat = f; }
    // Applies the set fields of f to characters [begin, end); -1 means the whole text.
    void setTextFormat(const TextFormat& f, int begin = -1, int end = -1);
    TextFormat getTextFormat(int begin = -1, int end = -1) const;
    uint32_t textColor() const;
    void setTextColor(uint32_t c);

    // Style sheet for links: selectors "a" and "a:hover".
    std::map<std::string, TextFormat> styleSheet;
    // The sizes `<font size>` may set, for HTML from outside: a page asking for huge letters must
    // not make the field lay out and draw without bound.
    std::optional<std::pair<double, double>> htmlSizeRange;

    // Box size (not a scale), as text fields have it.
    double boxWidth() const { return _boxW; }
    double boxHeight() const { return _boxH; }
    void setBoxSize(double w, double h);
    void setWidth(double w) override;
    void setHeight(double h) override;
    std::string autoSize = "none";  // "none", "left", "center", "right"
    bool multiline = false, wordWrap = false, selectable = true, embedFonts = false;
    bool border = false, background = false;
    uint32_t borderColor = 0, backgroundColor = 0xFFFFFF;
    int scrollV = 1;

    double textWidth() const { return layout().textWidth; }
    double textHeight() const { return layout().textHeight; }
    int numLines() const { return static_cast<int>(std::max<size_t>(1, layout().lines.size())); }
    int maxScrollV() const;
    std::optional<Rect> getCharBoundaries(int index) const;
    LineMetrics getLineMetrics(int line) const;
    int getLineIndexOfChar(int index) const;
    int getCharIndexAtPoint(double x, double y) const;
    std::string getLineText(int line) const;
    const TextLayout& layout() const { return *sharedLayout(); }
    std::shared_ptr<const TextLayout> sharedLayout() const;
    // The paragraph that holds character i (i < length()) laid out alone by an engine, placed in the
    // whole text's layout by that engine: the boxes and pieces of a text laid out by paragraph.
    ParagraphLayout layOutParagraph(size_t i, TextEngine& engine, const TextLayout& whole) const;

    Rect contentBounds() const override;
    bool hitTestLocal(Point p) const override { return contentBounds().contains(p.x, p.y); }

    uint64_t version() const { return _version; }

    // Where non-"event:" links go (the platform's link opener).
    static void setLinkOpener(std::function<void(const std::string&)> f);

private:
    void changed();
    void applyAutoSize() const;
    void onClick(Event& e);
    ResolvedFormat baseFormat() const;
    Rect charBox(size_t i) const;  // i < length()
    // One reading of the HTML subset: counts the characters into count, or keeps them.
    void readHtml(std::string_view html, bool keep, size_t& count);

    std::u32string _chars;
    FormatRuns _formats;
    double _boxW = 100, _boxH = 100;
    mutable std::shared_ptr<const TextLayout> _layout;
    mutable uint64_t _layoutGen = 0;
    mutable double _layoutBoxW = -1;
    // The paragraph of a long text last asked for a box.
    mutable ParagraphLayout _paragraph;
    uint64_t _version = 0;
};

using TextFieldPtr = std::shared_ptr<TextField>;

// UTF-8 helpers shared by the text code.
std::u32string utf8ToU32(std::string_view s);
std::string u32ToUtf8(std::u32string_view s);

}  // namespace rt
