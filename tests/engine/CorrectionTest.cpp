// Correction of flagged pixels, the write-outs and the selection dimming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "EngineTestSupport.h"

namespace {

using namespace zuvtest;

// Weight of a window offset: 9, 4, 1 on the rings at distance 1, 2, 3.
double Weight(int32_t dy, int32_t dx) {
    // The larger of the two offsets is the ring number, so (2, -3) lies on ring 3 and weighs 1.
    // The centre itself falls to the default and weighs 0, which lets a loop run over the whole 7
    // x 7 window without skipping it.
    switch (std::max(std::abs(dy), std::abs(dx))) {
    case 1: return 9;
    case 2: return 4;
    case 3: return 1;
    default: return 0;
    }
}

// Ring values (inner, middle, outer) around a single defect at (20, 20), one
// triple per channel.
template <typename T>
void ExpectSingleDefectFill(const std::vector<std::array<double, 3>>& rings,
                            const std::vector<double>& expected) {
    // Declared before the engine, so it is destroyed after it.
    FakeBufferSuite suite;
    const int16_t channels = int16_t(rings.size());
    Dissolve<T> engine(kRGB, channels);
    const VSize size{41, 41};
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_TRUE(
        PutFlags(engine, channels, size, [](int32_t y, int32_t x) { return y == 20 && x == 20; }));
    Image<T> data(41, 41, channels);
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 41; ++x) {
            // The defect itself and everything from ring 4 outward hold 250, so a fill that reads
            // its own pixel or reaches past the window shows up as too high a result.
            const int ring = std::max(std::abs(y - 20), std::abs(x - 20));
            for (int16_t c = 0; c < channels; ++c)
                data.at(y, x)[c] = ring >= 1 && ring <= 3 ? T(rings[c][ring - 1]) : T(250);
        }
    engine.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), size, VPointZero);
    for (int16_t c = 0; c < channels; ++c)
        EXPECT_EQ(double(data.at(20, 20)[c]), expected[c]) << "channel " << c;
    EXPECT_EQ(double(data.at(20, 21)[0]), rings[0][0]);  // clean pixels stay
}

// All 48 neighbours clean: weights 8 x 9 + 16 x 4 + 24 x 1 = 160.
TEST(SingleDefectTest, EightBitFlatFieldStaysFlat) {
    ExpectSingleDefectFill<uint8_t>({{100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
                                    {100, 100, 100});
}

TEST(SingleDefectTest, EightBitRingsWeighted) {
    // (72 x 10 + 64 x 20 + 24 x 40) / 160 = 18.5, truncated; (24 x 160) / 160 = 24.
    ExpectSingleDefectFill<uint8_t>({{10, 20, 40}, {100, 100, 100}, {0, 0, 160}}, {18, 100, 24});
}

// (72 x 1280 + 64 x 2560 + 24 x 5120) / 160 = 378880 / 160 = 2368, a whole number, so truncation
// plays no part here.
TEST(SingleDefectTest, SixteenBitRingsWeighted) {
    ExpectSingleDefectFill<uint16_t>({{1280, 2560, 5120}}, {2368});
}

// The first triple is the one that truncates to 18 in eight bits. 18.5 has an exact float
// representation, so the helper can compare for equality.
TEST(SingleDefectTest, FloatRingsWeightedWithoutTruncation) {
    ExpectSingleDefectFill<float>({{10, 20, 40}, {1, 1, 1}}, {18.5, 1});
}

// A defect at the pass's top-left corner has 15 window pixels, all below and
// to the right. It is filled at level 15: stopping the fill passes just
// before that level leaves it, stopping just after fills it.
TEST(CornerDefectTest, FilledAtLevelFifteenFromBelowAndRight) {
    // Levels run from 48 down, so level 15 is number 48 - 15 + 1 = 34. With 33 the stop becomes
    // true at the 34th advance, with 34 only at the 35th, one level too late to keep the corner
    // from being filled.
    for (int stopAfterAdvances : {33, 34}) {
        FakeBufferSuite suite;
        Dissolve<uint8_t> engine(kGrey, 1);
        const VSize size{30, 30};
        ASSERT_TRUE(
            PutFlags(engine, 1, size, [](int32_t y, int32_t x) { return y == 0 && x == 0; }));
        std::atomic<int> advances{0};
        // Set after PutFlags, so that nothing its stages report can shift the count of advances.
        engine.setCallbacks([&] { return advances.load() > stopAfterAdvances; }, nullptr,
                            [&](int32_t count) { advances += count; });
        Image<uint8_t> data(30, 30, 1);
        double weighted = 0, weights = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                // The largest value is 20 + 3 x 29 + 5 x 29 = 252, which still fits a byte. The
                // slope differs by axis, so swapped or misplaced neighbours change the average.
                const int value = 20 + 3 * y + 5 * x;
                data.setPixel(y, x, uint8_t(value));
                if ((y || x) && y <= 3 && x <= 3) {
                    weighted += Weight(y, x) * value;
                    weights += Weight(y, x);
                }
            }
        // Must follow the loop, which has written 20 here. An unfilled corner then reads 0, well
        // apart from the filled value of about 29.
        data.setPixel(0, 0, 0);
        engine.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), size, VPointZero);
        // Three pixels on ring 1, five on ring 2 and seven on ring 3: the 15 of the window that
        // lie inside the image.
        EXPECT_EQ(weights, 27 + 20 + 7);
        if (stopAfterAdvances == 33) {
            // Level 15 is the 34th: its pass sees the stop.
            EXPECT_EQ(data.at(0, 0)[0], 0);
        } else {
            // The sums give 1568 / 54 = 29.04; the tolerance of 1 leaves room for the truncation
            // to a byte.
            EXPECT_NEAR(data.at(0, 0)[0], weighted / weights, 1.0);
        }
    }
}

