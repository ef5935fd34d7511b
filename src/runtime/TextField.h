#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

struct LineMetrics {
    double x = 0, width = 0, height = 0, ascent = 0, descent = 0, leading = 0;
};

struct TextLayout {
    struct Line {
        size_t begin = 0, end = 0;  // character range, end exclusive (line break included)
        double x = 0, y = 0;        // top-left of the line inside the field
        LineMetrics metrics;
    };
    std::vector<Line> lines;
    std::vector<Rect> charBoxes;  // field space; zero-size for line breaks
    double textWidth = 0, textHeight = 0;
};

struct LayoutRequest {
    const std::u32string& text;
    const std::vector<ResolvedFormat>& formats;  // one per character
    double boxWidth;
    bool wordWrap;
};

// Lays out and measures text; the SDL build shapes with real fonts, tests use fixed metrics.
class TextEngine {
public:
    virtual ~TextEngine() = default;
    virtual TextLayout layout(const LayoutRequest& req) = 0;
    // Identity of the engine's results, so fields drop layouts made by another engine.
    virtual uint64_t generation() const { return 0; }
    // The language the texts are written in, as a BCP 47 tag ("ja", "ko", "zh-Hans", "pt-BR"; ""
    // when unknown). Scripts shared by several languages take that language's forms and spacing
    // (Han as Japanese, Chinese or Korean). An engine whose results change must change generation().
    virtual void setLanguage(const std::string& bcp47) { (void)bcp47; }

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
    TextLayout layout(const LayoutRequest& req) override;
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
    const std::vector<ResolvedFormat>& charFormats() const { return _formats; }

    TextFormat defaultTextFormat;
    void setDefaultTextFormat(const TextFormat& f) { defaultTextFormat = f; }
    // Applies the set fields of f to characters [begin, end); -1 means the whole text.
    void setTextFormat(const TextFormat& f, int begin = -1, int end = -1);
    TextFormat getTextFormat(int begin = -1, int end = -1) const;
    uint32_t textColor() const;
    void setTextColor(uint32_t c);

    // Style sheet for links: selectors "a" and "a:hover".
    std::map<std::string, TextFormat> styleSheet;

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
    const TextLayout& layout() const;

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

    std::u32string _chars;
    std::vector<ResolvedFormat> _formats;
    double _boxW = 100, _boxH = 100;
    mutable std::optional<TextLayout> _layout;
    mutable uint64_t _layoutGen = 0;
    mutable double _layoutBoxW = -1;
    uint64_t _version = 0;
};

using TextFieldPtr = std::shared_ptr<TextField>;

// UTF-8 helpers shared by the text code.
std::u32string utf8ToU32(std::string_view s);
std::string u32ToUtf8(std::u32string_view s);

}  // namespace rt
