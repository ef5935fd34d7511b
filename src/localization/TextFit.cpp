#include "localization/TextFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace localization {

namespace {

// Fitting never goes below this size: a box too small for any text must not end with a size the
// text engine cannot draw.
constexpr double MIN_FONT_SIZE = 1;
constexpr int MAX_FIT_STEPS = 100;

bool isBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

}  // namespace

namespace {

double ratioOf(const rt::DisplayObject& object, bool withScreen) {
    rt::Matrix m = object.concatenatedMatrix();
    if (const rt::Stage* stage = object.stage(); stage && withScreen) m = stage->screenMatrix() * m;
    const double sx = std::hypot(m.a, m.b);
    const double sy = std::hypot(m.c, m.d);
    if (!(sy > 0 && sx > 0)) return 1;
    double ratio = sx / sy;
    for (const rt::DisplayObject* o = &object; o; o = o->parentRaw())
        if (dynamic_cast<const ScreenFitLayer*>(o) && o->scaleX != 0 && o->scaleY != 0)
            ratio /= std::fabs(o->scaleX / o->scaleY);
    return ratio;
}

}  // namespace

double screenScaleRatio(const rt::DisplayObject& object) { return ratioOf(object, true); }

double designScaleRatio(const rt::DisplayObject& object) { return ratioOf(object, false); }

double widthCorrection(double ratio) {
    const long percent = std::lround(ratio * 100);
    return percent == 75 || percent == 80 ? 1.1 : 1;
}

