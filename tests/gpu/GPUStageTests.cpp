// The device run of the median and contrast stage against the slow reference,
// and the run layout, cancellation and decline paths, without the engine.
#include <cstdlib>
#include <numeric>

#include <gtest/gtest.h>

#include "StageReference.h"

using namespace gputest;

namespace {

// The device rounds division and square root within a few ulp of the host
// (OpenCL C allows 2.5 and 3 ulp); the running means carry that over up to
// 41 x 41 samples. 1e-5 of the 0..1 contrast is far above that and far below
// any step that marking could see.
constexpr float kTolerance = 1e-5f;
constexpr float kUntouched = -7.0f;

GPUKernel& MedianKernel() {
    static GPUKernel kernel(MedianSource, "median");
    return kernel;
}
GPUKernel& ContrastKernel() {
    static GPUKernel kernel(ContrastSource, "contrast");
    return kernel;
}

// ---- Agreement with the reference ----

struct StageCase {
    const char* name;
    Scale scale;
    bool integral;
    bool dark, bright;
    int32_t tileSize;
    VRect tile;     // plane coordinates
    VPoint origin;  // where the tile's top-left lies in the buffers
    VRect region;   // plane coordinates
    int32_t bufferWidth, bufferHeight;
};
// A table reads one row a line.
// clang-format off

const StageCase kStageCases[] = {
    {"Bright8Tile8WholeTile", kScale8, true, false, true, 8, {0, 0, 96, 120}, {0, 0},
     {0, 0, 96, 120}, 120, 96},
    {"Dark16Tile4RegionInside", kScale16, true, true, false, 4, {40, 30, 140, 150}, {3, 5},
     {48, 38, 132, 142}, 130, 110},
    {"BothFloatTile20RegionAtCorner", kScale8, false, true, true, 20, {10, 10, 110, 130},
     {0, 0}, {10, 10, 60, 70}, 120, 100},
    {"NeitherTile1WholeTile", kScale8, true, false, false, 1, {0, 0, 40, 50}, {2, 1},
     {0, 0, 40, 50}, 55, 45},
    {"BrightTile30RegionInside", kScale8, true, false, true, 30, {0, 0, 130, 140}, {0, 0},
     {35, 40, 95, 100}, 140, 130},
    {"Dark8RegionBeyondTile", kScale8, true, true, false, 8, {20, 20, 80, 90}, {0, 0},
     {50, 60, 200, 300}, 100, 70},
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }
// clang-format on

class GPUStageAgreement : public ::testing::TestWithParam<StageCase> {};

TEST_P(GPUStageAgreement, MatchesReferenceInsideRegionAndWritesNothingElse) {
    REQUIRE_DEVICE();
    const StageCase& c = GetParam();
    ASSERT_TRUE(MedianKernel() && ContrastKernel()) << "kernels did not build";

    const Plane grey =
        SpottyField(c.bufferWidth, c.bufferHeight, c.scale.maxPixelValue, c.integral, 7);
    Harness harness(grey, kUntouched);
    const ContrastSettings s{c.dark, c.bright, c.tileSize, c.scale};
    const uint64_t runsBefore = GPUCompletedRunCount();
    ASSERT_TRUE(GPURunMedianAndContrast(MedianKernel(), ContrastKernel(),
                                        harness.request(c.region, c.tile, c.origin, s)));
    EXPECT_EQ(GPUCompletedRunCount(), runsBefore + 1);

    const VRect region = ToBuffer(IntersectRect(c.region, c.tile), c.tile, c.origin);
    const VRect tile = ToBuffer(c.tile, c.tile, c.origin);
    const VRect grown = IntersectRect(ShrinkRect(region, -c.tileSize, -c.tileSize), tile);
    const VRect buffer{0, 0, c.bufferHeight, c.bufferWidth};

    // Reads clamped to the grown rectangle: agreement everywhere in the region,
    // and nothing written outside it.
    const Plane expected = ReferenceStage(grey, grown, grown, region, s, kUntouched);
    const Difference d = LargestDifference(harness.contrast, expected, buffer);
    EXPECT_LE(d.largest, kTolerance)
        << "at row " << d.row << " col " << d.col << ": device "
        << harness.contrast.at(d.row, d.col) << ", reference " << expected.at(d.row, d.col);

    // Reads clamped to the tile, as on the CPU path: agreement except within
    // the contrast radius of a region edge that lies inside the tile.
    const Plane cpu = ReferenceStage(grey, tile, grown, region, s, kUntouched);
    const int32_t R = std::min(20, c.tileSize);
    VRect core = region;
    if (core.top > tile.top) core.top += R;
    if (core.left > tile.left) core.left += R;
    if (core.bottom < tile.bottom) core.bottom -= R;
    if (core.right < tile.right) core.right -= R;
    if (RectWidth(core) > 0 && RectHeight(core) > 0) {
        const Difference e = LargestDifference(harness.contrast, cpu, core);
        EXPECT_LE(e.largest, kTolerance) << "at row " << e.row << " col " << e.col;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GPUStageAgreement, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Run layout, cancellation and declines ----

class GPUStageRuns : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DEVICE();
        ASSERT_TRUE(MedianKernel() && ContrastKernel()) << "kernels did not build";
    }
    ContrastSettings settings{false, true, 8, kScale8};
};

TEST_F(GPUStageRuns, GrownRectangleOf1000By600TakesFourMedianRuns) {
    const Plane grey = SpottyField(1000, 600, 255.0f, true, 3);
    Harness harness(grey, kUntouched);
    RunRecorder recorder;
    const VRect tile{0, 0, 600, 1000};
    ASSERT_TRUE(GPURunMedianAndContrast(MedianKernel(), ContrastKernel(),
                                        harness.request(tile, tile, VPointZero, settings)));

    const std::vector<KernelRun> median = recorder.of("median");
    ASSERT_EQ(median.size(), 4u);
    const size_t expected[4][4] = {
        {0, 0, 512, 512}, {512, 0, 488, 512}, {0, 512, 512, 88}, {512, 512, 488, 88}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(median[i].offset[0], expected[i][0]);
        EXPECT_EQ(median[i].offset[1], expected[i][1]);
        EXPECT_EQ(median[i].global[0], expected[i][2]);
        EXPECT_EQ(median[i].global[1], expected[i][3]);
        ASSERT_TRUE(median[i].hasLocal);
        EXPECT_EQ(median[i].local[0], 1u);
        EXPECT_EQ(median[i].local[1], 1u);
    }
    // Two rows of median runs, then one advance per row of contrast runs.
    ASSERT_GE(harness.progress.size(), 3u);
    EXPECT_EQ(harness.progress[0], 512);
    EXPECT_EQ(harness.progress[1], 512);
    const std::vector<KernelRun> contrast = recorder.of("contrast");
    EXPECT_EQ(int(harness.abortQuestions), int(median.size() + contrast.size()));

    // The contrast runs tile the region without gaps: every pixel is right.
    const Plane expectedContrast = ReferenceStage(grey, tile, tile, tile, settings, kUntouched);
    const Difference d = LargestDifference(harness.contrast, expectedContrast, tile);
    EXPECT_LE(d.largest, kTolerance) << "at row " << d.row << " col " << d.col;
}

TEST_F(GPUStageRuns, RegionEightInsideTileRunsAndCopiesExactlyTheRegion) {
    const Plane grey = SpottyField(240, 200, 255.0f, true, 5);
    Harness harness(grey, kUntouched);
    RunRecorder recorder;
    const VRect tile{0, 0, 200, 240};
    const VRect region = ShrinkRect(tile, 8, 8);
    ASSERT_TRUE(GPURunMedianAndContrast(MedianKernel(), ContrastKernel(),
                                        harness.request(region, tile, VPointZero, settings)));

    // The grown rectangle is the whole tile: dy = dx = 8.
    const std::vector<KernelRun> median = recorder.of("median");
    ASSERT_EQ(median.size(), 1u);
    EXPECT_EQ(median[0].global[0], 240u);
    EXPECT_EQ(median[0].global[1], 200u);

    const std::vector<KernelRun> contrast = recorder.of("contrast");
    ASSERT_FALSE(contrast.empty());
    size_t left = SIZE_MAX, top = SIZE_MAX;
    for (const KernelRun& run : contrast) {
        left = std::min(left, run.offset[0]);
        top = std::min(top, run.offset[1]);
        if (run.hasLocal) {
            EXPECT_EQ(run.global[0] % run.local[0], 0u);
            EXPECT_EQ(run.global[1] % run.local[1], 0u);
        }
    }
    EXPECT_EQ(left, 8u);
    EXPECT_EQ(top, 8u);
    // Work-group rounding may reach past the region, never short of it.
    const KernelRun& last = contrast.back();
    EXPECT_GE(last.offset[0] + last.global[0], 8u + 224u);
    EXPECT_GE(last.offset[1] + last.global[1], 8u + 184u);

    // Exactly the region's rows and columns were written, one row at a time.
    EXPECT_EQ(harness.contrastWrites, RectHeight(region));
    const Plane expected = ReferenceStage(grey, tile, tile, region, settings, kUntouched);
    const Difference d = LargestDifference(harness.contrast, expected, {0, 0, 200, 240});
    EXPECT_LE(d.largest, kTolerance) << "at row " << d.row << " col " << d.col;
}

TEST_F(GPUStageRuns, CancellingLeavesContrastBufferUnchanged) {
    // Question 1 follows the first median run; with 1100 x 1100 the median
    // takes nine runs and the contrast starts at question 10.
    const Plane grey = SpottyField(1100, 1100, 255.0f, true, 11);
    const VRect tile{0, 0, 1100, 1100};
    for (int question : {1, 5, 9, 10}) {
        SCOPED_TRACE(question);
        Harness harness(grey, kUntouched);
        harness.abortAtQuestion = question;
        RunRecorder recorder;
        const uint64_t runsBefore = GPUCompletedRunCount();
        EXPECT_TRUE(GPURunMedianAndContrast(MedianKernel(), ContrastKernel(),
                                            harness.request(tile, tile, VPointZero, settings)));
        EXPECT_EQ(harness.abortQuestions, question);
        EXPECT_EQ(int(recorder.runs.size()), question);
        EXPECT_EQ(harness.contrastWrites, 0);
        EXPECT_EQ(GPUCompletedRunCount(), runsBefore);
        EXPECT_TRUE(std::all_of(harness.contrast.values.begin(), harness.contrast.values.end(),
                                [](float v) { return v == kUntouched; }));
    }
}

TEST(GPUStageDecline, EmptyRegionIsHandledWithoutTouchingAnything) {
    const Plane grey(64, 64, 10.0f);
    const VRect tile{0, 0, 64, 64};
    const ContrastSettings s{true, false, 8, kScale8};
    // Zero width, zero height, and a region that only touches the tile.
    const VRect regions[] = {{10, 20, 30, 20}, {15, 0, 15, 64}, {64, 0, 80, 64}};
    for (bool built : {true, false}) {
        GPUForceKernelBuildFailure(!built);
        GPUKernel median(MedianSource, "median"), contrast(ContrastSource, "contrast");
        GPUForceKernelBuildFailure(false);
        for (const VRect& region : regions) {
            Harness harness(grey, kUntouched);
            RunRecorder recorder;
            EXPECT_TRUE(GPURunMedianAndContrast(median, contrast,
                                                harness.request(region, tile, VPointZero, s)));
            EXPECT_EQ(harness.greyReads + harness.contrastWrites + harness.abortQuestions, 0);
            EXPECT_TRUE(harness.progress.empty());
            EXPECT_TRUE(recorder.runs.empty());
        }
    }
}

TEST(GPUStageDecline, KernelsThatDidNotBuildDeclineUntouched) {
    GPUForceKernelBuildFailure(true);
    GPUKernel median(MedianSource, "median"), contrast(ContrastSource, "contrast");
    GPUForceKernelBuildFailure(false);
    EXPECT_FALSE(median);
    EXPECT_FALSE(contrast);

    const Plane grey(64, 64, 10.0f);
    const VRect tile{0, 0, 64, 64};
    const ContrastSettings s{true, false, 8, kScale8};
    Harness harness(grey, kUntouched);
    RunRecorder recorder;
    EXPECT_FALSE(
        GPURunMedianAndContrast(median, contrast, harness.request(tile, tile, VPointZero, s)));
    EXPECT_EQ(harness.greyReads + harness.contrastWrites + harness.abortQuestions, 0);
    EXPECT_TRUE(recorder.runs.empty());
    // One kernel built is not enough either.
    if (MedianKernel()) {
        EXPECT_FALSE(GPURunMedianAndContrast(MedianKernel(), contrast,
                                             harness.request(tile, tile, VPointZero, s)));
    }
}

// ---- The layer itself ----

TEST(GPUKernelSizes, GlobalForLocalAndTotal) {
    struct Row {
        size_t local, total, global;
    };
    const Row rows[] = {{1, 1, 1},      {8, 1, 8},      {8, 8, 8}, {8, 9, 16},
                        {16, 512, 512}, {48, 512, 528}, {3, 7, 9}};
    for (const Row& r : rows)
        EXPECT_EQ(GPUKernel::globalForLocalAndTotal(r.local, r.total), r.global)
            << "local " << r.local << " total " << r.total;
}

TEST(GPUKernelSizes, SuggestedSizesKeepWithinTheLimits) {
    REQUIRE_DEVICE();
    GPUKernel& kernel = ContrastKernel();
    ASSERT_TRUE(kernel);
    cl_device_id device = GPUDevice();
    const size_t limit = kernel.workgroup_info(device, CL_KERNEL_WORK_GROUP_SIZE);
    const size_t preferred =
        kernel.workgroup_info(device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE);
    ASSERT_GT(limit, 0u);
    ASSERT_GT(preferred, 0u);

    const size_t totals[][2] = {{1, 1}, {5, 3}, {2, 512}, {512, 2}, {496, 184}, {6000, 4000}};
    for (const auto& total : totals) {
        SCOPED_TRACE(testing::Message() << total[0] << " x " << total[1]);
        size_t global[2] = {0, 0}, local[2] = {0, 0};
        ASSERT_TRUE(kernel.suggest_worksizes(device, total, global, local));
        for (int d = 0; d < 2; ++d) {
            EXPECT_GE(local[d], 1u);
            EXPECT_LE(local[d], preferred);
            // A side larger than the range is halved until it fits.
            EXPECT_TRUE(local[d] <= total[d] || local[d] == 1);
            EXPECT_EQ(global[d] % local[d], 0u);
            EXPECT_GE(global[d], total[d]);
            EXPECT_LT(global[d] - total[d], local[d]);
        }
        EXPECT_LE(local[0] * local[1], limit);
    }
}

TEST(GPUImageMap, WrittenRowsReadBackUnchanged) {
    REQUIRE_DEVICE();
    // An odd width, where a device would pad its rows.
    GPUImage image(37, 5);
    ASSERT_TRUE(image);
    std::vector<float> written(37 * 5);
    std::iota(written.begin(), written.end(), 0.5f);
    ASSERT_TRUE(image.map(CL_MAP_WRITE,
                          [&](float* rows) { std::copy(written.begin(), written.end(), rows); }));
    std::vector<float> read;
    ASSERT_TRUE(image.map(CL_MAP_READ, [&](float* rows) { read.assign(rows, rows + 37 * 5); }));
    EXPECT_EQ(read, written);
}

// ---- Without a device ----
//
// These run in processes of their own (see CMakeLists.txt): the device is
// chosen once per process, so a process that has one cannot lose it.

bool ExpectNoDevice() {
    const char* flag = std::getenv("ZUVO_TEST_EXPECT_NO_DEVICE");
    return flag && std::string(flag) == "1";
}

TEST(NoDevice, EverythingDeclinesQuietly) {
    if (!ExpectNoDevice()) GTEST_SKIP() << "runs in a process without a device";
    EXPECT_EQ(GPUContext(), nullptr);
    EXPECT_EQ(GPUDevice(), nullptr);
    GPUKernel median(MedianSource, "median"), contrast(ContrastSource, "contrast");
    EXPECT_FALSE(median);
    EXPECT_FALSE(contrast);
    EXPECT_FALSE(GPUImage(16, 16));

    const Plane grey(32, 32, 10.0f);
    const VRect tile{0, 0, 32, 32};
    const ContrastSettings s{true, false, 8, kScale8};
    Harness harness(grey, kUntouched);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        GPURunMedianAndContrast(median, contrast, harness.request(tile, tile, VPointZero, s)));
    EXPECT_TRUE(GPURunMedianAndContrast(median, contrast,
                                        harness.request({4, 4, 4, 20}, tile, VPointZero, s)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(harness.greyReads + harness.contrastWrites + harness.abortQuestions, 0);
}

}  // namespace
