// The preview's geometry without widgets: zoom steps and the zoom field's
// text rules, the clip view's constraint, scrolling and zoom about a point,
// the wheel rules, and the navigator's box.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVZoomingClipView.h"
#include "window/ZUVMagnification.h"

namespace {

// ---- Zoom steps ----

struct StepCase {
    // in and out are the results expected from zoomIn and zoomOut, both starting at from.
    double from, in, out;
};

TEST(Magnification, StepsUpAndDownWithTolerance) {
    const ZUVMagnification magnifier;
    // At either end of the list the zoom stays as it is instead of being pulled onto a step: 0.1
    // zooms out to 0.1 and 3.0 zooms in to 3.0. A value very close to a step counts as that step,
    // so 0.1245 goes up to 1/6, not to 0.125, and 0.6670 goes down to 0.5, not to 2/3.
    const StepCase cases[] = {
        {0.1, 0.125, 0.1},         {0.125, 1.0 / 6, 0.125}, {1.0, 2.0, 2.0 / 3}, {2.0, 2.0, 1.0},
        {0.1245, 1.0 / 6, 0.1245}, {1.5, 2.0, 1.0},         {0.6670, 1.0, 0.5},  {3.0, 3.0, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(magnifier.zoomIn(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(magnifier.zoomOut(c.from), c.out) << c.from;
    }
}

TEST(Magnification, ListGivesStepsAndOneOutsideIt) {
    const ZUVMagnification magnifier;
    EXPECT_EQ(magnifier.numberOfItems(), 8);
    EXPECT_DOUBLE_EQ(magnifier.objectValueForItemAt(0), 0.125);
    EXPECT_DOUBLE_EQ(magnifier.objectValueForItemAt(5), 2.0 / 3);
    EXPECT_DOUBLE_EQ(magnifier.objectValueForItemAt(7), 2.0);
    // The eight steps have indices 0 to 7; an index on either side of them gives zoom 1.
    EXPECT_DOUBLE_EQ(magnifier.objectValueForItemAt(8), 1.0);
    EXPECT_DOUBLE_EQ(magnifier.objectValueForItemAt(-1), 1.0);

    // A shorter list is asked through the virtual count.
    struct Short : ZUVMagnification {
        // Index 2 is valid in the full list, so the 1.0 expected below can only come from a range
        // check that calls this override instead of using the built-in length.
        int numberOfItems() const override { return 2; }
    } shortList;
    EXPECT_DOUBLE_EQ(shortList.objectValueForItemAt(2), 1.0);
}

TEST(ZoomText, ShowsPercentages) {
    // One decimal at most, and none for whole percentages: 1/6 is 16.666 percent and shows as
    // 16.7%, while 2.0 shows as 200%.
    const std::pair<double, const char*> cases[] = {{0.125, "12.5%"},   {1.0 / 6, "16.7%"},
                                                    {1.0 / 3, "33.3%"}, {1.0, "100%"},
                                                    {2.0, "200%"},      {0.1, "10%"}};
    for (const auto& [zoom, text] : cases) EXPECT_EQ(zoomText(zoom), text) << zoom;
}

struct TypedCase {
    const char* text;
    double current;
    double expected;
};

TEST(ZoomText, TypedEntriesAreClampedAndNonNumbersKeepTheZoom) {
    // Spaces and a percent sign are ignored, and a comma works as the decimal point. Numbers are
    // clamped to 0.1 to 2.0, so 500 gives 2.0 and 0 gives 0.1. Negative numbers, trailing letters
    // and values too large for a double keep the current zoom instead of being clamped.
    const TypedCase cases[] = {
        {"150", 1.0, 1.5}, {"150 %", 1.0, 1.5}, {" 50%", 1.0, 0.5}, {"66,7", 1.0, 0.667},
        {"500", 1.0, 2.0}, {"5", 1.0, 0.1},     {"0", 0.5, 0.1},    {"abc", 0.25, 0.25},
        {"", 0.25, 0.25},  {"-50", 0.25, 0.25}, {"12a", 0.5, 0.5},  {"1e400", 0.5, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(zoomForTypedText(c.text, c.current), c.expected, 1e-12) << c.text;
}

// ---- Clip geometry ----

ZUVClipGeometry clip(QSizeF document, QSizeF viewport, qreal m = 1.0, qreal dpr = 1.0) {
    // The document starts at the origin; insets and flippedness keep their defaults, and a test
    // that needs others sets them afterwards.
    ZUVClipGeometry g;
    g.documentFrame = QRectF(QPointF(0, 0), document);
    g.viewportSize = viewport;
    g.magnification = m;
    g.devicePixelRatio = dpr;
    return g;
}

struct ConstraintCase {
    const char* name;
    qreal docW, viewW, proposedX, expectedX;
};

TEST(ClipGeometry, CentresSmallDocumentsAndKeepsLargeOnesInside) {
    // A document of 400 in a view of 600 is centred at (400 - 600) / 2 = -100 whatever was
    // proposed. A document of 1000 allows origins from 0 to 1000 - 600 = 400, so 500 is cut to 400
    // and -20 raised to 0.
    const ConstraintCase cases[] = {
        {"narrower is centred", 400, 600, 37, -100},
        {"past the right edge", 1000, 600, 500, 400},
        {"past the left edge", 1000, 600, -20, 0},
        {"inside stays", 1000, 600, 100, 100},
        {"equal widths sit at the edge", 600, 600, 30, 0},
    };
    for (const auto& c : cases) {
        // The same case on each axis.
        const auto gx = clip(QSizeF(c.docW, 1000), QSizeF(c.viewW, 500));
        // The other axis sits at 100, well inside its range, so only the axis under test is
        // constrained.
        EXPECT_DOUBLE_EQ(gx.constrainBoundsRect(QRectF(c.proposedX, 100, c.viewW, 500)).x(),
                         c.expectedX)
            << c.name;
        const auto gy = clip(QSizeF(1000, c.docW), QSizeF(500, c.viewW));
        EXPECT_DOUBLE_EQ(gy.constrainBoundsRect(QRectF(100, c.proposedX, 500, c.viewW)).y(),
                         c.expectedX)
            << c.name;
    }
}

TEST(ClipGeometry, InsetsScaleWithTheProposedWidthAndMapByFlippedness) {
    auto g = clip(QSizeF(1000, 1000), QSizeF(300, 300));
    g.contentInsets = QMarginsF(20, 10, 20, 0);  // left, top, right, bottom
    // Bounds of 600 over a viewport of 300 give the factor 2. The height is not doubled, yet the
    // top inset grows from 10 to 20, so the width alone sets the factor for both directions.
    const QMarginsF scaled = g.convertedContentInsetsToProposedBoundsSize(QSizeF(600, 300));
    EXPECT_EQ(scaled, QMarginsF(40, 20, 40, 0));

    // Unflipped, the top inset lies beyond the maximum y; flipped, the
    // minimum-y edge takes it.
    const QRectF below(0, -50, 300, 300);
    // The bottom inset is 0, so the lowest origin is 0; once flipped, the top inset of 10 moves to
    // this edge and allows -10.
    EXPECT_DOUBLE_EQ(g.constrainBoundsRect(below).y(), 0);
    g.flipped = true;
    EXPECT_DOUBLE_EQ(g.constrainBoundsRect(below).y(), -10);
    const QRectF above(0, 900, 300, 300);
    // Flipped, the upper limit is 1000 - 300 = 700; unflipped, the top inset raises it to 710.
    EXPECT_DOUBLE_EQ(g.constrainBoundsRect(above).y(), 700);
    g.flipped = false;
    EXPECT_DOUBLE_EQ(g.constrainBoundsRect(above).y(), 710);
}

TEST(ClipGeometry, ConstraintIsIdempotentAndOnDevicePixels) {
    const qreal zooms[] = {0.1, 1.0 / 3, 2.0 / 3, 1.0, 2.0};
    const qreal ratios[] = {1.0, 1.25, 2.0};
    // Fractions inside the document, and points far beyond its edges on both axes.
    const QPointF proposals[] = {{0.3, 0.7}, {123.456, 77.77}, {-5000, 9999}, {2999.9, -0.2}};
    for (qreal m : zooms)
        for (qreal dpr : ratios) {
            // 1001 x 667 keeps the document's far edges off the device grid.
            const auto g = clip(QSizeF(1001, 667), QSizeF(401, 333), m, dpr);
            for (const QPointF& p : proposals) {
                const QRectF once = g.constrainBoundsRect(QRectF(p, g.boundsSize()));
                const QRectF twice = g.constrainBoundsRect(once);
                // The coordinates are compared as plain doubles, because QRectF's own equality
                // tolerates small differences and would hide a drift.
                EXPECT_EQ(once.x(), twice.x()) << m << " " << dpr;
                EXPECT_EQ(once.y(), twice.y()) << m << " " << dpr;
                // Device pixels per document unit; an origin times this must be a whole number to
                // lie on the device grid.
                const qreal s = m * dpr;
                EXPECT_NEAR(once.x() * s, std::round(once.x() * s), 1e-9);
                EXPECT_NEAR(once.y() * s, std::round(once.y() * s), 1e-9);
            }
        }
}

TEST(ClipGeometry, ScrollWithinEpsilonDoesNothingAndTwoViewsSettle) {
    for (qreal m : {1.0 / 3, 2.0 / 3, 2.0}) {
        auto a = clip(QSizeF(3001, 2001), QSizeF(601, 401), m);
        auto b = a;
        // scrollTo reports whether the origin moved, and a shift this small counts as no move.
        EXPECT_FALSE(a.scrollTo(a.origin() + QPointF(5e-6, -5e-6)));
        ASSERT_TRUE(a.scrollTo(QPointF(123.4567, 456.789)));
        // a moved: b follows, and a's echo finds nothing to do.
        EXPECT_TRUE(b.scrollTo(a.documentVisibleRect().topLeft()));
        // This false is what ends the exchange between two views that follow each other; if the
        // echo counted as a move, they could go on scrolling in turn.
        EXPECT_FALSE(a.scrollTo(b.documentVisibleRect().topLeft()));
        EXPECT_EQ(a.origin(), b.origin());
    }
    // A centred small document has its visible origin at the document's
    // corner, not the bounds origin; following it still settles.
    auto a = clip(QSizeF(300, 200), QSizeF(600, 400));
    auto b = clip(QSizeF(300, 200), QSizeF(600, 400));
    a.reconstrain();
    b.reconstrain();
    // Both origins are (300 - 600) / 2 = -150 and (200 - 400) / 2 = -100. The visible part of a
    // starts at (0, 0), and scrolling b there is constrained back to where it already is.
    EXPECT_FALSE(b.scrollTo(a.documentVisibleRect().topLeft()));
    EXPECT_EQ(b.origin(), QPointF(-150, -100));
}

TEST(ClipGeometry, ZoomAboutAPointKeepsItUnderTheMouse) {
    const QPointF anchors[] = {{15000, 10000}, {12345.5, 7777.25}, {9000, 13000}};
    const qreal steps[][2] = {{1, 2}, {1, 1.0 / 3}, {2.0 / 3, 0.5}, {0.5, 2}, {2, 0.25}};
    for (const auto& step : steps)
        for (const QPointF& anchor : anchors) {
            // The document is large enough that none of these anchors comes near an edge at any
            // tested zoom; there the constraint would move the origin and the anchor with it.
            auto g = clip(QSizeF(30000, 20000), QSizeF(800, 600), step[0]);
            // Dividing by the zoom puts the anchor 200 viewport pixels from the left and 300 from
            // the bottom at each starting zoom.
            g.scrollTo(anchor - QPointF(200 / step[0], 300 / step[0]));
            // Measured instead of assumed, since scrollTo may already have aligned the origin to
            // the pixel grid.
            const QPointF before = g.viewportPoint(anchor);
            g.setMagnification(step[1], anchor);
            const QPointF after = g.viewportPoint(anchor);
            // Alignment moves the origin by at most half a device pixel.
            EXPECT_NEAR(after.x(), before.x(), 0.5 + 1e-9) << step[0] << "->" << step[1];
            EXPECT_NEAR(after.y(), before.y(), 0.5 + 1e-9) << step[0] << "->" << step[1];
            EXPECT_EQ(g.magnification, step[1]);
        }
}

TEST(ClipGeometry, ViewportAndDocumentPointsFlipY) {
    auto g = clip(QSizeF(3000, 2000), QSizeF(800, 600), 2.0);
    g.scrollTo(QPointF(100, 50));
    // The origin (100, 50) shows at the bottom-left of the viewport. At zoom 2 the 600 pixels of
    // height cover 300 units, so the top edge is at y 350.
    EXPECT_EQ(g.documentPoint(QPointF(0, 600)), QPointF(100, 50));
    EXPECT_EQ(g.documentPoint(QPointF(200, 0)), QPointF(200, 350));
    EXPECT_EQ(g.viewportPoint(QPointF(200, 350)), QPointF(200, 0));
    // A 10 x 20 rectangle becomes 20 x 40 pixels, and its top lies at 600 - 40 = 560.
    EXPECT_EQ(g.viewportRect(QRectF(100, 50, 10, 20)), QRectF(0, 560, 20, 40));
}

// ---- Wheel ----

TEST(Wheel, AltSwapsZoomAndScrollByThePreference) {
    // The wheel zooms when exactly one of the two arguments is true.
    EXPECT_FALSE(wheelZooms(false, false));
    EXPECT_TRUE(wheelZooms(true, false));
    EXPECT_TRUE(wheelZooms(false, true));
    EXPECT_FALSE(wheelZooms(true, true));
}

TEST(Wheel, ScrollingDeltaTakesTheLargerAxis) {
    struct Case {
        QPointF delta;
        bool precise;
        qreal expected;
    } cases[] = {{{0, 5}, true, 0.05},
                 {{0, -1}, false, -0.1},
                 {{3, -3}, false, -0.3},
                 {{-4, 2}, true, -0.04}};
    // The axis with the larger magnitude wins and keeps its sign; a tie goes to y, as {3, -3}
    // shows. Precise deltas are multiplied by 0.01 and others by 0.1, so -4 becomes -0.04 and -3
    // becomes -0.3.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(scrollingDelta(c.delta, c.precise), c.expected);
}

// ---- Navigator ----

TEST(NavigatorModel, ScaleContentAndBoxBothWays) {
    ZUVNavigatorModel model;
    ASSERT_TRUE(model.setImageSize(QSizeF(1000, 500)));
    // The width of 1000 is fitted to 256, which gives 0.256 and a height of 128.
    EXPECT_DOUBLE_EQ(model.scale(), 0.256);
    EXPECT_EQ(model.contentSize(), QSizeF(256, 128));
    const QRectF box = model.boxForPreviewFrame(QRectF(100, 50, 400, 200));
    EXPECT_EQ(box, QRectF(25.6, 12.8, 102.4, 51.2));
    // Mapping back divides by the same scale; QRectF's equality is approximate, so rounding in the
    // two steps does not matter.
    EXPECT_EQ(model.previewRectForBox(box), QRectF(100, 50, 400, 200));

    ASSERT_TRUE(model.setImageSize(QSizeF(200, 100)));  // enlarged
    EXPECT_DOUBLE_EQ(model.scale(), 1.28);
    EXPECT_EQ(model.contentSize(), QSizeF(256, 128));

    // An image without width is refused, and the scale of the previous image stays in force.
    EXPECT_FALSE(model.setImageSize(QSizeF(0, 100)));
    EXPECT_DOUBLE_EQ(model.scale(), 1.28);
}

TEST(NavigatorModel, DragsAndClicksStayInsideAndLargeBoxesArePinned) {
    const QRectF bounds(0, 0, 256, 128);
    const QRectF box(100, 40, 50, 30);
    // Past the right and top edges.
    EXPECT_EQ(ZUVNavigatorModel::draggedBox(box, QPointF(120, 50), QPointF(400, 200), bounds),
              QRectF(206, 98, 50, 30));
    EXPECT_EQ(ZUVNavigatorModel::draggedBox(box, QPointF(120, 50), QPointF(130, 45), bounds),
              QRectF(110, 35, 50, 30));
    // A click near the bottom-left corner centres as far as allowed.
    EXPECT_EQ(ZUVNavigatorModel::boxCenteredAt(box, QPointF(5, 3), bounds), QRectF(0, 0, 50, 30));
    // Away from the edges the centre is met exactly: 128 - 25 = 103 and 64 - 15 = 49.
    EXPECT_EQ(ZUVNavigatorModel::boxCenteredAt(box, QPointF(128, 64), bounds),
              QRectF(103, 49, 50, 30));

    // The whole height visible: the box is a fraction taller than the
    // rounded thumbnail and is pinned, not clamped into an inverted range.
    const QRectF tall(100, 0, 50, 128.4);
    // The highest allowed y would be 128 - 128.4 = -0.4, below the lowest, 0. Dragging either way
    // must leave the box at 0 with its height unchanged.
    for (const QPointF& to : {QPointF(0, -300), QPointF(0, 300)}) {
        const QRectF moved = ZUVNavigatorModel::draggedBox(tall, QPointF(0, 0), to, bounds);
        EXPECT_DOUBLE_EQ(moved.y(), 0);
        EXPECT_DOUBLE_EQ(moved.height(), 128.4);
    }
}

}  // namespace
