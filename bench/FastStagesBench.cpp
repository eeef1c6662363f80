// The stages that follow a change of the detection intensity in the preview
// (marking, small-defect removal, the two write-outs and the correction) over
// a whole 6000 x 4000 8-bit RGB image, each for the engine as first written
// (Reference/...) and the engine (Fast/...), side by side in one process.
// "Chain" is all five in the preview's order. The image is the photo-like one
// of bench/SyntheticImage.h (shading, hard edges, sensor noise and 400 dust
// spots); tile size 8, dark and bright defects, a neutral intensity map.
//
// Counters: MP/s of wall-clock time (the passes run on all cores) and
// flagged, the defect pixels the correction fills. CorrectDefectsCancelled
// times only the part after cancellation (manual time).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "ReferenceDissolve.h"
#include "ZUVDissolve.h"

namespace {

using benchimage::kHeight;
using benchimage::kWidth;
using benchsupport::NeutralIntensity;
using benchsupport::Photo;

constexpr int16_t kChannels = 3;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;
constexpr VSize kSize{kWidth, kHeight};
constexpr VRect kRect{0, 0, kHeight, kWidth};
constexpr int32_t kRowBytes = kWidth * kChannels;

// One prepared whole-image engine of each kind with its median and contrast
// computed (each by its own stage), made on first use.
template <typename Engine>
Engine& Prepared() {
    static Engine* engine = [] {
        benchsupport::BufferSuite();
        auto* e = new Engine(0, kChannels);
        const FilterSettings settings = benchsupport::SettingsFor(8, true);
        e->Prepare(Photo<uint8_t>().data(), kRowBytes, kChannels, kRect);
        e->CPUMedianAndContrastDifference(kRect, nullptr, kWidth, settings, kSize, 0, VPointZero,
                                          VPointZero);
        return e;
    }();
    return *engine;
}

template <typename Engine>
void Mark(Engine& e) {
    e.MarkDefects(nullptr, nullptr, 0, kSize, 0, 8, NeutralIntensity().data(), nullptr, kWidth,
                  VPointZero);
}

void Finish(benchmark::State& state, int64_t flagged) {
    benchsupport::SetMegapixelRate(state, kMegapixels);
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
    Finish(state, benchsupport::FlaggedPixels(e));
}

template <typename Engine>
void WriteOutData(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    std::vector<uint8_t> out(Photo<uint8_t>().size());
    for (auto _ : state)
        e.WriteOutData(Photo<uint8_t>().data(), kRowBytes, kChannels, out.data(), kRowBytes,
                       kChannels, kSize, 0, nullptr, kWidth);
    Finish(state, -1);
}

template <typename Engine>
void WriteOutDefects(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state)
        e.WriteOutDefects(out.data(), kWidth, kSize, 0, nullptr, kWidth, VPointZero);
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
        data = Photo<uint8_t>();
        state.ResumeTiming();
        e.CorrectDefects(data.data(), kRowBytes, kChannels, kSize, VPointZero);
    }
    Finish(state, benchsupport::FlaggedPixels(e));
}

// What the preview recomputes after a change of the detection intensity.
template <typename Engine>
void Chain(benchmark::State& state) {
    Engine& e = Prepared<Engine>();
    std::vector<uint8_t> out(Photo<uint8_t>().size()), map(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        Mark(e);
        e.IgnoreSmallDefects(kSize, 8, VPointZero);
        e.WriteOutData(Photo<uint8_t>().data(), kRowBytes, kChannels, out.data(), kRowBytes,
                       kChannels, kSize, 0, nullptr, kWidth);
        e.WriteOutDefects(map.data(), kWidth, kSize, 0, nullptr, kWidth, VPointZero);
        e.CorrectDefects(out.data(), kRowBytes, kChannels, kSize, VPointZero);
    }
    Finish(state, benchsupport::FlaggedPixels(e));
}

// Cancellation of the correction, with an intensity map of 255 that flags
// every pixel of any contrast (about two thirds of the photo): the time from
// the first question answered true to the return, with shouldAbort true
// from the start (argument 0: the whole call) or from the question after the
// first sweep's count pass and eight of its 48 levels (argument 1, the fills
// running).
template <typename Engine>
void CorrectDefectsCancelled(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    static const std::vector<uint8_t> everything(size_t(kWidth) * kHeight, 255);
    Engine& e = Prepared<Engine>();
    e.MarkDefects(nullptr, nullptr, 0, kSize, 0, 8, everything.data(), nullptr, kWidth, VPointZero);
    const int64_t falseAnswers = state.range(0) == 0 ? 0 : int64_t(kHeight) * (1 + 8);
    std::atomic<int64_t> questions{0};
    std::atomic<bool> aborted{false};
    Clock::time_point abortTime;
    e.setCallbacks(
        [&] {
            // Once cancelled, a plain load, as a host's flag would be.
            if (aborted.load(std::memory_order_relaxed)) return true;
            if (questions.fetch_add(1, std::memory_order_relaxed) < falseAnswers) return false;
            if (!aborted.exchange(true)) abortTime = Clock::now();
            return true;
        },
        nullptr, nullptr);
    std::vector<uint8_t> data;
    for (auto _ : state) {
        data = Photo<uint8_t>();
        questions = 0;
        aborted = false;
        const Clock::time_point start = Clock::now();
        e.CorrectDefects(data.data(), kRowBytes, kChannels, kSize, VPointZero);
        const Clock::time_point end = Clock::now();
        // From the start the whole call counts (what comes before the first
        // question too); part-way only what follows the first true answer.
        const Clock::time_point from = falseAnswers == 0 || !aborted ? start : abortTime;
        state.SetIterationTime(std::chrono::duration<double>(end - from).count());
    }
    e.setCallbacks(nullptr, nullptr, nullptr);
    state.counters["flagged"] = double(benchsupport::FlaggedPixels(e));
}

using Fast = Dissolve<uint8_t>;
using Reference = reference::Dissolve<uint8_t>;

BENCHMARK_TEMPLATE(CorrectDefectsCancelled, Reference)
    ->Name("Reference/CorrectDefectsCancelled")
    ->ArgName("partWay")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK_TEMPLATE(CorrectDefectsCancelled, Fast)
    ->Name("Fast/CorrectDefectsCancelled")
    ->ArgName("partWay")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseManualTime();

#define ZUV_STAGE(name, iterations)     \
    BENCHMARK_TEMPLATE(name, Reference) \
        ->Name("Reference/" #name)      \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(iterations)        \
        ->UseRealTime();                \
    BENCHMARK_TEMPLATE(name, Fast)      \
        ->Name("Fast/" #name)           \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(4 * iterations)    \
        ->UseRealTime();

ZUV_STAGE(MarkDefects, 5)
ZUV_STAGE(IgnoreSmallDefects, 5)
ZUV_STAGE(WriteOutData, 5)
ZUV_STAGE(WriteOutDefects, 5)
ZUV_STAGE(CorrectDefects, 3)
ZUV_STAGE(Chain, 3)

}  // namespace

BENCHMARK_MAIN();
