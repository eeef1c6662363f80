// zuvo-make-sample: synthesises the sample photo the README's main job
// filters: a small landscape with texture and film grain, strewn with a few
// dozen dust spots, written as DIR/dusty.tif (16-bit RGB, deflate) and
// DIR/dusty.png (8-bit RGB).
//
//   zuvo-make-sample [DIR]      (DIR defaults to "samples")
//
// The output depends on nothing but this file: its own random generator, no
// library distributions, so the samples are the same on every machine.
#include "ImageFile.h"
#include "TiffMetadata.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Painting code below uses absolute pixel positions that fit this size; the 128 in the path's
// formula, for one, is kHeight - 352. A new size needs those positions changed too.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSpots = 40;

// This is the SplitMix64 generator: the state advances by a fixed step and each output is a
// scrambled copy of it. Unsigned arithmetic wraps by definition, so the sequence is the same
// everywhere. Every draw moves the state, so adding, removing or reordering draws changes all that
// follows.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 2 to the
    // power -53. The result can be 0 but never reaches 1.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Sum of uniforms: close enough to a normal distribution for grain.
    double grain() { return uniform() + uniform() + uniform() + uniform() - 2.0; }

private:
    uint64_t state_;
};

using Colour = std::array<double, 3>;

// Gives a at t = 0 and b at t = 1. t is not clamped, so callers keep it within that range.
Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// An S-curve for t in 0..1 that is flat at both ends: 0.25 gives about 0.156 and 0.5 stays 0.5.
double Smooth(double t) { return t * t * (3 - 2 * t); }

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Value noise on a lattice, summed over octaves: soft clouds and grass.
class Noise {
public:
    // Takes 65536 draws from the shared generator, so building the noise decides where the grain
    // and dust sequences begin.
    explicit Noise(Random& random) {
        for (double& v : lattice_) v = random.uniform();
    }
    double at(double x, double y) const {
        // floor, unlike a plain cast, also works below zero: -0.25 falls in cell -1 with fraction
        // 0.75. The smoothed fractions flatten the slope at lattice points, which hides the grid.
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = Smooth(x - x0), fy = Smooth(y - y0);
        const double a = value(x0, y0), b = value(x0 + 1, y0), c = value(x0, y0 + 1),
                     d = value(x0 + 1, y0 + 1);
        return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
    }
    // Each octave has half the weight of the one before and about twice the detail. Dividing by
    // the summed weights, 0.9375 for four octaves, keeps the result in 0..1. octaves must be at
    // least 1, or this divides zero by zero.
    double fractal(double x, double y, int octaves) const {
        double sum = 0, amplitude = 0.5, total = 0;
        for (int o = 0; o < octaves; ++o) {
            sum += amplitude * at(x, y);
            total += amplitude;
            x *= 2.03;
            y *= 2.03;
            amplitude *= 0.5;
        }
        return sum / total;
    }

private:
    static constexpr int kSize = 256;
    double value(int x, int y) const {
        // The mask wraps coordinates, so 256 reads column 0 and -1 reads column 255. It works only
        // while kSize is a power of two.
        return lattice_[size_t((x & (kSize - 1)) + (y & (kSize - 1)) * kSize)];
    }
    std::vector<double> lattice_ = std::vector<double>(kSize * kSize);
};

// Pixels are stored row by row with components in 0..1. at() does no bounds check, so painters
// must stay inside or clip.
struct Scene {
    std::vector<Colour> pixels = std::vector<Colour>(size_t(kWidth) * kHeight);
    Colour& at(int x, int y) { return pixels[size_t(y) * kWidth + x]; }
};

// Stays within 259..325, while FieldLine() stays within 343..361. The lines never cross, and a
// band of hills is left in every column.
double HillLine(double x) { return 292 + 22 * std::sin(x / 71.0) + 11 * std::sin(x / 23.0 + 1.3); }
double FieldLine(double x) { return 352 + 9 * std::sin(x / 97.0 + 0.4); }

