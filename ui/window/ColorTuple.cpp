/*
 * Turns a colour into four stored integers and back, and into at most five floats in an image's
 * colour space. Both conversions from a QColor pass through toRgb first, so the model the colour
 * was held in does not matter.
 */
#include "window/ColorTuple.h"

#include <algorithm>
#include <cmath>

#include "bridge/ZUVProxy.h"

std::array<int32_t, 4> ColorTuple::persistent(const QColor& rgb) {
    const QColor c = rgb.toRgb();
    // The product is truncated, so 0.5 gives 16383; the clamp holds the result within 0 ... 32767.
    auto part = [](float v) { return int32_t(double(std::clamp(v, 0.0f, 1.0f)) * 32767.0); };
    return {part(c.redF()), part(c.greenF()), part(c.blueF()), part(c.alphaF())};
}

QColor ColorTuple::color(const int32_t (&t)[4]) {
    auto part = [](int32_t v) { return std::clamp(v / 32767.0, 0.0, 1.0); };
    return QColor::fromRgbF(float(part(t[0])), float(part(t[1])), float(part(t[2])),
                            float(part(t[3])));
}

namespace {

double linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// At or below (6/29)^3 a straight line replaces the cube root. It gives 4/29 at t = 0, so black
// comes out as L = 116 * 4/29 - 16 = 0.
double labF(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

}  // namespace

std::optional<NativeColor> ColorTuple::native(const QColor& color,
                                              std::optional<ProxyColorSpace> space) {
    if (!space || !color.isValid()) return std::nullopt;
    const QColor c = color.toRgb();
    const double r = c.redF(), g = c.greenF(), b = c.blueF(), a = c.alphaF();
    NativeColor out{};
    switch (*space) {
    case ProxyColorSpace::Gray:
        out = {float(0.299 * r + 0.587 * g + 0.114 * b), float(a), 0, 0, 0};
        break;
    case ProxyColorSpace::Rgb: out = {float(r), float(g), float(b), float(a), 0}; break;
    case ProxyColorSpace::Cmyk: {
        const double k = 1 - std::max({r, g, b});
        // Black has k = 1 and would divide by zero, so its inks are set to 0. RGB (1, 0.5, 0) has
        // k = 0 and gives inks 0, 0.5 and 1.
        auto ink = [k](double v) { return k >= 1 ? 0.0 : (1 - v - k) / (1 - k); };
        out = {float(ink(r)), float(ink(g)), float(ink(b)), float(k), float(a)};
        break;
    }
    case ProxyColorSpace::Lab: {
        const double lr = linear(r), lg = linear(g), lb = linear(b);
        const double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
        const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
        const double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
        const double fx = labF(x), fy = labF(y), fz = labF(z);
        out = {float(116 * fy - 16), float(500 * (fx - fy)), float(200 * (fy - fz)), float(a), 0};
        break;
    }
    }
    return out;
}
