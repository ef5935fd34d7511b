/*
 * Stores a text as UTF-32 characters beside a run-length list of formats, and turns both into
 * lines and character boxes on demand. The setters and the HTML reader fill the two side by side,
 * and their lengths must stay equal, since a character's index is also its format's. Edits end in
 * changed(), which drops the cached layout, raises the version and fits the box; sharedLayout()
 * later asks the current TextEngine for a new one. Scrolling, hit tests and link clicks read that
 * layout. FixedTextEngine, the engine in place at the start, works out widths from font sizes
 * alone.
 */
#include "runtime/TextField.h"

#include <algorithm>
#include <cmath>

#include "runtime/Reset.h"

namespace rt {

// ---------------------------------------------------------------- UTF-8

std::u32string utf8ToU32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    // The lead byte tells the length and holds the top bits, and each following byte adds six
    // more: E2 82 AC goes from 0x02 over 0x82 to 0x20AC.
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
        else {
            out += U'\uFFFD', ++i;
            continue;
        }
        // A sequence cut short by the end of the text becomes one replacement character, checked
        // here so the loop below never reads past the end.
        if (i + n > s.size()) {
            out += U'\uFFFD';
            break;
        }
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is skipped, so C3 41 still yields the letter A after the
            // replacement character.
            out += U'\uFFFD', ++i;
            continue;
        }
        out += cp;
        i += n;
    }
    return out;
}

std::string u32ToUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) {
        // Each branch writes one byte more than the one before. U+00E9 takes the second: 0xC0 | 3
        // and 0x80 | 0x29, which is C3 A9.
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        else
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
                out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// ---------------------------------------------------------------- formats

void ResolvedFormat::apply(const TextFormat& f) {
    if (f.font) font = *f.font;
    if (f.size) size = *f.size;
    if (f.color) color = *f.color;
    if (f.bold) bold = *f.bold;
    if (f.italic) italic = *f.italic;
    if (f.underline) underline = *f.underline;
    if (f.align) align = *f.align;
    if (f.leading) leading = *f.leading;
    if (f.letterSpacing) letterSpacing = *f.letterSpacing;
    if (f.url) url = *f.url;
}

TextFormat ResolvedFormat::toFormat() const {
    TextFormat f;
    f.font = font, f.size = size, f.color = color, f.bold = bold, f.italic = italic, f.underline = underline;
    f.align = align, f.leading = leading, f.letterSpacing = letterSpacing, f.url = url;
    return f;
}

namespace {
// Must give equal looks equal hashes, or intern() would store them twice; different looks with one
// hash are told apart there by ==. The three flags share one number, bold with underline giving 1
// + 4 = 5.
size_t hashOf(const ResolvedFormat& f) {
    size_t h = std::hash<std::string>()(f.font);
    auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(f.size));
    mix(f.color);
    mix(size_t(f.bold) | size_t(f.italic) << 1 | size_t(f.underline) << 2);
    mix(std::hash<std::string>()(f.align));
    mix(std::hash<double>()(f.leading));
    mix(std::hash<double>()(f.letterSpacing));
    mix(std::hash<std::string>()(f.url));
    return h;
}
}  // namespace

// Finds the run that holds i, for a list that is not empty. Reading in order mostly hits the last
// run found or the next, so those are tried first. Otherwise, with runs beginning at 0, 5 and 9, i
// = 6 makes upper_bound stop at the run beginning at 9, and the one before it is the answer. Reads
// change _hint too.
size_t FormatRuns::runIndex(size_t i) const {
    if (_hint < _runs.size() && _runs[_hint].begin <= i && (_hint + 1 == _runs.size() || i < _runs[_hint + 1].begin))
        return _hint;
    if (_hint + 1 < _runs.size() && _runs[_hint + 1].begin <= i &&
        (_hint + 2 == _runs.size() || i < _runs[_hint + 2].begin))
        return ++_hint;
    auto it = std::upper_bound(_runs.begin(), _runs.end(), i, [](size_t v, const Run& r) { return v < r.begin; });
    _hint = size_t(it - _runs.begin()) - 1;
    return _hint;
}

size_t FormatRuns::runEnd(size_t i) const {
    size_t r = runIndex(i);
    return r + 1 < _runs.size() ? _runs[r + 1].begin : _size;
}

