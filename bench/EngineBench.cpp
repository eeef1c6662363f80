// Speed of the engine's CPU path: every stage over a whole 6000 x 4000 RGB
// image (as the preview runs it) and the full pipeline over 512 x 512 tiles
// (as the host's filter run does), for 8-bit and 16-bit samples and the tile
// sizes 4, 8 and 20. The image is synthetic but photo-like: smooth gradients,
// hard edges, sensor noise and a few hundred dust spots.
//
// Counters: MP/s, megapixels of the image (or of the stage's pass) per second
// of wall-clock time. The passes run on all cores, so real time is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "ZUVDissolve.h"

namespace {

using benchimage::kHeight;
using benchimage::kWidth;
using benchsupport::NeutralIntensity;
using benchsupport::Photo;
using benchsupport::SetMegapixelRate;
using benchsupport::SettingsFor;
constexpr int16_t kChannels = 3;
constexpr int16_t kColorSpaceRGB = 0;
constexpr int32_t kHostTile = 512;
// 6000 x 4000 gives 24 megapixels, the amount each iteration of these benchmarks adds to the MP/s
// counter.
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

template <typename T>
constexpr int32_t Depth() {
    return sizeof(T) * 8;
}

// Strides are in bytes, not samples: a row takes 18000 bytes for uint8_t and 36000 for uint16_t, a
// pixel 3 or 6.
constexpr int32_t RowBytes(size_t sampleSize) { return kWidth * kChannels * int32_t(sampleSize); }
constexpr int32_t ColBytes(size_t sampleSize) { return kChannels * int32_t(sampleSize); }
// A VRect is given as top, left, bottom, right but a VSize as width, height, so the two dimensions
// swap places between these constants.
constexpr VRect kWholeImage{0, 0, kHeight, kWidth};
constexpr VSize kWholeSize{kWidth, kHeight};

// One whole-image engine per sample type, prepared once; the stages up to
// `stage` computed for the tile size asked last.
template <typename T>
struct WholeImageEngine {
    // The order is significant: Ready and Mark compare stages and take their min or max, so a new
    // stage must go where it falls in the sequence.
    enum Stage { Prepared, MedianContrast, Marked, SmallRemoved };

    // The instance is shared by the benchmarks of one sample type and lives until the process
    // exits, so each finds the state the one before it left.
    static WholeImageEngine& Get() {
        static WholeImageEngine instance;
        return instance;
    }
    // Brings the engine to at least `stage`, running only the steps still missing, so a benchmark
    // picked alone by a filter still gets its inputs. The engine may already be further along;
    // asking for Prepared computes nothing and merely settles the tile size.
    Dissolve<T>& Ready(int32_t tileSize, Stage stage) {
        // A new tile size discards the median, the marks and the clean-up, but not the
        // preparation, which takes no tile size. After a full run at 4, asking for 8 starts again
        // from Prepared.
        if (tileSize != currentTileSize) {
            current = Prepared;
            currentTileSize = tileSize;
        }
        const FilterSettings settings = SettingsFor(tileSize);
        if (stage >= MedianContrast && current < MedianContrast)
            engine.CPUMedianAndContrastDifference(kWholeImage, nullptr, kWidth, settings,
                                                  kWholeSize, 0, VPointZero, VPointZero);
        if (stage >= Marked && current < Marked) Mark(settings);
        if (stage >= SmallRemoved && current < SmallRemoved)
            engine.IgnoreSmallDefects(kWholeSize, tileSize, VPointZero);
        // max keeps a later stage: asking for MedianContrast when SmallRemoved is reached leaves
        // SmallRemoved.
        current = std::max(current, stage);
        return engine;
    }
    void Mark(const FilterSettings& settings) {
        engine.MarkDefects(nullptr, nullptr, 0, kWholeSize, 0, settings.detectionIntensity,
                           NeutralIntensity().data(), nullptr, kWidth, VPointZero);
        // min can only lower the stage. Marking anew after SmallRemoved falls back to Marked, so
        // the removal will be run again; from MedianContrast the value stays, and Ready raises it.
        current = std::min(current, Marked);
    }

