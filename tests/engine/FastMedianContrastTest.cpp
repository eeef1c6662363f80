// The engine's median and contrast stage against the engine as first written
// (namespace reference): medians identical, contrasts within 1e-5 at every
// pixel, over photo-like images with spots, noise and fine detail, for every
// sample type, tile sizes 1 to 50, regions inside and at the edges of the
// tile, mask planes of 0 / 128 / 255, both direction gates and a pass that
// lies away from the buffers' origin. Then the defect flags of the marking
// stage, and the callback contract under cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "OracleTestSupport.h"

namespace {

using namespace zuvtest;

constexpr double kContrastTolerance = 1e-5;

// Level 0..255 of a photo-like scene at (y, x): gradients, a hard edge, a
// fine checker and stripes, noise, and dark and bright spots of 1 to 3 pixels.
std::vector<double> SceneLevels(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> levels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double level = 110 + 40 * std::sin(x / 23.0) * std::cos(y / 17.0) + 0.3 * x;
            if (x > width / 2 && y > height / 3) level += 45;               // hard edge
            if (y < height / 4 && ((x / 2 + y / 2) % 2 == 0)) level += 12;  // fine checker
            if (x < width / 5 && x % 3 == 0) level -= 20;                   // stripes
            levels[size_t(y) * width + x] = level + noise(random);
        }
    std::uniform_int_distribution<int32_t> ys(0, height - 1), xs(0, width - 1), radii(0, 2);
    for (int i = 0; i < width * height / 150; ++i) {
        const int32_t cy = ys(random), cx = xs(random), r = radii(random);
        const double spot = i % 3 == 0 ? 240.0 : 15.0;
        for (int32_t y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); ++y)
            for (int32_t x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); ++x)
                levels[size_t(y) * width + x] = spot;
    }
    for (double& level : levels) level = std::clamp(level, 0.0, 255.0);
    return levels;
}

// An RGB image of the scene on T's scale, with a slight colour cast so that
// grey values are not whole levels only.
template <typename T>
Image<T> SceneImage(int32_t width, int32_t height, uint32_t seed) {
    const std::vector<double> levels = SceneLevels(width, height, seed);
    Image<T> image(width, height, 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double level = levels[size_t(y) * width + x];
            T* pixel = image.at(y, x);
            pixel[0] = FromLevel<T>(std::min(255.0, level * 1.04));
            pixel[1] = FromLevel<T>(level);
            pixel[2] = FromLevel<T>(level * 0.93);
        }
    return image;
}

// Bytes 0, 128 and 255 in blocks of 7 x 5, for an image-sized plane.
std::vector<uint8_t> BlockMask(int32_t width, int32_t height) {
    std::vector<uint8_t> plane(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t block = (x / 7) * 3 + (y / 5) * 5;
            plane[size_t(y) * width + x] = block % 4 == 0 ? 0 : block % 4 == 1 ? 128 : 255;
        }
    return plane;
}