// Returns the index of a look in the table, adding it if it is new. Because equal looks share one
// index, merge() can compare numbers instead of whole formats.
uint32_t FormatRuns::intern(const ResolvedFormat& f) {
    const size_t h = hashOf(f);
    for (auto [it, end] = _byHash.equal_range(h); it != end; ++it)
        if (_looks[it->second] == f) return it->second;
    _looks.push_back(f);
    auto look = uint32_t(_looks.size() - 1);
    _byHash.emplace(h, look);
    return look;
}

void FormatRuns::clear() {
    _runs.clear(), _looks.clear(), _byHash.clear();
    _size = 0, _hint = 0;
}

void FormatRuns::assign(size_t n, const ResolvedFormat& f) {
    clear();
    append(n, f);
}

void FormatRuns::append(size_t n, const ResolvedFormat& f) {
    if (n == 0) return;
    // A repeated look only lengthens the last run: 3 characters of one look, 2 more of it and 4 of
    // another make runs at 0 and 5 and a size of 9.
    if (_runs.empty() || !(_looks[_runs.back().look] == f)) _runs.push_back(Run{_size, intern(f)});
    _size += n;
}

void FormatRuns::pop_back() {
    if (_size == 0) return;
    --_size;
    if (_runs.back().begin == _size) _runs.pop_back();
    _hint = 0;
}

FormatRuns FormatRuns::slice(size_t begin, size_t end) const {
    FormatRuns out;
    end = std::min(end, _size);
    for (size_t i = begin; i < end;) {
        size_t e = std::min(end, runEnd(i));
        out.append(e - i, (*this)[i]);
        i = e;
    }
    return out;
}

// Makes a run begin at pos and returns its index. With runs at 0 and 5 and a size of 9, position 7
// adds a run at index 2 that repeats the look of the one at 5. From _size on there is nothing to
// split and the number of runs is returned, which suits the exclusive end in apply(). Equal
// neighbours are left behind until merge() runs.
size_t FormatRuns::splitAt(size_t pos) {
    if (pos >= _size) return _runs.size();
    size_t r = runIndex(pos);
    if (_runs[r].begin == pos) return r;
    _runs.insert(_runs.begin() + long(r + 1), Run{pos, _runs[r].look});
    return r + 1;
}

void FormatRuns::apply(const TextFormat& f, size_t begin, size_t end) {
    end = std::min(end, _size);
    if (begin >= end) return;
    // The front is split first: a run put in at end comes after it, so first stays right, while
    // the other order would shift last.
    size_t first = splitAt(begin);
    size_t last = splitAt(end);
    for (size_t r = first; r < last; ++r) {
        // A copy, since intern() may add to _looks and move its elements.
        ResolvedFormat changed = _looks[_runs[r].look];
        changed.apply(f);
        _runs[r].look = intern(changed);
    }
    merge();
}

void FormatRuns::setColor(uint32_t c) {
    for (auto& r : _runs) {
        ResolvedFormat changed = _looks[r.look];
        changed.color = c;
        r.look = intern(changed);
    }
    merge();
}

void FormatRuns::shrink_to_fit() {
    _runs.shrink_to_fit();
    _looks.shrink_to_fit();
}

void FormatRuns::merge() {
    size_t out = 0;
    for (size_t r = 0; r < _runs.size(); ++r) {
        if (out > 0 && _runs[out - 1].look == _runs[r].look) continue;
        _runs[out++] = _runs[r];
    }
    _runs.resize(out);
    _hint = 0;
    // Restyling leaves formats behind; many of them (a text coloured char by char) are dropped.
    if (_looks.size() > 2 * _runs.size() + 16) rebuildTable();
}

void FormatRuns::rebuildTable() {
    std::vector<ResolvedFormat> old;
    // The old looks are set aside so their indices stay readable while a new table fills with just
    // those that runs use. With 10 runs it takes more than 36 looks to get here.
    old.swap(_looks);
    _byHash.clear();
    for (auto& r : _runs) r.look = intern(old[r.look]);
}

// ---------------------------------------------------------------- layouts

int TextLayout::lineOfChar(size_t i) const {
    // Steps back from the first line that begins after i. An index at or past the end of the text
    // gives -1: with one line of characters 0 to 3 and an empty one at 4, index 4 lies in neither.
    auto it = std::upper_bound(lines.begin(), lines.end(), i, [](size_t v, const Line& l) { return v < l.begin; });
    while (it != lines.begin()) {
        --it;
        if (i >= it->begin && i < it->end) return int(it - lines.begin());
        if (it->begin < i) break;  // empty lines share a start with the next one
    }
    return -1;
}

