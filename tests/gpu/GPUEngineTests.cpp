// The device path through the engine: an engine with kernels against one whose
// kernels did not build (the CPU path), stage by stage and over the whole
// pipeline; and the engine in a process without a device.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FakeBufferSuite.h"
#include "StageReference.h"
#include "ZUVDissolve.h"

using namespace gputest;

namespace {

constexpr float kTolerance = 1e-5f;  // as in GPUStageTests.cpp

// Maps a level of 0 to 255 onto the sample range of the type: 255 becomes 255 in 8 bits, 32640 in
// 16 bits and 1.0 in float. The integer casts drop the fraction.
template <typename T>
T FromLevel(float level) {
    if constexpr (std::is_same_v<T, uint8_t>)
        return uint8_t(level);
    else if constexpr (std::is_same_v<T, uint16_t>)
        return uint16_t(level * 128.0f);
    else
        return std::pow(level / 255.0f, 1.8f);
}

// Interleaved pixels of `channels` samples made from a plane of 8-bit levels;
// the channels differ a little so that the grey conversion has work to do.
template <typename T>
std::vector<T> Pixels(const Plane& levels, int16_t channels) {
    std::vector<T> samples(size_t(levels.width) * levels.height * channels);
    for (int32_t y = 0; y < levels.height; ++y)
        for (int32_t x = 0; x < levels.width; ++x)
            for (int16_t c = 0; c < channels; ++c) {
                // Channel 0 is one level lower, channel 1 unchanged and channel 2 one higher, so
                // 100 gives 99, 100, 101. With a single channel each level above 0 therefore drops
                // by one. The clamp keeps the conversion to an unsigned sample in range.
                const float level = std::clamp(levels.at(y, x) + float(c) - 1.0f, 0.0f, 255.0f);
                samples[(size_t(y) * levels.width + x) * channels + c] = FromLevel<T>(level);
            }
    return samples;
}

int32_t DepthOf(int index) { return index == 0 ? 8 : index == 1 ? 16 : 32; }

// An engine whose kernels did not build: every call takes the CPU path.
std::unique_ptr<FilterBase> CpuEngine(int16_t colorSpace, int16_t channels, int32_t depth) {
    // The switch is on only while this engine is created, so engines made afterwards build their
    // kernels as usual.
    GPUForceKernelBuildFailure(true);
    auto engine = createFilter(colorSpace, channels, depth);
    GPUForceKernelBuildFailure(false);
    return engine;
}

// Copies the engine's contrast values into a plane, one per pixel. T has to match the depth the
// engine was created with: the cast is to a reference, so a wrong type throws std::bad_cast.
template <typename T>
Plane Contrasts(const FilterBase& engine, const VSize& size) {
    const auto& d = dynamic_cast<const Dissolve<T>&>(engine);
    Plane p(size.width, size.height);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) p.at(y, x) = d.contrastAt(y, x);
    return p;
}

// Picks the sample type for a depth known only at run time; a depth other than 16 or 32 is read as
// 8-bit.
Plane ContrastsOf(const FilterBase& engine, int32_t depth, const VSize& size) {
    if (depth == 16) return Contrasts<uint16_t>(engine, size);
    if (depth == 32) return Contrasts<float>(engine, size);
    return Contrasts<uint8_t>(engine, size);
}

// ---- The stage: device against CPU ----

