// The defect colour's conversions: to the integer form the settings keep,
// back to a colour, and into the image's own colour space.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>

#include "masks/WindowDelegate.h"

enum class ProxyColorSpace;

struct ColorTuple {
    // Red, green, blue and alpha of an RGB colour, each 0 ... 1 times 32767,
    // truncated toward zero.
    static std::array<int32_t, 4> persistent(const QColor& rgb);
    // The colour of a stored tuple: each component the integer / 32767.
    static QColor color(const int32_t (&rgbTuple)[4]);
    // The colour's components in space followed by its alpha, the rest 0;
    // none without a space. Grey is the luma of the RGB components; CMYK is
    // the uncalibrated device conversion; Lab goes through sRGB's XYZ with the
    // D65 white (L 0 ... 100, a and b about -128 ... 127), as the preview
    // shows Lab images.
    static std::optional<NativeColor> native(const QColor& color,
                                             std::optional<ProxyColorSpace> space);
};