bool SameMedian(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Largest contrast deviation seen by the comparisons, reported at the end.
double& MaxDeviation() {
    static double deviation = 0.0;
    return deviation;
}

struct StageCall {
    VRect region;   // in plane coordinates
    VRect tile;     // in plane coordinates
    VPoint origin;  // the tile's top-left in the buffers
    const uint8_t* mask;
    int32_t maskRowBytes;
    FilterSettings settings;
};

// Runs the stage on both engines (prepared on the same pixels) and compares
// their whole median and contrast buffers, the untouched parts included.
template <typename T>
::testing::AssertionResult SameStage(Dissolve<T>& fast, reference::Dissolve<T>& oracle,
                                     const StageCall& call) {
    const VSize size = RectSize(call.tile);
    const int32_t offset = call.tile.top * call.maskRowBytes + call.tile.left;
    fast.CPUMedianAndContrastDifference(call.region, call.mask, call.maskRowBytes, call.settings,
                                        size, offset, call.origin, RectOrigin(call.tile));
    oracle.CPUMedianAndContrastDifference(call.region, call.mask, call.maskRowBytes, call.settings,
                                          size, offset, call.origin, RectOrigin(call.tile));
    const VSize buffers = fast.preparedSize();
    int64_t windows = 0;
    for (int32_t y = 0; y < buffers.height; ++y)
        for (int32_t x = 0; x < buffers.width; ++x) {
            if (!SameMedian(float(fast.medianAt(y, x)), float(oracle.medianAt(y, x))))
                return ::testing::AssertionFailure()
                       << "median at (" << y << ", " << x << "): " << float(fast.medianAt(y, x))
                       << " against " << float(oracle.medianAt(y, x));
            const float a = fast.contrastAt(y, x), b = oracle.contrastAt(y, x);
            if (std::memcmp(&a, &b, sizeof a) == 0) continue;
            const double deviation = std::fabs(double(a) - double(b));
            if (!(deviation <= kContrastTolerance))
                return ::testing::AssertionFailure()
                       << "contrast at (" << y << ", " << x << "): " << a << " against " << b;
            MaxDeviation() = std::max(MaxDeviation(), deviation);
            ++windows;
        }
    return ::testing::AssertionSuccess() << windows << " contrasts differ within the tolerance";
}

enum class Placement { Inside, WholeTile, Corner };
enum class Gate { Dark, Bright, Both };

struct StageCase {
    const char* name;
    int32_t tileSize;
    Placement placement;
    Gate gate;
};

class FastStageTest : public ::testing::TestWithParam<StageCase> {
protected:
    // Buffers of 150 x 124 pixels; the pass is a 130 x 110 tile of the
    // planes whose top-left lies at (7, 11) of the buffers, so that origin
    // and plane offsets both matter.
    static constexpr int32_t kBufferWidth = 150, kBufferHeight = 124;
    static constexpr int32_t kPlaneWidth = 300, kPlaneHeight = 200;
    static constexpr VRect kTile{40, 90, 40 + 110, 90 + 130};
    static constexpr VPoint kOrigin{7, 11};

    template <typename T>
    void Compare(bool withMask) {
        const StageCase& c = GetParam();
        PreparedPair<T> pair(SceneImage<T>(kBufferWidth, kBufferHeight, 77 + c.tileSize));
        const std::vector<uint8_t> mask = BlockMask(kPlaneWidth, kPlaneHeight);

        VRect region = kTile;
        if (c.placement == Placement::Inside) region = ShrinkRect(kTile, 23, 17);
        if (c.placement == Placement::Corner)  // reaches past the tile's bottom-right
            region = {kTile.bottom - 30, kTile.right - 41, kTile.bottom + 20, kTile.right + 9};
        const StageCall call{
            region,      kTile,
            kOrigin,     withMask ? mask.data() : nullptr,
            kPlaneWidth, Settings(c.gate != Gate::Bright, c.gate != Gate::Dark, c.tileSize)};
        EXPECT_TRUE(SameStage(pair.fast, pair.oracle, call));
    }
};

TEST_P(FastStageTest, EightBitMatchesTheReference) {
    Compare<uint8_t>(false);
    Compare<uint8_t>(true);
}
TEST_P(FastStageTest, SixteenBitMatchesTheReference) {
    Compare<uint16_t>(false);
    Compare<uint16_t>(true);
}
TEST_P(FastStageTest, FloatMatchesTheReference) {
    Compare<float>(false);
    Compare<float>(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastStageTest,
    ::testing::Values(StageCase{"Tile1Inside", 1, Placement::Inside, Gate::Both},
                      StageCase{"Tile1WholeTile", 1, Placement::WholeTile, Gate::Dark},
                      StageCase{"Tile4Inside", 4, Placement::Inside, Gate::Dark},
                      StageCase{"Tile4Corner", 4, Placement::Corner, Gate::Bright},
                      StageCase{"Tile8WholeTile", 8, Placement::WholeTile, Gate::Both},
                      StageCase{"Tile8Corner", 8, Placement::Corner, Gate::Dark},
                      StageCase{"Tile20Inside", 20, Placement::Inside, Gate::Bright},
                      StageCase{"Tile20WholeTile", 20, Placement::WholeTile, Gate::Dark},
                      StageCase{"Tile30Corner", 30, Placement::Corner, Gate::Both},
                      StageCase{"Tile30WholeTile", 30, Placement::WholeTile, Gate::Bright},
                      StageCase{"Tile50Inside", 50, Placement::Inside, Gate::Dark},
                      StageCase{"Tile50Corner", 50, Placement::Corner, Gate::Both},
                      StageCase{"Tile100WholeTile", 100, Placement::WholeTile, Gate::Both},
                      StageCase{"Tile100Inside", 100, Placement::Inside, Gate::Dark}),
    [](const auto& info) { return std::string(info.param.name); });

// Float grey values that are not numbers (negative samples), infinite or
// huge: the fast windows leave them out and walk those windows exactly, and
// the medians that see a NaN come from the per-pixel selection.
TEST(FastStageSpecialValuesTest, FloatNonFiniteAndHugeSamplesMatchTheReference) {
    Image<float> image = SceneImage<float>(90, 70, 5);
    Image<float> grey(90, 70, 1);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x) grey.setPixel(y, x, image.at(y, x)[1]);
    grey.setPixel(10, 12, -0.5f);  // grey NaN
    grey.setPixel(40, 60, std::numeric_limits<float>::infinity());
    grey.setPixel(55, 20, 3.0e30f);
    grey.setPixel(30, 80, 2.0e9f);  // summed, but far above the scale
    PreparedPair<float> pair(grey, kGrey, 1);
    for (const int32_t tileSize : {1, 4, 20}) {
        const StageCall call{grey.rect(), grey.rect(), VPointZero,
                             nullptr,     90,          Settings(true, true, tileSize)};
        EXPECT_TRUE(SameStage(pair.fast, pair.oracle, call)) << "tile size " << tileSize;
    }
}

// Passes one pixel wide or high, and tile sizes far beyond the pass: every
// window is clamped on both sides, and the column scratch holds one pixel.
struct ShapeCase {
    const char* name;
    int32_t width, height;
};

template <typename T>
void CompareShape(const ShapeCase& shape) {
    const Image<T> image = SceneImage<T>(shape.width, shape.height, 31 + shape.width);
    const std::vector<uint8_t> mask = BlockMask(shape.width, shape.height);
    for (const int32_t tileSize : {1, 8, 100})
        for (const bool withMask : {false, true}) {
            PreparedPair<T> pair(image);
            const StageCall call{image.rect(), image.rect(),
                                 VPointZero,   withMask ? mask.data() : nullptr,
                                 shape.width,  Settings(true, true, tileSize)};
            EXPECT_TRUE(SameStage(pair.fast, pair.oracle, call))
                << shape.name << " tile size " << tileSize << (withMask ? " mask" : "");
        }
}

TEST(FastStageShapesTest, ThinPassesMatchTheReference) {
    const ShapeCase shapes[] = {
        {"OneColumn", 1, 90}, {"OneRow", 200, 1}, {"OnePixel", 1, 1}, {"TwoRows", 150, 2}};
    for (const ShapeCase& shape : shapes) {
        CompareShape<uint8_t>(shape);
        CompareShape<uint16_t>(shape);
        CompareShape<float>(shape);
    }
}

// ---- Defect flags ----

struct FlagCase {
    const char* name;
    int32_t tileSize;
    int32_t detectionIntensity;
};

class FastStageFlagsTest : public ::testing::TestWithParam<FlagCase> {
protected:
    // The marking stage on the two engines' contrasts: identical flags except
    // where the reference contrast lies within the tolerance of the marking
    // threshold (no intensity map: every pixel's threshold is 1 - t).
    template <typename T>
    void Compare() {
        const FlagCase& c = GetParam();
        constexpr int32_t kWidth = 260, kHeight = 190;
        const Image<T> image = SceneImage<T>(kWidth, kHeight, 900 + c.tileSize);
        PreparedPair<T> pair(image);
        auto& [suite, fast, oracle] = pair;
        const FilterSettings settings = Settings(true, true, c.tileSize);
        CPUStageOverAll(fast, settings, image.size());
        CPUStageOverAll(oracle, settings, image.size());
        fast.MarkDefects(nullptr, nullptr, 0, image.size(), 0, c.detectionIntensity, nullptr,
                         nullptr, kWidth, VPointZero);
        oracle.MarkDefects(nullptr, nullptr, 0, image.size(), 0, c.detectionIntensity, nullptr,
                           nullptr, kWidth, VPointZero);
        const double threshold =
            double(1.0f - float(c.detectionIntensity) / float(kMaxDetectionIntensity));
        int flagged = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                flagged += oracle.defectAt(y, x);
                if (fast.defectAt(y, x) == oracle.defectAt(y, x)) continue;
                ASSERT_LE(std::fabs(double(oracle.contrastAt(y, x)) - threshold),
                          kContrastTolerance)
                    << "flag at (" << y << ", " << x << ")";
            }
        EXPECT_GT(flagged, 20);  // the spots were found, the comparison is not empty
    }
};

