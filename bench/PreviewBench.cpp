// Speed of the 8-bit preview pipeline through the real bridge and working copy
// (ZUVProxy over the bridge's one engine, an in-process host serving a
// photo-like RGB image), and of the median and contrast stage it is dominated
// by, each beside the engine as first written (namespace reference) in one
// process:
//
//   Stage1/<depth>/tileSize:N/{reference,fast}
//       the median and contrast stage over a whole 6000 x 4000 RGB image,
//       without callbacks; .../bridgeCallbacks with callbacks made as the
//       bridge's.
//   Preview/detectionIntensity/<size>/tileSize:N/{reference,fast}
//       the stages a detection-intensity change runs: mark, drop small
//       defects, write out, correct (stage 1 computed beforehand).
//   Preview/tileSize/<size>/tileSize:N/{reference,fast}
//       the stages a tile-size change runs: all five.
//
// "fast" goes through ZUVProxy and the bridge; "reference" calls the engine
// as first written with the arguments the bridge passes, on the same working
// copy, with callbacks made as the bridge's. Counters: the time of each stage in ms (mean over the
// iterations) and MP/s. Growth: compare the 6 MP and 24 MP sizes, and tile sizes 4 and 50.
//
// The image is that of bench/SyntheticImage.h (400 dust spots at 24 MP, the
// same density at 6 MP). Dark and bright defects, a neutral intensity map, no
// selection, no mask. Run a Release build.
#include "BenchSupport.h"
#include "SyntheticImage.h"  // oneTBB before Qt: Qt's "emit" breaks TBB's headers

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BridgeTestHost.h"
#include "FakeBufferSuite.h"
#include "GPUUtilities.h"
#include "ReferenceDissolve.h"
#include "ZUVDissolve.h"
#include "bridge/ZUVBridge.h"
#include "bridge/ZUVProxy.h"
#include "foundation/ZUVProgress.h"

namespace {

constexpr int16_t kColorSpaceRGB = 0;
constexpr int16_t kChannels = 3;

struct ImageSize {
    const char* name;
    int32_t width, height;
    double megapixels() const { return double(width) * height / 1e6; }
};
constexpr ImageSize k24MP{"24MP", benchimage::kWidth, benchimage::kHeight};
constexpr ImageSize k6MP{"6MP", benchimage::kWidth / 2, benchimage::kHeight / 2};

template <typename T>
const std::vector<T>& Photo(const ImageSize& size) {
    static std::map<int32_t, std::vector<T>> photos;
    auto& photo = photos[size.width];
    if (photo.empty()) photo = benchimage::PhotoImage<T>(size.width, size.height, kChannels);
    return photo;
}

using Clock = std::chrono::steady_clock;

// The preview bridge's three callbacks, made the same way (the abort query
// reads a plain pointer, the run's progress sits behind a mutex, advances are
// added under a second one), for engines that do not
// go through the bridge: the engine as first written gets the callbacks'
// cost too, and Stage1/.../bridgeCallbacks shows what they cost the stage.
class BridgeLikeCallbacks {
public:
    template <typename Engine>
    void install(Engine& engine) {
        engine.setCallbacks(
            [this] {
                const ZUVProgress* p = abortProgress.load(std::memory_order_acquire);
                return p && p->isCancelled();
            },
            [this](int32_t total) {
                if (const auto p = current()) {
                    p->setCompletedUnitCount(0);
                    p->setTotalUnitCount(total);
                }
            },
            [this](int32_t count) {
                if (const auto p = current()) {
                    std::lock_guard<std::mutex> lock(addMutex);
                    p->addCompletedUnitCount(count);
                }
            });
    }

private:
    std::shared_ptr<ZUVProgress> current() {
        std::lock_guard<std::mutex> lock(progressMutex);
        return progress;
    }
    std::mutex progressMutex, addMutex;
    std::shared_ptr<ZUVProgress> progress = ZUVProgress::discreteProgress(int64_t(1) << 40);
    std::atomic<ZUVProgress*> abortProgress{progress.get()};
};

// Mean time of each named stage over a benchmark's iterations.
class StageTimes {
public:
    template <typename Stage>
    void time(const char* name, const Stage& stage) {
        const auto start = Clock::now();
        stage();
        totals[name] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    void report(benchmark::State& state, double megapixels) const {
        for (const auto& [name, total] : totals)
            state.counters[name + "_ms"] = total / double(state.iterations());
        benchsupport::SetMegapixelRate(state, megapixels);
    }

private:
    std::map<std::string, double> totals;
};

// ---- The median and contrast stage ----

template <template <typename> class Engine, typename T>
void BM_Stage1(benchmark::State& state, int32_t tileSize, bool bridgeCallbacks = false) {
    zuvtest::FakeBufferSuite suite;
    suite.fillNewBuffers = false;
    const ImageSize size = k24MP;
    const std::vector<T>& photo = Photo<T>(size);
    Engine<T> engine(kColorSpaceRGB, kChannels);
    const VRect all{0, 0, size.height, size.width};
    engine.Prepare(photo.data(), size.width * kChannels * int32_t(sizeof(T)),
                   kChannels * int32_t(sizeof(T)), all);
    BridgeLikeCallbacks callbacks;
    if (bridgeCallbacks) callbacks.install(engine);
    const FilterSettings settings = benchsupport::SettingsFor(tileSize, true);
    StageTimes times;
    for (auto _ : state)
        times.time("stage1", [&] {
            engine.CPUMedianAndContrastDifference(all, nullptr, size.width, settings, RectSize(all),
                                                  0, VPointZero, VPointZero);
        });
    times.report(state, size.megapixels());
}

// ---- The preview pipeline ----

// The dialog's side for one image: the in-process host with the image, the
// working copy (which makes and prepares the bridge's engine), and the
// intensity map's two planes.
struct PreviewSession {
    explicit PreviewSession(const ImageSize& size)
        : host(size.width, size.height, plugInModeRGBColor, kChannels, 8,
               {0, 0, size.height, size.width}),
          intensity(size.width, size.height, QImage::Format_Grayscale8),
          brush(size.width, size.height, QImage::Format_Grayscale8) {
        const std::vector<uint8_t>& photo = Photo<uint8_t>(size);
        std::memcpy(host.pixels.data(), photo.data(), photo.size());
        intensity.fill(128);  // neutral
        brush.fill(0);        // no brush area
        proxy = std::make_unique<ZUVProxy>();
    }
    ~PreviewSession() { proxy.reset(); }  // before the host goes