    WholeImageEngine() : engine(kColorSpaceRGB, kChannels) {
        // Both calls build function statics. The suite is complete before this object is, so at
        // exit it is destroyed after the engine.
        benchsupport::BufferSuite();
        NeutralIntensity();
        engine.Prepare(Photo<T>().data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeImage);
    }
    Dissolve<T> engine;
    Stage current = Prepared;
    // No benchmark uses -1 as a tile size, so the first Ready call always takes the reset branch.
    int32_t currentTileSize = -1;
};

// ---- Stages over the whole image ----

template <typename T>
void BM_Prepare(benchmark::State& state) {
    benchsupport::BufferSuite();
    Photo<T>();  // made once, outside the timing
    // A local engine rather than the shared one, so the timed call is its first Prepare and the
    // shared engine's stage is untouched.
    Dissolve<T> engine(kColorSpaceRGB, kChannels);
    for (auto _ : state)
        engine.Prepare(Photo<T>().data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeImage);
    SetMegapixelRate(state, kMegapixels);
}

template <typename T>
void BM_MedianAndContrast(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    auto& whole = WholeImageEngine<T>::Get();
    Dissolve<T>& engine = whole.Ready(tileSize, WholeImageEngine<T>::Prepared);
    for (auto _ : state)
        engine.CPUMedianAndContrastDifference(kWholeImage, nullptr, kWidth, SettingsFor(tileSize),
                                              kWholeSize, 0, VPointZero, VPointZero);
    // The loop calls the stage directly, past Ready, so the result is recorded by hand. This also
    // lowers a later stage, whose marks belonged to the earlier median pass.
    whole.current = WholeImageEngine<T>::MedianContrast;
    SetMegapixelRate(state, kMegapixels);
}

template <typename T>
void BM_MarkDefects(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    auto& whole = WholeImageEngine<T>::Get();
    // Runs before the loop, so a median pass that is still missing is not timed.
    whole.Ready(tileSize, WholeImageEngine<T>::MedianContrast);
    for (auto _ : state) whole.Mark(SettingsFor(tileSize));
    SetMegapixelRate(state, kMegapixels);
}

template <typename T>
void BM_IgnoreSmallDefects(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    auto& whole = WholeImageEngine<T>::Get();
    Dissolve<T>& engine = whole.Ready(tileSize, WholeImageEngine<T>::Marked);
    for (auto _ : state) {
        state.PauseTiming();
        // The removal changes the flags in place, so every iteration needs fresh marks; without
        // them a second one would find the small defects already gone.
        whole.Mark(SettingsFor(tileSize));
        state.ResumeTiming();
        engine.IgnoreSmallDefects(kWholeSize, tileSize, VPointZero);
    }
    // Lets BM_CorrectDefects at the same tile size start from these flags without repeating the
    // work.
    whole.current = WholeImageEngine<T>::SmallRemoved;
    state.counters["defects"] = double(benchsupport::FlaggedPixels(engine));
    SetMegapixelRate(state, kMegapixels);
}

template <typename T>
void BM_WriteOutData(benchmark::State& state) {
    auto& whole = WholeImageEngine<T>::Get();
    std::vector<T> out(Photo<T>().size());
    for (auto _ : state)
        whole.engine.WriteOutData(Photo<T>().data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)),
                                  out.data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeSize,
                                  0, nullptr, kWidth);
    SetMegapixelRate(state, kMegapixels);
}

template <typename T>
void BM_WriteOutDefects(benchmark::State& state) {
    auto& whole = WholeImageEngine<T>::Get();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state)
        whole.engine.WriteOutDefects(out.data(), kWidth, kWholeSize, 0, nullptr, kWidth,
                                     VPointZero);
    SetMegapixelRate(state, kMegapixels);
}

template <typename T>
void BM_CorrectDefects(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    Dissolve<T>& engine =
        WholeImageEngine<T>::Get().Ready(tileSize, WholeImageEngine<T>::SmallRemoved);
    std::vector<T> data;
    for (auto _ : state) {
        state.PauseTiming();
        // The correction writes into its input, so each iteration gets an untouched copy of the
        // photo, made while the clock is stopped.
        data = Photo<T>();
        state.ResumeTiming();
        engine.CorrectDefects(data.data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeSize,
                              VPointZero);
    }
    SetMegapixelRate(state, kMegapixels);
}

// ---- The host's tile run ----

