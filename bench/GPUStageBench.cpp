// The median and contrast stage on the OpenCL device and on the CPU, side by
// side, over the 6000 x 4000 8-bit RGB image of EngineBench.cpp, at tile sizes
// 4, 8 and 20. Two ways of calling it:
//   whole   the preview's way: the whole image prepared once, one call;
//   tiles   the final run's way: every 512 x 512 host tile prepared by itself
//           (preparing is not timed), one call a tile.
// The CPU engine is one whose kernels did not build. A device benchmark whose
// device path did not run reports an error instead of a figure.
#include <benchmark/benchmark.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeBufferSuite.h"
#include "FilterBase.h"
#include "GPUUtilities.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kHostTile = 512;

// The photo-like 8-bit image of EngineBench.cpp, made the same way: smooth
// gradients, hard edges, sensor noise of about 2 levels and 400 dust spots.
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

double PhotoLevel(int32_t y, int32_t x, int c, const std::vector<DustSpot>& spots) {
    double level = 115 + 45 * std::sin(x / 700.0) * std::cos(y / 520.0) +
                   25 * std::sin((x + y) / 260.0);
    if (x > 1200 && x < 2600 && y > 800 && y < 2100) level += 45;
    if (x > 3900 && x < 5200 && y > 2500 && y < 3600) level -= 40;
    const double dx = x - 3000.0, dy = y - 2900.0;
    if (dx * dx + dy * dy < 600.0 * 600.0) level += 30;
    level = c == 0 ? level * 1.05 + 6 : c == 2 ? level * 0.9 : level;
    level += (Hash01(x, y, 11 + c) + Hash01(x, y, 23 + c) + Hash01(x, y, 37 + c) - 1.5) * 4.0;
    for (const DustSpot& spot : spots) {
        const int32_t sy = y - spot.y, sx = x - spot.x;
        if (std::abs(sy) <= spot.radius && std::abs(sx) <= spot.radius &&
            sy * sy + sx * sx <= spot.radius * spot.radius)
            level = spot.level;
    }
    return std::clamp(level, 0.0, 255.0);
}

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<DustSpot> allSpots;
        for (uint32_t i = 0; i < 400; ++i)
            allSpots.push_back({int32_t(Hash01(i, 1, 7) * kHeight),
                                int32_t(Hash01(i, 2, 7) * kWidth),
                                1 + int32_t(Hash01(i, 3, 7) * 3),
                                Hash01(i, 4, 7) < 0.7 ? 25.0 : 235.0});
        std::vector<uint8_t> p(size_t(kWidth) * kHeight * 3);
        tbb::parallel_for(0, kHeight, [&](int32_t y) {
            std::vector<DustSpot> spots;
            for (const DustSpot& spot : allSpots)
                if (std::abs(y - spot.y) <= spot.radius) spots.push_back(spot);
            for (int32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    p[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(PhotoLevel(y, x, c, spots));
        });
        return p;
    }();
    return pixels;
}

std::unique_ptr<FilterBase> MakeEngine(bool device) {
    GPUForceKernelBuildFailure(!device);
    auto engine = createFilter(0, 3, 8);
    GPUForceKernelBuildFailure(false);
    return engine;
}

FilterSettings Settings(int32_t tileSize) {
    FilterSettings settings = DefaultFilterSettings();  // dark defects, as EngineBench.cpp
    settings.tileSize = tileSize;
    return settings;
}

bool CheckPath(benchmark::State& state, bool device, uint64_t deviceRuns) {
    if (device && deviceRuns == 0) {
        state.SkipWithError("the device path did not run (no usable OpenCL device?)");
        return false;
    }
    if (!device && deviceRuns != 0) {
        state.SkipWithError("the CPU engine used the device");
        return false;
    }
    return true;
}

void StageWhole(benchmark::State& state, bool device, int32_t tileSize) {
    zuvtest::FakeBufferSuite suite;
    suite.fillNewBuffers = false;
    const FilterSettings settings = Settings(tileSize);
    const VRect image{0, 0, kHeight, kWidth};
    auto engine = MakeEngine(device);
    engine->Prepare(Image().data(), kWidth * 3, 3, image);
    const uint64_t before = GPUCompletedRunCount();
    for (auto _ : state)
        engine->CalculateMedianAndContrastDifference(settings, image, nullptr, kWidth, image, 0,
                                                     VPointZero);
    if (!CheckPath(state, device, GPUCompletedRunCount() - before)) return;
    state.counters["MP/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void StageTiles(benchmark::State& state, bool device, int32_t tileSize) {
    zuvtest::FakeBufferSuite suite;
    suite.fillNewBuffers = false;
    const FilterSettings settings = Settings(tileSize);
    auto engine = MakeEngine(device);
    const uint8_t* pixels = Image().data();
    const uint64_t before = GPUCompletedRunCount();
    for (auto _ : state) {
        for (int32_t top = 0; top < kHeight; top += kHostTile)
            for (int32_t left = 0; left < kWidth; left += kHostTile) {
                const VRect tile{top, left, std::min(kHeight, top + kHostTile),
                                 std::min(kWidth, left + kHostTile)};
                state.PauseTiming();
                engine->Prepare(pixels + (size_t(top) * kWidth + left) * 3, kWidth * 3, 3,
                                {0, 0, RectHeight(tile), RectWidth(tile)});
                state.ResumeTiming();
                engine->CalculateMedianAndContrastDifference(settings, tile, nullptr, kWidth,
                                                             tile, top * kWidth + left,
                                                             VPointZero);
            }
    }
    if (!CheckPath(state, device, GPUCompletedRunCount() - before)) return;
    state.counters["MP/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Registered tile size by tile size, device before CPU, so that the two
// figures of one setting stand next to each other.
const bool registered = [] {
    for (const bool whole : {true, false})
        for (const int32_t tileSize : {4, 8, 20})
            for (const bool device : {true, false}) {
                const std::string name = std::string("Stage1/") + (whole ? "whole" : "tiles") +
                                         "/tileSize:" + std::to_string(tileSize) +
                                         (device ? "/device" : "/cpu");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& state) {
                                                 if (whole)
                                                     StageWhole(state, device, tileSize);
                                                 else
                                                     StageTiles(state, device, tileSize);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(1.0);
            }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
