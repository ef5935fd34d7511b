/*
 * Tints and fades display objects, measures distances and angles, and mixes colours by way of hue,
 * saturation and value. The mixers unpack packed RGB with RGBtoHSV, move the hue along the shorter
 * arc, then go back through HSVtoRGB. Nothing is stored here between calls: a running fade lives
 * in the object, a running colour change in the value the caller passes back in.
 */
#include "privacy/GM.h"

#include <cmath>

namespace privacy {

namespace {
int trunc(double v) { return rt::numberToInt(v); }
// Turns a hue difference into the shorter way round: 340 becomes -20.
double wrapSigned180(double d) {
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    return d;
}
uint32_t fromHSV(double h, double s, double v) {
    auto c = GM::HSVtoRGB(h, s, v);
    return GM::RGBToHEX(c[0], c[1], c[2]);
}
}  // namespace

void GM::setColorHex(rt::DisplayObject* o, uint32_t color) {
    auto c = HEXtoRGB(color);
    setColor(o, c[0], c[1], c[2]);
}

void GM::setColor(rt::DisplayObject* o, double r, double g, double b) {
    if (!o) return;
    // Only the multipliers change; 0xFF8000 ends up as 1, 0.5 and 0.
    o->colorTransform.redMultiplier = colorHex(r);
    o->colorTransform.greenMultiplier = colorHex(g);
    o->colorTransform.blueMultiplier = colorHex(b);
}

double GM::colorHex(double v) { return std::round(v * 100 / 255) / 100; }

std::vector<int> GM::HEXtoRGB(uint32_t color) {
    return {int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF)};
}

// Channels must lie in 0 to 255: nothing is masked, so 256 in green would set a red bit.
uint32_t GM::RGBToHEX(int r, int g, int b) {
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

int GM::pdis2(double x1, double y1, double x2, double y2) { return trunc(std::abs(x2 - x1) + std::abs(y2 - y1)); }

int GM::pdis(double x1, double y1, double x2, double y2) { return trunc(std::hypot(x2 - x1, y2 - y1)); }

// Angle in degrees from the first point to the second, with the sign of atan2 flipped: a target
// straight along +y measures 90 and returns 270, one along -y returns 90.
int GM::pdir(double x1, double y1, double x2, double y2) {
    int d = trunc(std::atan2(y2 - y1, x2 - x1) * 57.32);
    if (d > 0) return 360 - d;
    if (d < 0) return -d;
    return d;
}

bool GM::hitM(const rt::DisplayObject* o, bool byShape) {
    if (!o) return false;
    auto* st = o->stage();
    if (!st) return false;
    return o->hitTestPoint(st->mouseX, st->mouseY, byShape);
}

bool GM::fadeIn(rt::DisplayObject* o, double step, double scaleStep) {
    o->visible = true;
    o->alpha = std::min(1.0, o->alpha + step);
    // scaleX is copied from scaleY, so the first scaling step evens out an uneven scale.
    if (scaleStep != 0) o->scaleY += scaleStep, o->scaleX = o->scaleY;
    return o->alpha >= 1;
}

bool GM::fadeOut(rt::DisplayObject* o, double step, double scaleStep) {
    o->alpha -= step;
    if (o->alpha < 0) o->alpha = 0, o->visible = false;
    if (scaleStep != 0) o->scaleY += scaleStep, o->scaleX = o->scaleY;
    return o->alpha <= 0;
}

void GM::setRandomColor(rt::DisplayObject* o) {
    auto& r = rt::Runtime::instance().random();
    double a = 70 + r.next() * 205, b = 70 + r.next() * 205, c = 70 + r.next() * 205;
    setColor(o, a, b, c);
}

std::vector<double> GM::RGBtoHSV(uint32_t color) {
    auto c = HEXtoRGB(color);
    double r = c[0] / 255.0, g = c[1] / 255.0, b = c[2] / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double d = mx - mn;
    double s = mx == 0 ? 0 : d / mx;
    double h = 0;
    // A grey has no spread between channels; skipping it avoids dividing by a zero d and leaves
    // the hue at 0.
    if (s != 0) {
        if (mx == r) h = 60 * std::fmod((g - b) / d, 6.0);
        else if (mx == g) h = 60 * ((b - r) / d + 2);
        else h = 60 * ((r - g) / d + 4);
        // fmod keeps the sign of its first argument: 0xFF0080 gives about -30 here, which becomes
        // 330.
        if (h < 0) h += 360;
        if (h >= 360) h -= 360;
    }
    return {h, s, mx};
}

std::vector<int> GM::HSVtoRGB(double h, double s, double v) {
    // Written as a negated range so that NaN also yields black, as does exactly 360.
    if (!(h >= 0 && h < 360)) return {0, 0, 0};
    int sector = static_cast<int>(std::floor(h / 60));
    double f = h / 60 - sector;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        case 5: r = v, g = p, b = q; break;
        default: return {0, 0, 0};
    }
    return {trunc(r * 255), trunc(g * 255), trunc(b * 255)};
}

int GM::midHueColor(double h1, double h2) {
    double d = wrapSigned180(h2 - h1);
    int h = trunc(h1 + d / 2);
    while (h < 0) h += 360;
    while (h > 360) h -= 360;
    return h;
}

// One easing step: a tenth of the gap plus 2 degrees, or the whole gap once it is within 1. From
// 350 to 10 the gap is 20, the step 4 and the result 354.
int GM::rotationF(double from, double to) {
    double d = wrapSigned180(to - from);
    if (d > 1) d = d * 0.1 + 2;
    else if (d < -1) d = d * 0.1 - 2;
    int h = trunc(from + d);
    h %= 360;
    if (h < 0) h += 360;
    return h;
}

uint32_t GM::updCol(rt::DisplayObject* o, uint32_t from, uint32_t to) {
    auto a = RGBtoHSV(from), b = RGBtoHSV(to);
    double h = rotationF(a[0], b[0]);
    double s = a[1] + (b[1] - a[1]) / 10, v = a[2] + (b[2] - a[2]) / 10;
    auto c = HSVtoRGB(h, s, v);
    setColor(o, c[0], c[1], c[2]);
    return RGBToHEX(c[0], c[1], c[2]);
}

uint32_t GM::middleCol(uint32_t c1, uint32_t c2) {
    auto a = RGBtoHSV(c1), b = RGBtoHSV(c2);
    if (c1 == 0xFFFFFF) return fromHSV(b[0], b[1], b[2]);
    double h, s, v;
    // Black and white leave RGBtoHSV with hue 0, which would drag the mix towards red, so here c1
    // keeps its own hue.
    if (c2 != 0 && c2 != 0xFFFFFF) {
        h = midHueColor(a[0], b[0]);
        s = a[1] + (b[1] - a[1]) / 2;
        v = a[2] + (b[2] - a[2]) / 4;
    } else {
        h = a[0];
        s = a[1] + (b[1] - a[1]) / 3;
        v = a[2] + (b[2] - a[2]) / 2;
    }
    // midHueColor can return 360, as it does for 350 and 10, and HSVtoRGB would turn that into
    // black.
    if (h >= 360) h -= 360;
    return fromHSV(h, s, v);
}

}  // namespace privacy
