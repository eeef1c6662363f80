// A slow, plain reference of the median and contrast stage, written from the
// algorithm and not from either back end, and a small harness that feeds the
// device run from float planes. The reference clamps its reads into a given
// rectangle: the tile for the CPU path's results, the grown rectangle for the
// device path's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GPUUtilities.h"

namespace gputest {

struct Plane {
    Plane(int32_t width, int32_t height, float fill = 0.0f)
        : width(width), height(height), values(size_t(width) * height, fill) {}
    float& at(int32_t row, int32_t col) { return values[size_t(row) * width + col]; }
    float at(int32_t row, int32_t col) const { return values[size_t(row) * width + col]; }
    int32_t width, height;
    std::vector<float> values;
};

struct Scale {
    float threshold;
    float maxPixelValue;
};
inline constexpr Scale kScale8{2.0f, 255.0f};
inline constexpr Scale kScale16{514.0f, 32768.0f};

// Rows and columns of clamp (inclusive top/left, exclusive bottom/right).
inline int32_t Clamp(int32_t value, int32_t low, int32_t highExclusive) {
    return std::min(std::max(value, low), highExclusive - 1);
}

// The fifth smallest of the 3 x 3 samples spaced radius apart.
inline float ReferenceMedian(const Plane& grey, const VRect& clamp, int32_t y, int32_t x,
                             int32_t radius) {
    std::vector<float> samples;
    for (int32_t oy = -radius; oy <= radius; oy += radius)
        for (int32_t ox = -radius; ox <= radius; ox += radius)
            samples.push_back(grey.at(Clamp(y + oy, clamp.top, clamp.bottom),
                                      Clamp(x + ox, clamp.left, clamp.right)));
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

struct ContrastSettings {
    bool dark;
    bool bright;
    int32_t tileSize;
    Scale scale;
};

inline float ReferenceContrast(const Plane& grey, const Plane& median, const VRect& clamp,
                               int32_t y, int32_t x, const ContrastSettings& s) {
    const float g = grey.at(y, x);
    const float m = median.at(y, x);
    if (s.dark && !s.bright && m <= g) return 0.0f;
    if (s.bright && !s.dark && m >= g) return 0.0f;
    const float d = std::fabs(g - m);
    float e = 0.0f;
    if (d >= s.scale.threshold) {
        const int32_t R = std::min(20, s.tileSize);
        float meanG = 0, m2G = 0, meanM = 0, m2M = 0;
        int n = 0;
        for (int32_t oy = -R; oy <= R; ++oy) {
            for (int32_t ox = -R; ox <= R; ++ox) {
                const int32_t row = Clamp(y + oy, clamp.top, clamp.bottom);
                const int32_t col = Clamp(x + ox, clamp.left, clamp.right);
                ++n;
                const float sg = grey.at(row, col);
                const float dg = sg - meanG;
                meanG = meanG + dg / float(n);
                m2G = m2G + dg * (sg - meanG);
                const float sm = median.at(row, col);
                const float dm = sm - meanM;
                meanM = meanM + dm / float(n);
                m2M = m2M + dm * (sm - meanM);
            }
        }
        const float varG = m2G / float(n);
        const float varM = m2M / float(n);
        const float spread = std::sqrt(varG) - std::sqrt(varM);
        e = spread * spread / (varG + varM + 1.0f);
    }
    const float value = (0.25f * d + (0.75f * e) * s.scale.maxPixelValue) / s.scale.maxPixelValue;
    return std::clamp(value, 0.0f, 1.0f);
}

// Medians over `cover` and contrasts over `region`, both clamped into clamp
// (all in buffer coordinates). Pixels the reference does not compute stay as
// `fill`.
inline Plane ReferenceStage(const Plane& grey, const VRect& clamp, const VRect& cover,
                            const VRect& region, const ContrastSettings& s, float fill) {
    Plane median(grey.width, grey.height, 0.0f);
    for (int32_t y = cover.top; y < cover.bottom; ++y)
        for (int32_t x = cover.left; x < cover.right; ++x)
            median.at(y, x) = ReferenceMedian(grey, clamp, y, x, s.tileSize);
    Plane contrast(grey.width, grey.height, fill);
    for (int32_t y = region.top; y < region.bottom; ++y)
        for (int32_t x = region.left; x < region.right; ++x)
            contrast.at(y, x) = ReferenceContrast(grey, median, clamp, y, x, s);
    return contrast;
}

// A field that varies slowly, with isolated bright and dark spots and a few
// small clusters, so that some pixels pass the threshold and most do not.
inline Plane SpottyField(int32_t width, int32_t height, float maxValue, bool integral,
                         uint32_t seed) {
    Plane p(width, height);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.004f, 0.004f);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            float v = maxValue *
                      (0.45f + 0.2f * std::sin(x * 0.05f) * std::cos(y * 0.07f) + noise(random));
            p.at(y, x) = integral ? std::floor(v) : v;
        }
    std::uniform_int_distribution<int32_t> col(0, width - 1), row(0, height - 1);
    const int spots = std::max(4, width * height / 300);
    for (int i = 0; i < spots; ++i) {
        const int32_t y = row(random), x = col(random);
        const bool bright = i % 2 == 0;
        const int32_t size = i % 5 == 0 ? 3 : 1;
        for (int32_t dy = 0; dy < size && y + dy < height; ++dy)
            for (int32_t dx = 0; dx < size && x + dx < width; ++dx)
                p.at(y + dy, x + dx) = bright ? maxValue * 0.95f : maxValue * 0.05f;
    }
    return p;
}