Rect TextLayout::charBox(size_t i) const {
    // A layout whose boxes were dropped answers an empty rectangle for each index, which is why
    // TextField::charBox() compares the counts first.
    if (i >= _boxes.size()) return {};
    const Box& b = _boxes[i];
    int li = lineOfChar(i);
    double y = li >= 0 ? lines[size_t(li)].y : 0;
    if (b.w < 0) return Rect{b.x, y, 0, 0};
    double h = li >= 0 ? lines[size_t(li)].metrics.ascent + lines[size_t(li)].metrics.descent : 0;
    return Rect{b.x, y, b.w, h};
}

// ---------------------------------------------------------------- engines

namespace {
std::shared_ptr<TextEngine>& engineSlot() {
    static std::shared_ptr<TextEngine> e = std::make_shared<FixedTextEngine>();
    return e;
}
std::string& textLanguage() {
    static std::string lang;
    return lang;
}
std::function<void(const std::string&)>& linkOpener() {
    static std::function<void(const std::string&)> f;
    return f;
}
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60);
}
bool isBreak(char32_t c) { return c == U'\n' || c == U'\r'; }
}  // namespace

TextEngine& TextEngine::current() { return *engineSlot(); }
void TextEngine::setCurrent(std::shared_ptr<TextEngine> e) {
    if (e) onReset("text engine", [] { TextEngine::setCurrent(nullptr); });
    engineSlot() = e ? std::move(e) : std::make_shared<FixedTextEngine>();
    // The language may have been set before this engine came in, so it is passed on here.
    engineSlot()->setLanguage(textLanguage());
}
void TextEngine::setCurrentLanguage(const std::string& bcp47) {
    textLanguage() = bcp47;
    engineSlot()->setLanguage(bcp47);
}
const std::string& TextEngine::currentLanguage() { return textLanguage(); }