// A 7 x 7 block: sweep 1 fills all but the centre, whose window holds no
// clean pixel; sweep 2 fills the centre from the pixels sweep 1 filled.
TEST(BlockDefectTest, SevenBySevenTakesTwoSweeps) {
    FakeBufferSuite suite;
    Dissolve<float> engine(kGrey, 1);
    const VSize size{40, 40};
    const auto inBlock = [](int32_t y, int32_t x) {
        return y >= 15 && y < 22 && x >= 15 && x < 22;
    };
    ASSERT_TRUE(PutFlags(engine, 1, size, inBlock));
    CallbackRecorder recorder;
    recorder.recordEvents = true;
    // Installed after PutFlags, so the events hold the correction alone.
    recorder.install(engine);
    Image<float> data(40, 40, 1);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            data.setPixel(y, x, inBlock(y, x) ? 0.0f : float(10 + 2 * x + y));
    // A deep copy, since the samples are in a vector. The correction works in place, and the
    // expected corner value needs the pixels from before it.
    const Image<float> original = data;
    engine.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), size, VPointZero);

    // The whole list is compared in order: 2 x 49 = 98 events. A third sweep, or a step reported
    // twice, would fail the test.
    std::vector<std::string> expected;
    for (int sweep = 0; sweep < 2; ++sweep) {
        expected.push_back("start 48");
        expected.insert(expected.end(), 48, "advance 1");
    }
    EXPECT_EQ(recorder.events, expected);

    // The block's corner (15, 15), filled in sweep 1 from the original clean pixels.
    double weighted = 0, weights = 0;
    // The corner's window spans 12 to 18 on both axes. 4 x 4 of its pixels lie in the block, which
    // leaves 33 clean ones to average.
    for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx)
            if (!inBlock(15 + dy, 15 + dx)) {
                weighted += Weight(dy, dx) * original.at(15 + dy, 15 + dx)[0];
                weights += Weight(dy, dx);
            }
    EXPECT_NEAR(data.at(15, 15)[0], weighted / weights, 1e-3);
    // The centre, filled in sweep 2 from its 48 neighbours as sweep 1 left them.
    weighted = 0;
    for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx)
            weighted += Weight(dy, dx) * data.at(18 + dy, 18 + dx)[0];
    EXPECT_NEAR(data.at(18, 18)[0], weighted / 160.0, 1e-3);
    // If nothing had been filled, the centre and its neighbours would all be 0 and the check above
    // would still hold. This one rules that out; the gradient itself would give 10 + 36 + 18 = 64
    // here.
    EXPECT_GT(data.at(18, 18)[0], 30.0f);
}

// Ten sweeps reach 30 pixels into a defect; deeper pixels keep their values.
TEST(DeepDefectTest, InteriorBeyondThirtyPixelsStays) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kRGB, 3);
    const VSize size{100, 100};
    const auto inBlock = [](int32_t y, int32_t x) {
        return y >= 10 && y < 80 && x >= 10 && x < 80;
    };
    ASSERT_TRUE(PutFlags(engine, 3, size, inBlock));
    CallbackRecorder recorder;
    recorder.install(engine);
    Image<uint8_t> data(100, 100, 3);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) data.setPixel(y, x, inBlock(y, x) ? 0 : 100);
    engine.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), size, VPointZero);
    // The sweeps end at ten although flagged pixels are left in the middle.
    EXPECT_EQ(recorder.starts, 10);
    for (int32_t y = 10; y < 80; ++y)
        for (int32_t x = 10; x < 80; ++x) {
            // Depth counts from 1 at the block's edge: rows 10 and 79 both give 1. Row 39 gives 30
            // and row 40 gives 31, so the square from 40 to 49 on both axes keeps its 0.
            const int32_t depth = std::min({y - 9, 80 - y, x - 9, 80 - x});
            ASSERT_EQ(data.at(y, x)[1], depth <= 30 ? 100 : 0) << y << ", " << x;
        }
}

// ---- Write-outs ----