// Plane rectangle r moved into the buffers, where tile's top-left lies at origin.
inline VRect ToBuffer(const VRect& r, const VRect& tile, const VPoint& origin) {
    return OffsetRect(r, origin.h - tile.left, origin.v - tile.top);
}

// Device runs fed from planes, with a record of what the run asked for.
struct Harness {
    Harness(const Plane& grey, float contrastFill)
        : grey(grey), contrast(grey.width, grey.height, contrastFill) {}

    GPUStageRequest request(const VRect& region, const VRect& tile, const VPoint& origin,
                            const ContrastSettings& s) {
        GPUStageRequest r{};
        r.region = region;
        r.tile = tile;
        r.origin = origin;
        r.darkDefects = s.dark;
        r.brightDefects = s.bright;
        r.tileSize = s.tileSize;
        r.threshold = s.scale.threshold;
        r.maxPixelValue = s.scale.maxPixelValue;
        r.readGrey = [this](int32_t row, int32_t col, int32_t count, float* out) {
            ++greyReads;
            EXPECT_TRUE(row >= 0 && row < grey.height && col >= 0 && col + count <= grey.width)
                << "grey read outside the buffer at row " << row << " col " << col;
            std::copy_n(&grey.values[size_t(row) * grey.width + col], count, out);
        };
        r.contrastAt = [this](int32_t row, int32_t col) {
            ++contrastWrites;
            EXPECT_TRUE(row >= 0 && row < contrast.height && col >= 0 && col < contrast.width)
                << "contrast write outside the buffer at row " << row << " col " << col;
            return &contrast.values[size_t(row) * contrast.width + col];
        };
        r.shouldAbort = [this] {
            ++abortQuestions;
            return abortAtQuestion > 0 && abortQuestions >= abortAtQuestion;
        };
        r.progressAdvance = [this](int32_t n) { progress.push_back(n); };
        return r;
    }

    const Plane& grey;
    Plane contrast;
    int greyReads = 0;
    int contrastWrites = 0;
    int abortQuestions = 0;
    int abortAtQuestion = 0;  // 0: never; k: the k-th question answers true
    std::vector<int32_t> progress;
};

struct KernelRun {
    std::string kernel;
    size_t offset[2];
    size_t global[2];
    bool hasLocal;
    size_t local[2];
};

// Records every kernel run while it lives.
class RunRecorder {
public:
    RunRecorder() {
        GPUSetRunObserver([this](const char* name, const size_t offset[2], const size_t global[2],
                                 const size_t* local) {
            KernelRun run{
                name, {offset[0], offset[1]}, {global[0], global[1]}, local != nullptr, {0, 0}};
            if (local) {
                run.local[0] = local[0];
                run.local[1] = local[1];
            }
            runs.push_back(run);
        });
    }
    ~RunRecorder() { GPUSetRunObserver(nullptr); }
    std::vector<KernelRun> of(const std::string& kernel) const {
        std::vector<KernelRun> selected;
        for (const KernelRun& run : runs)
            if (run.kernel == kernel) selected.push_back(run);
        return selected;
    }
    std::vector<KernelRun> runs;
};

// Tests that need the device skip where the process has none, unless the
// build says the device must be there (CI installs one): then they fail, so
// that a device path that quietly stopped working cannot pass as skipped.
#define REQUIRE_DEVICE()                                                             \
    do {                                                                             \
        if (!GPUDevice()) {                                                          \
            const char* required = std::getenv("ZUVO_TEST_REQUIRE_OPENCL");          \
            if (required && std::string(required) == "1")                            \
                FAIL() << "no usable OpenCL device, but ZUVO_TEST_REQUIRE_OPENCL=1"; \
            GTEST_SKIP() << "no usable OpenCL device";                               \
        }                                                                            \
    } while (0)

// The largest difference between a and b over rect, and where it is.
struct Difference {
    float largest = 0;
    int32_t row = -1, col = -1;
};
inline Difference LargestDifference(const Plane& a, const Plane& b, const VRect& rect) {
    Difference d;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const float diff = std::fabs(a.at(y, x) - b.at(y, x));
            if (diff > d.largest || std::isnan(diff)) d = {diff, y, x};
        }
    return d;
}

}  // namespace gputest
