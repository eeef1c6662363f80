// The host layer with the real engine: a start without the dialog filters the
// host's image at its own depth, and a buffer suite that refuses leaves the
// tile as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "PluginFixture.h"

namespace {

// Filters a flat image with a small dark spot through the real engine, once for each listed mode
// and depth. The fixture writes the samples straight into the host's input, and the tests then
// read the host's output after a full prepare, start, continue and finish sequence. One test
// expects the spot to be filled and the distant area untouched; the other refuses engine buffers
// and expects the source pixels back.
struct ImageCase {
    const char* name;
    int16_t mode, planes;
    int32_t depth;
};

// With 64 x 64 tiles this makes two columns and two rows, the second ones 32 wide and 16 high:
// four tiles and four progress reports.
constexpr int32_t kWidth = 96, kHeight = 80;
constexpr int32_t kSpotX = 40, kSpotY = 30;  // a 3 x 3 dark spot

class EngineRunTest : public PluginTest, public ::testing::WithParamInterface<ImageCase> {
protected:
    void SetUp() override {
        const ImageCase& c = GetParam();
        host.setImage(kWidth, kHeight, c.mode, c.planes, c.depth);
        host.setTiles(64, 64);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Covers columns 39 to 41 and rows 29 to 31, well inside the first tile.
                const bool spot = std::abs(x - kSpotX) <= 1 && std::abs(y - kSpotY) <= 1;
                for (int16_t p = 0; p < c.planes; ++p) set(x, y, p, spot ? 0.2 : 0.7);
            }
    }
    // A sample as a fraction of the depth's full scale.
    void set(int32_t x, int32_t y, int16_t plane, double v) {
        uint8_t* px = const_cast<uint8_t*>(host.inputPixel(x, y));
        switch (host.depth) {
        // Full scale is 32768 here, not 65535, and the cast cuts the fraction: 0.7 becomes 22937.
        case 16: reinterpret_cast<uint16_t*>(px)[plane] = uint16_t(v * 32768); break;
        case 32: reinterpret_cast<float*>(px)[plane] = float(v); break;
        default: px[plane] = uint8_t(v * 255); break;
        }
    }
    static double get(const uint8_t* px, int32_t depth, int16_t plane) {
        switch (depth) {
        case 16: return reinterpret_cast<const uint16_t*>(px)[plane] / 32768.0;
        case 32: return reinterpret_cast<const float*>(px)[plane];
        default: return px[plane] / 255.0;
        }
    }
};

TEST_P(EngineRunTest, StartWithoutDialogFillsTheSpotAndKeepsTheRest) {
    host.playWithoutDialog();
    ASSERT_EQ(host.filter(), noErr);
    EXPECT_EQ(host.progress.size(), 4u);
    EXPECT_EQ(host.progress.back(), std::make_pair(4, 4));
    // The three strips stay clear of the spot: rows 0 to 9, rows from 40 on and columns from 50
    // on.
    EXPECT_TRUE(host.outputEqualsInput({0, 0, 10, kWidth}));
    EXPECT_TRUE(host.outputEqualsInput({kSpotY + 10, 0, kHeight, kWidth}));
    EXPECT_TRUE(host.outputEqualsInput({0, kSpotX + 10, kHeight, kWidth}));
    const double centre = get(host.outputPixel(kSpotX, kSpotY), host.depth, 0);
    // The spot starts at 0.2 and its surroundings at 0.7, so 0.5 is reached only if most of the
    // gap was filled.
    EXPECT_GT(centre, 0.5) << "the spot was not filled";
}

TEST_P(EngineRunTest, RefusedEngineBufferAnswers108WithTheTileUnchanged) {
    // Refusing from the first call leaves the engine with nothing; from the third, it already
    // holds two buffers when it has to give up.
    for (int refusedFrom : {1, 3}) {
        SCOPED_TRACE(refusedFrom);
        // Poisoned again so that pixels written in the previous pass cannot satisfy the check. The
        // call counter restarts as well, because the refusal is tied to it.
        host.output.assign(host.output.size(), FakeHost::kOutputPoison);
        host.bufferNewCalls = 0;
        host.refuseBufferFromCall = refusedFrom;
        host.playWithoutDialog();
        EXPECT_EQ(host.filter(), memFullErr);
        EXPECT_TRUE(host.outputEqualsInput({0, 0, 64, 64}));
        EXPECT_TRUE(host.progress.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Images, EngineRunTest,
                         ::testing::Values(ImageCase{"Grey8", plugInModeGrayScale, 1, 8},
                                           ImageCase{"RGB8", plugInModeRGBColor, 3, 8},
                                           ImageCase{"CMYK8", plugInModeCMYKColor, 4, 8},
                                           ImageCase{"RGB16", plugInModeRGB48, 3, 16},
                                           ImageCase{"Lab16", plugInModeLab48, 3, 16},
                                           ImageCase{"Grey32", plugInModeGray32, 1, 32},
                                           ImageCase{"RGB32", plugInModeRGB96, 3, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
