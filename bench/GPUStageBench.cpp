// The median and contrast stage on the OpenCL device and on the CPU, side by
// side, over the 6000 x 4000 8-bit RGB image of EngineBench.cpp, at tile sizes
// 4, 8 and 20. Two ways of calling it:
//   whole   the preview's way: the whole image prepared once, one call;
//   tiles   the final run's way: every 512 x 512 host tile prepared by itself
//           (preparing is not timed), one call a tile.
// The CPU engine is one whose kernels did not build. A device benchmark whose
// device path did not run reports an error instead of a figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FilterBase.h"
#include "GPUUtilities.h"

namespace {

using benchimage::kHeight;
using benchimage::kWidth;
constexpr int32_t kHostTile = 512;

std::unique_ptr<FilterBase> MakeEngine(bool device) {
    GPUForceKernelBuildFailure(!device);
    auto engine = createFilter(0, 3, 8);
    GPUForceKernelBuildFailure(false);
    return engine;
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
    benchsupport::BufferSuite();
    const FilterSettings settings = benchsupport::SettingsFor(tileSize);  // as EngineBench.cpp
    const VRect image{0, 0, kHeight, kWidth};
    auto engine = MakeEngine(device);
    engine->Prepare(benchsupport::Photo<uint8_t>().data(), kWidth * 3, 3, image);
    const uint64_t before = GPUCompletedRunCount();
    for (auto _ : state)
        engine->CalculateMedianAndContrastDifference(settings, image, nullptr, kWidth, image, 0,
                                                     VPointZero);
    if (!CheckPath(state, device, GPUCompletedRunCount() - before)) return;
    benchsupport::SetMegapixelRate(state, double(kWidth) * kHeight / 1e6);
}

void StageTiles(benchmark::State& state, bool device, int32_t tileSize) {
    benchsupport::BufferSuite();
    const FilterSettings settings = benchsupport::SettingsFor(tileSize);
    auto engine = MakeEngine(device);
    const uint8_t* pixels = benchsupport::Photo<uint8_t>().data();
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
                engine->CalculateMedianAndContrastDifference(settings, tile, nullptr, kWidth, tile,
                                                             top * kWidth + left, VPointZero);
            }
    }
    if (!CheckPath(state, device, GPUCompletedRunCount() - before)) return;
    benchsupport::SetMegapixelRate(state, double(kWidth) * kHeight / 1e6);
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