    BridgeTestHost host;
    QImage intensity, brush;
    std::unique_ptr<ZUVProxy> proxy;
};

enum class Entry { MedianContrast = 1, MarkDefects = 2 };

// One preview run as the pipeline makes it: its progress, then the stages
// from the entry stage on, over the whole working copy.
void RunThroughProxy(PreviewSession& session, const FilterSettings& settings, Entry entry,
                     StageTimes& times) {
    ZUVProxy& proxy = *session.proxy;
    const QRectF all = proxy.proxyRect();
    const auto run = ZUVProgress::discreteProgress(1);
    run->becomeCurrent(1);
    filterProgressStart(int64_t(proxy.height()) * 4 + 48);
    run->resignCurrent();
    if (entry == Entry::MedianContrast)
        times.time("1_median_contrast", [&] {
            proxy.calculateMedianAndContrastDifference(all, settings, nullptr, std::nullopt,
                                                       nullptr,
                                                       int32_t(session.intensity.bytesPerLine()));
        });
    times.time("2_mark", [&] {
        proxy.markDefects(all, settings.detectionIntensity, nullptr, session.intensity,
                          session.brush);
    });
    times.time("3_drop_small", [&] { proxy.ignoreSmallDefects(all, settings.tileSize); });
    times.time("4_write_out", [&] { proxy.writeOutData(all, session.brush); });
    times.time("5_correct", [&] { proxy.correctDefects(all); });
    filterProgressEnd();
}

// The engine as first written with the bridge's arguments for the same run,
// on the session's working copy.
struct ReferencePreview {
    explicit ReferencePreview(PreviewSession& session)
        : session(session),
          engine(kColorSpaceRGB, kChannels),
          defects(size_t(session.proxy->planeSize())),
          optimized(size_t(session.proxy->planeSize() * session.proxy->numChannels())) {
        callbacks.install(engine);
        engine.Prepare(session.proxy->proxyBytes(), int32_t(session.proxy->rowBytes()),
                       session.proxy->colBytes(),
                       {0, 0, session.proxy->height(), session.proxy->width()});
    }

    void run(const FilterSettings& settings, Entry entry, StageTimes& times) {
        const ZUVProxy& proxy = *session.proxy;
        const VRect r{0, 0, proxy.height(), proxy.width()};
        const VSize size = RectSize(r);
        const int32_t rb = int32_t(session.intensity.bytesPerLine());
        const int32_t rowBytes = int32_t(proxy.rowBytes()), colBytes = proxy.colBytes();
        const uint8_t* brush = session.brush.constBits();
        if (entry == Entry::MedianContrast)
            times.time("1_median_contrast", [&] {
                engine.CalculateMedianAndContrastDifference(settings, r, nullptr, rb, r, 0,
                                                            VPointZero);
            });
        times.time("2_mark", [&] {
            engine.MarkDefects(nullptr, nullptr, filterMaskRowBytes(), size, 0,
                               settings.detectionIntensity, session.intensity.constBits(), brush,
                               rb, VPointZero);
        });
        times.time("3_drop_small",
                   [&] { engine.IgnoreSmallDefects(size, settings.tileSize, VPointZero); });
        times.time("4_write_out", [&] {
            engine.WriteOutDefects(defects.data(), proxy.width(), size, 0, brush, rb, VPointZero);
            engine.WriteOutData(proxy.proxyBytes(), rowBytes, colBytes, optimized.data(), rowBytes,
                                colBytes, size, 0, brush, rb);
        });
        times.time("5_correct", [&] {
            engine.CorrectDefects(optimized.data(), rowBytes, colBytes, size, VPointZero);
        });
    }