// Sets every pixel from its position alone, so it has to run before the painters that draw over
// it.
void PaintLandscape(Scene& scene, const Noise& noise) {
    const Colour skyTop{0.22, 0.40, 0.74}, skyLow{0.78, 0.86, 0.94};
    const Colour hills{0.36, 0.48, 0.50}, fieldNear{0.30, 0.46, 0.14}, fieldFar{0.52, 0.62, 0.26};
    const double sunX = 515, sunY = 92, sunRadius = 26;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            Colour c;
            if (y < HillLine(x)) {
                c = Mix(skyTop, skyLow, Smooth(Clamp01(y / HillLine(x))));
                const double cloud = noise.fractal(x / 90.0, y / 40.0, 5);
                // Noise up to 0.52 is clear sky. At 0.72 the cloud colour gets 0.2 * 2.6 * 0.85,
                // about 0.44, and 0.85 is the most it can get.
                c = Mix(c, {0.97, 0.97, 0.98}, Clamp01((cloud - 0.52) * 2.6) * 0.85);
                const double d = std::hypot(x - sunX, y - sunY);
                // Solid inside the disc. Outside, the glow starts at 0.55 and falls by a factor of
                // e every 30 pixels, to about 0.2 at 56 pixels from the centre.
                c = Mix(c, {1.0, 0.96, 0.82},
                        d < sunRadius ? 1.0 : 0.55 * std::exp(-(d - sunRadius) / 30.0));
            } else if (y < FieldLine(x)) {
                // The added 40 reads another part of the same lattice, so the shading does not
                // repeat the clouds.
                const double shade = noise.fractal(x / 25.0, y / 12.0 + 40, 4);
                c = Mix(hills, {0.62, 0.70, 0.74}, 0.35);
                c = Mix(c, {0.20, 0.32, 0.30}, shade * 0.5);
            } else {
                // Runs from 0 at the field line to just under 1 in the bottom row, so the grass
                // divisor below stays above 2.
                const double depth = Clamp01((y - FieldLine(x)) / (kHeight - FieldLine(x)));
                c = Mix(fieldFar, fieldNear, depth);
                const double grass = noise.fractal(x / (6.0 - 4 * depth), y / 2.5, 4);
                c = Mix(c, {0.12, 0.22, 0.05}, grass * 0.55);
                // A sandy path winding toward the viewer.
                const double pathCentre = 400 + 90 * (y - 352) / 128.0 + 18 * std::sin(y / 19.0);
                const double halfWidth = 4 + 40 * depth;
                // Distance from the middle of the path, with 1 at its edge. The blend is full up
                // to two thirds of the way out and fades over the rest.
                const double dp = std::abs(x - pathCentre) / halfWidth;
                if (dp < 1)
                    c = Mix(c, Mix({0.70, 0.60, 0.44}, {0.55, 0.45, 0.32}, grass),
                            Smooth(Clamp01((1 - dp) * 3)));
            }
            scene.at(x, y) = c;
        }
}

// x1 and y1 are exclusive. The rectangle is clipped to the picture, and an inverted one paints
// nothing.
void FillRect(Scene& scene, int x0, int y0, int x1, int y1, const Colour& c) {
    for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) scene.at(x, y) = c;
}

void PaintHouse(Scene& scene, const Noise& noise) {
    const int left = 110, right = 230, top = 318, bottom = 392;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const double plaster = noise.fractal(x / 3.0, y / 3.0 + 90, 3);
            const double light =
                x < 180 ? 1.0 : 0.78;  // the sun is to the right: the gable side is in shade
            scene.at(x, y) =
                Mix({0.86 * light, 0.76 * light, 0.60 * light}, {0.6, 0.5, 0.4}, plaster * 0.3);
        }
    // Roof: a triangle over the gable, a sloped band over the rest.
    for (int y = 268; y < top; ++y) {
        // Grows from 0 at the ridge to 0.98 in the last roof row. At y = 293 it is 0.5, halfSpan
        // is 20, and the gable covers x 156..204.
        const double t = (y - 268) / double(top - 268);
        const int halfSpan = int(t * 40);
        for (int x = 180 - halfSpan - 4; x <= 180 + halfSpan + 4 && x < right + 6; ++x)
            if (x >= left - 6)
                scene.at(x, y) =
                    Mix({0.55, 0.16, 0.10}, {0.30, 0.08, 0.05}, ((x + y) % 7 == 0) ? 0.6 : 0.15);
        // Ends just where the gable of this row begins, so the two parts of the roof never
        // overlap.
        for (int x = left - 6; x < 180 - halfSpan - 4; ++x)
            if (y >= 290)
                scene.at(x, y) =
                    Mix({0.48, 0.13, 0.08}, {0.25, 0.06, 0.04}, ((x / 3 + y) % 5 == 0) ? 0.5 : 0.1);
    }
    FillRect(scene, 125, 335, 145, 358, {0.12, 0.16, 0.24});
    FillRect(scene, 155, 335, 170, 358, {0.12, 0.16, 0.24});
    FillRect(scene, 195, 340, 212, 362, {0.10, 0.13, 0.20});
    // Lies across the first window, so it has to be painted after it.
    FillRect(scene, 134, 335, 136, 358, {0.80, 0.78, 0.72});
    FillRect(scene, 160, 362, 176, 392, {0.30, 0.18, 0.10});
}

// The trunk comes first so that the crown covers its upper part.
void PaintTree(Scene& scene, const Noise& noise, double cx, double cy, double radius) {
    FillRect(scene, int(cx - radius * 0.1), int(cy), int(cx + radius * 0.1) + 1,
             int(cy + radius * 1.6), {0.28, 0.18, 0.10});
    for (int y = int(cy - radius) - 2; y <= int(cy + radius) + 2; ++y)
        for (int x = int(cx - radius) - 2; x <= int(cx + radius) + 2; ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
            const double leaves = noise.fractal(x / 4.0, y / 4.0 + 200, 4);
            // The noise shifts the relative distance by up to 0.175 either way, which makes the
            // crown's edge ragged.
            const double d = std::hypot(x - cx, y - cy) / radius + (leaves - 0.5) * 0.35;
            if (d < 1) {
                // Brighter to the right and upward: 0.5 in the centre and 1 at the right edge.
                const double lit = Clamp01(0.5 + (x - cx) / (2 * radius) - (y - cy) / (3 * radius));
                scene.at(x, y) =
                    Mix({0.06, 0.16, 0.05}, {0.26, 0.44, 0.14}, lit * (0.5 + leaves * 0.5));
            }
        }
}

