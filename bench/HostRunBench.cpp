// The whole host run on a 6000 x 4000 16-bit RGB image against the engine
// alone on the same pixels:
//   HostRun/InMemory    zuvo-host's run through Zuvo.so, the image in memory
//                       (file read and write excluded), over host tiles of
//                       1024 (the default) and 512, and as one tile (tile:0)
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

#include "BenchSupport.h"
#include "FilterBase.h"
#include "FilterHost.h"
#include "HostBuffers.h"
#include "HostProgram.h"
#include "ImageFile.h"
#include "PluginModule.h"
#include "SyntheticImage.h"
#include "ZUVSuites.h"

namespace {

using benchimage::kHeight;
using benchimage::kWidth;
constexpr int32_t kTile = 512;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

// The photo-like image of bench/SyntheticImage.h, in the host's 16-bit scale.
const HostImage& Photo() {
    static const HostImage image = [] {
        HostImage im;
        im.width = kWidth;
        im.height = kHeight;
        im.depth = 16;
        im.mode = ImageColorMode::RGB;
        im.colorChannels = 3;
        const std::vector<uint16_t> samples = benchimage::PhotoImage<uint16_t>(kWidth, kHeight, 3);
        im.pixels.resize(size_t(im.rowBytes()) * kHeight);
        std::memcpy(im.pixels.data(), samples.data(), im.pixels.size());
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
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zuvo-host-bench-XXXXXX").string();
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
    benchsupport::SetMegapixelRate(state, kMegapixels);
}

RecordedAction DarkAndBright() {
    RecordedAction action;
    action.descriptor.put(FourCC("darK"), DescriptorValue::Boolean(true));
    action.descriptor.put(FourCC("briT"), DescriptorValue::Boolean(true));
    return action;
}

// Argument: the host's output tile side, 0 for one tile over the whole image
// (the margins the run reads around each tile cost nothing there).
void HostRunInMemory(benchmark::State& state) {
    std::string error;
    PluginMainProc entry = LoadPlugin(ZUVO_PLUGIN_PATH, error);
    if (!entry) return state.SkipWithError(error.c_str());
    HostSettings settings;
    settings.registryPath = TempFolder() + "/registry.v1";
    const int32_t side = int32_t(state.range(0));
    settings.tileWidth = side > 0 ? side : kWidth;
    settings.tileHeight = side > 0 ? side : kHeight;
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
                const VRect tile{top, left, std::min(top + kTile, kHeight),
                                 std::min(left + kTile, kWidth)};
                const VRect local = tile;  // the filter rectangle is the image
                const VSize size = RectSize(tile);
                const size_t at = size_t(top) * rowBytes + size_t(left) * colBytes;
                const uint8_t* src = in.pixels.data() + at;
                uint8_t* dst = out.pixels.data() + at;
                const int32_t offset = left + top * kWidth;
                engine->Prepare(src, rowBytes, colBytes, tile);
                engine->CalculateMedianAndContrastDifference(settings, local, nullptr, kWidth,
                                                             local, offset, VPointZero);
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

BENCHMARK(HostRunInMemory)
    ->Name("HostRun/InMemory")
    ->ArgName("tile")
    ->Arg(1024)
    ->Arg(512)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(HostRunWithFiles)
    ->Name("HostRun/WithFiles")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(EngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
