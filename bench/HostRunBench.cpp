// The whole host run on a 6000 x 4000 16-bit RGB image against the engine
// alone on the same pixels:
//   HostRun/InMemory    zuvo-host's run through Zuvo.so, the image in memory
//                       (file read and write excluded)
//   HostRun/WithFiles   the zuvo-host program: TIFF read, run, TIFF write
//   EngineAlone         createFilter and the per-tile pipeline over 512 x 512
//                       tiles, reading and writing the image in place
// Counters: MP/s; peakRSS_MB, the process's peak resident set (run one
// benchmark per process for a figure of its own: bench/host_run_bench.sh);
// budgetPeak_MB, the most the buffer suite had granted at once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "FilterBase.h"
#include "FilterHost.h"
#include "HostBuffers.h"
#include "HostProgram.h"
#include "ImageFile.h"
#include "PluginModule.h"
#include "ZUVSuites.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kTile = 512;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

double Hash01(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ (y + salt) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h) / 4294967296.0;
}

// Smooth shading, sensor noise and 400 dust spots, in the host's 16-bit scale.
const HostImage& Photo() {
    static const HostImage image = [] {
        HostImage im;
        im.width = kWidth;
        im.height = kHeight;
        im.depth = 16;
        im.mode = ImageColorMode::RGB;
        im.colorChannels = 3;
        im.pixels.resize(size_t(im.rowBytes()) * kHeight);
        auto* s = reinterpret_cast<uint16_t*>(im.pixels.data());
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    double level = 115 + 45 * std::sin(x / 700.0) * std::cos(y / 520.0) + c * 8;
                    level += (Hash01(x, y, 11 + c) - 0.5) * 4.0;
                    s[(size_t(y) * kWidth + x) * 3 + c] = uint16_t(std::lround(level * 32768.0 / 255.0));
                }
            }
        }
        for (uint32_t i = 0; i < 400; ++i) {
            const int32_t cy = int32_t(Hash01(i, 1, 7) * (kHeight - 8)) + 4;
            const int32_t cx = int32_t(Hash01(i, 2, 7) * (kWidth - 8)) + 4;
            const uint16_t v = Hash01(i, 4, 7) < 0.7 ? 3000 : 30000;
            for (int32_t y = cy - 2; y <= cy + 2; ++y)
                for (int32_t x = cx - 2; x <= cx + 2; ++x)
                    for (int c = 0; c < 3; ++c) s[(size_t(y) * kWidth + x) * 3 + c] = v;
        }
        return im;
    }();
    return image;
}

std::string gTempFolder;

void RemoveTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(gTempFolder, ec);
}

// A folder of this process for the image files and the registry, removed at
// exit.
std::string TempFolder() {
    if (gTempFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-host-bench-XXXXXX").string();
        gTempFolder = mkdtemp(pattern.data());
        setenv("XDG_CONFIG_HOME", (gTempFolder + "/config").c_str(), 1);
        std::atexit(RemoveTempFolder);
    }
    return gTempFolder;
}

void Counters(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["budgetPeak_MB"] = double(MemoryBudget::instance().peak()) / (1 << 20);
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

RecordedAction DarkAndBright() {
    RecordedAction action;
    action.descriptor.put(FourCC("darK"), DescriptorValue::Boolean(true));
    action.descriptor.put(FourCC("briT"), DescriptorValue::Boolean(true));
    return action;
}

void HostRunInMemory(benchmark::State& state) {
    std::string error;
    PluginMainProc entry = LoadPlugin(ZUVO_PLUGIN_PATH, error);
    if (!entry) return state.SkipWithError(error.c_str());
    HostSettings settings;
    settings.registryPath = TempFolder() + "/registry.v1";
    FilterHost host(entry, settings);
    const RecordedAction action = DarkAndBright();
    HostImage image;
    MemoryBudget::instance().resetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        image = Photo();
        state.ResumeTiming();
        const RunReport report = host.runFilter(image, nullptr, &action);
        if (report.result != noErr) return state.SkipWithError("the run failed");
    }
    Counters(state);
}

void HostRunWithFiles(benchmark::State& state) {
    const std::string in = TempFolder() + "/photo.tif", out = TempFolder() + "/photo-out.tif";
    std::string error;
    if (!std::filesystem::exists(in) && !WriteImage(in, Photo(), error))
        return state.SkipWithError(error.c_str());
    MemoryBudget::instance().resetPeak();
    for (auto _ : state) {
        std::ostringstream sink;
        HostProgramEnvironment env{sink, sink};
        if (RunZuvoHost({"--plugin", ZUVO_PLUGIN_PATH, "--dark", "--bright", in, out}, env) != 0)
            return state.SkipWithError(sink.str().c_str());
    }
    Counters(state);
}

void EngineAlone(benchmark::State& state) {
    ZUVSuites::SetBasicSuite(HostBasicSuite());
    const HostImage& in = Photo();
    HostImage out = in;
    FilterSettings settings = DefaultFilterSettings();
    settings.brightDefects = true;
    const int32_t rowBytes = int32_t(in.rowBytes()), colBytes = 6;
    MemoryBudget::instance().resetPeak();
    for (auto _ : state) {
        std::unique_ptr<FilterBase> engine = createFilter(0, 3, 16);
        for (int32_t top = 0; top < kHeight; top += kTile) {
            for (int32_t left = 0; left < kWidth; left += kTile) {
                const VRect tile{top, left, std::min(top + kTile, kHeight), std::min(left + kTile, kWidth)};
                const VRect local = tile;  // the filter rectangle is the image
                const VSize size = RectSize(tile);
                const size_t at = size_t(top) * rowBytes + size_t(left) * colBytes;
                const uint8_t* src = in.pixels.data() + at;
                uint8_t* dst = out.pixels.data() + at;
                const int32_t offset = left + top * kWidth;
                engine->Prepare(src, rowBytes, colBytes, tile);
                engine->CalculateMedianAndContrastDifference(settings, local, nullptr, kWidth, local,
                                                             offset, VPointZero);
                engine->MarkDefects(nullptr, nullptr, 0, size, offset, settings.detectionIntensity,
                                    nullptr, nullptr, kWidth, VPointZero);
                engine->IgnoreSmallDefects(size, settings.tileSize, VPointZero);
                engine->WriteOutData(src, rowBytes, colBytes, dst, rowBytes, colBytes, size, offset,
                                     nullptr, kWidth);
                engine->CorrectDefects(dst, rowBytes, colBytes, size, VPointZero);
                if (engine->BufferRefused()) return state.SkipWithError("buffers refused");
            }
        }
        benchmark::DoNotOptimize(out.pixels.data());
    }
    ZUVSuites::ReleaseAll();
    ZUVSuites::SetBasicSuite(nullptr);
    Counters(state);
}

}  // namespace

BENCHMARK(HostRunInMemory)->Name("HostRun/InMemory")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(HostRunWithFiles)->Name("HostRun/WithFiles")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(EngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
