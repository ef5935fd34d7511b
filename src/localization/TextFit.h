#pragma once
#include <optional>
#include <string>

#include "runtime/Display.h"
#include "runtime/TextField.h"

namespace localization {

// Fitting a text into a text field's box: the one routine behind the language table's writeInArea,
// the EU bar and the promotion banner. A caller whose field must be fitted again after a change of
// language (and keep its first middle and start size) goes through LocalizationKel::writeInArea,
// which registers the field and adds the language's size offset; everyone else calls this directly:
//
//     localization::FitOptions fit;
//     fit.maxLines = 1, fit.startSize = 15;
//     localization::writeInArea(*title, toUpperCase(name), fit);
//
// The text is set bold and shrunk one size at a time, from the start size down, until it takes at
// most maxLines lines and its width and height, each with 5 units to spare, fit the box. Lines
// break at the last space before the edge (the field then holds the text with those breaks, as
// "\r"); a word wider than the box has no break and forces a smaller size. After 100 sizes, or at
// size 1, the fitting gives up and the field keeps the text as given at the last size tried.
//
// On a display stretched out of proportion (the field's horizontal over vertical scale on screen,
// stage stretch included, rounding to 0.75 or 0.80) widths count 10 % more, so the text still fits
// once the glyphs, drawn in their own proportions, take more room than the box.

// A layer that scales its own design area to fill the screen (the more-games panel lays out
// 1280 x 960 on every screen): its scaling is its layout, not a distortion of the screen, so the
// width correction and the re-centring of the texts inside it look through it.
class ScreenFitLayer {
  public:
    virtual ~ScreenFitLayer() = default;
};

struct FitOptions {
    // Lines allowed; limited to 1..999.
    int maxLines = 1;
    // The first size tried; -1 for the field's own size (whole part). A value below -1 starts at 29.
    int startSize = -1;
    // Added to the size once the text fits (the language tables' per-language offset).
    int sizeAdditive = 0;
    // Margin added to measured widths when breaking lines.
    int widthMargin = 0;
    // Centre the fitted text vertically on `middle`: y = -2 + middle - text height x ratio / 2,
    // with the ratio of designScaleRatio.
    bool recentre = true;
    // The vertical middle to centre on, in the parent's space; none for the field's y + half its height.
    std::optional<double> middle;
};

struct FitResult {
    std::string text;          // what the field holds, with the breaks the fitting made
    double size = 0;           // the size the field ends with, the additive included
    double widthFactor = 1;    // 1.1 on a distorted display, else 1
    double ratio = 1;          // the field's horizontal over vertical scale on screen
    double middle = 0;         // the middle it was (or would have been) centred on
};

// Fits `text` into `field` (see above). The field's format is kept but for bold and size.
FitResult writeInArea(rt::TextField& field, const std::string& text, const FitOptions& options = {});

// Horizontal over vertical scale of an object on screen: its transform up to the stage and the
// stage's stretch to the screen, less the own scaling of every ScreenFitLayer on the way. 1 for a
// degenerate transform.
double screenScaleRatio(const rt::DisplayObject& object);
// The same within the stage's own design space, without its stretch to the screen: the ratio the
// re-centring uses. The renderer stretches text with its box, so the stage's stretch moves no
// text off its middle; only a squeeze inside the design does.
double designScaleRatio(const rt::DisplayObject& object);
// The width correction for a scale ratio: 1.1 when ratio x 100 rounds to 75 or 80, else 1.
double widthCorrection(double ratio);

// Lines the field's text takes in the format at a width correction, breaking it where a line
// overflows (1000 more for a break without a space); the field keeps the broken text. Counting
// stops once the count exceeds `limit`.
int countLines(rt::TextField& field, const rt::TextFormat& format, double widthFactor, int widthMargin = 0,
               int limit = 1 << 30);

}  // namespace localization
