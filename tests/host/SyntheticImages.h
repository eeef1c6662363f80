// Small images in the host's convention with known spots, for runs through
// the real plug-in.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImageFile.h"

struct Spot {
    int32_t y, x;  // centre of a 3 x 3 spot
};

// The background level (0..255 scale) at a pixel: a gentle ramp, no defects.
inline double Background(int32_t y, int32_t x) { return 90.0 + (x + y) / 16.0; }

// One sample on the 0..255 scale stored in the image's depth.
inline void Store(HostImage& image, size_t index, double v255) {
    switch (image.depth) {
    case 8: image.pixels[index] = uint8_t(std::lround(v255)); break;
    case 16: {
        const uint16_t v = uint16_t(std::lround(v255 * 32768.0 / 255.0));
        std::memcpy(image.pixels.data() + index * 2, &v, 2);
        break;
    }
    default: {
        const float v = float(v255 / 255.0);
        std::memcpy(image.pixels.data() + index * 4, &v, 4);
    }
    }
}

// A sample read back on the 0..255 scale.
inline double Load(const HostImage& image, size_t index) {
    switch (image.depth) {
    case 8: return image.pixels[index];
    case 16: {
        uint16_t v;
        std::memcpy(&v, image.pixels.data() + index * 2, 2);
        return v * 255.0 / 32768.0;
    }
    default: {
        float v;
        std::memcpy(&v, image.pixels.data() + index * 4, 4);
        return v * 255.0;
    }
    }
}

inline bool InSpot(const std::vector<Spot>& spots, int32_t y, int32_t x, int32_t margin) {
    for (const Spot& s : spots)
        if (std::abs(y - s.y) <= 1 + margin && std::abs(x - s.x) <= 1 + margin) return true;
    return false;
}

// Channel c of the image mode carries the ramp and the spots (dark: 70 levels
// below the ramp), except Lab's a and b, which stay neutral (128), and the
// alpha channel, which is a constant 200.
inline bool Carries(const HostImage& image, int32_t c) {
    if (c >= image.colorChannels) return false;
    return image.mode != ImageColorMode::Lab || c == 0;
}

inline HostImage MakeSpotted(ImageColorMode mode, int32_t depth, int32_t width, int32_t height,
                             bool alpha, const std::vector<Spot>& spots) {
    HostImage image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.mode = mode;
    image.colorChannels = mode == ImageColorMode::Grey ? 1 : mode == ImageColorMode::CMYK ? 4 : 3;
    image.hasAlpha = alpha;
    image.pixels.resize(size_t(image.rowBytes()) * height);
    const int32_t n = image.channels();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool spot = InSpot(spots, y, x, 0);
            for (int32_t c = 0; c < n; ++c) {
                double v = c >= image.colorChannels ? 200.0 : 128.0;
                if (Carries(image, c)) v = Background(y, x) - (spot ? 70.0 : 0.0);
                Store(image, (size_t(y) * width + x) * n + c, v);
            }
        }
    }
    return image;
}

// Spots spread over a w x h image, one every step pixels, away from the edges.
inline std::vector<Spot> SpotGrid(int32_t width, int32_t height, int32_t step) {
    std::vector<Spot> spots;
    for (int32_t y = step / 2; y < height - 4; y += step)
        for (int32_t x = step / 2; x < width - 4; x += step) spots.push_back({y, x});
    return spots;
}

// How far the spot's centre still is from the ramp, as a share of its 70
// levels (0: gone, 1: untouched), worst over the carrying channels.
inline double SpotLeft(const HostImage& image, const Spot& s) {
    double worst = 0;
    const int32_t n = image.channels();
    for (int32_t c = 0; c < image.colorChannels; ++c) {
        if (!Carries(image, c)) continue;
        const double v = Load(image, (size_t(s.y) * image.width + s.x) * n + c);
        worst = std::max(worst, std::abs(Background(s.y, s.x) - v) / 70.0);
    }
    return worst;
}

// True when every sample of the pixel is the same in both images.
inline bool SamePixel(const HostImage& a, const HostImage& b, int32_t y, int32_t x) {
    const size_t bytes = size_t(a.channels()) * a.bytesPerSample();
    const size_t at = (size_t(y) * a.width + x) * bytes;
    return std::memcmp(a.pixels.data() + at, b.pixels.data() + at, bytes) == 0;
}
