// The full-resolution run over the host's tiles, observed through the spy
// engine: requests in the image's coordinates, engine calls in the planes'.
#include <gtest/gtest.h>

#include "PluginFixture.h"
#include "SpyEngine.h"
#include "ZUVOperation.h"

using namespace ZUVPlugin;

namespace {

// Runs PerformFilter over a fake host's tiles and checks what the host was asked for, what the
// engine was told and which pixels were written. Most tests go through the fixture's run(), which
// makes the call and then commits the host's pending output tile, so that host.output can be
// inspected. Requests are compared in image coordinates and engine calls in coordinates relative
// to this rectangle, and tileAt(), grownAt() and local() work out the expected values for both.
// The engine's log gSpy is global and is reset before each test and between runs within one.
// Failure tests look at the same logs to see how far the run got and that the engine was
// destroyed.
constexpr VRect kFilterRect{100, 50, 800, 1050};  // 1000 x 700 at (top 100, left 50)

class FilterRunTest : public PluginTest {
protected:
    // The image is 1100 wide and 850 high, so the filter rectangle has pixels around it on all
    // four sides. A mix-up of image and local coordinates then gives different numbers.
    void SetUp() override {
        gSpy = SpyLog{};
        host.setImage(1100, 850, plugInModeRGBColor, 3, 8);
        host.setFilterRect(kFilterRect);
        host.setTiles(256, 256);
    }

    // The output tile of the last request stays pending in the host until the next advance, so it
    // is committed by hand. This happens after errors too, which lets tests inspect the tile in
    // which the run stopped.
    OSErr run(const VRect& area, int32_t stride = 0, const uint8_t* mask = nullptr,
              const uint8_t* intensity = nullptr, bool ignoreSelection = false) {
        SuitesOfCall suites(host);
        const OSErr err = PerformFilter(settings, area, stride, mask, intensity, ignoreSelection);
        host.commitOutput();
        return err;
    }

    // The tile (i, k) of the filter rectangle, in image coordinates.
    static VRect tileAt(int i, int k) {
        // Tiles are 256 a side and cut at the bottom and right. Tile (2, 3) starts at top 612,
        // left 818 and would end at 868, 1074, so it is cut to 800, 1050 and is 188 high and 232
        // wide.
        VRect t{kFilterRect.top + i * 256, kFilterRect.left + k * 256, 0, 0};
        t.bottom = std::min(t.top + 256, kFilterRect.bottom);
        t.right = std::min(t.left + 256, kFilterRect.right);
        return t;
    }
    // OffsetRect takes the horizontal shift first, then the vertical one. The filter rectangle's
    // corner (top 100, left 50) becomes (0, 0).
    static VRect local(const VRect& t) {
        return OffsetRect(t, -kFilterRect.left, -kFilterRect.top);
    }
    // What the engine works over for tile (i, k): the tile and the margin its
    // pixels depend on, inside the filter rectangle.
    VRect grownAt(int i, int k) const {
        // This reads the fixture's settings, so a test that changes tileSize must do so before it
        // asks for the expected rectangle.
        return IntersectRect(NeededRect(tileAt(i, k), settings.tileSize), kFilterRect);
    }

    bool outputIsInvertedInput(const VRect& r) const {
        // Bytes are compared, not samples, so this serves any depth. The cast is needed because ~
        // promotes to int: ~0x10 is -17, which never equals the byte 0xEF.
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                for (size_t b = 0; b < host.pixelBytes(); ++b)
                    if (host.outputPixel(x, y)[b] != uint8_t(~host.inputPixel(x, y)[b]))
                        return false;
        return true;
    }
    // Bytes that were never written still hold the poison value. One differing byte in the
    // rectangle is enough to fail.
    bool outputUntouched(const VRect& r) const {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                for (size_t b = 0; b < host.pixelBytes(); ++b)
                    if (host.outputPixel(x, y)[b] != FakeHost::kOutputPoison) return false;
        return true;
    }