// Fills lines greedily. Each turn of the outer loop finds where a line ends, measures its tallest
// format, places it by its alignment and gives each character a box. The first turn runs even for
// an empty text, so there is at least one line. At size 10 a narrow character takes 6 and a wide
// one 10, plus letter spacing.
std::shared_ptr<const TextLayout> FixedTextEngine::layout(const LayoutRequest& req) {
    auto shared = std::make_shared<TextLayout>();
    TextLayout& out = *shared;
    const auto& t = req.text;
    out.resetBoxes(t.size());
    double maxW = req.boxWidth - 2 * TEXT_GUTTER;
    size_t i = 0;
    double y = TEXT_GUTTER;
    auto adv = [&](size_t k) {
        if (isBreak(t[k])) return 0.0;
        return req.formats[k].size * (isWide(t[k]) ? 1.0 : 0.6) + req.formats[k].letterSpacing;
    };
    while (true) {
        size_t begin = i;
        double w = 0;
        size_t lastSpace = std::string::npos;
        while (i < t.size() && !isBreak(t[i])) {
            double a = adv(i);
            // The test i > begin lets a character wider than the box stand alone on its line;
            // without it the loop would never move on.
            if (req.wordWrap && w + a > maxW && i > begin) {
                // Goes back to just behind the last space, which stays on this line. With 6 per
                // character and 27 of room, "ab cd" overflows at d and breaks into "ab " and "cd".
                // With no space to go back to, the word is cut where it overflows.
                if (lastSpace != std::string::npos && lastSpace > begin) i = lastSpace + 1;
                break;
            }
            if (t[i] == U' ') lastSpace = i;
            w += a;
            ++i;
        }
        size_t end = i;
        if (i < t.size() && isBreak(t[i])) {
            // A carriage return and line feed pair counts as one break, and both belong to the
            // line they end.
            if (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') ++i;
            end = ++i;
        }
        // The largest size on the line sets its height: 10 beside 20 gives an ascent of 18, a
        // descent of 5 and, without leading, a height of 23.
        double size = 0, lead = 0;
        for (size_t k = begin; k < std::max(end, begin + 1) && k < req.formats.size(); ++k)
            size = std::max(size, req.formats[k].size), lead = std::max(lead, req.formats[k].leading);
        // A line without characters takes the last format's size, or 12 when there is none.
        if (size == 0) size = req.formats.empty() ? 12 : req.formats.back().size;
        TextLayout::Line line;
        line.begin = begin, line.end = end;
        line.metrics.ascent = size * 0.9, line.metrics.descent = size * 0.25, line.metrics.leading = lead;
        line.metrics.height = line.metrics.ascent + line.metrics.descent + lead;
        double lw = 0;
        for (size_t k = begin; k < end; ++k) lw += adv(k);
        // Trailing spaces of a wrapped line do not count toward its width.
        for (size_t k = end; k > begin && t[k - 1] == U' ' && end < t.size(); --k) lw -= adv(k - 1);
        line.metrics.width = lw;
        std::string align = begin < req.formats.size() ? req.formats[begin].align : "left";
        double x = TEXT_GUTTER;
        if (align == "center") x = TEXT_GUTTER + std::max(0.0, (maxW - lw) / 2);
        else if (align == "right") x = TEXT_GUTTER + std::max(0.0, maxW - lw);
        line.x = x, line.y = y, line.metrics.x = x;
        double cx = x;
        for (size_t k = begin; k < end; ++k) {
            double a = adv(k);
            if (isBreak(t[k])) out.setFlatBox(k, cx);
            else out.setBox(k, cx, a);
            cx += a;
        }
        out.textWidth = std::max(out.textWidth, lw);
        y += line.metrics.height;
        out.lines.push_back(line);
        if (i >= t.size()) {
            // A text ending in a line break has an empty last line.
            if (end > begin && end == t.size() && isBreak(t[end - 1])) {
                TextLayout::Line empty = line;
                empty.begin = empty.end = t.size();
                empty.y = y, empty.metrics.width = 0;
                out.lines.push_back(empty);
                y += line.metrics.height;
            }
            break;
        }
    }
    out.textHeight = y - TEXT_GUTTER;
    if (!out.lines.empty()) out.textHeight -= out.lines.back().metrics.leading;
    if (t.empty()) out.textWidth = 0;
    // A long text keeps no boxes unless the request asks for them; TextField::charBox() then gets
    // them paragraph by paragraph.
    if (t.size() > BOXED_TEXT_CHARS && !req.whole) out.resetBoxes(0), out.byParagraph = true;
    return shared;
}

// ---------------------------------------------------------------- text field

TextField::TextField() {
    addEventListener(MouseEvent::CLICK, [this](Event& e) { onClick(e); });
}

ResolvedFormat TextField::baseFormat() const {
    ResolvedFormat f;
    f.apply(defaultTextFormat);
    f.url.clear();
    return f;
}

void TextField::changed() {
    // The layout goes first, because applyAutoSize() measures the text and would otherwise measure
    // the old one.
    _layout.reset();
    _paragraph = {};
    ++_version;
    applyAutoSize();
    noteChange(Touches::Content);
}

std::string TextField::text() const { return u32ToUtf8(_chars); }

void TextField::setText(std::string_view utf8) {
    _chars = utf8ToU32(utf8);
    // Line breaks are stored as '\r' like classic text fields.
    for (auto& c : _chars)
        if (c == U'\n') c = U'\r';
    _formats.assign(_chars.size(), baseFormat());
    changed();
}

void TextField::appendText(std::string_view utf8) {
    auto add = utf8ToU32(utf8);
    for (auto& c : add)
        if (c == U'\n') c = U'\r';
    ResolvedFormat f = _formats.empty() ? baseFormat() : _formats.back();
    _chars += add;
    _formats.append(add.size(), f);
    changed();
}

void TextField::setTextFormat(const TextFormat& f, int begin, int end) {
    int n = static_cast<int>(_chars.size());
    // A negative begin means the whole text, a negative end just the character at begin.
    if (begin < 0) begin = 0, end = n;
    if (end < 0) end = begin + 1;
    // The end is clamped against the clamped begin, so a reversed range is empty and changes no
    // format.
    begin = std::clamp(begin, 0, n), end = std::clamp(end, begin, n);
    _formats.apply(f, size_t(begin), size_t(end));
    changed();
}

TextFormat TextField::getTextFormat(int begin, int) const {
    if (_formats.empty()) return baseFormat().toFormat();
    size_t i = begin < 0 ? 0 : std::min<size_t>(begin, _formats.size() - 1);
    return _formats[i].toFormat();
}

uint32_t TextField::textColor() const {
    return _formats.empty() ? baseFormat().color : _formats.front().color;
}

void TextField::setTextColor(uint32_t c) {
    defaultTextFormat.color = c;
    _formats.setColor(c);
    changed();
}

void TextField::setBoxSize(double w, double h) {
    _boxW = std::max(0.0, w), _boxH = std::max(0.0, h);
    // The layout depends on the width alone, which layout() checks: a page that only grows taller
    // is not laid out again.
    ++_version;
    applyAutoSize();
    noteChange(Touches::Content);
}
// The box is measured before scaling: a width of 100 at scaleX 2 makes a box of 50. A scale of 0
// counts as 1 to avoid the division.
void TextField::setWidth(double w) { setBoxSize(w / (scaleX == 0 ? 1 : scaleX), _boxH); }
void TextField::setHeight(double h) { setBoxSize(_boxW, h / (scaleY == 0 ? 1 : scaleY)); }

std::shared_ptr<const TextLayout> TextField::sharedLayout() const {
    TextEngine& e = TextEngine::current();
    // A cached layout holds only for the engine generation and the width it was made with. Any
    // other input, such as wordWrap, has to go through changed() to take effect.
    if (!_layout || _layoutGen != e.generation() || _layoutBoxW != _boxW) {
        _layout.reset();  // the old one goes before the new one is made
        _paragraph = {};
        _layout = e.layout({_chars, _formats, _boxW, wordWrap});
        _layoutGen = e.generation();
        _layoutBoxW = _boxW;
    }
    return _layout;
}

void TextField::applyAutoSize() const {
    if (autoSize == "none") return;
    auto* self = const_cast<TextField*>(this);
    if (!wordWrap) {
        double oldW = _boxW;
        double w = textWidth() + 2 * TEXT_GUTTER;
        self->_boxW = w;
        // Keeps the middle or the right edge in place: shrinking from 100 to 60 moves x by 20 for
        // center and by 40 for right, times the scale.
        if (autoSize == "center") self->x += (oldW - w) / 2 * scaleX;
        else if (autoSize == "right") self->x += (oldW - w) * scaleX;
        // This layout was made for the old width, and the place of centered or right-aligned lines
        // depends on it.
        self->_layout.reset();
    }
    self->_boxH = textHeight() + 2 * TEXT_GUTTER;
}

int TextField::maxScrollV() const {
    const auto& l = layout();
    double visible = _boxH - 2 * TEXT_GUTTER;
    int n = static_cast<int>(l.lines.size());
    for (int first = 0; first < n; ++first) {
        double bottom = l.lines.back().y + l.lines.back().metrics.height - l.lines[first].y;
        if (bottom <= visible + 0.01) return first + 1;
    }
    return std::max(1, n);
}

std::optional<Rect> TextField::getCharBoundaries(int index) const {
    if (index < 0 || size_t(index) >= _chars.size()) return std::nullopt;
    if (isBreak(_chars[size_t(index)])) return std::nullopt;
    return charBox(size_t(index));
}

ParagraphLayout TextField::layOutParagraph(size_t i, TextEngine& engine, const TextLayout& whole) const {
    // Paragraphs are laid out independently of each other, so the one that holds i, laid out
    // alone, has the boxes and lines of the whole text one paragraph-top lower.
    size_t p = i, e = i;
    while (p > 0 && !isBreak(_chars[p - 1])) --p;
    while (e < _chars.size() && !isBreak(_chars[e])) ++e;
    if (e < _chars.size()) ++e;
    const std::u32string text = _chars.substr(p, e - p);
    const FormatRuns formats = _formats.slice(p, e);
    LayoutRequest req{text, formats, _boxW, wordWrap};
    // Without this a paragraph that is itself very long would come back without boxes.
    req.whole = true;
    ParagraphLayout out;
    out.layout = engine.layout(req);
    out.begin = p;
    const int li = whole.lineOfChar(p);
    out.firstLine = std::max(0, li);
    // Laid out alone, the paragraph starts at the gutter, so this is how far down its first line
    // stands in the whole text.
    out.shift = li >= 0 ? whole.lines[size_t(li)].y - TEXT_GUTTER : 0;
    return out;
}

Rect TextField::charBox(size_t i) const {
    // Comes first, because making a new layout also clears _paragraph.
    const auto& l = layout();
    if (l.charCount() == _chars.size()) return l.charBox(i);
    // The last paragraph used is kept, so asking for neighbouring characters lays it out once.
    if (!_paragraph.layout || i < _paragraph.begin || i >= _paragraph.begin + _paragraph.layout->charCount())
        _paragraph = layOutParagraph(i, TextEngine::current(), l);
    Rect r = _paragraph.layout->charBox(i - _paragraph.begin);
    r.y += _paragraph.shift;
    return r;
}

LineMetrics TextField::getLineMetrics(int line) const {
    const auto& l = layout();
    if (line < 0 || line >= static_cast<int>(l.lines.size())) return {};
    return l.lines[line].metrics;
}

int TextField::getLineIndexOfChar(int index) const {
    return index < 0 ? -1 : layout().lineOfChar(size_t(index));
}

std::string TextField::getLineText(int line) const {
    const auto& l = layout();
    if (line < 0 || line >= int(l.lines.size())) return "";
    return u32ToUtf8(std::u32string_view(_chars).substr(l.lines[line].begin, l.lines[line].end - l.lines[line].begin));
}

int TextField::getCharIndexAtPoint(double px, double py) const {
    const auto& l = layout();
    for (const auto& line : l.lines) {
        // Leading is not counted, so a point in the gap between lines hits nothing.
        double h = line.metrics.ascent + line.metrics.descent;
        if (py < line.y || py > line.y + h) continue;
        for (size_t i = line.begin; i < line.end && i < _chars.size(); ++i)
            if (charBox(i).contains(px, py)) return int(i);
    }
    return -1;
}

Rect TextField::contentBounds() const { return {0, 0, _boxW, _boxH}; }

void TextField::setLinkOpener(std::function<void(const std::string&)> f) { linkOpener() = std::move(f); }

void TextField::onClick(Event& e) {
    auto* me = dynamic_cast<MouseEvent*>(&e);
    if (!me || e.target != this) return;
    Point lp = globalToLocal({me->stageX, me->stageY});
    int i = getCharIndexAtPoint(lp.x, lp.y);
    if (i < 0 || _formats[i].url.empty()) return;
    const std::string& url = _formats[i].url;
    // A link such as event:help stays inside the program as a LINK event with the text help. Other
    // links go to the opener, if one is set.
    if (url.rfind("event:", 0) == 0) {
        TextEvent te(TextEvent::LINK, url.substr(6));
        dispatchEvent(te);
    } else if (linkOpener()) {
        linkOpener()(url);
    }
}

// ---------------------------------------------------------------- HTML subset

namespace {
std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string decodeEntities(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // An entity is looked for only if a semicolon comes within ten characters; otherwise the
        // ampersand is plain text.
        if (semi == std::string::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string ent(s.substr(i + 1, semi - i - 1));
        std::u32string cp;
        if (ent == "amp") out += '&';
        else if (ent == "lt") out += '<';
        else if (ent == "gt") out += '>';
        else if (ent == "quot") out += '"';
        else if (ent == "apos") out += '\'';
        else if (ent == "nbsp") out += "\xC2\xA0";
        else if (!ent.empty() && ent[0] == '#') {
            long v = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X') ? std::strtol(ent.c_str() + 2, nullptr, 16)
                                                                         : std::strtol(ent.c_str() + 1, nullptr, 10);
            if (v > 0 && v < 0x110000) out += u32ToUtf8(std::u32string(1, char32_t(v)));
        } else {
            // An unknown name keeps its text, since i stays at the ampersand and the rest is
            // copied as it stands.
            out += '&';
            continue;
        }
        i = semi;
    }
    return out;
}

std::map<std::string, std::string> parseAttrs(std::string_view s) {
    std::map<std::string, std::string> a;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t ks = i;
        while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::string key = lower(std::string(s.substr(ks, i - ks)));
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::string val;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char q = s[i++];
                size_t vs = i;
                while (i < s.size() && s[i] != q) ++i;
                val = std::string(s.substr(vs, i - vs));
                if (i < s.size()) ++i;
            } else {
                size_t vs = i;
                while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
                val = std::string(s.substr(vs, i - vs));
            }
        }
        if (!key.empty()) a[key] = decodeEntities(val);
        if (ks == i) ++i;
    }
    return a;
}