    PreviewSession& session;
    BridgeLikeCallbacks callbacks;
    reference::Dissolve<uint8_t> engine;
    std::vector<uint8_t> defects, optimized;
};

void BM_Preview(benchmark::State& state, bool fast, Entry entry, ImageSize size, int32_t tileSize) {
    PreviewSession session(size);
    if (!session.proxy->isFilterPrepare()) {
        state.SkipWithError("the working copy was not prepared");
        return;
    }
    const FilterSettings settings = benchsupport::SettingsFor(tileSize, true);
    StageTimes setup;
    std::unique_ptr<ReferencePreview> reference;
    if (!fast) reference = std::make_unique<ReferencePreview>(session);
    const auto runOnce = [&](Entry from, StageTimes& times) {
        if (fast)
            RunThroughProxy(session, settings, from, times);
        else
            reference->run(settings, from, times);
    };
    // A detection-intensity change finds stage 1 done.
    if (entry == Entry::MarkDefects) runOnce(Entry::MedianContrast, setup);
    StageTimes times;
    for (auto _ : state) runOnce(entry, times);
    times.report(state, size.megapixels());
    int64_t flagged = 0;
    const uint8_t* defects = fast ? session.proxy->defectsBytes() : reference->defects.data();
    for (int64_t i = 0; i < session.proxy->planeSize(); ++i) flagged += defects[i] == 255;
    state.counters["flagged"] = double(flagged);
}

// ---- Registration ----

benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* b, bool fast) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    // The engine as first written takes seconds a run at the larger radii.
    return fast ? b->MinTime(1.0) : b->Iterations(1);
}

const bool registered = [] {
    for (const int32_t tileSize : {4, 8, 20, 50})
        for (const bool sixteen : {false, true})
            for (const bool fast : {false, true}) {
                const std::string name = std::string("Stage1/") + (sixteen ? "16bit" : "8bit") +
                                         "/tileSize:" + std::to_string(tileSize) +
                                         (fast ? "/fast" : "/reference");
                benchmark::internal::Benchmark* b;
                if (sixteen)
                    b = benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        if (fast)
                            BM_Stage1<Dissolve, uint16_t>(state, tileSize);
                        else
                            BM_Stage1<reference::Dissolve, uint16_t>(state, tileSize);
                    });
                else
                    b = benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        if (fast)
                            BM_Stage1<Dissolve, uint8_t>(state, tileSize);
                        else
                            BM_Stage1<reference::Dissolve, uint8_t>(state, tileSize);
                    });
                Timed(b, fast);
            }
    Timed(benchmark::RegisterBenchmark(
              "Stage1/8bit/tileSize:8/fast/bridgeCallbacks",
              [](benchmark::State& state) { BM_Stage1<Dissolve, uint8_t>(state, 8, true); }),
          true);

    struct PreviewCase {
        Entry entry;
        ImageSize size;
        int32_t tileSize;
    };
    const PreviewCase cases[] = {
        {Entry::MarkDefects, k24MP, 8},    {Entry::MarkDefects, k24MP, 20},
        {Entry::MedianContrast, k24MP, 8}, {Entry::MedianContrast, k24MP, 20},
        {Entry::MedianContrast, k24MP, 4}, {Entry::MedianContrast, k24MP, 50},
        {Entry::MedianContrast, k6MP, 8},  {Entry::MarkDefects, k6MP, 8},
    };
    for (const PreviewCase& c : cases)
        for (const bool fast : {false, true}) {
            const std::string name =
                std::string("Preview/") +
                (c.entry == Entry::MarkDefects ? "detectionIntensity/" : "tileSize/") +
                c.size.name + "/tileSize:" + std::to_string(c.tileSize) +
                (fast ? "/fast" : "/reference");
            Timed(benchmark::RegisterBenchmark(name.c_str(),
                                               [=](benchmark::State& state) {
                                                   BM_Preview(state, fast, c.entry, c.size,
                                                              c.tileSize);
                                               }),
                  fast);
        }
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
