/*
 * Declares stateless helpers for tinting, fading, hit tests, distances and colour mixing. Packed
 * colours are 0xRRGGBB, while setColor and HSVtoRGB work with channels on a 0 to 255 scale. The
 * fades and updCol advance one step per call, so the caller repeats them.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/Display.h"
#include "runtime/Runtime.h"

namespace privacy {

// Colour and geometry helpers of the framework, all static.
class GM {
public:
    static void setColorHex(rt::DisplayObject* o, uint32_t color);
    static void setColor(rt::DisplayObject* o, double r, double g, double b);
    static double colorHex(double v);
    static std::vector<int> HEXtoRGB(uint32_t color);
    static uint32_t RGBToHEX(int r, int g, int b);

    static int pdis2(double x1, double y1, double x2, double y2);
    static int pdis(double x1, double y1, double x2, double y2);
    static int pdir(double x1, double y1, double x2, double y2);
    static bool hitM(const rt::DisplayObject* o, bool byShape = true);
    // True once alpha has reached 1, which tells the caller it can stop; o must not be null.
    static bool fadeIn(rt::DisplayObject* o, double step, double scaleStep = 0);
    static bool fadeOut(rt::DisplayObject* o, double step, double scaleStep = 0);
    static void setRandomColor(rt::DisplayObject* o);
    // Hue in degrees [0, 360), saturation and value in [0, 1].
    static std::vector<double> RGBtoHSV(uint32_t color);
    static std::vector<int> HSVtoRGB(double h, double s, double v);
    // May return 360 as well as 0, unlike rotationF, which stays below 360.
    static int midHueColor(double h1, double h2);
    static int rotationF(double from, double to);
    static uint32_t updCol(rt::DisplayObject* o, uint32_t from, uint32_t to);
    static uint32_t middleCol(uint32_t c1, uint32_t c2);
};

}  // namespace privacy
