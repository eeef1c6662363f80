// Speed of the CPU reference engine: every stage over a whole 6000 x 4000 RGB
// image (as the preview runs it) and the full pipeline over 512 x 512 tiles
// (as the host's filter run does), for 8-bit and 16-bit samples and the tile
// sizes 4, 8 and 20. The image is synthetic but photo-like: smooth gradients,
// hard edges, sensor noise and a few hundred dust spots.
//
// Counters: MP/s, megapixels of the image (or of the stage's pass) per second
// of wall-clock time. The passes run on all cores, so real time is measured.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "FakeBufferSuite.h"
#include "ZUVDissolve.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int16_t kChannels = 3;
constexpr int16_t kColorSpaceRGB = 0;
constexpr int32_t kHostTile = 512;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

// Deterministic per-pixel noise in [0, 1).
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

std::vector<DustSpot> MakeSpots() {
    std::vector<DustSpot> spots;
    for (uint32_t i = 0; i < 400; ++i) {
        spots.push_back({int32_t(Hash01(i, 1, 7) * kHeight), int32_t(Hash01(i, 2, 7) * kWidth),
                         1 + int32_t(Hash01(i, 3, 7) * 3), Hash01(i, 4, 7) < 0.7 ? 25.0 : 235.0});
    }
    return spots;
}

// Level on the 8-bit scale (fractional) of channel c at (y, x).
double PhotoLevel(int32_t y, int32_t x, int16_t c, const std::vector<DustSpot>& spots) {
    double level =
        115 + 45 * std::sin(x / 700.0) * std::cos(y / 520.0) + 25 * std::sin((x + y) / 260.0);
    // Hard edges: a few bright and dark shapes.
    if (x > 1200 && x < 2600 && y > 800 && y < 2100) level += 45;
    if (x > 3900 && x < 5200 && y > 2500 && y < 3600) level -= 40;
    const double dx = x - 3000.0, dy = y - 2900.0;
    if (dx * dx + dy * dy < 600.0 * 600.0) level += 30;
    // Colour cast, then noise with a standard deviation of about 2 levels.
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

template <typename T>
const std::vector<T>& Photo() {
    static const std::vector<T> photo = [] {
        std::vector<T> samples(size_t(kWidth) * kHeight * kChannels);
        const std::vector<DustSpot> allSpots = MakeSpots();
        tbb::parallel_for(0, kHeight, [&](int32_t y) {
            // Only the spots that reach this row.
            std::vector<DustSpot> spots;
            for (const DustSpot& spot : allSpots)
                if (std::abs(y - spot.y) <= spot.radius) spots.push_back(spot);
            for (int32_t x = 0; x < kWidth; ++x)
                for (int16_t c = 0; c < kChannels; ++c) {
                    const double level = PhotoLevel(y, x, c, spots);
                    samples[(size_t(y) * kWidth + x) * kChannels + c] =
                        sizeof(T) == 1 ? T(level) : T(std::min(32768.0, level * 128.5));
                }
        });
        return samples;
    }();
    return photo;
}

template <typename T>
constexpr int32_t Depth() {
    return sizeof(T) * 8;
}

constexpr int32_t RowBytes(size_t sampleSize) { return kWidth * kChannels * int32_t(sampleSize); }
constexpr int32_t ColBytes(size_t sampleSize) { return kChannels * int32_t(sampleSize); }
constexpr VRect kWholeImage{0, 0, kHeight, kWidth};
constexpr VSize kWholeSize{kWidth, kHeight};

zuvtest::FakeBufferSuite& Suite() {
    static zuvtest::FakeBufferSuite suite;
    suite.fillNewBuffers = false;
    return suite;
}

const std::vector<uint8_t>& NeutralIntensity() {
    static const std::vector<uint8_t> plane(size_t(kWidth) * kHeight, 128);
    return plane;
}

FilterSettings SettingsFor(int32_t tileSize) {
    FilterSettings settings = DefaultFilterSettings();  // dark defects, intensity 8
    settings.tileSize = tileSize;
    return settings;
}

// One whole-image engine per sample type, prepared once; the stages up to
// `stage` computed for the tile size asked last.
template <typename T>
struct WholeImageEngine {
    enum Stage { Prepared, MedianContrast, Marked, SmallRemoved };

    static WholeImageEngine& Get() {
        static WholeImageEngine instance;
        return instance;
    }
    Dissolve<T>& Ready(int32_t tileSize, Stage stage) {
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
        current = std::max(current, stage);
        return engine;
    }
    void Mark(const FilterSettings& settings) {
        engine.MarkDefects(nullptr, nullptr, 0, kWholeSize, 0, settings.detectionIntensity,
                           NeutralIntensity().data(), nullptr, kWidth, VPointZero);
        current = std::min(current, Marked);
    }

    WholeImageEngine() : engine(kColorSpaceRGB, kChannels) {
        Suite();
        NeutralIntensity();
        engine.Prepare(Photo<T>().data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeImage);
    }
    Dissolve<T> engine;
    Stage current = Prepared;
    int32_t currentTileSize = -1;
};

void SetRate(benchmark::State& state, double megapixels) {
    state.counters["MP/s"] =
        benchmark::Counter(megapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- Stages over the whole image ----

template <typename T>
void BM_Prepare(benchmark::State& state) {
    Suite();
    Photo<T>();  // made once, outside the timing
    Dissolve<T> engine(kColorSpaceRGB, kChannels);
    for (auto _ : state)
        engine.Prepare(Photo<T>().data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeImage);
    SetRate(state, kMegapixels);
}

template <typename T>
void BM_MedianAndContrast(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    auto& whole = WholeImageEngine<T>::Get();
    Dissolve<T>& engine = whole.Ready(tileSize, WholeImageEngine<T>::Prepared);
    for (auto _ : state)
        engine.CPUMedianAndContrastDifference(kWholeImage, nullptr, kWidth, SettingsFor(tileSize),
                                              kWholeSize, 0, VPointZero, VPointZero);
    whole.current = WholeImageEngine<T>::MedianContrast;
    SetRate(state, kMegapixels);
}

template <typename T>
void BM_MarkDefects(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    auto& whole = WholeImageEngine<T>::Get();
    whole.Ready(tileSize, WholeImageEngine<T>::MedianContrast);
    for (auto _ : state) whole.Mark(SettingsFor(tileSize));
    SetRate(state, kMegapixels);
}

template <typename T>
void BM_IgnoreSmallDefects(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    auto& whole = WholeImageEngine<T>::Get();
    Dissolve<T>& engine = whole.Ready(tileSize, WholeImageEngine<T>::Marked);
    int64_t flagged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        whole.Mark(SettingsFor(tileSize));
        state.ResumeTiming();
        engine.IgnoreSmallDefects(kWholeSize, tileSize, VPointZero);
    }
    whole.current = WholeImageEngine<T>::SmallRemoved;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) flagged += engine.defectAt(y, x);
    state.counters["defects"] = double(flagged);
    SetRate(state, kMegapixels);
}

template <typename T>
void BM_WriteOutData(benchmark::State& state) {
    auto& whole = WholeImageEngine<T>::Get();
    std::vector<T> out(Photo<T>().size());
    for (auto _ : state)
        whole.engine.WriteOutData(Photo<T>().data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)),
                                  out.data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeSize,
                                  0, nullptr, kWidth);
    SetRate(state, kMegapixels);
}

