// Defect marking from contrast and planes, and the removal of small components.
#include <gtest/gtest.h>

#include <queue>
#include <random>

#include "EngineTestSupport.h"

namespace {

using namespace zuvtest;

// ---- MarkDefects ----

// Two candidates in a flat field of 100: a strong spot (200, contrast 0.827)
// at (20, 20) and a weak one (101, contrast 0.25 / 255) at (20, 60).
class MarkDefectsTest : public ::testing::Test {
protected:
    // Order matters here: Prepare hands the engine the pixels, the CPU stage computes the
    // contrasts, and Mark in the test body turns those contrasts into flags. A failed ASSERT in
    // SetUp keeps the test body from running on a bad scene.
    void SetUp() override {
        // The constructor takes width before height, while setPixel and the engine's accessors
        // take the row first: (20, 60) is row 20, column 60.
        Image<uint8_t> image(81, 41, 1);
        image.fill(100);
        image.setPixel(20, 20, 200);
        image.setPixel(20, 60, 101);
        engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
        CPUStageOverAll(engine, Settings(true, true, 8), image.size());
        // The expected results below rest on these two values. The strong spot must lie between
        // the limits 0.597647 and 0.946, and the weak one must be above 0 yet far below both.
        ASSERT_NEAR(engine.contrastAt(20, 20), 0.8269, 5e-4);
        ASSERT_FLOAT_EQ(engine.contrastAt(20, 60), 0.25f / 255.0f);
    }
    // Marks the whole image with no mask, selection or brush, so that the contrast and the
    // intensity decide alone. The planes' stride equals the image width, 81, and the offset is 0.
    void Mark(int32_t intensity, const uint8_t* intensityPlane) {
        engine.MarkDefects(nullptr, nullptr, 0, size, 0, intensity, intensityPlane, nullptr, 81,
                           VPointZero);
    }
    // Adds up the flags of all 81 x 41 pixels, so a test can also notice a flag outside the two
    // spots.
    int FlagCount() const {
        int count = 0;
        for (int32_t y = 0; y < 41; ++y)
            for (int32_t x = 0; x < 81; ++x) count += engine.defectAt(y, x);
        return count;
    }