    FilterSettings settings = DefaultFilterSettings();
};

// A stride of 1008 for rows 1000 pixels wide tells the two apart: a point at left 10, top 2 has
// offset 10 + 2 * 1008 = 2026, where the width would give 2010.
TEST_F(FilterRunTest, WalksTwelveTilesInRowMajorOrderAndFiltersEachOnce) {
    const VRect whole{0, 0, 700, 1000};
    const int32_t stride = 1008;
    // Both planes hold 1008 * 700 = 705600 bytes and outlive the run, so the logged pointers can
    // be compared with data() below.
    std::vector<uint8_t> mask(size_t(stride) * 700), intensity(mask.size());
    settings.detectionIntensity = 13;
    settings.tileSize = 6;
    ASSERT_EQ(run(whole, stride, mask.data(), intensity.data()), noErr);

    // These counts are asserted, not just expected, because the loop below indexes the logs up to
    // 11.
    ASSERT_EQ(host.requests.size(), 12u);
    ASSERT_EQ(host.progress.size(), 12u);
    EXPECT_EQ(gSpy.created, 1);
    EXPECT_EQ(gSpy.channels, 3);
    EXPECT_EQ(gSpy.colorSpace, 0);
    EXPECT_EQ(gSpy.depth, 8);
    const auto prepares = gSpy.of(SpyStage::Prepare);
    const auto calcs = gSpy.of(SpyStage::Calculate);
    const auto marks = gSpy.of(SpyStage::Mark);
    ASSERT_EQ(prepares.size(), 12u);
    ASSERT_EQ(calcs.size(), 12u);
    ASSERT_EQ(marks.size(), 12u);
    EXPECT_EQ(gSpy.of(SpyStage::IgnoreSmall).size(), 12u);
    EXPECT_EQ(gSpy.of(SpyStage::WriteOut).size(), 12u);
    EXPECT_EQ(gSpy.of(SpyStage::Correct).size(), 12u);

    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        // Row-major order with four tiles a row: n = 6 is row 1, column 2.
        const VRect t = tileAt(n / 4, n % 4);
        const VRect g = grownAt(n / 4, n % 4);
        const VRect l = local(g);
        const FakeRequest& r = host.requests[n];
        EXPECT_EQ((VRect{r.in.top, r.in.left, r.in.bottom, r.in.right}), g);
        EXPECT_EQ((VRect{r.out.top, r.out.left, r.out.bottom, r.out.right}), t);
        EXPECT_EQ(r.inLo, 0);
        EXPECT_EQ(r.inHi, 2);
        EXPECT_EQ(r.outLo, 0);
        EXPECT_EQ(r.outHi, 2);
        EXPECT_EQ(r.wantsAbsolute, 1);
        EXPECT_EQ(host.progress[n], std::make_pair(n + 1, 12));
        EXPECT_TRUE(RectHeight(t) == 256 || RectHeight(t) == 188);
        EXPECT_TRUE(RectWidth(t) == 256 || RectWidth(t) == 232);

        // Only the size is compared here; the position of the grown tile is checked through the
        // Calculate call.
        EXPECT_EQ(RectSize(prepares[n].rect), RectSize(g));
        EXPECT_EQ(calcs[n].tileRect, l);
        EXPECT_EQ(calcs[n].rect, l);  // the region: the tile inside the whole area
        EXPECT_EQ(calcs[n].offset, l.left + l.top * stride);
        EXPECT_EQ(calcs[n].origin, VPointZero);
        EXPECT_EQ(calcs[n].mask, mask.data());
        EXPECT_EQ(calcs[n].stride, stride);
        EXPECT_EQ(calcs[n].settings, settings);
        EXPECT_EQ(marks[n].size, RectSize(g));
        EXPECT_EQ(marks[n].offset, l.left + l.top * stride);
        EXPECT_EQ(marks[n].intensity, intensity.data());
        EXPECT_EQ(marks[n].mask, mask.data());
        EXPECT_EQ(marks[n].stride, stride);
        EXPECT_EQ(marks[n].brush, nullptr);
        EXPECT_EQ(marks[n].detectionIntensity, 13);
        EXPECT_EQ(marks[n].origin, VPointZero);
        EXPECT_EQ(gSpy.of(SpyStage::IgnoreSmall)[n].tileSize, 6);
    }
    EXPECT_EQ(host.requests.front().in.top, 100);
    EXPECT_EQ(host.requests.front().in.left, 50);
    EXPECT_EQ(calcs.front().tileRect,
              (VRect{0, 0, 256 + 45, 256 + 45}));  // reach 45 at tile size 6
    EXPECT_EQ(calcs.front().offset, 0);
    EXPECT_EQ(host.requests.back().in.bottom, kFilterRect.bottom);
    EXPECT_EQ(host.requests.back().in.right, kFilterRect.right);