template <typename T>
void BM_WriteOutDefects(benchmark::State& state) {
    auto& whole = WholeImageEngine<T>::Get();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state)
        whole.engine.WriteOutDefects(out.data(), kWidth, kWholeSize, 0, nullptr, kWidth,
                                     VPointZero);
    SetRate(state, kMegapixels);
}

template <typename T>
void BM_CorrectDefects(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    Dissolve<T>& engine =
        WholeImageEngine<T>::Get().Ready(tileSize, WholeImageEngine<T>::SmallRemoved);
    std::vector<T> data;
    for (auto _ : state) {
        state.PauseTiming();
        data = Photo<T>();
        state.ResumeTiming();
        engine.CorrectDefects(data.data(), RowBytes(sizeof(T)), ColBytes(sizeof(T)), kWholeSize,
                              VPointZero);
    }
    SetRate(state, kMegapixels);
}

// ---- The host's tile run ----

// One engine for the run; every 512 x 512 tile is prepared, marked, cleaned,
// written out and corrected by itself, with the tile's offset into the
// image-sized planes (a neutral intensity map, no masks).
template <typename T>
void BM_TilePipeline(benchmark::State& state) {
    const int32_t tileSize = int32_t(state.range(0));
    Suite();
    const FilterSettings settings = SettingsFor(tileSize);
    const std::vector<T>& in = Photo<T>();
    NeutralIntensity();
    std::vector<T> out(in.size());
    const int32_t rowBytes = RowBytes(sizeof(T)), colBytes = ColBytes(sizeof(T));
    for (auto _ : state) {
        std::unique_ptr<FilterBase> engine = createFilter(kColorSpaceRGB, kChannels, Depth<T>());
        for (int32_t top = 0; top < kHeight; top += kHostTile)
            for (int32_t left = 0; left < kWidth; left += kHostTile) {
                const VRect local{top, left, std::min(top + kHostTile, kHeight),
                                  std::min(left + kHostTile, kWidth)};
                const VSize size = RectSize(local);
                const int32_t offset = left + top * kWidth;
                const T* tileIn = in.data() + size_t(offset) * kChannels;
                T* tileOut = out.data() + size_t(offset) * kChannels;
                engine->Prepare(tileIn, rowBytes, colBytes, local);
                engine->CalculateMedianAndContrastDifference(settings, local, nullptr, kWidth,
                                                             local, offset, VPointZero);
                engine->MarkDefects(nullptr, nullptr, 0, size, offset, settings.detectionIntensity,
                                    NeutralIntensity().data(), nullptr, kWidth, VPointZero);
                engine->IgnoreSmallDefects(size, tileSize, VPointZero);
                engine->WriteOutData(tileIn, rowBytes, colBytes, tileOut, rowBytes, colBytes, size,
                                     offset, nullptr, kWidth);
                engine->CorrectDefects(tileOut, rowBytes, colBytes, size, VPointZero);
            }
    }
    SetRate(state, kMegapixels);
}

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

int main(int argc, char** argv) {
    // Whether the pipeline's median and contrast stage may run on OpenCL.
    const GPUKernel probe(MedianSource, "median");
    benchmark::AddCustomContext("opencl_kernels", probe ? "built" : "not built (CPU path)");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
