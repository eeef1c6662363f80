// The stages that follow a change of the detection intensity in the preview
// (marking, small-defect removal, the two write-outs and the correction) over
// a whole 6000 x 4000 8-bit RGB image, each for the engine as first written
// (Reference/...) and the engine (Fast/...), side by side in one process.
// "Chain" is all five in the preview's order. The image is photo-like:
// shading, hard edges, sensor noise and 400 dust spots; tile size 8, dark and
// bright defects, a neutral intensity map.
//
// Counters: MP/s of wall-clock time (the passes run on all cores) and
// flagged, the defect pixels the correction fills.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "FakeBufferSuite.h"
#include "ReferenceDissolve.h"
#include "ZUVDissolve.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int16_t kChannels = 3;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;
constexpr VSize kSize{kWidth, kHeight};
constexpr VRect kRect{0, 0, kHeight, kWidth};
constexpr int32_t kRowBytes = kWidth * kChannels;

inline double Hash01(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ (y + salt) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h) / 4294967296.0;
}

const std::vector<uint8_t>& Photo() {
    static const std::vector<uint8_t> photo = [] {
        std::vector<uint8_t> samples(size_t(kWidth) * kHeight * kChannels);
        tbb::parallel_for(0, kHeight, [&](int32_t y) {
            for (int32_t x = 0; x < kWidth; ++x)
                for (int16_t c = 0; c < kChannels; ++c) {
                    double level = 115 + 45 * std::sin(x / 700.0) * std::cos(y / 520.0) +
                                   25 * std::sin((x + y) / 260.0) + c * 6;
                    if (x > 1200 && x < 2600 && y > 800 && y < 2100) level += 45;
                    if (x > 3900 && x < 5200 && y > 2500 && y < 3600) level -= 40;
                    level += (Hash01(x, y, 11 + c) + Hash01(x, y, 23 + c) - 1.0) * 4.0;
                    samples[(size_t(y) * kWidth + x) * kChannels + c] =
                        uint8_t(std::clamp(level, 0.0, 255.0));
                }
        });
        for (uint32_t i = 0; i < 400; ++i) {
            const int32_t cy = 4 + int32_t(Hash01(i, 1, 7) * (kHeight - 8));
            const int32_t cx = 4 + int32_t(Hash01(i, 2, 7) * (kWidth - 8));
            const int32_t r = 1 + int32_t(Hash01(i, 3, 7) * 3);
            const uint8_t v = Hash01(i, 4, 7) < 0.7 ? 25 : 235;
            for (int32_t y = cy - r; y <= cy + r; ++y)
                for (int32_t x = cx - r; x <= cx + r; ++x)
                    if ((y - cy) * (y - cy) + (x - cx) * (x - cx) <= r * r)
                        for (int16_t c = 0; c < kChannels; ++c)
                            samples[(size_t(y) * kWidth + x) * kChannels + c] = v;
        }
        return samples;
    }();
    return photo;
}

zuvtest::FakeBufferSuite& Suite() {
    static zuvtest::FakeBufferSuite suite;
    suite.fillNewBuffers = false;
    return suite;
}

const std::vector<uint8_t>& Neutral() {
    static const std::vector<uint8_t> plane(size_t(kWidth) * kHeight, 128);
    return plane;
}

// One prepared whole-image engine of each kind with its median and contrast
// computed (each by its own stage), made on first use.
template <typename Engine>
Engine& Prepared() {
    static Engine* engine = [] {
        Suite();
        auto* e = new Engine(0, kChannels);
        FilterSettings settings = DefaultFilterSettings();
        settings.darkDefects = settings.brightDefects = true;
        e->Prepare(Photo().data(), kRowBytes, kChannels, kRect);
        e->CPUMedianAndContrastDifference(kRect, nullptr, kWidth, settings, kSize, 0, VPointZero,
                                          VPointZero);
        return e;
    }();
    return *engine;
}

template <typename Engine>
void Mark(Engine& e) {
    e.MarkDefects(nullptr, nullptr, 0, kSize, 0, 8, Neutral().data(), nullptr, kWidth, VPointZero);
}

template <typename Engine>
int64_t Flagged(const Engine& e) {
    int64_t n = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) n += e.defectAt(y, x);
    return n;
}

void Finish(benchmark::State& state, int64_t flagged) {
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    if (flagged >= 0) state.counters["flagged"] = double(flagged);
}

template <typename Engine>
void MarkDefects(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    for (auto _ : state) Mark(e);
    Finish(state, -1);
}

template <typename Engine>
void IgnoreSmallDefects(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    for (auto _ : state) {
        state.PauseTiming();
        Mark(e);
        state.ResumeTiming();
        e.IgnoreSmallDefects(kSize, 8, VPointZero);
    }
    Finish(state, Flagged(e));
}

template <typename Engine>
void WriteOutData(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    std::vector<uint8_t> out(Photo().size());
    for (auto _ : state)
        e.WriteOutData(Photo().data(), kRowBytes, kChannels, out.data(), kRowBytes, kChannels,
                       kSize, 0, nullptr, kWidth);
    Finish(state, -1);
}

template <typename Engine>
void WriteOutDefects(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state) e.WriteOutDefects(out.data(), kWidth, kSize, 0, nullptr, kWidth, VPointZero);
    Finish(state, -1);
}

template <typename Engine>
void CorrectDefects(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    Mark(e);
    e.IgnoreSmallDefects(kSize, 8, VPointZero);
    std::vector<uint8_t> data;
    for (auto _ : state) {
        state.PauseTiming();
        data = Photo();
        state.ResumeTiming();
        e.CorrectDefects(data.data(), kRowBytes, kChannels, kSize, VPointZero);
    }
    Finish(state, Flagged(e));
}

// What the preview recomputes after a change of the detection intensity.
template <typename Engine>
void Chain(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    std::vector<uint8_t> out(Photo().size()), map(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        Mark(e);
        e.IgnoreSmallDefects(kSize, 8, VPointZero);
        e.WriteOutData(Photo().data(), kRowBytes, kChannels, out.data(), kRowBytes, kChannels,
                       kSize, 0, nullptr, kWidth);
        e.WriteOutDefects(map.data(), kWidth, kSize, 0, nullptr, kWidth, VPointZero);
        e.CorrectDefects(out.data(), kRowBytes, kChannels, kSize, VPointZero);
    }
    Finish(state, Flagged(e));
}

using Fast = Dissolve<uint8_t>;
using Reference = reference::Dissolve<uint8_t>;

#define ZUV_STAGE(name, iterations)                                                            \
    BENCHMARK_TEMPLATE(name, Reference)                                                        \
        ->Name("Reference/" #name)                                                             \
        ->Unit(benchmark::kMillisecond)                                                        \
        ->Iterations(iterations)                                                               \
        ->UseRealTime();                                                                       \
    BENCHMARK_TEMPLATE(name, Fast)                                                             \
        ->Name("Fast/" #name)                                                                  \
        ->Unit(benchmark::kMillisecond)                                                        \
        ->Iterations(4 * iterations)                                                           \
        ->UseRealTime();

ZUV_STAGE(MarkDefects, 5)
ZUV_STAGE(IgnoreSmallDefects, 5)
ZUV_STAGE(WriteOutData, 5)
ZUV_STAGE(WriteOutDefects, 5)
ZUV_STAGE(CorrectDefects, 3)
ZUV_STAGE(Chain, 3)

}  // namespace

BENCHMARK_MAIN();