TEST_P(FastStageFlagsTest, EightBit) { Compare<uint8_t>(); }
TEST_P(FastStageFlagsTest, SixteenBit) { Compare<uint16_t>(); }
TEST_P(FastStageFlagsTest, Float) { Compare<float>(); }

INSTANTIATE_TEST_SUITE_P(Cases, FastStageFlagsTest,
                         ::testing::Values(FlagCase{"Tile4Intensity8", 4, 8},
                                           FlagCase{"Tile8Intensity3", 8, 3},
                                           FlagCase{"Tile20Intensity12", 20, 12},
                                           FlagCase{"Tile50Intensity8", 50, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Callbacks ----

// With shouldAbort answering true from the start, both engines stop every
// row at its first question: the same buffers (nothing written when the pass
// starts at column 0), the same progress units and the same questions.
TEST(FastStageCallbacksTest, CancelledFromTheStartLikeTheReference) {
    const Image<uint8_t> image = SceneImage<uint8_t>(200, 150, 3);
    PreparedPair<uint8_t> pair(image);
    auto& [suite, fast, oracle] = pair;
    CallbackRecorder fastCalls, oracleCalls;
    fastCalls.install(fast);
    oracleCalls.install(oracle);
    fastCalls.abort = true;
    oracleCalls.abort = true;
    const VRect region{20, 0, 130, 200};
    const StageCall call{region, image.rect(), VPointZero, nullptr, 200, Settings(true, true, 8)};
    EXPECT_TRUE(SameStage(fast, oracle, call));
    EXPECT_EQ(fastCalls.advances, (138 - 12) + 110);  // median rows (grown, clipped), contrast rows
    EXPECT_EQ(fastCalls.advances, oracleCalls.advances);
    EXPECT_EQ(fastCalls.abortQuestions, oracleCalls.abortQuestions);
    EXPECT_EQ(fast.medianAt(60, 5), suite.fillByte);
}

// A full run asks at every 64th column of every row of both passes, exactly
// as the reference does, and advances once a row.
TEST(FastStageCallbacksTest, FullRunAsksAndAdvancesLikeTheReference) {
    const Image<uint16_t> image = SceneImage<uint16_t>(300, 90, 4);
    PreparedPair<uint16_t> pair(image);
    auto& [suite, fast, oracle] = pair;
    CallbackRecorder fastCalls, oracleCalls;
    fastCalls.install(fast);
    oracleCalls.install(oracle);
    const StageCall call{{10, 30, 80, 290}, image.rect(), VPointZero,
                         nullptr,           300,          Settings(true, false, 6)};
    EXPECT_TRUE(SameStage(fast, oracle, call));
    EXPECT_EQ(fastCalls.advances, oracleCalls.advances);
    EXPECT_EQ(fastCalls.abortQuestions, oracleCalls.abortQuestions);
}

// Cancelled from a given question on, on one thread so that both engines
// meet the same answers in the same order. The region starts at column 10:
// a row writes its columns up to 63 before its first question, also the
// rows after one that stopped, and stops at the first multiple of 64 that is
// answered true.
TEST(FastStageCallbacksTest, CancelledPartWayLikeTheReference) {
    const Image<uint8_t> image = SceneImage<uint8_t>(200, 150, 6);
    const VRect region{20, 10, 130, 200};
    // 126 median rows and 110 contrast rows, each asking at 64, 128 and 192
    // until it is answered true: the contrast pass starts after 378 false
    // answers.
    for (const int falseAnswers : {0, 1, 40, 377, 378, 500}) {
        SCOPED_TRACE("true after " + std::to_string(falseAnswers) + " questions");
        PreparedPair<uint8_t> pair(image);
        auto& [suite, fast, oracle] = pair;
        int fastQuestions = 0, oracleQuestions = 0, fastAdvances = 0, oracleAdvances = 0;
        fast.setCallbacks([&] { return ++fastQuestions > falseAnswers; }, nullptr,
                          [&](int32_t n) { fastAdvances += n; });
        oracle.setCallbacks([&] { return ++oracleQuestions > falseAnswers; }, nullptr,
                            [&](int32_t n) { oracleAdvances += n; });
        const StageCall call{region,  image.rect(), VPointZero,
                             nullptr, 200,          Settings(true, true, 8)};
        tbb::task_arena(1).execute([&] { EXPECT_TRUE(SameStage(fast, oracle, call)); });
        EXPECT_EQ(fastQuestions, oracleQuestions);
        EXPECT_EQ(fastAdvances, oracleAdvances);
        // The last contrast row got as far as column 63 whatever the answers.
        float unwritten;
        std::memset(&unwritten, suite.fillByte, sizeof unwritten);
        const float last = fast.contrastAt(129, 63);
        EXPECT_NE(std::memcmp(&last, &unwritten, sizeof last), 0);
    }
}

// The largest contrast deviation over all comparisons, printed once the
// tests have run, for the record.
class DeviationReport : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("largest contrast deviation from the reference: %.3g\n", MaxDeviation());
    }
};
const auto* const deviationReport = ::testing::AddGlobalTestEnvironment(new DeviationReport);

}  // namespace