namespace {

// countLines, telling also the width the field's text then has when the engine's advances give it.
// With `bounded` the engine's bound may tell that the text overflows one line without laying it
// out; without, the whole text is laid out first, as a text that fits one line needs anyway.
int countLinesKnowing(rt::TextField& field, const rt::TextFormat& format, double widthFactor, int widthMargin,
                      int limit, bool bounded, std::optional<double>& width) {
    width.reset();
    const std::u32string text = field.chars();
    // The box is measured empty: a field that sizes itself to its text must not measure itself.
    field.setText("");
    const int boxW = static_cast<int>(field.boxWidth());
    auto measure = [&](std::u32string_view s) {
        field.setText(rt::u32ToUtf8(s));
        field.setTextFormat(format);
        return static_cast<int>(field.textWidth() * widthFactor) + widthMargin;
    };
    rt::TextEngine& engine = rt::TextEngine::current();
    const bool unwrapped = !field.wordWrap && !text.empty();
    std::optional<rt::ResolvedFormat> look;
    if (unwrapped) {
        field.setText(rt::u32ToUtf8(text));
        field.setTextFormat(format);
        look = field.charFormats().front();
    }
    bool overflows = false;
    if (bounded && look) {
        const std::optional<double> floor = engine.brokenWidthFloor(text, *look, look->size, 0);
        overflows = floor && static_cast<int>(*floor * widthFactor) + widthMargin > boxW;
    }
    // One line: the field keeps the text as given.
    if (!overflows && measure(text) <= boxW) return 1;
    // The whole text overflows, so its last character makes at least one break. Past the limit the
    // caller shrinks and starts again from its own text, whatever the count and the field hold.
    if (limit <= 1) return 2;

    // Where the engine knows the advances and the places a piece may be cut at, such a piece is
    // measured by adding them up instead of laying it out (an unwrapped line is as wide as that).
    std::vector<double> advances;
    std::vector<uint8_t> cuts;
    const bool known = look && engine.pieceAdvances(text, *look, advances, cuts) && advances.size() == text.size() &&
                       cuts.size() == text.size() + 1;
    auto measurePiece = [&](size_t b, size_t e, std::u32string_view s) {
        if (!known || !(cuts[b] & rt::TextEngine::PIECE_START) || !(cuts[e] & rt::TextEngine::PIECE_END))
            return measure(s);
        double w = 0;
        for (size_t k = b; k < e; ++k) w += advances[k];
        return static_cast<int>(std::max(0.0, w) * widthFactor) + widthMargin;
    };
    // The widest line of a text broken at these places, as the field lays it out.
    auto knownWidth = [&](const std::u32string& broken) -> std::optional<double> {
        if (!known) return std::nullopt;
        double widest = 0;
        for (size_t b = 0, e = 0; b <= broken.size(); b = e + 1) {
            e = b;
            while (e < broken.size() && !isBreak(broken[e])) ++e;
            if (!(cuts[b] & rt::TextEngine::PIECE_START) || !(cuts[e] & rt::TextEngine::PIECE_END))
                return std::nullopt;
            double w = 0;
            for (size_t k = b; k < e; ++k) w += advances[k];
            widest = std::max(widest, w);
        }
        return widest;
    };

    // Characters are taken one at a time; one that makes the text overflow turns the last space
    // before it into a break. A text's width is its widest line, and lines are laid out apart, so
    // only lines are measured (each once) and the first overflowing character of a line is found by
    // search: a line never narrows when a character is added to it. The character boxes of the
    // whole text, laid out just now, tell where to look first; the measured lines decide.
    std::vector<double> left, right;
    if (known) {
        left.resize(text.size()), right.resize(text.size());
        double x = 0;
        for (size_t k = 0; k < text.size(); ++k) {
            left[k] = x;
            x += advances[k];
            right[k] = x;
        }
    } else if (text.size() <= rt::BOXED_TEXT_CHARS) {
        left.resize(text.size()), right.resize(text.size());
        for (size_t k = 0; k < text.size(); ++k) {
            const rt::Rect box = field.getCharBoundaries(static_cast<int>(k)).value_or(rt::Rect{});
            left[k] = box.x, right[k] = box.right();
        }
    }
    std::u32string acc = text;
    std::map<std::pair<size_t, size_t>, int> widths;
    auto widthOf = [&](size_t b, size_t e) {
        auto [it, fresh] = widths.try_emplace({b, e}, 0);
        if (fresh) it->second = measurePiece(b, e, std::u32string_view(acc).substr(b, e - b));
        return it->second;
    };
    const size_t n = acc.size();
    int count = 1;
    size_t i = 0;
    while (i < n) {
        // The lines of what has been taken: the widest finished one, and where the last one starts.
        int widest = std::numeric_limits<int>::min();
        size_t lineStart = 0;
        for (size_t k = 0; k < i; ++k)
            if (isBreak(acc[k])) {
                widest = std::max(widest, widthOf(lineStart, k));
                lineStart = k + 1;
            }
        size_t over = n;
        if (widest > boxW) {
            over = i;
        } else if (isBreak(acc[i])) {
            if (widthOf(lineStart, i) > boxW) over = i;
        } else {
            size_t lineEnd = i;
            while (lineEnd < n && !isBreak(acc[lineEnd])) ++lineEnd;
            // The first character past the edge by the boxes, then the measured answer around it:
            // lo is known to fit, hi known to overflow (lineEnd for none).
            size_t guess = i;
            if (!left.empty())
                while (guess + 1 < lineEnd &&
                       static_cast<int>((right[guess] - left[lineStart]) * widthFactor) + widthMargin <= boxW)
                    ++guess;
            else guess = i + (lineEnd - i) / 2;
            auto overflows = [&](size_t k) { return widthOf(lineStart, k + 1) > boxW; };
            long lo = static_cast<long>(i) - 1, hi = static_cast<long>(lineEnd);
            const long g = static_cast<long>(guess);
            if (overflows(guess)) {
                hi = g;
                for (long step = 1; g - step > lo; step *= 2) {
                    if (!overflows(size_t(g - step))) {
                        lo = g - step;
                        break;
                    }
                    hi = g - step;
                }
            } else {
                lo = g;
                for (long step = 1; g + step < hi; step *= 2) {
                    if (overflows(size_t(g + step))) {
                        hi = g + step;
                        break;
                    }
                    lo = g + step;
                }
            }
            while (hi - lo > 1) {
                const long mid = lo + (hi - lo) / 2;
                if (overflows(size_t(mid))) hi = mid;
                else lo = mid;
            }
            lo = hi;
            if (size_t(lo) == lineEnd) {
                i = lineEnd;
                continue;
            }
            over = size_t(lo);
        }
        if (over == n) {
            ++i;
            continue;
        }
        const size_t space = acc.rfind(U' ', over);
        if (space != std::u32string::npos) {
            acc[space] = U'\r';
            count += 1;
        } else {
            // A word longer than the line: it can only fit at a smaller size.
            acc[over] = U'\r';
            count += 1 + 1000;
        }
        if (count > limit) return count;
        i = over + 1;
    }
    // A break made for the last character is shown too, or a text that just needs its last line
    // would be shrunk instead.
    field.setText(rt::u32ToUtf8(acc));
    field.setTextFormat(format);
    width = knownWidth(acc);
    return count;
}

}  // namespace