    EXPECT_EQ(host.record.inputRate, kFixedOne);
    EXPECT_EQ(host.record.maskRate, kFixedOne);
    EXPECT_EQ(host.record.inputPadding, 255);
    EXPECT_EQ(host.record.maskPadding, 255);
    const BigDocumentStruct& b = host.bigDocument;
    // The OR is zero only if all four sides are zero, so one check shows that the request
    // rectangles were cleared when the run ended.
    EXPECT_EQ(b.inRect32.bottom | b.outRect32.bottom | b.maskRect32.bottom | b.inRect32.right, 0);

    EXPECT_TRUE(outputIsInvertedInput(kFilterRect));
    // The 100 image rows above the filter rectangle must keep the poison over their full width.
    EXPECT_TRUE(outputUntouched({0, 0, 100, 1100}));
    EXPECT_EQ(gSpy.destroyed, 1);
}

// The area is in local coordinates and lies within the first tile. The second tile starts at local
// left 256, so its margin would have to exceed 156 pixels to touch the area; the regions of the
// other tiles are therefore null, yet their pixels must still reach the output.
TEST_F(FilterRunTest, TileOutsideTheAreaIsStillPreparedAndWritten) {
    ASSERT_EQ(run({0, 0, 100, 100}), noErr);
    const auto calcs = gSpy.of(SpyStage::Calculate);
    ASSERT_EQ(calcs.size(), 12u);
    EXPECT_EQ(calcs[0].rect, (VRect{0, 0, 100, 100}));
    for (size_t n = 1; n < calcs.size(); ++n) EXPECT_TRUE(RectIsNull(calcs[n].rect)) << n;
    EXPECT_EQ(gSpy.of(SpyStage::Correct).size(), 12u);
    EXPECT_TRUE(outputIsInvertedInput(kFilterRect));
}

TEST_F(FilterRunTest, ZeroOrNegativeTileSizeAnswers30100BeforeAnything) {
    for (auto [w, h] : {std::pair{0, 256}, std::pair{256, 0}, std::pair{-256, 256}}) {
        // Gives each pair a distinct label: 256, 256000 and -255744.
        SCOPED_TRACE(w * 1000 + h);
        host.setTiles(w, h);
        EXPECT_EQ(run({0, 0, 700, 1000}), filterBadParameters);
    }
    EXPECT_EQ(gSpy.created, 0);
    EXPECT_TRUE(host.requests.empty());
}

// With height 300 the 700 rows split into 300, 300 and 100, and with height 1 into 700 tiles. In
// the last case left + width is 50 + INT32_MAX - 60, which still fits by 10, but adding a larger
// margin or rounding up a tile count before clamping would overflow.
TEST_F(FilterRunTest, TileSidesNearThe32BitLimitGiveTilesInsideTheFilterRectangle) {
    // The filter rectangle starts at (100, 50), so top + side would overflow.
    struct Case {
        int32_t w, h;
        size_t tiles;
    };
    for (const Case c :
         {Case{INT32_MAX, INT32_MAX, 1}, Case{INT32_MAX, 300, 3}, Case{INT32_MAX - 60, 1, 700}}) {
        SCOPED_TRACE(c.h);
        // One host and one spy serve all the cases, so their logs are emptied to make the counts
        // below belong to a single run.
        gSpy = SpyLog{};
        host.requests.clear();
        host.progress.clear();
        host.setTiles(c.w, c.h);
        ASSERT_EQ(run({0, 0, 700, 1000}), noErr);
        ASSERT_EQ(host.requests.size(), c.tiles);
        EXPECT_EQ(host.progress.back(), std::make_pair(int32_t(c.tiles), int32_t(c.tiles)));
        for (const FakeRequest& r : host.requests) {
            EXPECT_EQ(r.out.left, kFilterRect.left);
            EXPECT_EQ(r.out.right, kFilterRect.right);
            EXPECT_GT(r.out.bottom, r.out.top);
            EXPECT_LE(r.out.bottom, kFilterRect.bottom);
            EXPECT_GE(r.in.top, kFilterRect.top);
            EXPECT_LE(r.in.bottom, kFilterRect.bottom);
        }
        EXPECT_EQ(host.requests.back().out.bottom, kFilterRect.bottom);
    }
}

