/*
 * Checks how a mask turns its outline into a plane of three values, 255 selected, 128 in a band
 * along the outline and 0 elsewhere, and into the bounds of the pixels touched. Tests set the
 * path, then call updateBitmap() with the band width, since neither plane nor bounds are read
 * before that call. Edit tools and the filter map that points into a held plane are covered as
 * well.
 */
#include <gtest/gtest.h>

#include "MaskTestSupport.h"
#include "masks/Mask.h"

namespace {

FilterSettings someSettings() {
    FilterSettings s{};
    s.enabled = true;
    s.detectionIntensity = 7;
    s.tileSize = 4;
    return s;
}

BezierPath square(double x, double y, double side) { return rectPath(x, y, side, side); }

std::shared_ptr<MaskPath> outline(BezierPath bezier) {
    // Reads the first point before the next line moves the elements out, so the path must not be
    // empty.
    auto path = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::polyMask), bezier[0].end);
    path->path = std::move(bezier);
    return path;
}

}  // namespace

TEST(Masks, EditTool) {
    using TK = ToolType::Kind;
    Mask pen(PenType::path, someSettings(), "p", {10, 10});
    Mask poly(PenType::polygon, someSettings(), "q", {10, 10});
    EXPECT_EQ(pen.editTool(), ToolType::of(TK::penMask));
    EXPECT_EQ(poly.editTool(), ToolType::of(TK::polyMask));
    // Once an outline exists, a closed edit mode offers no tool. Subtracting brings back the
    // mask's own drawing tool, and moving has a tool of its own.
    poly.path = outline(square(1, 1, 2));
    EXPECT_EQ(poly.editTool(), std::nullopt);
    poly.editing = EditType::subtracting;
    EXPECT_EQ(poly.editTool(), ToolType::of(TK::polyMask));
    poly.editing = EditType::moving;
    EXPECT_EQ(poly.editTool(), ToolType::of(TK::moveMask));
}

TEST(Masks, RasterBandAndBoundsGrownToWholePixels) {
    Mask mask(PenType::polygon, someSettings(), "m", {40, 30});
    mask.path = outline(square(10.5, 10.5, 10));  // model (10.5,10.5)-(20.5,20.5)
    mask.updateBitmap(4);
    const QImage& b = mask.bitmap();
    EXPECT_EQ(b.constScanLine(30 - 15)[15], 255);  // inside
    EXPECT_EQ(b.constScanLine(30 - 15)[8], 128);   // the band, 2.5 outside
    EXPECT_EQ(b.constScanLine(30 - 15)[3], 0);
    // Shifted by half a pixel, the square still selects 10 x 10 whole pixels; no edge pixel gets a
    // value in between.
    EXPECT_EQ(countValue(b, 255), 100);
    // Touched: (6.5,6.5)-(24.5,24.5); rows 30-24.5=5.5 .. 23.5 grow to 5..24.
    EXPECT_EQ(mask.settings.bounds, (VRect{5, 6, 24, 25}));
    // The redraw writes only the bounds into the settings.
    EXPECT_EQ(mask.settings.detectionIntensity, 7);
}

TEST(Masks, InvertedMaskCoversTheOutside) {
    Mask mask(PenType::polygon, someSettings(), "m", {40, 40});
    mask.path = outline(square(10, 10, 20));
    mask.inverted = true;
    mask.updateBitmap(3);
    const QImage& b = mask.bitmap();
    EXPECT_EQ(b.constScanLine(2)[2], 255);    // outside the outline
    // Column 11 is 1 inside the left edge at 10, within the band of 3; the centre is 10 away from
    // every edge.
    EXPECT_EQ(b.constScanLine(20)[11], 128);  // band just inside
    EXPECT_EQ(b.constScanLine(20)[20], 0);    // the middle
    EXPECT_EQ(b.constScanLine(0)[0], 255);    // the image border is filled
    EXPECT_EQ(mask.settings.bounds, (VRect{0, 0, 40, 40}));
}

TEST(Masks, OutlineOutsideTheImageGivesABlackPlaneAndNoBounds) {
    Mask mask(PenType::polygon, someSettings(), "m", {40, 30});
    mask.path = outline(square(100, 100, 10));
    mask.updateBitmap(4);
    EXPECT_EQ(countValue(mask.bitmap(), 0), 40 * 30);
    // Top and bottom are both the image height, 30, so the rectangle is empty.
    EXPECT_EQ(mask.settings.bounds, (VRect{30, 0, 30, 0}));
}

TEST(Masks, RedrawLeavesAHeldPlaneAlone) {
    Mask mask(PenType::polygon, someSettings(), "m", {40, 30});
    mask.path = outline(square(5, 5, 10));
    mask.updateBitmap(2);
    const QImage held = mask.bitmap();
    // The map points into held's bytes, so held has to live as long as the map is read.
    const auto map = filterMap(mask, held);
    ASSERT_TRUE(map);
    mask.path = outline(square(20, 5, 10));
    mask.updateBitmap(2);
    // Row 20, column 10 is inside the first square, x 5..15, and outside the second, x 20..30,
    // even with its band of 2. The held plane keeps 255 while the redrawn one has 0.
    EXPECT_EQ(map->bitmap[(30 - 10) * held.bytesPerLine() + 10], 255);
    EXPECT_EQ(mask.bitmap().constScanLine(30 - 10)[10], 0);
    EXPECT_FALSE(filterMap(mask, QImage()));
}
