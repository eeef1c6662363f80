/*
 * Checks the two byte planes of an intensity map: the one update() redraws from the stroke list,
 * and the brush area that addPath() redraws at once. Strokes are built by the helper as finished
 * mouse gestures, added with addPath() and read back as single pixels or pixel counts. Model y
 * runs upwards and rows run downwards, so on a plane 100 high model y 50 is row 50 and model y 80
 * is row 20.
 */
#include <gtest/gtest.h>

#include "MaskTestSupport.h"
#include "masks/IntensityMask.h"

namespace {

// A horizontal stroke along model y 50 from x 20 to 80, finished.
std::shared_ptr<MaskPath> stroke(ToolType tool, double y = 50) {
    auto path = std::make_shared<MaskPath>(tool, QPointF(20, y));
    path->mouseDrag({80, y}, nullptr);
    path->mouseUp({80, y}, nullptr);
    return path;
}

}  // namespace

TEST(IntensityMaskPlanes, NewMapIsNeutralAndEmpty) {
    IntensityMask map(QSizeF(300, 200));
    EXPECT_EQ(countValue(map.bitmap(), 128), 300 * 200);
    EXPECT_EQ(countValue(map.brushBitmap(), 128), 300 * 200);
    EXPECT_TRUE(map.paths.empty());
    // Equal strides let one row offset reach the same pixel in both planes.
    EXPECT_EQ(map.bitmap().bytesPerLine(), map.brushBitmap().bytesPerLine());
}

TEST(IntensityMaskPlanes, UpdateReplaysStrokesInOrder) {
    struct Case {
        const char* name;
        std::vector<ToolType> tools;
        uchar centre;
    } cases[] = {
        {"brush +10", {ToolType::brush(10, 4)}, 228},
        {"two crossings saturate", {ToolType::brush(10, 4), ToolType::brush(10, 4)}, 255},
        {"brush -10", {ToolType::brush(-10, 4)}, 28},
        {"-10 over eraser stays black", {ToolType::eraser(4), ToolType::brush(-10, 4)}, 0},
        {"eraser after brush", {ToolType::brush(10, 4), ToolType::eraser(4)}, 0},
        {"brush 5 after eraser", {ToolType::eraser(4), ToolType::brush(5, 4)}, 50},
        {"intensity 0 paints nothing", {ToolType::brush(0, 4)}, 128},
    };
    // A brush of +10 adds 100, so 128 becomes 228 and a second pass would reach 328 but stops at
    // 255. A brush of -10 carries 155 and gives 128 + 155 - 255 = 28; over an erased 0 the sum is
    // negative and stays 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntensityMask map(QSizeF(100, 100));
        for (const ToolType& t : c.tools) map.addPath(stroke(t), t.radius);
        EXPECT_EQ(map.bitmap().constScanLine(50)[50], 128);  // not redrawn until update()
        map.update();
        EXPECT_EQ(map.paths.size(), c.tools.size());
        EXPECT_EQ(map.bitmap().constScanLine(50)[50], c.centre);
        EXPECT_EQ(map.bitmap().constScanLine(10)[50], 128);

        // Updated after every stroke, as the dialog does: the same map.
        IntensityMask each(QSizeF(100, 100));
        for (const ToolType& t : c.tools) {
            each.addPath(stroke(t), t.radius);
            each.update();
        }
        EXPECT_EQ(each.bitmap(), map.bitmap());
    }
}

TEST(IntensityMaskPlanes, AStrokeListChangedOtherwiseIsReplayedFromNeutral) {
    IntensityMask map(QSizeF(100, 100));
    map.addPath(stroke(ToolType::eraser(4)), 4);
    map.update();
    // Replacing the list keeps its length at one, so a count of strokes alone would not show the
    // change. Starting from neutral gives 128 + 50 = 178; painting over the erased line would give
    // 50.
    map.paths = {stroke(ToolType::brush(5, 4))};
    map.update();
    EXPECT_EQ(map.bitmap().constScanLine(50)[50], 178);
    map.paths.clear();
    map.update();
    EXPECT_EQ(countValue(map.bitmap(), 128), 100 * 100);
}

TEST(IntensityMaskPlanes, BrushAreaShowsTheLatestStrokeOnly) {
    IntensityMask map(QSizeF(100, 100));
    map.addPath(stroke(ToolType::brush(0, 4), 80), 8);
    map.addPath(stroke(ToolType::brush(0, 4), 50), 8);
    const QImage& area = map.brushBitmap();
    // paddedBounds (16,46)-(84,54) grown by 8: x 8..92, model y 38..62, rows 38..61.
    EXPECT_EQ(area.constScanLine(50)[50], 0);
    EXPECT_EQ(area.constScanLine(40)[10], 255);
    EXPECT_EQ(area.constScanLine(40)[7], 128);
    EXPECT_EQ(area.constScanLine(20)[50], 128);  // the earlier stroke is gone
    // White and black together fill exactly the grown rectangle, 84 columns by 24 rows.
    EXPECT_EQ(countValue(area, 255) + countValue(area, 0), 84 * 24);
}

TEST(IntensityMaskPlanes, ACopyKeepsItsMapThroughUpdate) {
    IntensityMask map(QSizeF(100, 100));
    const QImage before = map.bitmap();
    // Read with constBits(), because bits() on a shared QImage would make the copy by itself and
    // hide a write made by update().
    const uchar* bytes = before.constBits();
    map.addPath(stroke(ToolType::brush(10, 4)), 4);
    map.update();
    EXPECT_EQ(before.constBits(), bytes);
    EXPECT_EQ(countValue(before, 128), 100 * 100);
    EXPECT_EQ(map.bitmap().constScanLine(50)[50], 228);
}
