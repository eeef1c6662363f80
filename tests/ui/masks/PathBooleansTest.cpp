/*
 * Checks the + and - operators of BezierPath by area: Qt rasterizes the result at a fixed scale,
 * and its filled pixels are compared with a count made by painting the two operands one after the
 * other. The table of cases covers overlaps, shared edges, empty operands and holes. The later
 * tests look at what an area does not show: whether curves stay curves and how a hole is wound.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "MaskTestSupport.h"
#include "masks/BezierPath.h"

namespace {

BezierPath rect(double x, double y, double w, double h) { return rectPath(x, y, w, h); }

// Four cubic quarter arcs. The handles are 0.5523 r long, the usual length for a quarter circle
// (4.42 for r = 8). curveTo takes the end point first, then the two control points.
BezierPath circle(QPointF c, double r) {
    const double k = 0.5523 * r;
    BezierPath p;
    p.moveTo(c + QPointF(r, 0));
    p.curveTo(c + QPointF(0, r), c + QPointF(r, k), c + QPointF(k, r));
    p.curveTo(c + QPointF(-r, 0), c + QPointF(-k, r), c + QPointF(-r, k));
    p.curveTo(c + QPointF(0, -r), c + QPointF(-r, -k), c + QPointF(-k, -r));
    p.curveTo(c + QPointF(r, 0), c + QPointF(k, -r), c + QPointF(r, -k));
    p.close();
    return p;
}

// The two diagonals cross at (10, 10) and leave a left and a right triangle wound in opposite
// directions, so the outline meets itself at a point that is not one of its corners.
BezierPath figureEight() {
    BezierPath p;
    p.moveTo({0, 0});
    p.lineTo({20, 20});
    p.lineTo({20, 0});
    p.lineTo({0, 20});
    p.close();
    return p;
}

// Pixels filled at 8 pixels a unit over (-5,-5)-(35,35); with a second path,
// Qt's own fill of a and b combined (b painted white for a union, black for
// a difference): Qt's answer without its boolean operations, which flatten
// curves.
int filled(const QPainterPath& path, const QPainterPath* b = nullptr, bool unite = true) {
    QImage image(320, 320, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    // The translation is applied to the path before the scale, so (-5, -5) lands on pixel 0 and
    // (35, 35) on pixel 320.
    painter.scale(8, 8);
    painter.translate(5, 5);
    painter.fillPath(path, Qt::white);
    if (b) painter.fillPath(*b, unite ? Qt::white : Qt::black);
    painter.end();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.constScanLine(y)[x] != 0;
    return n;
}

}  // namespace

TEST(PathBooleans, AgreeWithQtOnEveryConfiguration) {
    struct Case {
        const char* name;
        BezierPath a, b;
        bool unite;
    } cases[] = {
        {"overlapping union", rect(0, 0, 10, 10), rect(5, 5, 10, 10), true},
        {"overlapping difference", rect(0, 0, 10, 10), rect(5, 5, 10, 10), false},
        {"disjoint union", rect(0, 0, 10, 10), rect(20, 20, 5, 5), true},
        {"covering difference", rect(5, 5, 5, 5), rect(0, 0, 20, 20), false},
        {"identical union", rect(0, 0, 10, 10), rect(0, 0, 10, 10), true},
        {"identical difference", rect(0, 0, 10, 10), rect(0, 0, 10, 10), false},
        {"shared edge difference", rect(0, 0, 10, 10), rect(10, 0, 10, 10), false},
        {"shared edge union", rect(0, 0, 10, 10), rect(10, 0, 10, 10), true},
        {"corner touch difference", rect(0, 0, 10, 10), rect(10, 10, 10, 10), false},
        {"empty second union", rect(0, 0, 10, 10), BezierPath(), true},
        {"empty first union", BezierPath(), rect(0, 0, 10, 10), true},
        {"empty second difference", rect(0, 0, 10, 10), BezierPath(), false},
        {"empty first difference", BezierPath(), rect(0, 0, 10, 10), false},
        {"collinear overlap union", rect(0, 0, 10, 10), rect(5, 0, 10, 10), true},
        {"self-intersecting union", figureEight(), rect(15, 5, 10, 10), true},
        {"hole", rect(0, 0, 30, 30), rect(10, 10, 10, 10), false},
        {"circles union", circle({10, 10}, 8), circle({18, 10}, 8), true},
        {"circles difference", circle({10, 10}, 8), circle({18, 10}, 8), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.a.lineWidth = 3;
        const BezierPath r = c.unite ? c.a + c.b : c.a - c.b;
        const QPainterPath qa = c.a.toQPainterPath(), qb = c.b.toQPainterPath();
        const int want = filled(qa, &qb, c.unite);
        const int got = filled(r.toQPainterPath());
        // The slack covers edge pixels. The overlapping union has 175 square units, 64 pixels
        // each, so 11200 pixels are wanted and 76 may differ; an empty result may still differ by
        // 20.
        EXPECT_NEAR(got, want, 20 + want / 200);
        // The result takes its line width from the left operand; this is checked only when that
        // operand has elements.
        if (c.a.count() > 0) {
            EXPECT_EQ(r.lineWidth, 3);
        }
        for (const BezierElement& e : r.elements())
            EXPECT_TRUE(e.isMove() || e.isLine() || e.isCurve() || e.isClose());
    }
}

TEST(PathBooleans, CurvesStayCurvesAndCompoundAssignment) {
    BezierPath a = circle({10, 10}, 8);
    a += circle({18, 10}, 8);
    int curves = 0;
    for (const BezierElement& e : a.elements()) curves += e.isCurve();
    EXPECT_GE(curves, 4);
    // The two circles span (2, 2)-(26, 18), well inside this rectangle, so nothing may remain and
    // the count is exact.
    a -= rect(-5, -5, 40, 40);
    EXPECT_EQ(filled(a.toQPainterPath()), 0);
}

TEST(PathBooleans, HoleStaysEmptyUnderNonZeroFill) {
    const BezierPath r = rect(0, 0, 30, 30) - rect(10, 10, 10, 10);
    // Under this rule the inner outline must run against the outer one: the windings at (15, 15)
    // then cancel to 0, while equal directions would add up to 2 and fill the hole.
    ASSERT_EQ(r.windingRule, BezierPath::WindingRule::nonZero);
    EXPECT_FALSE(r.toQPainterPath().contains(QPointF(15, 15)));
    EXPECT_TRUE(r.toQPainterPath().contains(QPointF(5, 5)));
}
