// The CPU median and contrast stage, checked against worked examples and an
// independent slow reference, and the stage's geometry (which pixels of the
// buffers a call writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "EngineTestSupport.h"

namespace {

using namespace zuvtest;

class MedianContrastTest : public ::testing::Test {
protected:
    // A 41 x 41 grey field of `level` with pixel (20, 20) set to `spot`.
    void PrepareSpot(uint8_t level, uint8_t spot) {
        // The fill has to come before the spot, which it would otherwise erase.
        image.fill(level);
        image.setPixel(20, 20, spot);
        engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    }

    // Declared ahead of the engine so that it is built first and destroyed after it.
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine{kGrey, 1};
    Image<uint8_t> image{41, 41, 1};
};

TEST_F(MedianContrastTest, BrightSpotInAFlatField) {
    PrepareSpot(100, 200);
    // Radius 8 gives a window of 17 x 17 = 289 pixels. One pixel 100 above the rest has variance
    // 10000 x 288 / 289², about 34.48, while the flat medians have 0, which leads to the e worked
    // out below.
    CPUStageOverAll(engine, Settings(false, true, 8), image.size());
    // The nine samples lie 8 apart, so they hold the spot once and the field's 100 eight times;
    // the fifth in order is 100.
    EXPECT_EQ(engine.medianAt(20, 20), 100);
    // d = 100, e = 34.48 / 35.48 = 0.9718: (25 + 0.75 x 0.9718 x 255) / 255.
    EXPECT_NEAR(engine.contrastAt(20, 20), 0.8269, 5e-4);
    // Clamping repeats only edge pixels, so the spot is at most one of any pixel's nine samples
    // and the median stays 100. The difference is then 0, below the threshold, and a window that
    // contains the spot is never evaluated.
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 41; ++x) {
            if (y == 20 && x == 20) continue;
            ASSERT_EQ(engine.medianAt(y, x), 100) << y << ", " << x;
            ASSERT_EQ(engine.contrastAt(y, x), 0.0f) << y << ", " << x;
        }
}

TEST_F(MedianContrastTest, OneLevelAboveTheMedianGetsAQuarterLevel) {
    PrepareSpot(100, 101);  // below the threshold of 2: no window, only 0.25 x d / Max
    CPUStageOverAll(engine, Settings(true, true, 8), image.size());
    EXPECT_FLOAT_EQ(engine.contrastAt(20, 20), 0.25f / 255.0f);
}

struct GateCase {
    const char* name;
    bool dark, bright;
    uint8_t spot;
    bool positive;
};

class DirectionGateTest : public MedianContrastTest,
                          public ::testing::WithParamInterface<GateCase> {};

// The spots 0 and 200 both lie 100 from the median, so either gives about 0.827 when its direction
// passes. The bound of 0.5 only has to tell that from a blocked 0.
TEST_P(DirectionGateTest, PassesOnlyTheChosenDirections) {
    const GateCase& c = GetParam();
    PrepareSpot(100, c.spot);
    CPUStageOverAll(engine, Settings(c.dark, c.bright, 8), image.size());
    if (c.positive)
        EXPECT_GT(engine.contrastAt(20, 20), 0.5f);
    else
        EXPECT_EQ(engine.contrastAt(20, 20), 0.0f);
}