uint32_t parseColor(const std::string& s) {
    std::string h = s;
    if (!h.empty() && h[0] == '#') h = h.substr(1);
    else if (h.size() > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X')) h = h.substr(2);
    // The forms #FF8000, 0xFF8000 and FF8000 all give the same color; text that does not begin
    // with a hex digit gives 0.
    return static_cast<uint32_t>(std::strtoul(h.c_str(), nullptr, 16)) & 0xFFFFFF;
}
}  // namespace

void TextField::setHtmlText(std::string_view html) {
    _chars.clear();
    _formats.clear();
    // Read twice: once to count the characters, once to keep them, so a long page is stored once
    // at its size instead of growing by copies.
    size_t count = 0;
    for (bool keep : {false, true}) {
        if (keep) _chars.reserve(count);
        readHtml(html, keep, count);
    }
    _formats.shrink_to_fit();
    changed();
}

// Reads the tags with a stack of formats. With keep false it only counts; both passes have to take
// the same path through the tags, so only emit, lineBreak and the trimming at the end look at
// keep.
void TextField::readHtml(std::string_view html, bool keep, size_t& count) {
    // Has one entry more than tagStack: the base format lies at the bottom, and entry k + 1
    // belongs to tag k.
    std::vector<ResolvedFormat> stack{baseFormat()};
    std::vector<std::string> tagStack;
    auto emit = [&](std::string_view txt) {
        auto u = utf8ToU32(decodeEntities(txt));
        if (!keep) {
            count += u.size();
            return;
        }
        for (char32_t& c : u)
            if (c == U'\n') c = U'\r';
        _chars += u;
        _formats.append(u.size(), stack.back());
    };
    auto lineBreak = [&] {
        if (!keep) {
            ++count;
            return;
        }
        _chars += U'\r';
        _formats.push_back(stack.back());
    };
    auto linkStyle = [&](ResolvedFormat& f) {
        if (auto it = styleSheet.find("a"); it != styleSheet.end()) f.apply(it->second);
    };
    size_t i = 0;
    while (i < html.size()) {
        size_t lt = html.find('<', i);
        if (lt == std::string::npos) {
            emit(html.substr(i));
            break;
        }
        emit(html.substr(i, lt - i));
        size_t gt = html.find('>', lt);
        if (gt == std::string::npos) {
            emit(html.substr(lt));
            break;
        }
        std::string_view tag = html.substr(lt + 1, gt - lt - 1);
        i = gt + 1;
        bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.remove_prefix(1);
        bool selfClose = !tag.empty() && tag.back() == '/';
        if (selfClose) tag.remove_suffix(1);
        size_t sp = 0;
        while (sp < tag.size() && !std::isspace(static_cast<unsigned char>(tag[sp]))) ++sp;
        std::string tname = lower(std::string(tag.substr(0, sp)));
        auto attrs = parseAttrs(tag.substr(sp));
        if (tname == "br") {
            lineBreak();
            continue;
        }
        // A tag that is not listed is dropped while the text inside it stays.
        static const char* known[] = {"a", "b", "i", "u", "font", "p", "span", "textformat"};
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return tname == k; }) ==
            std::end(known))
            continue;
        if (closing) {
            // Pop back to the matching tag; unmatched closers are ignored.
            auto it = std::find(tagStack.rbegin(), tagStack.rend(), tname);
            if (it == tagStack.rend()) continue;
            // Tags opened after the match are closed with it: b, then i, then a closing b gives
            // depth 0, leaving tagStack empty and only the base format on stack.
            size_t depth = tagStack.rend() - it - 1;
            tagStack.resize(depth);
            stack.resize(depth + 1);
            // Only the end of a paragraph breaks the line, not its start.
            if (tname == "p") lineBreak();
            continue;
        }
        if (selfClose) continue;
        ResolvedFormat f = stack.back();
        if (tname == "b") f.bold = true;
        else if (tname == "i") f.italic = true;
        else if (tname == "u") f.underline = true;
        else if (tname == "a") {
            f.url = attrs.count("href") ? attrs["href"] : "";
            linkStyle(f);
        } else if (tname == "font") {
            if (attrs.count("face")) f.font = attrs["face"];
            if (attrs.count("size")) {
                double v = std::atof(attrs["size"].c_str());
                if (htmlSizeRange) {
                    // Written with a negation so that a size that is not a number ends up at the
                    // lower limit too.
                    if (!(v >= htmlSizeRange->first)) v = htmlSizeRange->first;
                    if (v > htmlSizeRange->second) v = htmlSizeRange->second;
                }
                f.size = v;
            }
            if (attrs.count("color")) f.color = parseColor(attrs["color"]);
        } else if (tname == "p") {
            if (attrs.count("align")) f.align = lower(attrs["align"]);
        }
        tagStack.push_back(tname);
        stack.push_back(f);
    }
    // A closing paragraph at the very end leaves no empty line.
    if (keep && !_chars.empty() && _chars.back() == U'\r' && html.size() >= 4 &&
        lower(std::string(html.substr(html.size() - 4))) == "</p>") {
        // Both lists are shortened together to keep one format per character.
        _chars.pop_back();
        _formats.pop_back();
    }
}