// One draw is shared by the three channels and a weaker one is added to each. Together they move a
// value by at most 0.028, and the clamp keeps it in the range that ToHostImage() relies on.
void AddGrain(Scene& scene, Random& random) {
    for (Colour& c : scene.pixels) {
        const double luminance = random.grain() * 0.010;
        for (double& v : c) v = Clamp01(v + luminance + random.grain() * 0.004);
    }
}

// Small soft blobs: mostly dark (dust on the film), some bright (dust on
// the print or the negative), 1 to 6 px across.
void AddDust(Scene& scene, Random& random) {
    for (int i = 0; i < kSpots; ++i) {
        // The margin of 8 stands in for clipping: the loops below reach at most 5 pixels beyond
        // the centre, so at() stays in the picture.
        const double cx = random.uniform(8, kWidth - 8), cy = random.uniform(8, kHeight - 8);
        const double radius = random.uniform(0.5, 3.0);
        const double aspect = random.uniform(0.7, 1.3);
        const bool bright = random.uniform() < 0.3;
        const double strength = random.uniform(0.6, 0.95);
        const Colour ink = bright ? Colour{0.96, 0.95, 0.93} : Colour{0.07, 0.06, 0.05};
        for (int y = int(cy - radius) - 2; y <= int(cy + radius) + 2; ++y)
            for (int x = int(cx - radius) - 2; x <= int(cx + radius) + 2; ++x) {
                // Scaling one axis by aspect and the other by its inverse stretches the spot but
                // keeps its area.
                const double d = std::hypot((x + 0.5 - cx) * aspect, (y + 0.5 - cy) / aspect);
                // With radius 2, coverage is full up to a distance of 1.5 and gone at 2.5.
                const double coverage = Clamp01(radius + 0.5 - d);  // one-pixel soft edge
                if (coverage > 0) scene.at(x, y) = Mix(scene.at(x, y), ink, coverage * strength);
            }
    }
}

HostImage ToHostImage(const Scene& scene, int depth) {
    HostImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = depth;
    image.mode = ImageColorMode::RGB;
    image.colorChannels = 3;
    image.metadata.hasResolution = true;
    image.metadata.xResolution = image.metadata.yResolution = 300;
    image.metadata.resolutionUnit = RESUNIT_INCH;
    // Samples are written below without a gap between rows, so rowBytes() must be exactly three
    // samples for each pixel of the width.
    image.pixels.resize(size_t(image.rowBytes()) * kHeight);
    size_t i = 0;
    for (const Colour& c : scene.pixels)
        for (double v : c) {
            // i counts samples, not bytes. White is 32768 at 16 bits, not 65535, so 0.5 becomes
            // 16384; at 8 bits white is 255.
            if (depth == 16)
                reinterpret_cast<uint16_t*>(image.pixels.data())[i++] =
                    uint16_t(std::lround(v * 32768));
            else
                image.pixels[i++] = uint8_t(std::lround(v * 255));
        }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [DIR]\n", argv[0]);
        return 2;
    }
    const std::string dir = argc == 2 ? argv[1] : "samples";

    Random random(20240611);
    // Noise, grain and dust draw from one generator in this order, and the samples depend on it.
    const Noise noise(random);
    Scene scene;
    PaintLandscape(scene, noise);
    PaintHouse(scene, noise);
    PaintTree(scene, noise, 300, 318, 30);
    PaintTree(scene, noise, 340, 330, 20);
    PaintTree(scene, noise, 590, 300, 38);
    PaintTree(scene, noise, 40, 330, 26);
    AddGrain(scene, random);
    // Dust goes on last, so the spots cover the grain.
    AddDust(scene, random);

    HostImage tiff = ToHostImage(scene, 16);
    tiff.format = ImageFileFormat::TIFF;
    // The predictor stores differences between neighbouring samples, which deflate packs better
    // than the smooth values themselves.
    tiff.metadata.record<TiffMetadata>().compression = COMPRESSION_ADOBE_DEFLATE;
    tiff.metadata.record<TiffMetadata>().predictor = PREDICTOR_HORIZONTAL;
    HostImage png = ToHostImage(scene, 8);
    png.format = ImageFileFormat::PNG;

    std::string error;
    // The pairs hold pointers, so no image is copied. The first failure ends the program with 1,
    // and a file already written stays.
    for (const auto& [name, image] :
         {std::pair{"/dusty.tif", &tiff}, std::pair{"/dusty.png", &png}}) {
        const std::string path = dir + name;
        if (!WriteImage(path, *image, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