    // Must stay declared before the engine: members are destroyed in reverse order, and the engine
    // releases its buffers into the suite.
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine{kGrey, 1};
    // Has to match the image built in SetUp and the loop bounds in FlagCount.
    const VSize size{81, 41};
};

// One combination of intensity setting and map byte, with the flags expected at the strong spot
// (20, 20) and the weak spot (20, 60).
struct IntensityCase {
    // Becomes part of the test's name, so it must be unique in its list and made of characters
    // that GoogleTest accepts there.
    const char* name;
    int32_t detectionIntensity;
    int intensityByte;  // -1: no intensity plane
    bool strongFlagged, weakFlagged;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class IntensityTest : public MarkDefectsTest,
                      public ::testing::WithParamInterface<IntensityCase> {};

TEST_P(IntensityTest, ThresholdFollowsIntensityAndMap) {
    const IntensityCase& c = GetParam();
    // The max keeps -1 from wrapping to 255. The plane is built in that case too, but the call
    // below then passes null in its place.
    const std::vector<uint8_t> plane(81 * 41, uint8_t(std::max(c.intensityByte, 0)));
    Mark(c.detectionIntensity, c.intensityByte < 0 ? nullptr : plane.data());
    EXPECT_EQ(engine.defectAt(20, 20), c.strongFlagged);
    EXPECT_EQ(engine.defectAt(20, 60), c.weakFlagged);
    // Flat pixels have contrast 0, which no threshold flags.
    EXPECT_EQ(FlagCount(), int(c.strongFlagged) + int(c.weakFlagged));
}

// With the strong contrast at 0.827, a limit of 0.597647 flags the strong spot and not the weak
// one, while 0.946 flags neither. The two "AnyContrast" cases need the limit to fall below 0.25 /
// 255, about 0.001.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntensityTest,
    ::testing::Values(IntensityCase{"NeutralAtEight", 8, 128, true,
                                    false},  // flagged above 0.597647
                      IntensityCase{"ByteZeroSuppresses", 8, 0, false, false},
                      IntensityCase{"Byte255FlagsAnyContrast", 8, 255, true, true},
                      IntensityCase{"IntensityTwentyFlagsAnyContrast", 20, 128, true, true},
                      IntensityCase{"IntensityOneNeedsMore", 1, 128, false, false},  // above 0.946
                      // No intensity plane: every pixel reads the neutral byte.
                      IntensityCase{"NoPlaneIsNeutral", 8, -1, true, false},
                      IntensityCase{"NoPlaneAtTwenty", 20, -1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Intensity 8, neutral byte 128: t = 0.4, a = 0.0039216, T = 0.402353, so a
// pixel is flagged exactly when its contrast exceeds 0.597647. Checked over
// a textured image whose contrasts spread over 0..1.
TEST(MarkDefectsThresholdTest, NeutralThresholdAtIntensityEight) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    const std::vector<int> levels = SpeckledLevels(64, 48, 7);
    Image<uint8_t> image(64, 48, 1);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) image.setPixel(y, x, uint8_t(levels[size_t(y) * 64 + x]));
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    CPUStageOverAll(engine, Settings(true, true, 3), image.size());
    const std::vector<uint8_t> plane(64 * 48, 128);
    engine.MarkDefects(nullptr, nullptr, 0, image.size(), 0, 8, plane.data(), nullptr, 64,
                       VPointZero);
    // Counts the pixels checked on each side of the limit, so the test can't pass on an image that
    // lies wholly on one side.
    int above = 0, below = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const float contrast = engine.contrastAt(y, x);
            // The limit is written to six decimals, so a contrast within 1e-5 of it could fall on
            // either side through rounding alone. Such pixels are skipped and not counted.
            if (std::fabs(contrast - 0.597647f) < 1e-5f) continue;
            ASSERT_EQ(engine.defectAt(y, x), contrast > 0.597647f) << contrast;
            (contrast > 0.597647f ? above : below) += 1;
        }
    EXPECT_GT(above, 20);
    EXPECT_GT(below, 20);
}

// Bytes to put at the strong spot, and whether that spot should still be flagged. A plane whose
// byte is -1 is passed as null.
struct PlaneCase {
    const char* name;
    int maskByte;       // -1: no plane
    int brushByte;      // -1: no plane
    int selectionByte;  // -1: no plane
    bool flagged;
};

class PlanesTest : public MarkDefectsTest, public ::testing::WithParamInterface<PlaneCase> {};

// The mask, brush and intensity planes are image-sized (stride 100, the pass
// starting at offset 3 x 100 + 7); the selection is the pass's own plane.
// Each case sets one byte at the strong spot and lets every other pixel pass.
TEST_P(PlanesTest, ExcludeThePixel) {
    const PlaneCase& c = GetParam();
    // The offset is 307. The last pixel of the pass is then at 307 + 40 * 100 + 80 = 4387, inside
    // the 5000 bytes of each image-sized plane.
    const int32_t stride = 100, offset = 3 * stride + 7;
    // Here 307 + 2000 + 20 = 2327, which is row 23, column 27 of the plane. An engine that ignored
    // the offset would read row 20, column 20 and miss the byte set below.
    const size_t spot = size_t(offset + 20 * stride + 20);
    std::vector<uint8_t> mask(stride * 50, 255), brush(stride * 50, 0), intensity(stride * 50, 128);
    std::vector<uint8_t> selection(81 * 41, 255);
    if (c.maskByte >= 0) mask[spot] = uint8_t(c.maskByte);
    if (c.brushByte >= 0) brush[spot] = uint8_t(c.brushByte);
    // The selection has its own stride of 81 and no offset, so the same spot is at index 1640
    // here.
    if (c.selectionByte >= 0) selection[20 * 81 + 20] = uint8_t(c.selectionByte);
    // Intensity 8 with the neutral byte 128 flags the strong spot by itself, as the NoPlanes case
    // confirms, so a cleared flag comes from the plane under test.
    engine.MarkDefects(c.maskByte >= 0 ? mask.data() : nullptr,
                       c.selectionByte >= 0 ? selection.data() : nullptr, 81, size, offset, 8,
                       intensity.data(), c.brushByte >= 0 ? brush.data() : nullptr, stride,
                       VPointZero);
    EXPECT_EQ(engine.defectAt(20, 20), c.flagged);
}

// The pairs pin each plane's cut-off: a mask byte of 254 already excludes the pixel, a brush byte
// excludes it at 255 but not at 254, and a selection byte excludes it at 0 but not at 1.
INSTANTIATE_TEST_SUITE_P(Cases, PlanesTest,
                         ::testing::Values(PlaneCase{"NoPlanes", -1, -1, -1, true},
                                           PlaneCase{"MaskInside", 255, -1, -1, true},
                                           PlaneCase{"Mask254", 254, -1, -1, false},
                                           PlaneCase{"Brush255", -1, 255, -1, false},
                                           PlaneCase{"Brush254", -1, 254, -1, true},
                                           PlaneCase{"SelectionZero", -1, -1, 0, false},
                                           PlaneCase{"SelectionOne", -1, -1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- IgnoreSmallDefects ----

struct MinSizeCase {
    int32_t tileSize;
    // The largest component still cleared at this tile size, written as a literal so that the
    // table checks the engine's own calculation.
    int32_t minDefectSize;
};

class MinDefectSizeTest : public ::testing::TestWithParam<MinSizeCase> {};

// A run of minDefectSize pixels is cleared, a run one longer stays.
TEST_P(MinDefectSizeTest, ClearsComponentsUpToTheMinimum) {
    const MinSizeCase& c = GetParam();
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    const VSize size{100, 60};
    // Two runs, 30 rows apart so that they can't join. For tile size 8 and minimum 4, row 10 has
    // columns 5 to 8 and must be cleared; row 40 has columns 5 to 9 and must stay. The longest
    // run, 42 pixels, still fits the width of 100.
    const auto flagged = [&](int32_t y, int32_t x) {
        return (y == 10 && x >= 5 && x < 5 + c.minDefectSize) ||
               (y == 40 && x >= 5 && x < 5 + c.minDefectSize + 1);
    };
    ASSERT_TRUE(PutFlags(engine, 1, size, flagged));
    engine.IgnoreSmallDefects(size, c.tileSize, VPointZero);
    for (int32_t x = 0; x < 100; ++x) {
        EXPECT_FALSE(engine.defectAt(10, x)) << x;
        EXPECT_EQ(engine.defectAt(40, x), flagged(40, x)) << x;
    }
}

// The minimum grows in uneven steps: tile sizes 5, 6 and 7 share 3, and 10 and 12 share 5. Tests
// are named by tile size, so each size may be listed once.
INSTANTIATE_TEST_SUITE_P(
    Table, MinDefectSizeTest,
    ::testing::Values(MinSizeCase{1, 1}, MinSizeCase{2, 1}, MinSizeCase{3, 2}, MinSizeCase{4, 2},
                      MinSizeCase{5, 3}, MinSizeCase{6, 3}, MinSizeCase{7, 3}, MinSizeCase{8, 4},
                      MinSizeCase{10, 5}, MinSizeCase{12, 5}, MinSizeCase{15, 7},
                      MinSizeCase{20, 9}, MinSizeCase{30, 13}, MinSizeCase{40, 17},
                      MinSizeCase{50, 21}, MinSizeCase{100, 41}),
    [](const auto& info) { return "Tile" + std::to_string(info.param.tileSize); });

struct ComponentCase {
    const char* name;
    // Rows from top to bottom, with '#' for a flagged pixel. The marks must form one component,
    // since a single result is expected for all of them.
    std::vector<std::string> pattern;
    int32_t tileSize;
    bool stays;
};

class ComponentTest : public ::testing::TestWithParam<ComponentCase> {};

// Compares all 60 x 60 pixels, so a component that is cleared in part, or a flag that appears
// elsewhere, fails the test.
TEST_P(ComponentTest, KeepsOrClearsTheWholeComponent) {
    const ComponentCase& c = GetParam();
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    const VSize size{60, 60};
    const auto flagged = Pattern(c.pattern, 10, 10);
    ASSERT_TRUE(PutFlags(engine, 1, size, flagged));
    engine.IgnoreSmallDefects(size, c.tileSize, VPointZero);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 60; ++x)
            ASSERT_EQ(engine.defectAt(y, x), c.stays && flagged(y, x)) << y << ", " << x;
}

// By the table above, tile size 8 clears up to 4 pixels, so the square of four goes and the five
// stay. Tile size 20 clears up to 9, which takes the U of 9 pixels but leaves the prongs with 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentTest,
    ::testing::Values(ComponentCase{"IsolatedPixel", {"#"}, 8, false},
                      ComponentCase{"FourPixels", {"##", "##"}, 8, false},
                      ComponentCase{"FivePixels", {"##.", "###"}, 8, true},
                      // Two pixels touching at a corner are one component of 2 (> 1).
                      ComponentCase{"CornerTouchingPair", {"#.", ".#"}, 1, true},
                      ComponentCase{"AntiDiagonalPair", {".#", "#."}, 1, true},
                      // The arms get labels 1 and 2; they meet in the bottom row. Label 1
                      // counts 7 pixels, the whole U 9; tile size 15 clears up to 7.
                      ComponentCase{"UShape", {"#...#", "#...#", "#####"}, 15, true},
                      ComponentCase{"UShapeTooSmall", {"#...#", "#...#", "#####"}, 20, false},
                      // Three prongs with labels 1, 2, 3 joined by the bottom row: 11 pixels,
                      // label 1 itself counts 7.
                      ComponentCase{"ThreeProngs", {"#.#.#", "#.#.#", "#####"}, 20, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentEdgeTest, CountsOnlyInsideThePass) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    const VSize size{60, 60};
    // A run of 8 across the pass's left edge (column 10): 3 pixels inside.
    const auto flagged = [](int32_t y, int32_t x) { return y == 20 && x >= 5 && x < 13; };
    ASSERT_TRUE(PutFlags(engine, 1, size, flagged));
    // The pass covers rows and columns 10 to 39. Tile size 8 clears up to 4 pixels: the 3 inside
    // are cleared although the full run of 8 would have stayed.
    engine.IgnoreSmallDefects({30, 30}, 8, {10, 10});
    for (int32_t x = 5; x < 10; ++x) EXPECT_TRUE(engine.defectAt(20, x)) << "outside the pass";
    for (int32_t x = 10; x < 13; ++x) EXPECT_FALSE(engine.defectAt(20, x)) << "inside the pass";
}

// Random flag patterns against a flood fill: 8-connected components larger
// than the minimum stay, whatever order the labels were merged in.
TEST(ComponentReferenceTest, MatchesAFloodFill) {
    FakeBufferSuite suite;
    // One engine serves all three seeds, so the test also covers preparing it again after an
    // earlier image has been marked and cleaned.
    Dissolve<uint8_t> engine(kGrey, 1);
    const int32_t width = 90, height = 70;
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Two grey levels at random: a pixel differs from its dense 3 x 3
        // median about a third of the time, and an intensity map of 255
        // flags every such pixel.
        std::mt19937 random(seed);
        // The standard fixes the output of mt19937 but not of this distribution, so the pattern
        // may differ between standard libraries. The checks at the end of the loop are therefore
        // loose lower bounds.
        std::bernoulli_distribution bright(0.45);
        Image<uint8_t> image(width, height, 1);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) image.setPixel(y, x, bright(random) ? 110 : 100);
        engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
        CPUStageOverAll(engine, Settings(true, true, 1), image.size());
        const std::vector<uint8_t> plane(size_t(width) * height, 255);
        engine.MarkDefects(nullptr, nullptr, 0, image.size(), 0, 8, plane.data(), nullptr, width,
                           VPointZero);
        // The flags must be copied before IgnoreSmallDefects, which clears them in the engine; the
        // flood fill needs the state before that.
        std::vector<int> flags(size_t(width) * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                flags[size_t(y) * width + x] = engine.defectAt(y, x);

        // The two belong together: 3 is the table's minimum for tile size 5.
        const int32_t tileSize = 5, minDefectSize = 3;
        engine.IgnoreSmallDefects(image.size(), tileSize, VPointZero);

        // -1 means not reached yet; any other value is an index into componentSize.
        std::vector<int> component(flags.size(), -1);
        std::vector<int> componentSize;
        for (int32_t start = 0; start < width * height; ++start) {
            if (!flags[start] || component[start] >= 0) continue;
            const int id = int(componentSize.size());
            componentSize.push_back(0);
            std::queue<int32_t> queue;
            queue.push(start);
            // A pixel is labelled when it is queued, not when it is taken out. Otherwise several
            // neighbours could queue it, and it would be counted more than once.
            component[start] = id;
            while (!queue.empty()) {
                const int32_t p = queue.front();
                queue.pop();
                ++componentSize[id];
                // The offset (0, 0) needs no special case, because the pixel itself already has
                // its label.
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t y = p / width + dy, x = p % width + dx;
                        // The column check stops a step from wrapping into the next row: from p =
                        // 89, at the end of row 0, dx = 1 would give index 90, the start of row 1.
                        if (y < 0 || y >= height || x < 0 || x >= width) continue;
                        const int32_t q = y * width + x;
                        if (flags[q] && component[q] < 0) {
                            component[q] = id;
                            queue.push(q);
                        }
                    }
            }
        }
        int kept = 0, cleared = 0;
        for (int32_t p = 0; p < width * height; ++p) {
            // The flag is tested first because an unflagged pixel still has component -1, which
            // must not be used as an index.
            const bool expected = flags[p] && componentSize[component[p]] > minDefectSize;
            ASSERT_EQ(engine.defectAt(p / width, p % width), expected)
                << "seed " << seed << " at " << p;
            if (flags[p]) (expected ? kept : cleared) += 1;
        }
        // These bounds make sure that each seed gives plenty of kept pixels, cleared pixels and
        // separate components, so that the comparison means something.
        EXPECT_GT(kept, 100);
        EXPECT_GT(cleared, 50);
        EXPECT_GT(componentSize.size(), 50u);
    }
}

}  // namespace