struct EngineCase {
    const char* name;
    int depthIndex;  // 0: 8-bit, 1: 16-bit, 2: float
    bool dark, bright;
    int32_t tileSize;
    VRect tile;  // the whole image is prepared; the tile's top-left is the origin
    // In image coordinates like the tile, with bottom and right exclusive.
    VRect region;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

const EngineCase kEngineCases[] = {
    {"Depth8WholeImage", 0, true, false, 8, {0, 0, 150, 200}, {0, 0, 150, 200}},
    {"Depth16TileAndRegionInside", 1, false, true, 4, {20, 30, 140, 190}, {40, 50, 120, 170}},
    {"FloatRegionAtTileCorner", 2, true, true, 20, {10, 0, 150, 180}, {10, 0, 80, 90}},
    {"Depth8Tile1", 0, false, false, 1, {0, 0, 150, 200}, {5, 5, 145, 195}},
};

class GPUEngineStage : public ::testing::TestWithParam<EngineCase> {
protected:
    // Being a fixture member, the suite exists before the test body creates its engines and is
    // destroyed after them.
    zuvtest::FakeBufferSuite suite;
};

TEST_P(GPUEngineStage, DeviceAgreesWithCpuPathInsideRegion) {
    REQUIRE_DEVICE();
    const EngineCase& c = GetParam();
    const int32_t depth = DepthOf(c.depthIndex);
    // Width comes first here, while a VRect ends in bottom, right: 200 by 150 is the rectangle {0,
    // 0, 150, 200}.
    const Plane levels = SpottyField(200, 150, 255.0f, true, 21);
    const VRect image{0, 0, 150, 200};

    auto device = createFilter(4, 1, depth);
    auto cpu = CpuEngine(4, 1, depth);
    const VSize size = RectSize(image);

    FilterSettings settings = DefaultFilterSettings();
    settings.darkDefects = c.dark;
    settings.brightDefects = c.bright;
    settings.tileSize = c.tileSize;
    const int32_t maskRowBytes = 200;
    // Index of the tile's first pixel in a mask as wide as the image: a tile at row 20, column 30
    // starts at 20 * 200 + 30 = 4030.
    const int32_t maskOffset = c.tile.top * maskRowBytes + c.tile.left;
    const VPoint origin{c.tile.top, c.tile.left};

    // Takes either engine through the same calls and returns how many device runs the calculation
    // completed. The pixel vectors end with their branch, so the calculation has to work from what
    // Prepare took from them.
    const auto run = [&](FilterBase& engine) {
        if (depth == 8) {
            const auto px = Pixels<uint8_t>(levels, 1);
            engine.Prepare(px.data(), 200, 1, image);
        } else if (depth == 16) {
            const auto px = Pixels<uint16_t>(levels, 1);
            engine.Prepare(px.data(), 400, 2, image);
        } else {
            const auto px = Pixels<float>(levels, 1);
            engine.Prepare(px.data(), 800, 4, image);
        }
        // Read after Prepare, so that only runs of the median and contrast stage are counted.
        const uint64_t before = GPUCompletedRunCount();
        engine.CalculateMedianAndContrastDifference(settings, c.region, nullptr, maskRowBytes,
                                                    c.tile, maskOffset, origin);
        return GPUCompletedRunCount() - before;
    };
    // Both buffers start from the fake suite's fill, so pixels that neither
    // path writes compare equal too.
    ASSERT_EQ(run(*device), 1u) << "the device path did not run";
    // Without this check the comparison below could be the device against itself.
    ASSERT_EQ(run(*cpu), 0u) << "an engine without kernels used the device";

    const Plane onDevice = ContrastsOf(*device, depth, size);
    const Plane onCpu = ContrastsOf(*cpu, depth, size);
    // Reads are clamped to the grown rectangle on the device and to the tile
    // on the CPU: the region's pixels within the contrast radius of a region
    // edge inside the tile may differ.
    const int32_t R = std::min(20, c.tileSize);
    // Only edges strictly inside the tile move. FloatRegionAtTileCorner has R = 20 and shares its
    // top and left edges with the tile, so {10, 0, 80, 90} shrinks to {10, 0, 60, 70}.
    VRect core = c.region;
    if (core.top > c.tile.top) core.top += R;
    if (core.left > c.tile.left) core.left += R;
    if (core.bottom < c.tile.bottom) core.bottom -= R;
    if (core.right < c.tile.right) core.right -= R;
    const Difference d = LargestDifference(onDevice, onCpu, core);
    EXPECT_LE(d.largest, kTolerance)
        << "at row " << d.row << " col " << d.col << ": device " << onDevice.at(d.row, d.col)
        << ", CPU " << onCpu.at(d.row, d.col);
    // Outside the region the device writes nothing.
    int outsideChanged = 0;
    // A float whose four bytes are all the fill byte, which is how an unwritten contrast value
    // looks.
    const float fill = [&] {
        float f;
        std::memset(&f, suite.fillByte, sizeof f);
        return f;
    }();
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            const bool inside = y >= c.region.top && y < c.region.bottom && x >= c.region.left &&
                                x < c.region.right;
            const float value = onDevice.at(y, x);
            // Compares bytes, not values: a fill pattern that happened to be a NaN would differ
            // from itself under a float comparison.
            if (!inside && std::memcmp(&value, &fill, sizeof fill) != 0) ++outsideChanged;
        }
    EXPECT_EQ(outsideChanged, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GPUEngineStage, ::testing::ValuesIn(kEngineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The whole pipeline: the same defects either way ----

struct PipelineCase {
    const char* name;
    int depthIndex;
    bool tiled;  // the final run's way: every tile prepared by itself, origin zero
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

class GPUEnginePipeline : public ::testing::TestWithParam<PipelineCase> {
protected:
    zuvtest::FakeBufferSuite suite;
};

// What one engine leaves behind for an image: a flag byte per pixel, the interleaved samples after
// correction, and the device runs over all tiles.
template <typename T>
struct PipelineResult {
    std::vector<uint8_t> flags;
    std::vector<T> corrected;
    uint64_t deviceRuns;
};

// Runs every stage on each tile in turn. The corrected samples are both input and output; tiles do
// not overlap, so correcting one leaves the input of the next as it was.
template <typename T>
PipelineResult<T> RunPipeline(FilterBase& engine, const Plane& levels, bool tiled) {
    constexpr int16_t channels = 3;
    const int32_t width = levels.width, height = levels.height;
    const int32_t colBytes = channels * int32_t(sizeof(T));
    const int32_t rowBytes = width * colBytes;
    // Flags start at 7, so a byte that is never written is not counted among the 255s that mark
    // defects.
    PipelineResult<T> result{std::vector<uint8_t>(size_t(width) * height, 7),
                             Pixels<T>(levels, channels), 0};
    FilterSettings settings = DefaultFilterSettings();
    settings.darkDefects = true;
    settings.brightDefects = true;
    settings.tileSize = 8;
    const uint64_t before = GPUCompletedRunCount();

    // At 320 by 240 the tiled way gives nine tiles, with columns 130, 130 and 60 wide and rows
    // 100, 100 and 40 high. Untiled, both loops run once.
    const int32_t tileWidth = tiled ? 130 : width, tileHeight = tiled ? 100 : height;
    for (int32_t top = 0; top < height; top += tileHeight)
        for (int32_t left = 0; left < width; left += tileWidth) {
            const VRect tile{top, left, std::min(height, top + tileHeight),
                             std::min(width, left + tileWidth)};
            const VSize size = RectSize(tile);
            // Pixels are addressed in bytes and the mask in pixels. For 8-bit samples the tile at
            // row 100, column 130 starts at byte 100 * 960 + 130 * 3 = 96390 and at mask index 100
            // * 320 + 130 = 32130.
            auto* pixels = reinterpret_cast<uint8_t*>(result.corrected.data()) +
                           int64_t(top) * rowBytes + int64_t(left) * colBytes;
            const int32_t maskOffset = top * width + left;
            // The prepared rectangle starts at zero because the pointer is already at the tile,
            // whereas the next call takes the tile in image coordinates and a zero origin to place
            // its corner at the start of the buffers. The calls hand nothing to each other here:
            // results travel inside the engine, so their order matters.
            engine.Prepare(pixels, rowBytes, colBytes, {0, 0, size.height, size.width});
            engine.CalculateMedianAndContrastDifference(settings, tile, nullptr, width, tile,
                                                        maskOffset, VPointZero);
            engine.MarkDefects(nullptr, nullptr, 0, size, maskOffset, settings.detectionIntensity,
                               nullptr, nullptr, width, VPointZero);
            engine.IgnoreSmallDefects(size, settings.tileSize, VPointZero);
            engine.WriteOutDefects(result.flags.data() + maskOffset, width, size, maskOffset,
                                   nullptr, width, VPointZero);
            engine.CorrectDefects(pixels, rowBytes, colBytes, size, VPointZero);
        }
    result.deviceRuns = GPUCompletedRunCount() - before;
    return result;
}

template <typename T>
void ExpectSamePipeline(const Plane& levels, bool tiled) {
    // The depth has to follow T, since the engine receives the samples as plain bytes.
    const int32_t depth = std::is_same_v<T, uint8_t> ? 8 : std::is_same_v<T, uint16_t> ? 16 : 32;
    auto device = createFilter(0, 3, depth);
    auto cpu = CpuEngine(0, 3, depth);
    const PipelineResult<T> a = RunPipeline<T>(*device, levels, tiled);
    const PipelineResult<T> b = RunPipeline<T>(*cpu, levels, tiled);
    ASSERT_GT(a.deviceRuns, 0u) << "the device path did not run";
    ASSERT_EQ(b.deviceRuns, 0u) << "an engine without kernels used the device";

    // Of the 76800 flags more than 20 and fewer than 19200 must be set; two nearly empty or nearly
    // full results could agree without proving much.
    const auto flagged = std::count(b.flags.begin(), b.flags.end(), 255);
    ASSERT_GT(flagged, 20) << "the image has too few defects to show anything";
    ASSERT_LT(flagged, int64_t(b.flags.size()) / 4);
    size_t differentFlags = 0, firstDifferent = 0;
    // The counter is stepped only at a difference, and its old value is 0 only at the first one,
    // whose index is kept. Index 1000 at width 320 is reported as row 3, column 40.
    for (size_t i = 0; i < a.flags.size(); ++i)
        if (a.flags[i] != b.flags[i] && differentFlags++ == 0) firstDifferent = i;
    EXPECT_EQ(differentFlags, 0u) << "first at row " << firstDifferent / levels.width << " col "
                                  << firstDifferent % levels.width;
    // Exact equality, even for float: contrasts may differ within the tolerance, but not so that a
    // flag or a corrected sample changes. Region and tile are the same here, so no edge margin has
    // to be left out.
    EXPECT_TRUE(a.corrected == b.corrected);
}

TEST_P(GPUEnginePipeline, SameDefectFlagsAndPixelsAsCpuPath) {
    REQUIRE_DEVICE();
    const PipelineCase& c = GetParam();
    const Plane levels = SpottyField(320, 240, 255.0f, true, 33);
    if (c.depthIndex == 0) ExpectSamePipeline<uint8_t>(levels, c.tiled);
    if (c.depthIndex == 1) ExpectSamePipeline<uint16_t>(levels, c.tiled);
    if (c.depthIndex == 2) ExpectSamePipeline<float>(levels, c.tiled);
}

const PipelineCase kPipelineCases[] = {
    {"Depth8WholeImage", 0, false},
    {"Depth8Tiled", 0, true},
    {"Depth16Tiled", 1, true},
    {"FloatWholeImage", 2, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, GPUEnginePipeline, ::testing::ValuesIn(kPipelineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- An engine in a process without a device ----

TEST(NoDevice, EngineComputesOnCpuPath) {
    // The variable must be exactly "1"; otherwise the test is skipped, as a device might be
    // present.
    const char* flag = std::getenv("ZUVO_TEST_EXPECT_NO_DEVICE");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "runs in a process without a device";
    zuvtest::FakeBufferSuite suite;
    const Plane levels = SpottyField(90, 70, 255.0f, true, 9);
    auto engine = createFilter(4, 1, 8);
    const auto px = Pixels<uint8_t>(levels, 1);
    const VRect image{0, 0, 70, 90};
    engine->Prepare(px.data(), 90, 1, image);
    FilterSettings settings = DefaultFilterSettings();
    const uint64_t before = GPUCompletedRunCount();
    // Falling back to the CPU has to be silent, so any output of the calculation to stderr fails
    // the test.
    testing::internal::CaptureStderr();
    engine->CalculateMedianAndContrastDifference(settings, image, nullptr, 90, image, 0,
                                                 VPointZero);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GPUCompletedRunCount(), before);

    // Built from the samples the engine received, not from the levels, because Pixels lowers a
    // single channel by one.
    Plane grey(90, 70);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x) grey.at(y, x) = px[size_t(y) * 90 + x];
    const ContrastSettings s{settings.darkDefects, settings.brightDefects, settings.tileSize,
                             kScale8};
    // All three rectangles are the whole image, so reads are clamped alike on both sides and every
    // pixel can be compared.
    const Plane expected = ReferenceStage(grey, image, image, image, s, 0.0f);
    const Difference d =
        LargestDifference(Contrasts<uint8_t>(*engine, RectSize(image)), expected, image);
    EXPECT_LE(d.largest, kTolerance) << "at row " << d.row << " col " << d.col;
}

}  // namespace
