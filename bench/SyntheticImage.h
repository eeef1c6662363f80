// The benchmarks' synthetic, photo-like image: smooth gradients, hard edges,
// sensor noise of about 2 levels and dust spots of radius 1 to 3, dark and
// bright. Deterministic; at 6000 x 4000 it has 400 spots, other sizes get
// the same layout scaled and the same spot density.
#pragma once

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace benchimage {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

// Deterministic per-pixel noise in [0, 1).
inline double Hash01(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ (y + salt) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h) / 4294967296.0;
}

struct DustSpot {
    int32_t y, x, radius;
    double level;
};

inline std::vector<DustSpot> MakeSpots(int32_t width, int32_t height) {
    const auto count = uint32_t(400.0 * double(width) * height / (double(kWidth) * kHeight));
    std::vector<DustSpot> spots;
    for (uint32_t i = 0; i < count; ++i)
        spots.push_back({int32_t(Hash01(i, 1, 7) * height), int32_t(Hash01(i, 2, 7) * width),
                         1 + int32_t(Hash01(i, 3, 7) * 3), Hash01(i, 4, 7) < 0.7 ? 25.0 : 235.0});
    return spots;
}

// Level on the 8-bit scale (fractional) of channel c at (y, x); the shapes
// are laid out for 6000 x 4000 and scaled to width x height.
inline double PhotoLevel(int32_t y, int32_t x, int c, int32_t width, int32_t height,
                         const std::vector<DustSpot>& spots) {
    double level =
        115 + 45 * std::sin(x / 700.0) * std::cos(y / 520.0) + 25 * std::sin((x + y) / 260.0);
    // Hard edges: a few bright and dark shapes.
    const double sx = double(x) * kWidth / width, sy = double(y) * kHeight / height;
    if (sx > 1200 && sx < 2600 && sy > 800 && sy < 2100) level += 45;
    if (sx > 3900 && sx < 5200 && sy > 2500 && sy < 3600) level -= 40;
    const double dx = sx - 3000.0, dy = sy - 2900.0;
    if (dx * dx + dy * dy < 600.0 * 600.0) level += 30;
    // Colour cast, then noise with a standard deviation of about 2 levels.
    level = c == 0 ? level * 1.05 + 6 : c == 2 ? level * 0.9 : level;
    level += (Hash01(x, y, 11 + c) + Hash01(x, y, 23 + c) + Hash01(x, y, 37 + c) - 1.5) * 4.0;
    for (const DustSpot& spot : spots) {
        const int32_t oy = y - spot.y, ox = x - spot.x;
        if (std::abs(oy) <= spot.radius && std::abs(ox) <= spot.radius &&
            oy * oy + ox * ox <= spot.radius * spot.radius)
            level = spot.level;
    }
    return std::clamp(level, 0.0, 255.0);
}

// Interleaved samples of `channels` (at most 3 colour channels; a further
// channel is left 0, as the working copy's padding byte) on T's scale: 8-bit
// levels, or 16-bit on 0..32768.
template <typename T>
std::vector<T> PhotoImage(int32_t width, int32_t height, int channels, int colourChannels = 3) {
    std::vector<T> samples(size_t(width) * height * channels, T(0));
    const std::vector<DustSpot> allSpots = MakeSpots(width, height);
    tbb::parallel_for(0, height, [&](int32_t y) {
        // Only the spots that reach this row.
        std::vector<DustSpot> spots;
        for (const DustSpot& spot : allSpots)
            if (std::abs(y - spot.y) <= spot.radius) spots.push_back(spot);
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < std::min(channels, colourChannels); ++c) {
                const double level = PhotoLevel(y, x, c, width, height, spots);
                samples[(size_t(y) * width + x) * channels + c] =
                    sizeof(T) == 1 ? T(level) : T(std::min(32768.0, level * 128.5));
            }
    });
    return samples;
}

}  // namespace benchimage