TEST_F(FilterRunTest, ChannelCountTheEngineCannotTakeAnswers30100) {
    for (auto [mode, planes] : {std::pair{int16_t(plugInModeMultichannel), int16_t(5)},
                                std::pair{int16_t(plugInModeMultichannel), int16_t(0)},
                                std::pair{int16_t(40), int16_t(3)}}) {
        // The record is changed directly while the host's own image stays at three planes. That
        // does no harm, since the run must be refused before a tile is requested.
        host.record.imageMode = mode;
        host.record.planes = planes;
        EXPECT_EQ(run({0, 0, 700, 1000}), filterBadParameters);
    }
    EXPECT_EQ(gSpy.created, 0);
    EXPECT_TRUE(host.requests.empty());
}

// Abort is polled once a tile, after its progress report, so the fifth poll comes when tile (1, 0)
// is complete. That tile keeps its filtered pixels and the sixth, (1, 1), is never requested.
TEST_F(FilterRunTest, CancelAfterTheFifthTileAnswers128WithTheRestUnchanged) {
    host.abortAtCall = 5;
    EXPECT_EQ(run({0, 0, 700, 1000}), userCanceledErr);
    ASSERT_EQ(host.progress.size(), 5u);
    EXPECT_EQ(host.progress.back(), std::make_pair(5, 12));
    EXPECT_EQ(host.requests.size(), 5u);
    EXPECT_EQ(gSpy.destroyed, 1);
    EXPECT_TRUE(outputIsInvertedInput(tileAt(1, 0)));
    EXPECT_TRUE(outputUntouched(tileAt(1, 1)));
    EXPECT_TRUE(outputUntouched(tileAt(2, 3)));
}

TEST_F(FilterRunTest, HostErrorOfAdvanceStateIsPassedOn) {
    host.advanceFailAtCall = 3;
    // A value unlike the fake's default of -1, so the test shows that the host's own code comes
    // back and not a fixed one. The third advance fails, which leaves two tiles prepared and
    // reported.
    host.advanceError = -4321;
    EXPECT_EQ(run({0, 0, 700, 1000}), -4321);
    EXPECT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(gSpy.of(SpyStage::Prepare).size(), 2u);
    EXPECT_EQ(gSpy.destroyed, 1);
}

TEST_F(FilterRunTest, SelectionIsRequestedAndPassedOnlyWhenTheHostHasOne) {
    // The -7 is a marker: if the run wrote a mask rectangle without a selection, the logged
    // requests would no longer show it.
    host.bigDocument.maskRect32 = {-7, -7, -7, -7};
    ASSERT_EQ(run({0, 0, 700, 1000}), noErr);
    for (const FakeRequest& r : host.requests) EXPECT_EQ(r.mask.top, -7);
    for (const SpyCall& c : gSpy.of(SpyStage::Mark)) EXPECT_EQ(c.selection, nullptr);

    gSpy = SpyLog{};
    host.requests.clear();
    host.setSelection(std::vector<uint8_t>(1100 * 850, 255));
    ASSERT_EQ(run({0, 0, 700, 1000}), noErr);
    const auto marks = gSpy.of(SpyStage::Mark);
    ASSERT_EQ(marks.size(), 12u);
    for (int n = 0; n < 12; ++n) {
        const FakeRequest& r = host.requests[n];
        EXPECT_EQ((VRect{r.mask.top, r.mask.left, r.mask.bottom, r.mask.right}),
                  grownAt(n / 4, n % 4));
        EXPECT_NE(marks[n].selection, nullptr);
        // The mask rows are 8 bytes longer than the tile is wide, so passing the width in place of
        // the host's row bytes would fail here.
        EXPECT_EQ(marks[n].selectionRowBytes, int32_t(RectWidth(grownAt(n / 4, n % 4)) + 8));
    }

    gSpy = SpyLog{};
    // The selection is still set in the host, so the null pointers come from ignoreSelection
    // alone.
    ASSERT_EQ(run({0, 0, 700, 1000}, 0, nullptr, nullptr, true), noErr);
    for (const SpyCall& c : gSpy.of(SpyStage::Mark)) EXPECT_EQ(c.selection, nullptr);
}

