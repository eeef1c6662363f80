// zuvo_make_dusty_scan: a large 16-bit RGB scan for the whole-process
// benchmark: soft shading, hard edges, fine texture and film grain, strewn
// with dark and bright dust spots 1 to 6 px across. Uncompressed TIFF, so
// that reading and writing it costs what copying the file costs.
//
//   zuvo_make_dusty_scan OUT.tif [WIDTH HEIGHT SPOTS]   (4000 3000 300)
//
// Depends on nothing but this file's own random generator: the same image
// on every machine.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ImageFile.h"

namespace {

// Deterministic noise in [0, 1) per (x, y, salt).
double Hash01(uint32_t x, uint32_t y, uint32_t salt) {
    uint64_t z = (uint64_t(x) << 40) ^ (uint64_t(y) << 16) ^ salt;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

// Level 0..1 of channel c at (x, y) before the dust.
double Scene(int32_t x, int32_t y, int32_t c, int32_t width, int32_t height) {
    const double u = double(x) / width, v = double(y) / height;
    double level = 0.45 + 0.2 * std::sin(u * 5.1 + c) * std::cos(v * 3.7) + 0.1 * std::sin((u + v) * 17);
    // Hard-edged shapes and fine stripes, which the filter must leave alone.
    if (u > 0.2 && u < 0.45 && v > 0.25 && v < 0.6) level += 0.18;
    if ((x - width * 0.7) * (x - width * 0.7) + (y - height * 0.4) * (y - height * 0.4) <
        (height * 0.15) * (height * 0.15))
        level -= 0.15;
    if (u > 0.6 && v > 0.7) level += 0.04 * ((x / 3 + y / 5) % 2);
    // Grain: luminance and a little colour.
    level += (Hash01(x, y, 1) + Hash01(x, y, 2) - 1.0) * 0.012 + (Hash01(x, y, 3 + c) - 0.5) * 0.006;
    return std::clamp(level, 0.0, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.tif [WIDTH HEIGHT SPOTS]\n", argv[0]);
        return 2;
    }
    const int32_t width = argc == 5 ? std::atoi(argv[2]) : 4000;
    const int32_t height = argc == 5 ? std::atoi(argv[3]) : 3000;
    const int32_t spots = argc == 5 ? std::atoi(argv[4]) : 300;
    if (width < 16 || height < 16 || spots < 0) {
        std::fprintf(stderr, "the image must be at least 16 x 16 and the spots not negative\n");
        return 2;
    }

    HostImage image;
    image.width = width;
    image.height = height;
    image.depth = 16;
    image.mode = ImageColorMode::RGB;
    image.colorChannels = 3;
    image.pixels.resize(size_t(image.rowBytes()) * height);
    auto* samples = reinterpret_cast<uint16_t*>(image.pixels.data());
    tbb::parallel_for(0, height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                samples[(size_t(y) * width + x) * 3 + c] =
                    uint16_t(std::lround(Scene(x, y, c, width, height) * 32768));
    });

    // Soft round spots: seven in ten dark (dust on the film), the rest bright.
    for (int32_t i = 0; i < spots; ++i) {
        const double cx = 8 + Hash01(i, 0, 11) * (width - 16);
        const double cy = 8 + Hash01(i, 0, 12) * (height - 16);
        const double radius = 0.5 + Hash01(i, 0, 13) * 2.5;
        const bool bright = Hash01(i, 0, 14) < 0.3;
        const double strength = 0.6 + Hash01(i, 0, 15) * 0.35;
        const double ink = bright ? 0.96 : 0.06;
        for (int32_t y = int32_t(cy - radius) - 2; y <= int32_t(cy + radius) + 2; ++y)
            for (int32_t x = int32_t(cx - radius) - 2; x <= int32_t(cx + radius) + 2; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const double coverage = std::clamp(radius + 0.5 - d, 0.0, 1.0) * strength;
                for (int32_t c = 0; c < 3; ++c) {
                    uint16_t& s = samples[(size_t(y) * width + x) * 3 + c];
                    s = uint16_t(std::lround(s + (ink * 32768 - s) * coverage));
                }
            }
    }

    std::string error;
    if (!WriteImage(argv[1], image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s (%d x %d, %d spots)\n", argv[1], width, height, spots);
    return 0;
}