std::string TextField::htmlText() const {
    std::string out;
    auto esc = [](char32_t c) -> std::string {
        switch (c) {
            case U'<': return "&lt;";
            case U'>': return "&gt;";
            case U'&': return "&amp;";
            default: return u32ToUtf8(std::u32string(1, c));
        }
    };
    ResolvedFormat base = baseFormat();
    size_t i = 0;
    while (i < _chars.size()) {
        // A stretch ends where the format changes or at a line break, so one set of tags serves it
        // whole. An empty stretch means i stands on a break.
        size_t j = i;
        const size_t runEnd = _formats.runEnd(i);
        while (j < runEnd && _chars[j] != U'\r') ++j;
        if (j == i) {
            out += "<br/>";
            ++i;
            continue;
        }
        const auto& f = _formats[i];
        std::string open, close;
        if (f.font != base.font || f.size != base.size || f.color != base.color) {
            char col[8];
            std::snprintf(col, sizeof col, "#%06X", f.color & 0xFFFFFF);
            open += "<font face=\"" + f.font + "\" size=\"" + numberToText(f.size) + "\" color=\"" + col + "\">";
            // Closing tags are put in front of the earlier ones, so they come out in the reverse
            // order of opening.
            close = "</font>" + close;
        }
        if (!f.url.empty()) open += "<a href=\"" + f.url + "\">", close = "</a>" + close;
        if (f.bold) open += "<b>", close = "</b>" + close;
        if (f.underline) open += "<u>", close = "</u>" + close;
        if (f.italic) open += "<i>", close = "</i>" + close;
        out += open;
        for (size_t k = i; k < j; ++k) out += esc(_chars[k]);
        out += close;
        i = j;
    }
    return out;
}