// The tile is a zero-based row-major index, and the name becomes part of the test's name, so it
// must be unique and alphanumeric.
struct RefusalCase {
    const char* name;
    int tile;
    SpyStage stage;
};

class BufferRefusalTest : public FilterRunTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// The output splits in three: tiles before the refused one stay filtered, the refused one shows
// its input, and later ones are not reached. Tile (2, 3) has index 11, beyond each case's tile.
// Progress equals the tile's index because the failing tile is not reported: a refusal in tile 5
// leaves five reports.
TEST_P(BufferRefusalTest, AnswersMemFullWithThatTilesOutputEqualToItsInput) {
    const RefusalCase& c = GetParam();
    gSpy.refuseTile = c.tile;
    gSpy.refuseStage = c.stage;
    EXPECT_EQ(run({0, 0, 700, 1000}), memFullErr);
    EXPECT_TRUE(host.outputEqualsInput(tileAt(c.tile / 4, c.tile % 4)));
    for (int n = 0; n < c.tile; ++n) EXPECT_TRUE(outputIsInvertedInput(tileAt(n / 4, n % 4))) << n;
    EXPECT_TRUE(outputUntouched(tileAt(2, 3)));
    EXPECT_EQ(host.progress.size(), size_t(c.tile));
    EXPECT_EQ(gSpy.calls.back().stage, c.stage);  // nothing after the stage that gave up
    EXPECT_EQ(gSpy.calls.back().tile, c.tile);
    EXPECT_EQ(gSpy.destroyed, 1);
}

// Each stage is refused once. Tile 5 is (1, 1), so those cases also have a finished row above.
INSTANTIATE_TEST_SUITE_P(
    Stages, BufferRefusalTest,
    ::testing::Values(RefusalCase{"FirstTilePrepare", 0, SpyStage::Prepare},
                      RefusalCase{"FirstTileCalculate", 0, SpyStage::Calculate},
                      RefusalCase{"ThirdTileMark", 2, SpyStage::Mark},
                      RefusalCase{"ThirdTileIgnoreSmall", 2, SpyStage::IgnoreSmall},
                      RefusalCase{"SixthTileWriteOut", 5, SpyStage::WriteOut},
                      RefusalCase{"SixthTileCorrect", 5, SpyStage::Correct}),
    [](const auto& info) { return std::string(info.param.name); });

// This goes through the start selector instead of run(), and host.call() itself writes back the
// last tile. The fixture's settings are left at their defaults, so grownAt() uses the same margin
// as the run.
TEST_F(FilterRunTest, StartWithoutAnyConfirmedDialogRunsWithTheGlobalSettingsAndNoPlanes) {
    host.playWithoutDialog();
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    const auto calcs = gSpy.of(SpyStage::Calculate);
    const auto marks = gSpy.of(SpyStage::Mark);
    ASSERT_EQ(calcs.size(), 12u);
    EXPECT_EQ(calcs.front().settings, DefaultFilterSettings());
    EXPECT_EQ(calcs.back().rect, local(grownAt(2, 3)));  // area: the whole filter rectangle
    for (size_t n = 0; n < marks.size(); ++n) {
        EXPECT_EQ(marks[n].mask, nullptr);
        EXPECT_EQ(marks[n].intensity, nullptr);
        EXPECT_EQ(marks[n].stride, 0);
        EXPECT_EQ(calcs[n].stride, 0);
        // With a stride of 0 the row term vanishes, so the offset is just the left side, even for
        // tiles in lower rows.
        EXPECT_EQ(calcs[n].offset, local(grownAt(n / 4, n % 4)).left);
    }
    EXPECT_TRUE(outputIsInvertedInput(kFilterRect));
}

}  // namespace