int countLines(rt::TextField& field, const rt::TextFormat& format, double widthFactor, int widthMargin,
               int limit) {
    std::optional<double> width;
    return countLinesKnowing(field, format, widthFactor, widthMargin, limit, false, width);
}

FitResult writeInArea(rt::TextField& field, const std::string& text, const FitOptions& options) {
    FitResult result;
    rt::TextFormat format = field.getTextFormat();
    format.bold = true;
    const int boxW = static_cast<int>(field.boxWidth());
    const int boxH = static_cast<int>(field.boxHeight());
    result.middle = options.middle ? *options.middle : field.y + field.height() / 2;

    int start = (options.startSize == -1 ? static_cast<int>(format.size.value_or(12)) : options.startSize) + 1;
    if (start < 0) start = 30;

    result.ratio = screenScaleRatio(field);
    result.widthFactor = widthCorrection(result.ratio);
    const double factor = result.widthFactor;

    // A limit below one line could never be met and would only shrink the text to nothing.
    const int limit = std::clamp(options.maxLines, 1, 999);
    int lines = 10000;
    int steps = 0;
    double size = start;
    // A fit takes at most `limit` lines, each at most this wide; a size whose lines, however the
    // text is broken, add up to more cannot fit and is passed over unmeasured. A field that wraps
    // lays its lines out again, so it is measured at every size.
    const double capacity = limit * ((boxW - 5) / factor) * (1 + 1e-9) + 1e-9;
    rt::TextEngine& engine = rt::TextEngine::current();
    std::optional<rt::ResolvedFormat> look;
    bool asGiven = false;  // the field holds the text as given, in its own format
    // The bound costs a shaping of its own, so a text that may well fit the first size is measured
    // there as it is; one that would overflow every line even in letters a quarter of an em wide
    // is bounded from the start.
    field.setText(text);
    asGiven = true;
    const bool longText = double(field.length()) * (start - 1) * 0.25 > limit * boxW;
    while (lines > limit || field.textHeight() + 5 > boxH || field.textWidth() * factor + 5 > boxW) {
        if (!asGiven) field.setText(text);
        asGiven = true;
        if (++steps > MAX_FIT_STEPS) break;
        if (size - 1 < MIN_FONT_SIZE) break;
        size -= 1;
        format.size = size;
        const bool bounded = longText || steps > 1;
        if (bounded && !field.wordWrap && field.length() > 0) {
            if (!look) {
                field.setTextFormat(format);
                asGiven = false;
                look = field.charFormats().front();
            }
            const std::optional<double> floor = engine.brokenWidthFloor(field.chars(), *look, size, limit - 1);
            if (floor && *floor > capacity) {
                lines = 10000;
                continue;
            }
        }
        field.setTextFormat(format);
        asGiven = false;
        std::optional<double> width;
        lines = countLinesKnowing(field, format, factor, options.widthMargin, limit, bounded, width);
        // Too wide for the box whatever its height: the field need not lay the lines out to tell.
        if (lines <= limit && width && *width * factor + 5 > boxW) lines = 10000;
    }

    result.text = field.text();
    result.size = std::max(MIN_FONT_SIZE, size + options.sizeAdditive);
    format.size = result.size;
    field.setTextFormat(format);

    if (options.recentre) field.y = -2 + result.middle - field.textHeight() * designScaleRatio(field) / 2;
    return result;
}

}  // namespace localization
