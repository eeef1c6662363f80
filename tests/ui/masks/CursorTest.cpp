#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "masks/Cursor.h"

TEST(ToolCursor, SizeHotSpotCircleAndCrossHairs) {
    struct Case {
        qreal radius;
        int side;
        int circleRadius;
        bool hairs;
    } cases[] = {{20, 41, 19, false}, {2, 17, 1, true}, {8, 17, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const QCursor cursor = toolCursor(c.radius, Qt::black);
        const QImage image = cursor.pixmap().toImage();
        ASSERT_EQ(image.size(), QSize(c.side, c.side));
        const int m = c.side / 2;
        EXPECT_EQ(cursor.hotSpot(), QPoint(m, m));
        // The circle's line crosses the centre row at the circle's radius;
        // the hairs show 4 pixels at each end of an arm and a gap after them.
        EXPECT_GT(qAlpha(image.pixel(m + c.circleRadius, m)), 0);
        EXPECT_EQ(qAlpha(image.pixel(m, 3)) > 0, c.hairs);
        if (c.hairs) {
            EXPECT_EQ(qAlpha(image.pixel(m, 5)), 0);
        }
    }
}