// With neither direction chosen the bright spot is still found, so two false settings act as no
// gate at all and not as a gate that blocks both.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectionGateTest,
    ::testing::Values(GateCase{"DarkOnlyIgnoresBright", true, false, 200, false},
                      GateCase{"DarkOnlyFindsDark", true, false, 0, true},
                      GateCase{"BrightOnlyIgnoresDark", false, true, 0, false},
                      GateCase{"BrightOnlyFindsBright", false, true, 200, true},
                      GateCase{"BothFindDark", true, true, 0, true},
                      GateCase{"NeitherGatesNothing", false, false, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CornerCase {
    const char* name;
    uint8_t corner, right, below, diagonal;  // pixels (0,0), (0,r), (r,0), (r,r)
    uint8_t median;
};

class CornerMedianTest : public MedianContrastTest,
                         public ::testing::WithParamInterface<CornerCase> {};

// At the top-left corner the nine samples are the corner four times, the
// pixels `radius` to the right and below twice each and the diagonal once.
TEST_P(CornerMedianTest, RepeatsTheEdgePixels) {
    const CornerCase& c = GetParam();
    const int32_t r = 4;
    // Zero occurs in none of the cases, so a sample taken from a wrong place tends to show. If one
    // of the four corner samples in the first case were 0, the order would start 0 10 10 20 20 and
    // the median would be 20, not 30.
    image.fill(0);
    image.setPixel(0, 0, c.corner);
    image.setPixel(0, r, c.right);
    image.setPixel(r, 0, c.below);
    image.setPixel(r, r, c.diagonal);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    // The tile size serves as the distance between samples, so r must match the positions set
    // above.
    CPUStageOverAll(engine, Settings(true, true, r), image.size());
    EXPECT_EQ(engine.medianAt(0, 0), c.median);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CornerMedianTest,
    ::testing::Values(CornerCase{"CornerIsFifth", 30, 10, 20, 40, 30},      // 10 10 20 20 |30|
                      CornerCase{"BelowIsFifth", 50, 10, 20, 5, 20},        // 5 10 10 20 |20|
                      CornerCase{"RightAfterCorner", 10, 60, 70, 80, 60}),  // 10 x4 |60|
    [](const auto& info) { return std::string(info.param.name); });

struct MaskCase {
    const char* name;
    uint8_t maskByte;
    uint8_t median;
    bool contrast;
};

class MaskBytesTest : public MedianContrastTest, public ::testing::WithParamInterface<MaskCase> {};

// Mask 0 leaves the pixel's own grey of 200 in the median plane. Mask 128 gets a computed median
// of 100, yet its contrast stays 0 in spite of the difference of 100. Only 255 in this table gets
// both.
TEST_P(MaskBytesTest, SteerMedianAndContrast) {
    const MaskCase& c = GetParam();
    PrepareSpot(100, 200);
    std::vector<uint8_t> mask(41 * 41, 255);
    // The mask has no padding, so its stride is the image's width of 41.
    mask[20 * 41 + 20] = c.maskByte;
    CPUStageOverAll(engine, Settings(false, true, 8), image.size(), mask.data());
    EXPECT_EQ(engine.medianAt(20, 20), c.median);
    if (c.contrast)
        EXPECT_NEAR(engine.contrastAt(20, 20), 0.8269, 5e-4);
    else
        EXPECT_EQ(engine.contrastAt(20, 20), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskBytesTest,
                         ::testing::Values(MaskCase{"Outside", 0, 200, false},  // grey copied
                                           MaskCase{"Band", 128, 100, false},
                                           MaskCase{"Inside", 255, 100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Geometry ----

struct GeometryCase {
    const char* name;
    int32_t maskRowBytes;
    int32_t maskOffset;
};

class StageGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// The tile {10, 20, 40, 50} of planes 100 bytes wide lies at (5, 3) in the
// buffers; the region {15, 25, 25, 35} inside it. Medians are written over the
// region grown by the radius (8) and clipped to the tile, contrasts over the
// region only. With no mask plane and maskRowBytes 0 the tile's position
// comes from the tile itself.
TEST_P(StageGeometryTest, WritesOnlyTheGrownRegionAndTheRegion) {
    const GeometryCase& c = GetParam();
    FakeBufferSuite suite;
    // Set before the engine is built, so that the buffers it gets later are filled with this byte.
    // It must differ from the median 100, or untouched pixels would look written.
    suite.fillByte = 0x7F;
    Dissolve<uint8_t> engine(kGrey, 1);
    CallbackRecorder recorder;
    recorder.install(engine);
    Image<uint8_t> image(60, 50, 1);
    image.fill(100);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    // Drops whatever Prepare reported, so that the count at the end covers the stage alone.
    recorder.reset();

    const VRect tile{10, 20, 40, 50};
    // The tile's position in the planes can come from the mask offset: 1020 with rows of 100 bytes
    // is row 10, column 20. With 0 row bytes no such division is possible, and the last argument
    // supplies the same point.
    engine.CPUMedianAndContrastDifference({15, 25, 25, 35}, nullptr, c.maskRowBytes,
                                          Settings(true, true, 8), RectSize(tile), c.maskOffset,
                                          {5, 3}, RectOrigin(tile));
    // Grown by 8 the region is {7, 17, 33, 43}; clipped to the tile it is {10, 20, 33, 43}, or 23
    // x 23 pixels from the tile's corner. The clip acts only at the top and left here.
    const VRect medianWritten{5, 3, 5 + 23, 3 + 23};  // pass rows/cols 0..22
    // The region starts 5 rows and 5 columns into the tile and is 10 x 10, and the buffer position
    // (5, 3) is added to that.
    const VRect contrastWritten{5 + 5, 3 + 5, 5 + 15, 3 + 15};
    const auto inside = [](const VRect& r, int32_t y, int32_t x) {
        return y >= r.top && y < r.bottom && x >= r.left && x < r.right;
    };
    float untouchedContrast;
    // Four bytes of 0x7F form a large finite float, so the equality check below works. A fill
    // pattern that formed a NaN would never compare equal, not even to itself.
    std::memset(&untouchedContrast, 0x7F, sizeof untouchedContrast);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            ASSERT_EQ(engine.medianAt(y, x), inside(medianWritten, y, x) ? 100 : 0x7F)
                << y << "," << x;
            ASSERT_EQ(engine.contrastAt(y, x),
                      inside(contrastWritten, y, x) ? 0.0f : untouchedContrast)
                << y << "," << x;
        }
    // One advance for every row of each pass.
    EXPECT_EQ(recorder.advances, 23 + 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, StageGeometryTest,
                         ::testing::Values(GeometryCase{"FromMaskOffset", 100, 10 * 100 + 20},
                                           GeometryCase{"FromTileWithoutRowBytes", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EmptyRegionCase {
    const char* name;
    VRect region;
};

class EmptyRegionTest : public ::testing::TestWithParam<EmptyRegionCase> {};

// An empty region must be caught before it is grown: rows 10 to 10 widened by the radius 8 would
// become rows 2 to 18, and medians would be written for them.
TEST_P(EmptyRegionTest, ComputesNothing) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    CallbackRecorder recorder;
    recorder.install(engine);
    Image<uint8_t> image(30, 30, 1);
    image.fill(100);
    image.setPixel(12, 12, 0);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    recorder.reset();
    engine.CalculateMedianAndContrastDifference(Settings(true, true, 8), GetParam().region, nullptr,
                                                30, image.rect(), 0, VPointZero);
    // Neither a progress step nor an abort question may occur, so the call returns before it
    // enters its row loops.
    EXPECT_EQ(recorder.advances, 0);
    EXPECT_EQ(recorder.abortQuestions, 0);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(engine.medianAt(y, x), suite.fillByte);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyRegionTest,
                         ::testing::Values(EmptyRegionCase{"ZeroHeight", {10, 5, 10, 20}},
                                           EmptyRegionCase{"ZeroWidth", {5, 10, 20, 10}},
                                           EmptyRegionCase{"AllZero", {0, 0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Against an independent reference ----

// Straightforward median and contrast in double precision: nth_element over
// the nine clamped samples, two-pass variances.
struct ReferenceStage {
    // Planes are stored row by row without padding. computeMedians must run before contrast, which
    // reads the median plane; until then that plane is empty.
    int32_t width, height;
    std::vector<double> grey, median;

    // Coordinates outside the image are moved to the nearest edge pixel, which repeats the edges
    // for both the median samples and the windows.
    double at(const std::vector<double>& plane, int32_t y, int32_t x) const {
        y = std::clamp(y, 0, height - 1);
        x = std::clamp(x, 0, width - 1);
        return plane[size_t(y) * width + x];
    }
    void computeMedians(int32_t radius) {
        median.resize(grey.size());
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                std::vector<double> samples;
                for (int32_t dy : {-radius, 0, radius})
                    for (int32_t dx : {-radius, 0, radius})
                        samples.push_back(at(grey, y + dy, x + dx));
                // Puts the fifth smallest of the nine samples at index 4; the rest need not be
                // sorted.
                std::nth_element(samples.begin(), samples.begin() + 4, samples.end());
                median[size_t(y) * width + x] = samples[4];
            }
    }
    double contrast(int32_t y, int32_t x, int32_t tileSize, double threshold, double max) const {
        // The window's radius is capped at 20, whereas computeMedians takes the tile size
        // uncapped. Tile size 30 thus samples 30 apart but uses a window of 41 x 41 = 1681 pixels.
        const int32_t r = std::min(20, tileSize);
        const double g = at(grey, y, x), m = at(median, y, x);
        const double d = std::fabs(g - m);
        double e = 0;
        if (d >= threshold) {
            // Counts repeated edge samples too, so every window has the same n, even at the
            // border.
            const double n = double(2 * r + 1) * (2 * r + 1);
            double sumG = 0, sumM = 0;
            for (int32_t dy = -r; dy <= r; ++dy)
                for (int32_t dx = -r; dx <= r; ++dx) {
                    sumG += at(grey, y + dy, x + dx);
                    sumM += at(median, y + dy, x + dx);
                }
            // The second pass needs the finished sums, since each deviation is taken from the
            // window's mean.
            double varG = 0, varM = 0;
            for (int32_t dy = -r; dy <= r; ++dy)
                for (int32_t dx = -r; dx <= r; ++dx) {
                    varG += std::pow(at(grey, y + dy, x + dx) - sumG / n, 2);
                    varM += std::pow(at(median, y + dy, x + dx) - sumM / n, 2);
                }
            varG /= n;
            varM /= n;
            // Compares the spread of the greys with that of the medians. The 1 keeps the quotient
            // defined when both windows are flat, and e stays below 1 because the squared
            // difference of two roots can't exceed the sum of the variances.
            e = std::pow(std::sqrt(varG) - std::sqrt(varM), 2) / (varG + varM + 1);
        }
        return std::clamp((0.25 * d + 0.75 * e * max) / max, 0.0, 1.0);
    }
};

// A grey image with smooth variation, texture and scattered spots of both
// directions, on T's scale.
template <typename T>
Image<T> TexturedImage(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> spot(0, 40);
    Image<T> image(width, height, 1);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // For 47 x 33 the slope runs from 60 to 184 and the noise adds up to 6 either way, so
            // levels stay within 54 to 190 and the spots of 5 and 250 stand out. Each kind hits
            // about one pixel in 41.
            int level = 60 + x * 2 + y + noise(random);
            const int s = spot(random);
            if (s == 0) level = 5;
            if (s == 1) level = 250;
            image.setPixel(y, x, FromLevel<T>(std::clamp(level, 0, 255)));
        }
    return image;
}

template <typename T>
void ExpectStageMatchesReference(int32_t tileSize) {
    FakeBufferSuite suite;
    Dissolve<T> engine(kGrey, 1);
    // The seed varies with the tile size, so each size gets its own image, and a failure can be
    // repeated with the same size.
    const Image<T> image = TexturedImage<T>(47, 33, 1234 + tileSize);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    CPUStageOverAll(engine, Settings(true, true, tileSize), image.size());

    ReferenceStage reference{47, 33, {}, {}};
    // The greys are read back from the engine, so the reference checks the median and contrast
    // alone and not the conversion to grey. The loops run row by row, the order that at() expects.
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 47; ++x) reference.grey.push_back(double(engine.greyAt(y, x)));
    reference.computeMedians(tileSize);
    int windows = 0;
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 47; ++x) {
            // Exact equality is right here: a median is one of the samples, chosen without
            // arithmetic, and all three pixel types convert to double without loss.
            ASSERT_EQ(double(engine.medianAt(y, x)), reference.median[size_t(y) * 47 + x])
                << "median at " << y << ", " << x;
            const double expected = reference.contrast(y, x, tileSize, ContrastThreshold<T>(),
                                                       double(MaxPixelValue<T>()));
            // The contrast does involve sums and roots, so a small tolerance allows for the
            // engine's own rounding.
            ASSERT_NEAR(engine.contrastAt(y, x), expected, 1e-4)
                << "contrast at " << y << ", " << x;
            if (expected > 0.1) ++windows;
        }
    EXPECT_GT(windows, 10);  // the window term was exercised, not only the quarter term
}

class ReferenceStageTest : public ::testing::TestWithParam<int32_t> {};

// Tile size 1 gives the dense 3 x 3 median and a 3 x 3 window; 30 samples the
// median 30 apart with a window of radius 20.
TEST_P(ReferenceStageTest, EightBitMatches) { ExpectStageMatchesReference<uint8_t>(GetParam()); }

// Sizes 21 and 30 lie past the cap of 20 on the window's radius. Their window is 41 rows high and
// the image only 33, so it reaches over an edge at every pixel.
INSTANTIATE_TEST_SUITE_P(TileSizes, ReferenceStageTest, ::testing::Values(1, 2, 3, 8, 21, 30),
                         [](const auto& info) { return "Tile" + std::to_string(info.param); });

// The threshold and maximum depend on the pixel type, so the other two types repeat the comparison
// on their own scales, with one tile size.
TEST(ReferenceStageOtherTypesTest, SixteenBitMatches) { ExpectStageMatchesReference<uint16_t>(5); }
TEST(ReferenceStageOtherTypesTest, FloatMatches) { ExpectStageMatchesReference<float>(5); }

}  // namespace
