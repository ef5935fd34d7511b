#include "localization/TextFit.h"

#include <algorithm>
#include <cmath>

namespace localization {

namespace {

// Fitting never goes below this size: a box too small for any text must not end with a size the
// text engine cannot draw.
constexpr double MIN_FONT_SIZE = 1;
constexpr int MAX_FIT_STEPS = 100;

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

int countLines(rt::TextField& field, const rt::TextFormat& format, double widthFactor, int widthMargin,
               int limit) {
    const std::u32string text = field.chars();
    // The box is measured empty: a field that sizes itself to its text must not measure itself.
    field.setText("");
    const int boxW = static_cast<int>(field.boxWidth());
    field.setText(rt::u32ToUtf8(text));
    field.setTextFormat(format);
    auto measured = [&] { return static_cast<int>(field.textWidth() * widthFactor) + widthMargin; };
    if (measured() <= boxW) return 1;
    // The whole text overflows, so its last character makes at least one break. Past the limit the
    // caller shrinks and starts again from its own text, whatever the count and the field hold.
    if (limit <= 1) return 2;

    int count = 1;
    std::u32string acc;
    acc.reserve(text.size());
    for (char32_t c : text) {
        acc += c;
        field.setText(rt::u32ToUtf8(acc));
        field.setTextFormat(format);
        if (measured() <= boxW) continue;
        const size_t space = acc.rfind(U' ');
        if (space != std::u32string::npos) {
            acc[space] = U'\r';
            count += 1;
        } else {
            // A word longer than the line: it can only fit at a smaller size.
            acc.back() = U'\r';
            count += 1 + 1000;
        }
        if (count > limit) return count;
    }
    // A break made for the last character is shown too, or a text that just needs its last line
    // would be shrunk instead.
    if (acc != field.chars()) {
        field.setText(rt::u32ToUtf8(acc));
        field.setTextFormat(format);
    }
    return count;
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
    while (lines > limit || field.textHeight() + 5 > boxH || field.textWidth() * factor + 5 > boxW) {
        field.setText(text);
        if (++steps > MAX_FIT_STEPS) break;
        if (size - 1 < MIN_FONT_SIZE) break;
        size -= 1;
        format.size = size;
        field.setTextFormat(format);
        lines = countLines(field, format, factor, options.widthMargin, limit);
    }

    result.text = field.text();
    result.size = std::max(MIN_FONT_SIZE, size + options.sizeAdditive);
    format.size = result.size;
    field.setTextFormat(format);

    if (options.recentre) field.y = -2 + result.middle - field.textHeight() * designScaleRatio(field) / 2;
    return result;
}

}  // namespace localization