TEST(WriteOutDataTest, CopiesPixelsExceptUnderTheBrushArea) {
    FakeBufferSuite suite;
    Dissolve<uint16_t> engine(kRGB, 3);
    Image<uint16_t> in(6, 5, 3);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) in.at(y, x)[c] = uint16_t(1000 * c + 10 * y + x);
    engine.Prepare(in.data(), in.rowBytes(), in.colBytes(), in.rect());
    Image<uint16_t> out(6, 5, 4);  // four samples a pixel: the fourth is not the engine's
    // No input sample equals 7 (the first channel has 0 to 5, 10 to 15 and so on), so a 7 in the
    // output means the sample was not written.
    for (auto& s : out.samples) s = 7;
    // The brush buffer is wider than the image: pixel (y, x) is at offset + y x stride + x. The
    // offset is 43, and the held-back pixel (2, 3) is at 43 + 40 + 3 = 86.
    const int32_t stride = 20, offset = 2 * stride + 3;
    // Filled with 254 to show that only 255 holds a pixel back.
    std::vector<uint8_t> brush(stride * 10, 254);
    brush[offset + 2 * stride + 3] = 255;
    engine.WriteOutData(in.data(), in.rowBytes(), in.colBytes(), out.data(), out.rowBytes(),
                        out.colBytes(), in.size(), offset, brush.data(), stride);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool kept = y == 2 && x == 3;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at(y, x)[c], kept ? 7 : in.at(y, x)[c]);
            EXPECT_EQ(out.at(y, x)[3], 7);
        }
}

TEST(WriteOutDefectsTest, WritesExactly255Or0ExceptUnderTheBrushArea) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    const VSize size{40, 30};
    // Flags (5, 5), (5, 6), (6, 5) and (7, 7) in buffer coordinates.
    const auto flagged = Pattern({"##.", "#..", "..#"}, 5, 5);
    ASSERT_TRUE(PutFlags(engine, 1, size, flagged));
    // The pass is the 20 x 15 part starting at (3, 4) of the buffers.
    const VPoint origin{3, 4};
    const VSize pass{20, 15};
    // Five bytes more than the pass is wide; they must keep their 77 in each row.
    const int32_t outRowBytes = 25;
    std::vector<uint8_t> out(outRowBytes * 15, 77);
    std::vector<uint8_t> brush(pass.width * pass.height, 0);
    // The brush is indexed from the pass's corner, not the buffer's: row 2, column 1 plus the
    // origin (3, 4) is (5, 5).
    brush[2 * pass.width + 1] = 255;  // over flagged (5, 5)
    brush[0] = 255;                   // over a clean pixel
    engine.WriteOutDefects(out.data(), outRowBytes, pass, 0, brush.data(), pass.width, origin);
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < outRowBytes; ++x) {
            const uint8_t byte = out[y * outRowBytes + x];
            if (x >= pass.width || (y == 2 && x == 1) || (y == 0 && x == 0))
                EXPECT_EQ(byte, 77) << y << ", " << x;
            else
                EXPECT_EQ(byte, flagged(origin.v + y, origin.h + x) ? 255 : 0) << y << ", " << x;
        }
}

// ---- Selection dimming ----

struct DimCase {
    const char* name;
    int depth;
    double sample;
    uint8_t selection;
    double expected;
};

template <typename T>
double DimOnePixel(const DimCase& c) {
    FakeBufferSuite suite;
    Dissolve<T> engine(kGrey, 1);
    Image<T> image(2, 1, 1);
    image.setPixel(0, 0, T(c.sample));
    image.setPixel(0, 1, T(c.sample));
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    // The second pixel is fully selected and serves as the control beside the one under test.
    const uint8_t mask[2] = {c.selection, 255};
    engine.VisualizeSelection(image.data(), image.rowBytes(), image.colBytes(), mask, 2,
                              image.rect());
    EXPECT_EQ(double(image.at(0, 1)[0]), double(T(c.sample)));  // selected: unchanged
    return double(image.at(0, 0)[0]);
}

class VisualizeSelectionTest : public ::testing::TestWithParam<DimCase> {};

TEST_P(VisualizeSelectionTest, HalvesUnselectedSamples) {
    const DimCase& c = GetParam();
    // A depth other than 8 or 16 runs the float engine.
    const double result = c.depth == 8    ? DimOnePixel<uint8_t>(c)
                          : c.depth == 16 ? DimOnePixel<uint16_t>(c)
                                          : DimOnePixel<float>(c);
    EXPECT_NEAR(result, c.expected, 1e-6);
}

// 255 to 127, 1 to 0 and 3 to 1 pin down that integer halves are truncated. ByteSelected shows
// that a selection value of 1 is already enough to leave the sample undimmed. The names become
// part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, VisualizeSelectionTest,
                         ::testing::Values(DimCase{"Byte255", 8, 255, 0, 127},
                                           DimCase{"Byte1", 8, 1, 0, 0},
                                           DimCase{"ByteSelected", 8, 255, 1, 255},
                                           DimCase{"Short32768", 16, 32768, 0, 16384},
                                           DimCase{"Short3", 16, 3, 0, 1},
                                           DimCase{"Float", 32, 0.3, 0, 0.15f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
