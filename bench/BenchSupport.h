// Helpers shared by the Google Benchmark programs: the MP/s counter, the
// buffer suite, photo, settings, intensity plane and flag count of the
// whole-image engine benchmarks, and a main() that records whether the
// OpenCL kernels built.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "FakeBufferSuite.h"
#include "GPUUtilities.h"
#include "SyntheticImage.h"
#include "ZUVShared.h"

namespace benchsupport {

// Megapixels a second of wall-clock time, `megapixels` an iteration.
inline void SetMegapixelRate(benchmark::State& state, double megapixels) {
    state.counters["MP/s"] =
        benchmark::Counter(megapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The engine's buffers for the whole process, not filled on grant (filling
// would be timed with the stage that asks).
inline zuvtest::FakeBufferSuite& BufferSuite() {
    static zuvtest::FakeBufferSuite suite;
    suite.fillNewBuffers = false;
    return suite;
}

// The synthetic photo as interleaved RGB samples of T, made once.
template <typename T>
const std::vector<T>& Photo() {
    static const std::vector<T> photo =
        benchimage::PhotoImage<T>(benchimage::kWidth, benchimage::kHeight, 3);
    return photo;
}

// Default settings (dark defects, intensity 8) at `tileSize`, bright defects
// too if asked.
inline FilterSettings SettingsFor(int32_t tileSize, bool brightToo = false) {
    FilterSettings settings = DefaultFilterSettings();
    if (brightToo) settings.brightDefects = true;
    settings.tileSize = tileSize;
    return settings;
}

// A neutral detection-intensity plane of the synthetic image's size.
inline const std::vector<uint8_t>& NeutralIntensity() {
    static const std::vector<uint8_t> plane(size_t(benchimage::kWidth) * benchimage::kHeight, 128);
    return plane;
}

// The defect flags an engine holds over the whole synthetic image.
template <typename Engine>
int64_t FlaggedPixels(const Engine& engine) {
    int64_t flagged = 0;
    for (int32_t y = 0; y < benchimage::kHeight; ++y)
        for (int32_t x = 0; x < benchimage::kWidth; ++x) flagged += engine.defectAt(y, x);
    return flagged;
}

// The body of main() for programs whose median and contrast stage may run on
// OpenCL: the context says whether the kernels built.
inline int RunBenchmarks(int argc, char** argv) {
    const GPUKernel probe(MedianSource, "median");
    benchmark::AddCustomContext("opencl_kernels", probe ? "built" : "not built (CPU path)");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