const PropTable& TextField::properties() const {
    using T = TextField;
    // Built once and chained to the table of DisplayObject. The setters of wordWrap and autoSize
    // call changed() themselves, since they write plain fields that the cached layout does not
    // watch. Colors are cut to 24 bits on the way in.
    static const PropTable table(
        &DisplayObject::properties(),
        {
            PropTable::readWrite<T>("text", ValueType::Text, [](const T& o) { return o.text(); },
                                    [](T& o, const Value& v) { o.setText(v.toText()); }),
            PropTable::readWrite<T>("htmlText", ValueType::Text, [](const T& o) { return o.htmlText(); },
                                    [](T& o, const Value& v) { o.setHtmlText(v.toText()); }),
            PropTable::readWrite<T>("textColor", ValueType::Int,
                                    [](const T& o) { return int32_t(o.textColor()); },
                                    [](T& o, const Value& v) { o.setTextColor(uint32_t(v.toInt()) & 0xFFFFFF); }),
            PropTable::readWrite<T>("multiline", ValueType::Bool, [](const T& o) { return o.multiline; },
                                    [](T& o, const Value& v) { o.multiline = v.toBool(); }),
            PropTable::readWrite<T>("wordWrap", ValueType::Bool, [](const T& o) { return o.wordWrap; },
                                    [](T& o, const Value& v) { o.wordWrap = v.toBool(), o.changed(); }),
            PropTable::readWrite<T>("selectable", ValueType::Bool, [](const T& o) { return o.selectable; },
                                    [](T& o, const Value& v) { o.selectable = v.toBool(); }),
            PropTable::readWrite<T>("autoSize", ValueType::Text, [](const T& o) { return o.autoSize; },
                                    [](T& o, const Value& v) { o.autoSize = v.toText(), o.changed(); }),
            PropTable::readOnly<T>("textWidth", ValueType::Number, [](const T& o) { return o.textWidth(); }),
            PropTable::readOnly<T>("textHeight", ValueType::Number, [](const T& o) { return o.textHeight(); }),
            PropTable::readOnly<T>("numLines", ValueType::Int, [](const T& o) { return int32_t(o.numLines()); }),
            PropTable::readOnly<T>("length", ValueType::Int, [](const T& o) { return int32_t(o.length()); }),
        });
    return table;
}

}  // namespace rt
