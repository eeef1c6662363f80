// zuvo_make_dusty_scan: a large 16-bit RGB scan for the whole-process
// benchmark: soft shading, hard edges, fine texture and film grain, strewn
// with dark and bright dust spots 1 to 6 px across. Uncompressed TIFF, so
// that reading and writing it costs what copying the file costs.
//
//   zuvo_make_dusty_scan OUT.tif [WIDTH HEIGHT SPOTS [MODE DEPTH]]
//                                           (4000 3000 300 rgb 16)
//   zuvo_make_dusty_scan --selection OUT.png WIDTH HEIGHT
//
// MODE is grey, rgb, rgba, cmyk or lab, DEPTH 8, 16 or 32 (float: grey and
// rgb only). --selection writes an 8-bit grey selection of the given size: an
// ellipse with a soft edge and a hole, so that a run sees selected,
// unselected and partly selected pixels.
//
// Depends on nothing but this file's own random generator: the same image
// on every machine.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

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
    double level =
        0.45 + 0.2 * std::sin(u * 5.1 + c) * std::cos(v * 3.7) + 0.1 * std::sin((u + v) * 17);
    // Hard-edged shapes and fine stripes, which the filter must leave alone.
    if (u > 0.2 && u < 0.45 && v > 0.25 && v < 0.6) level += 0.18;
    if ((x - width * 0.7) * (x - width * 0.7) + (y - height * 0.4) * (y - height * 0.4) <
        (height * 0.15) * (height * 0.15))
        level -= 0.15;
    if (u > 0.6 && v > 0.7) level += 0.04 * ((x / 3 + y / 5) % 2);
    // Grain: luminance and a little colour.
    level +=
        (Hash01(x, y, 1) + Hash01(x, y, 2) - 1.0) * 0.012 + (Hash01(x, y, 3 + c) - 0.5) * 0.006;
    return std::clamp(level, 0.0, 1.0);
}

// A sample of a level on the host's scale top (255, 32768, or 1 for float).
template <typename T>
T Sample(double level, double top) {
    if constexpr (std::is_floating_point_v<T>)
        return T(level * top);
    else
        return T(std::lround(level * top));
}

// The scene and its spots into the colour channels of image (host
// convention); an alpha channel gets a pattern of its own at the file's scale.
template <typename T>
void Paint(HostImage& image, int32_t spots, double top) {
    const int32_t width = image.width, height = image.height;
    const int32_t channels = image.channels(), colours = image.colorChannels;
    auto* samples = reinterpret_cast<T*>(image.pixels.data());
    const double alphaTop = image.depth == 16 ? 65535 : top;
    tbb::parallel_for(0, height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < channels; ++c)
                samples[(size_t(y) * width + x) * channels + c] =
                    c < colours ? Sample<T>(Scene(x, y, c, width, height), top)
                                : Sample<T>(0.5 + 0.5 * Hash01(x / 7, y / 5, 9), alphaTop);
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
                for (int32_t c = 0; c < colours; ++c) {
                    T& s = samples[(size_t(y) * width + x) * channels + c];
                    const double blended = s + (ink * top - s) * coverage;
                    if constexpr (std::is_floating_point_v<T>)
                        s = T(blended);
                    else
                        s = T(std::lround(blended));
                }
            }
    }
}

// The selection: 255 inside an ellipse, 0 outside and in a hole, a ramp
// across a band at the ellipse's edge.
bool WriteSelection(const char* path, int32_t width, int32_t height) {
    HostImage mask;
    mask.width = width;
    mask.height = height;
    mask.depth = 8;
    mask.mode = ImageColorMode::Grey;
    mask.colorChannels = 1;
    mask.format = ImageFileFormat::PNG;
    mask.pixels.resize(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height - 0.45;
            const double r = std::sqrt(u * u / 0.16 + v * v / 0.12);
            const double hole = std::hypot(u - 0.1, v + 0.05);
            double level = std::clamp((1.0 - r) / 0.08, 0.0, 1.0);
            if (hole < 0.06) level = 0;
            mask.pixels[size_t(y) * width + x] = uint8_t(std::lround(level * 255));
        }
    std::string error;
    if (!WriteImage(path, mask, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

struct Mode {
    const char* name;
    ImageColorMode mode;
    int32_t colours;
    bool alpha;
};
constexpr Mode kModes[] = {{"grey", ImageColorMode::Grey, 1, false},
                           {"rgb", ImageColorMode::RGB, 3, false},
                           {"rgba", ImageColorMode::RGB, 3, true},
                           {"cmyk", ImageColorMode::CMYK, 4, false},
                           {"lab", ImageColorMode::Lab, 3, false}};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--selection") {
        const int32_t width = std::atoi(argv[3]), height = std::atoi(argv[4]);
        if (width < 1 || height < 1) {
            std::fprintf(stderr, "the selection must be at least 1 x 1\n");
            return 2;
        }
        return WriteSelection(argv[2], width, height) ? 0 : 1;
    }
    if (argc != 2 && argc != 5 && argc != 7) {
        std::fprintf(stderr,
                     "usage: %s OUT.tif [WIDTH HEIGHT SPOTS [MODE DEPTH]]\n"
                     "       %s --selection OUT.png WIDTH HEIGHT\n",
                     argv[0], argv[0]);
        return 2;
    }
    const int32_t width = argc >= 5 ? std::atoi(argv[2]) : 4000;
    const int32_t height = argc >= 5 ? std::atoi(argv[3]) : 3000;
    const int32_t spots = argc >= 5 ? std::atoi(argv[4]) : 300;
    const std::string modeName = argc == 7 ? argv[5] : "rgb";
    const int32_t depth = argc == 7 ? std::atoi(argv[6]) : 16;
    if (width < 16 || height < 16 || spots < 0) {
        std::fprintf(stderr, "the image must be at least 16 x 16 and the spots not negative\n");
        return 2;
    }
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (modeName == m.name) mode = &m;
    if (!mode || (depth != 8 && depth != 16 && depth != 32) ||
        (depth == 32 && mode->mode != ImageColorMode::Grey && mode->mode != ImageColorMode::RGB)) {
        std::fprintf(stderr, "no such mode and depth: %s %d\n", modeName.c_str(), depth);
        return 2;
    }

    HostImage image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.mode = mode->mode;
    image.colorChannels = mode->colours;
    image.hasAlpha = mode->alpha;
    image.pixels.resize(size_t(image.rowBytes()) * height);
    if (depth == 8)
        Paint<uint8_t>(image, spots, 255);
    else if (depth == 16)
        Paint<uint16_t>(image, spots, 32768);
    else
        Paint<float>(image, spots, 1.0);

    std::string error;
    if (!WriteImage(argv[1], image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s (%d x %d %s %d-bit, %d spots)\n", argv[1], width, height, mode->name,
                depth, spots);
    return 0;
}
