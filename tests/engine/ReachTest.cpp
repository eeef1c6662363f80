// How far around a rectangle the pipeline reads: a pass over NeededRect gives
// the corrected pixels of the rectangle exactly as a pass over the whole image,
// and a pass one pixel short of it does not, on a scene built so that every
// stage reads as far as it can.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"

namespace {

using namespace zuvtest;

// A black field: every fill is a sum of exact zeros except what comes from
// the one source that the chain switches.
constexpr float kField = 0.0f;
constexpr float kBright = 1.0f;

// Float samples: the fills are not rounded, so the influence of a source 30
// pixels away, however small, still shows.
// The pipeline of the final run over pass (image coordinates, which are the
// planes' too); the corrected pixels of the pass land in out.
void RunPass(const Image<float>& in, Image<float>& out, const VRect& pass,
             const std::vector<uint8_t>& intensity, int32_t tileSize) {
    Dissolve<float> engine(kGrey, 1);
    FilterSettings settings = Settings(true, true, tileSize);
    settings.detectionIntensity = 20;
    const VSize size = RectSize(pass);
    const int32_t offset = pass.left + pass.top * in.width;
    engine.Prepare(in.at(pass.top, pass.left), in.rowBytes(), in.colBytes(), pass);
    engine.CalculateMedianAndContrastDifference(settings, pass, nullptr, in.width, pass, offset,
                                                VPointZero);
    engine.MarkDefects(nullptr, nullptr, 0, size, offset, settings.detectionIntensity,
                       intensity.data(), nullptr, in.width, VPointZero);
    engine.IgnoreSmallDefects(size, tileSize, VPointZero);
    engine.WriteOutData(in.at(pass.top, pass.left), in.rowBytes(), in.colBytes(),
                        out.at(pass.top, pass.left), out.rowBytes(), out.colBytes(), size, offset,
                        nullptr, in.width);
    engine.CorrectDefects(out.at(pass.top, pass.left), out.rowBytes(), out.colBytes(), size,
                          VPointZero);
}

int32_t Differing(const Image<float>& a, const Image<float>& b, const VRect& r) {
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) n += *a.at(y, x) != *b.at(y, x);
    return n;
}

// The chain, left to right along row py, for a wanted rectangle whose right
// edge is column px:
//   a bright block of radius 28 around (py, px), flagged whole (its medians
//   sample the field), filled in the tenth sweep from clean pixels up to 30
//   away;
//   at px + 30 a bright line of minDefectSize + 1 pixels: kept as a defect
//   only while its last pixel a is flagged, else cleared, so that px + 30
//   becomes a clean source of the block's fill or not;
//   a's flag hangs on its contrast, whose window reaches the medians of
//   column a + R, which sample column a + R + tileSize: two bright columns
//   there make those medians bright, and a's intensity byte puts the limit
//   between a's two contrasts.
class ReachTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(ReachTest, PassOverNeededRectMatchesTheWholeImageAndOnePixelLessDoesNot) {
    FakeBufferSuite suite;
    const int32_t tileSize = GetParam();
    const int32_t contrastRadius = std::min(20, tileSize);
    const int32_t minDefect = int32_t(MinDefectSize(tileSize));
    const int32_t reach = 30 + minDefect + contrastRadius + tileSize;
    const int32_t px = 40, py = tileSize + contrastRadius + 5;
    const int32_t width = px + reach + 5, height = 2 * py + 1;
    const VRect wanted{py - 28, px - 28, py + 29, px + 1};
    ASSERT_EQ(NeededRect(wanted, tileSize), ShrinkRect(wanted, -reach, -reach));

    Image<float> in(width, height, 1);
    in.fill(kField);
    for (int32_t y = py - 28; y <= py + 28; ++y)
        for (int32_t x = px - 28; x <= px + 28; ++x) in.setPixel(y, x, kBright);
    const int32_t a = px + 30 + minDefect;  // the line's last pixel
    for (int32_t x = px + 30; x <= a; ++x) in.setPixel(py, x, kBright);
    const int32_t column = a + contrastRadius;
    // Only the window rows below the line: the columns would otherwise make
    // the medians of the line itself bright at tile size 30.
    for (int32_t y = py + 1 - tileSize; y <= py + contrastRadius + tileSize; ++y) {
        in.setPixel(y, column, kBright);
        in.setPixel(y, column + tileSize, kBright);
    }
    std::vector<uint8_t> intensity(size_t(width) * height, 255);
    // A contrast limit of 0.553, between a's contrast without and with the
    // bright medians (about 0.49 and 0.62 at tile size 30, 0.26 and 1.0 at 100).
    intensity[size_t(py) * width + a] = 57;

    Image<float> whole = in, needed = in, short_ = in;
    RunPass(in, whole, in.rect(), intensity, tileSize);
    ASSERT_GT(Differing(whole, in, wanted), 0) << "the block was not corrected";

    const VRect neededPass = IntersectRect(NeededRect(wanted, tileSize), in.rect());
    RunPass(in, needed, neededPass, intensity, tileSize);
    EXPECT_EQ(Differing(needed, whole, wanted), 0);

    VRect shortPass = neededPass;
    shortPass.right -= 1;
    RunPass(in, short_, shortPass, intensity, tileSize);
    EXPECT_GT(Differing(short_, whole, wanted), 0) << "a margin of reach - 1 would do";
}

// The block is flagged whole only when the medians sample past it.
INSTANTIATE_TEST_SUITE_P(TileSizes, ReachTest, ::testing::Values(30, 100));

}  // namespace