// One engine for the run; every 512 x 512 tile is prepared, marked, cleaned,
// written out and corrected by itself, with the tile's offset into the
// image-sized planes (a neutral intensity map, no masks).
template <typename T>
void BM_TilePipeline(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    benchsupport::BufferSuite();
    const FilterSettings settings = SettingsFor(tileSize);
    const std::vector<T>& in = Photo<T>();
    NeutralIntensity();
    std::vector<T> out(in.size());
    const int32_t rowBytes = RowBytes(sizeof(T)), colBytes = ColBytes(sizeof(T));
    for (auto _ : state) {
        // Created inside the timed loop, so its construction counts, but once per iteration: all
        // 96 tiles (12 across, 8 down) reuse it.
        std::unique_ptr<FilterBase> engine = createFilter(kColorSpaceRGB, kChannels, Depth<T>());
        for (int32_t top = 0; top < kHeight; top += kHostTile)
            for (int32_t left = 0; left < kWidth; left += kHostTile) {
                // The edge tiles are clipped to the image: the last column starts at 5632 and is
                // 368 wide, the last row starts at 3584 and is 416 high.
                const VRect local{top, left, std::min(top + kHostTile, kHeight),
                                  std::min(left + kHostTile, kWidth)};
                const VSize size = RectSize(local);
                // Counted in pixels, for the one-byte planes; the sample pointers multiply it by
                // the channels. The tile at top 512, left 512 has offset 3072512 and begins at
                // sample 9217536.
                const int32_t offset = left + top * kWidth;
                const T* tileIn = in.data() + size_t(offset) * kChannels;
                T* tileOut = out.data() + size_t(offset) * kChannels;
                engine->Prepare(tileIn, rowBytes, colBytes, local);
                engine->CalculateMedianAndContrastDifference(settings, local, nullptr, kWidth,
                                                             local, offset, VPointZero);
                engine->MarkDefects(nullptr, nullptr, 0, size, offset, settings.detectionIntensity,
                                    NeutralIntensity().data(), nullptr, kWidth, VPointZero);
                engine->IgnoreSmallDefects(size, tileSize, VPointZero);
                // Must come before the correction, which works in place on tileOut and needs the
                // tile's pixels there. The strides stay those of the whole image, since a tile is
                // a window into it.
                engine->WriteOutData(tileIn, rowBytes, colBytes, tileOut, rowBytes, colBytes, size,
                                     offset, nullptr, kWidth);
                engine->CorrectDefects(tileOut, rowBytes, colBytes, size, VPointZero);
            }
    }
    SetMegapixelRate(state, kMegapixels);
}

// Ends without a semicolon so that callers can chain ArgName and Arg. The count is fixed at one
// pass.
#define ZUV_WHOLE_IMAGE(bench, T) \
    BENCHMARK_TEMPLATE(bench, T)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)

// The stages of one tile size follow each other, so that each finds the
// buffers its predecessors left.
#define ZUV_STAGES_FOR(T, tileSize)                                                \
    ZUV_WHOLE_IMAGE(BM_MedianAndContrast, T)->ArgName("tileSize")->Arg(tileSize);  \
    ZUV_WHOLE_IMAGE(BM_MarkDefects, T)->ArgName("tileSize")->Arg(tileSize);        \
    ZUV_WHOLE_IMAGE(BM_IgnoreSmallDefects, T)->ArgName("tileSize")->Arg(tileSize); \
    ZUV_WHOLE_IMAGE(BM_CorrectDefects, T)->ArgName("tileSize")->Arg(tileSize)

ZUV_WHOLE_IMAGE(BM_Prepare, uint8_t);
ZUV_WHOLE_IMAGE(BM_WriteOutData, uint8_t);
ZUV_WHOLE_IMAGE(BM_WriteOutDefects, uint8_t);
// Benchmarks run in the order registered, so the stages share one median pass per tile size;
// interleaving the sizes would make Ready recompute it.
ZUV_STAGES_FOR(uint8_t, 4);
ZUV_STAGES_FOR(uint8_t, 8);
ZUV_STAGES_FOR(uint8_t, 20);
ZUV_WHOLE_IMAGE(BM_Prepare, uint16_t);
ZUV_WHOLE_IMAGE(BM_WriteOutData, uint16_t);
ZUV_WHOLE_IMAGE(BM_WriteOutDefects, uint16_t);
ZUV_STAGES_FOR(uint16_t, 4);
ZUV_STAGES_FOR(uint16_t, 8);
ZUV_STAGES_FOR(uint16_t, 20);
ZUV_WHOLE_IMAGE(BM_TilePipeline, uint8_t)->ArgName("tileSize")->Arg(4)->Arg(8)->Arg(20);
ZUV_WHOLE_IMAGE(BM_TilePipeline, uint16_t)->ArgName("tileSize")->Arg(4)->Arg(8)->Arg(20);

}  // namespace

// Used in place of BENCHMARK_MAIN so that the report's context also states whether the OpenCL
// kernels built.
int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
