/*
 * Covers outlines and strokes from the mouse event to the painted pixel. Tools fix a path's width,
 * mask value and compositing; mouse calls then grow its elements, and a close or release reports
 * the rectangle to redraw through the callback. Freehand polygons also pass through the curve
 * fitter, tested here on its own as well. The painting tests build strokes with the same mouse
 * calls and read the bytes they leave on a neutral plane.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "MaskTestSupport.h"
#include "masks/CurveFit.h"
#include "masks/MaskPath.h"

namespace {

// The smallest distance from q to a sampled chain of cubic curves.
double distanceToCurves(const BezierPath& p, QPointF q) {
    // Needs a path with at least one element. Only curves are measured, and start moves on only at
    // a curve, so the path has to be one move followed by curves. Sampling can only overstate the
    // true distance, so a passing limit is not a result of coarse steps.
    double best = 1e9;
    QPointF start = p[0].end;
    for (const BezierElement& e : p.elements()) {
        if (!e.isCurve()) continue;
        for (int k = 0; k <= 400; ++k) {
            const double t = k / 400.0, u = 1 - t;
            // The cubic in Bernstein form, with start as the end point of the curve before.
            const QPointF b = u * u * u * start + 3 * u * u * t * e.cp1 + 3 * u * t * t * e.cp2 +
                              t * t * t * e.end;
            best = std::min(best, std::hypot(b.x() - q.x(), b.y() - q.y()));
        }
        start = e.end;
    }
    return best;
}

}  // namespace

TEST(ToolTypes, WidthsColoursAndCompositing) {
    using C = ToolType::Compositing;
    struct Case {
        ToolType tool;
        qreal width;
        std::optional<uint8_t> mask;
        C op;
        bool halo;
    } cases[] = {
        {ToolType::brush(10, 20), 40, 100, C::plusLighter, false},
        {ToolType::brush(-10, 5), 10, 155, C::plusDarker, false},
        {ToolType::brush(0, 5), 10, std::nullopt, C::sourceOver, false},
        {ToolType::eraser(3), 6, 0, C::sourceOver, false},
        {ToolType::of(ToolType::Kind::penMask), 1, std::nullopt, C::sourceOver, true},
        {ToolType::of(ToolType::Kind::polyMask), 1, std::nullopt, C::sourceOver, true},
        {ToolType::of(ToolType::Kind::moveMask), 0, std::nullopt, C::sourceOver, false},
    };
    // Width is twice the radius. The mask value is ten per step of intensity, and a negative
    // intensity is stored as 255 less that, so -10 gives 155. No value means nothing is painted,
    // unlike the eraser's 0, which paints black.
    for (const Case& c : cases) {
        EXPECT_EQ(c.tool.width(), c.width);
        EXPECT_EQ(c.tool.maskColor(), c.mask);
        EXPECT_EQ(c.tool.compositingOperator(), c.op);
        EXPECT_EQ(c.tool.shadowColor().has_value(), c.halo);
    }
    // The display colour runs against the intensity: +10 gives a red of 0.1 and -10 gives 0.9.
    EXPECT_NEAR(ToolType::brush(10, 1).color().redF(), 0.1, 1e-3);
    EXPECT_NEAR(ToolType::brush(-10, 1).color().redF(), 0.9, 1e-3);
}

TEST(MaskPaths, CreationLayouts) {
    MaskPath brush(ToolType::brush(5, 20), {3, 4});
    EXPECT_EQ(brush.path.lineWidth, 40);
    EXPECT_EQ(brush.path.lineCap, Qt::RoundCap);
    EXPECT_EQ(brush.path.lineJoin, Qt::RoundJoin);
    // A new brush path already holds a line to its own start, so a click without a drag has a
    // segment to paint.
    EXPECT_EQ(kinds(brush.path), (std::vector<K>{K::move, K::line}));
    MaskPath pen(ToolType::of(ToolType::Kind::penMask), {3, 4});
    // The pen's first curve has all three points on the start; later moves pull its end along with
    // the pointer.
    EXPECT_EQ(pen.path[1], BezierElement::curve({3, 4}, {3, 4}, {3, 4}));
}

TEST(MaskPaths, PenClicksCloseAtTheStartOrOnDoubleClick) {
    struct Case {
        QPointF second;
        int clickCount;
        bool closes;
    } cases[] = {{{3, 0}, 1, false}, {{-3, 0}, 1, true}};
    // A single click 3 to the left of the start closes the outline while one 3 to the right does
    // not, so the area that counts as the start is not centred on it.
    for (const Case& c : cases) {
        MaskPath pen(ToolType::of(ToolType::Kind::penMask), {0, 0});
        pen.mouseDown({20, 0}, 1, 1, nullptr, nullptr);
        bool completed = false;
        pen.mouseDown(c.second, 1, c.clickCount, nullptr,
                      [&](MaskPath&, std::optional<QRectF>) { completed = true; });
        EXPECT_EQ(completed, c.closes);
        EXPECT_EQ(pen.path.isClosed(), c.closes);
    }

    MaskPath pen(ToolType::of(ToolType::Kind::penMask), {0, 0});
    // Each move drags the open last curve and each click fixes it and starts the next one. The
    // double click arrives as a first click at (10, 10) and a second at the same place with a
    // click count of 2.
    pen.move({10, 0}, nullptr);
    pen.mouseDown({10, 0}, 1, 1, nullptr, nullptr);
    pen.move({10, 10}, nullptr);
    pen.mouseDown({10, 10}, 1, 1, nullptr, nullptr);
    std::optional<QRectF> dirty;
    pen.mouseDown({10, 10}, 1, 2, nullptr, [&](MaskPath&, std::optional<QRectF> r) { dirty = r; });
    // The duplicate zero-size node of the double click is gone, and so is
    // the move after the close.
    EXPECT_EQ(kinds(pen.path), (std::vector<K>{K::move, K::curve, K::curve, K::curve, K::closed}));
    // The closing segment leads from (10, 10) back to the start at (0, 0).
    EXPECT_EQ(pen.path[3], BezierElement::curve({0, 0}, {10, 10}, {0, 0}));
    EXPECT_EQ(dirty, pen.path.paddedBounds());
}

TEST(MaskPaths, PenDragMirrorsTheIncomingHandle) {
    MaskPath pen(ToolType::of(ToolType::Kind::penMask), {0, 0});
    pen.mouseDrag({0, 5}, nullptr);  // the first node has no incoming handle
    EXPECT_EQ(pen.path.count(), 2);
    pen.move({10, 0}, nullptr);
    pen.mouseDown({10, 0}, 1, 1, nullptr, nullptr);
    pen.mouseDrag({14, 3}, nullptr);
    // The incoming handle is the dragged point mirrored in the node: 2 * 10 - 14 = 6 and 2 * 0 - 3
    // = -3. The outgoing handle of the next curve is the dragged point itself.
    EXPECT_EQ(pen.path[1].cp2, QPointF(6, -3));
    EXPECT_EQ(pen.path[2].cp1, QPointF(14, 3));
}

TEST(MaskPaths, BrushDragReportsThePaddedRectangle) {
    MaskPath brush(ToolType::brush(5, 2), {0, 0});
    std::optional<QRectF> dirty;
    brush.mouseDrag({10, 5}, [&](MaskPath&, std::optional<QRectF> r) { dirty = r; });
    // The line from (0, 0) to (10, 5) grown by the radius 2 on each side spans (-2, -2) to (12,
    // 7), which is 14 x 9.
    EXPECT_EQ(dirty, QRectF(-2, -2, 14, 9));
    EXPECT_EQ(brush.path.count(), 3);
}

TEST(MaskPaths, PolygonRelease) {
    // Two elements: no fit, a closed copy.
    MaskPath two(ToolType::of(ToolType::Kind::polyMask), {0, 0});
    two.mouseUp({0, 0}, nullptr);
    // Closing appends two elements, the close and a move after it.
    EXPECT_EQ(kinds(two.path), (std::vector<K>{K::move, K::line, K::closed, K::move}));

    // A round freehand outline is fitted with curves, then closed.
    MaskPath round(ToolType::of(ToolType::Kind::polyMask), {50, 0});
    // The last point is at 99 * 0.06 = 5.94 radians, short of a full turn, so the gap is left for
    // the release to close.
    for (int i = 1; i < 100; ++i)
        round.mouseDrag({50 * std::cos(i * 0.06), 50 * std::sin(i * 0.06)}, nullptr);
    std::optional<QRectF> dirty;
    round.mouseUp({}, [&](MaskPath&, std::optional<QRectF> r) { dirty = r; });
    EXPECT_TRUE(round.path[1].isCurve());
    EXPECT_TRUE(round.path.isClosed());
    EXPECT_EQ(dirty, round.path.paddedBounds());

    // A zigzag no 256 curves can follow: the simplified polygon stays.
    MaskPath zigzag(ToolType::of(ToolType::Kind::polyMask), {0, 0});
    for (int i = 1; i < 2000; ++i) zigzag.mouseDrag({double(i), (i % 2) * 40.0}, nullptr);
    // Taken before the release, because mouseUp() replaces the path that it has to be compared
    // with.
    const BezierPath simplified = zigzag.path.simplify(2.0);
    zigzag.mouseUp({}, nullptr);
    // The two extra elements are the close and the move that follows it.
    ASSERT_EQ(zigzag.path.count(), simplified.count() + 2);
    EXPECT_TRUE(zigzag.path[1].isLine());
    EXPECT_TRUE(zigzag.path.isClosed());
}

TEST(MaskPaths, DeleteLastPointAndKnobRects) {
    MaskPath pen(ToolType::of(ToolType::Kind::penMask), {0, 0});
    // A pen path keeps at least its move and one curve, so the call refuses at two elements and
    // reports it by returning false.
    EXPECT_FALSE(pen.deleteLastPoint());
    EXPECT_EQ(pen.path.count(), 2);
    pen.mouseDown({10, 0}, 1, 1, nullptr, nullptr);
    EXPECT_TRUE(pen.deleteLastPoint());
    EXPECT_EQ(pen.path.count(), 2);

    const auto rects = pen.controlRects(2);
    ASSERT_EQ(rects.size(), 1u);  // every point of the first curve is the start
    EXPECT_EQ(rects[0], QRectF(-1.125, -1.125, 2.25, 2.25));

    MaskPath closed(ToolType::of(ToolType::Kind::polyMask), {0, 0});
    closed.mouseDrag({5, 5}, nullptr);
    closed.mouseUp({}, nullptr);
    const BezierPath before = closed.path;
    // A closed outline is finished, so simplifying has to leave each of its elements as it was.
    closed.simplifyPath();
    EXPECT_EQ(closed.path, before);
}

TEST(CurveFit, StaysWithinTheSquareRootOfTheErrorAndKeepsEndpoints) {
    BezierPath p;
    for (int i = 0; i < 300; ++i) {
        const double a = i * 0.02;
        // An ellipse with a ripple of 0.6 in x, so that the points do not lie on a smooth curve
        // and the fit has to use its tolerance.
        const QPointF q(100 * std::cos(a) + 0.6 * std::sin(i * 1.7), 80 * std::sin(a));
        i == 0 ? p.moveTo(q) : p.lineTo(q);
    }
    const BezierPath fit = curveFitPath(p, 2.0f);
    // Stops here if the fit is empty, since the next lines read its first and last element.
    ASSERT_GT(fit.count(), 1);
    EXPECT_EQ(fit[0].end, p[0].end);
    EXPECT_EQ(fit.last()->end, p.last()->end);
    // The error given to the fitter is a squared distance: 2.0 allows about 1.414 units. The small
    // extra covers the sampling and rounding of the measurement.
    for (const BezierElement& e : p.elements())
        EXPECT_LE(distanceToCurves(fit, e.end), std::sqrt(2.0) + 1e-3);

    BezierPath same;
    for (int i = 0; i < 5; ++i) i == 0 ? same.moveTo({1, 1}) : same.lineTo({1, 1});
    // Points that all coincide give no direction to fit, and the answer is an empty path rather
    // than a curve of no length.
    EXPECT_TRUE(curveFitPath(same, 2.0f).isEmpty());
}

TEST(MaskPathPainting, IntensityIsExactIntegerArithmetic) {
    struct Case {
        std::vector<ToolType> strokes;
        uchar expected;
    } cases[] = {
        {{ToolType::brush(10, 3)}, 228},
        {{ToolType::brush(10, 3), ToolType::brush(10, 3)}, 255},
        {{ToolType::brush(-10, 3)}, 28},
        {{ToolType::eraser(3), ToolType::brush(-10, 3)}, 0},
        {{ToolType::eraser(3), ToolType::brush(5, 3)}, 50},
        {{ToolType::brush(0, 3)}, 128},
    };
    for (const Case& c : cases) {
        QImage plane = neutralPlane(40, 30);
        // The strokes go onto one plane in turn, so their order counts: after the eraser, +5 gives
        // 0 + 50 = 50, where on a neutral plane it would give 178.
        for (const ToolType& t : c.strokes) {
            MaskPath stroke(t, {5, 10});
            stroke.mouseDrag({30, 10}, nullptr);
            stroke.drawIntensity(plane);
        }
        // Model y 10 is plane row 30 - 10 = 20, on the stroke's centre line.
        EXPECT_EQ(plane.constScanLine(20)[15], c.expected);
        // Row 2 is model y 28, far from the stroke, which covers 7 to 13.
        EXPECT_EQ(plane.constScanLine(2)[15], 128);
    }
}

TEST(MaskPathPainting, ClickWithoutDragPaintsADisc) {
    QImage plane = neutralPlane(40, 40);
    MaskPath click(ToolType::brush(10, 5), {20, 20});
    click.mouseUp({20, 20}, nullptr);
    click.drawIntensity(plane);
    const int disc = countValue(plane, 228);
    // The area of a disc of radius 5 is about 78.5; the allowance of 12 is for pixels along its
    // edge.
    EXPECT_NEAR(disc, M_PI * 25, 12);

    QImage area = neutralPlane(40, 40);
    click.drawBrushPath(area, 8);
    // The same click must cover the same pixels in both planes, so the brush area shows exactly
    // what the stroke changes.
    EXPECT_EQ(countValue(area, 0), disc);
}

TEST(MaskPathPainting, BrushAreaWhiteAroundBlackStroke) {
    QImage area = neutralPlane(60, 60);
    MaskPath stroke(ToolType::brush(0, 2), {20, 30});
    stroke.mouseDrag({30, 30}, nullptr);
    stroke.drawBrushPath(area, 8);
    // paddedBounds (18,28)-(32,32) grown by 8: (10,20)-(40,40), rows 20..39.
    EXPECT_EQ(area.constScanLine(30)[25], 0);
    EXPECT_EQ(area.constScanLine(22)[12], 255);
    EXPECT_EQ(area.constScanLine(22)[9], 128);
    // The rectangle is 30 columns by 20 rows, and each of its pixels is either white or black.
    EXPECT_EQ(countValue(area, 255) + countValue(area, 0), 30 * 20);
}

TEST(MaskPathPainting, DrawPathSmoke) {
    QImage screen(50, 50, QImage::Format_ARGB32);
    screen.fill(Qt::transparent);
    MaskPath pen(ToolType::of(ToolType::Kind::penMask), {10, 10});
    pen.mouseDown({40, 10}, 1, 1, nullptr, nullptr);
    pen.mouseDrag({40, 40}, nullptr);
    QPainter painter(&screen);
    pen.drawPath(painter, 1);
    // The painter has to be finished before the pixels are read.
    painter.end();
    // The painter has no transform, so model y 40 falls on row 40: drawPath() itself does not flip
    // the image as the plane painting does.
    EXPECT_EQ(qAlpha(screen.pixel(40, 40)), 255);  // the handle knob
}
