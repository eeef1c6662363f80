/*
 * Checks the path type the mask outlines are made of: its element list, simplification and
 * stripping, knob hit tests, handle editing and bounds. Most editing tests start from one closed
 * outline whose element numbers they rely on, change a point by reference (element index plus
 * which of its points) and check the neighbours that should or should not follow. Positions that
 * come out of edits are mostly compared with a tolerance, untouched ones exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MaskTestSupport.h"
#include "masks/BezierPath.h"

namespace {

// Compares each coordinate on its own, since turning a handle about its anchor can leave rounding
// errors.
void expectNear(QPointF a, QPointF b, double tol = 1e-9) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
}

// A closed pen outline around (0,0)-(10,10): move, four curves ending back at
// the start, close, move. Every anchor has handles 2 units along the sides.
BezierPath closedOutline(QPointF offset = {0, 0}) {
    // The tests count on these indices: 0 is the move, 1 to 4 the curves, 5 the close and 6 the
    // trailing move. curveTo takes the end point first and then the two handles, so curve 1 ends
    // at (10, 0) with cp1 (2, 0) and cp2 (8, 0).
    BezierPath p;
    auto o = [&](double x, double y) { return QPointF(x, y) + offset; };
    p.moveTo(o(0, 0));
    p.curveTo(o(10, 0), o(2, 0), o(8, 0));
    p.curveTo(o(10, 10), o(10, 2), o(10, 8));
    p.curveTo(o(0, 10), o(8, 10), o(2, 10));
    p.curveTo(o(0, 0), o(0, 8), o(0, 2));
    p.close();
    return p;
}

}  // namespace

TEST(BezierPathElements, CloseAppendsCloseThenMoveToSubpathStart) {
    BezierPath p = closedOutline();
    EXPECT_EQ(kinds(p), (std::vector<K>{K::move, K::curve, K::curve, K::curve, K::curve, K::closed,
                                        K::move}));
    EXPECT_EQ(p[6].end, QPointF(0, 0));
    EXPECT_TRUE(p.isClosed());
    // Indices wrap around: with 7 elements, index 12 reads element 5, the close.
    EXPECT_TRUE(p[p.count() + 5].isClose());
    EXPECT_FALSE(BezierPath().last());
}

TEST(BezierPathElements, ReadAndWriteByReference) {
    BezierPath p = closedOutline();
    EXPECT_EQ(p.point({1, ControlPoint::cp1}), QPointF(2, 0));
    EXPECT_EQ(p.point({1, ControlPoint::cp2}), QPointF(8, 0));
    EXPECT_EQ(p.point({1, ControlPoint::endPoint}), QPointF(10, 0));
    p.setPoint({0, ControlPoint::cp2}, QPointF(1, 1));  // a move takes the point whatever cpt says
    EXPECT_EQ(p[0], BezierElement::move({1, 1}));
}

TEST(BezierPathElements, SubpathAndAppend) {
    BezierPath p;
    p.moveTo({0, 0});
    p.lineTo({1, 0});
    p.lineTo({2, 0});
    p.lineTo({3, 0});
    // The range is half open, so elements 1 and 2 are taken. The first becomes a move, as a path
    // cannot begin with a line.
    const BezierPath s = p.subpath(1, 3);
    EXPECT_EQ(s.elements(), (std::vector<BezierElement>{BezierElement::move({1, 0}),
                                                        BezierElement::line({2, 0})}));

    // b starts at (5, 5). If a ends there too, b's move is dropped and one line is added; if a
    // ends at (4, 4), the move turns into a connecting line and two are added. Either way the
    // result stays one subpath.
    struct Case {
        QPointF ending;
        size_t added;
    } cases[] = {{{5, 5}, 1}, {{4, 4}, 2}};
    for (const Case& c : cases) {
        BezierPath a;
        a.moveTo({0, 0});
        a.lineTo(c.ending);
        BezierPath b;
        b.moveTo({5, 5});
        b.lineTo({6, 6});
        a.append(b);
        EXPECT_EQ(size_t(a.count()), 2 + c.added);
        EXPECT_TRUE(a[2].isLine());
    }
}

TEST(BezierPathSimplify, ReducesCollinearRunsAndSplitsAtFirstMaximum) {
    BezierPath straight;
    straight.lineWidth = 7;
    straight.moveTo({0, 0});
    for (int i = 1; i <= 50; ++i) straight.lineTo({double(i), 0});
    // The 49 inner points lie on the chord from (0, 0) to (50, 0), at distance 0, so only the ends
    // remain. The line width has to be carried over to the new path.
    const BezierPath s = straight.simplify(0.5);
    EXPECT_EQ(s.elements(), (std::vector<BezierElement>{BezierElement::move({0, 0}),
                                                        BezierElement::line({50, 0})}));
    EXPECT_EQ(s.lineWidth, 7);

    // Two points at the same largest distance: the split is at the first,
    // and the split point appears once.
    BezierPath twin;
    twin.moveTo({0, 0});
    twin.lineTo({1, 5});
    twin.lineTo({2, 0});
    twin.lineTo({3, 5});
    twin.lineTo({4, 0});
    // Against the chord from (0, 0) to (4, 0), the points (1, 5) and (3, 5) are both 5 away.
    // Splitting at the first leaves (2, 0) and (3, 5) still farther than 0.5 from the chords that
    // follow, so all five points stay, without a duplicate at the split.
    const BezierPath t = twin.simplify(0.5);
    EXPECT_EQ(t.elements(), twin.elements());

    BezierPath two;
    two.moveTo({0, 0});
    two.lineTo({0, 0});
    // Two elements are already the minimum, so even coincident points come back unchanged.
    EXPECT_EQ(two.simplify(0.5), two);
}

TEST(BezierPathSimplify, ThresholdThatIsNotPositiveLeavesThePath) {
    BezierPath p;
    p.moveTo({0, 0});
    p.lineTo({1, 0});
    p.lineTo({2, 0});
    // NaN fails every ordered comparison, so a guard written as t <= 0 would let it through. The
    // collinear middle point would be lost if simplification ran.
    for (double t : {0.0, -1.0, std::nan("")}) EXPECT_EQ(p.simplify(t), p) << t;
}

TEST(BezierPathStrip, DropsZeroSizeElementsAndTrailingMove) {
    BezierPath p;
    p.moveTo({0, 0});
    p.lineTo({0, 0});                   // dropped
    p.curveTo({0, 0}, {0, 0}, {0, 0});  // dropped
    p.curveTo({0, 0}, {1, 0}, {0, 0});  // one differing control point: kept
    p.lineTo({3, 3});
    p.close();
    const BezierPath s = p.strippingRedundantElements();
    // The move that close() appends is gone as well, so the stripped path ends on the close.
    EXPECT_EQ(kinds(s), (std::vector<K>{K::move, K::curve, K::line, K::closed}));
    EXPECT_EQ(BezierPath().strippingRedundantElements(), BezierPath());
}

TEST(BezierPathKnobs, HitToleranceScalesWithZoom) {
    // The anchor at (100,0) is hit within 3 screen pixels whatever the zoom;
    // the square's upper edges are excluded.
    BezierPath p;
    p.moveTo({0, 0});
    p.lineTo({100, 0});
    p.lineTo({100, 100});
    for (double z : {0.1, 1.0, 2.0}) {
        // The tolerance in path units grows as the zoom shrinks: 30 at zoom 0.1, 3 at 1 and 1.5 at
        // 2.
        const double h = 3 / z;
        EXPECT_EQ(p.hitTest({100 - h, 0}, z), (ControlPointRef{1, ControlPoint::endPoint})) << z;
        EXPECT_FALSE(p.hitTest({100 + h, 0}, z)) << z;
        EXPECT_EQ(p.hitTest({100, 100 - h}, z), (ControlPointRef{2, ControlPoint::endPoint})) << z;
    }
    // A lone move offers no knob, even when hit exactly.
    BezierPath single;
    single.moveTo({0, 0});
    EXPECT_FALSE(single.hitTest({0, 0}, 1));
    EXPECT_FALSE(BezierPath().hitTest({0, 0}, 1));
}

TEST(BezierPathKnobs, StartPointAndItsMatchingEndpoint) {
    BezierPath p = closedOutline();
    // Curve 4 ends on the same spot, but the hit is reported as element 0; matchingEndpoint then
    // leads from there to the curve.
    EXPECT_EQ(p.hitTest({0, 0}, 2), (ControlPointRef{0, ControlPoint::endPoint}));
    EXPECT_EQ(p.matchingEndpoint({0, ControlPoint::endPoint}, 2),
              (ControlPointRef{4, ControlPoint::endPoint}));
    // A handle on the same spot wins over the anchor.
    p.setPoint({1, ControlPoint::cp1}, QPointF(0, 0));
    EXPECT_EQ(p.hitTest({0, 0}, 2), (ControlPointRef{1, ControlPoint::cp1}));
}

TEST(BezierPathEditing, AnchorDragCarriesItsHandles) {
    BezierPath p = closedOutline();
    // The shift of (5, 0) also applies to both handles of the anchor: its own cp2 goes from (10,
    // 8) to (15, 8), and cp1 of the next curve from (8, 10) to (13, 10).
    p.move({2, ControlPoint::endPoint}, QPointF(15, 10), true);
    expectNear(p[2].end, {15, 10});
    expectNear(p[2].cp2, {15, 8});
    expectNear(p[3].cp1, {13, 10});
}

TEST(BezierPathEditing, HandleCouplingOnAClosedOutline) {
    // Colinear turns the partner handle to the opposite side of the anchor, and coradial also
    // gives it the moved handle's length. With cp1 dragged to (0, 3), the partner at (0, 2) goes
    // to (0, -3) with both, to (0, -2) with colinear alone, and stays put without colinear.
    struct Case {
        const char* name;
        ControlPointRef moved;
        bool colinear, coradial;
        int64_t partner;
        ControlPoint partnerCpt;
        QPointF expected;
    } cases[] = {
        // cp1 of curve 1 turns the last curve's cp2 around the start point.
        {"mirrored", {1, ControlPoint::cp1}, true, true, 4, ControlPoint::cp2, {0, -3}},
        {"own length", {1, ControlPoint::cp1}, true, false, 4, ControlPoint::cp2, {0, -2}},
        {"corner", {1, ControlPoint::cp1}, false, true, 4, ControlPoint::cp2, {0, 2}},
        // cp2 of the last curve turns curve 1's cp1.
        {"last to first", {4, ControlPoint::cp2}, true, true, 1, ControlPoint::cp1, {0, -3}},
        {"middle", {2, ControlPoint::cp2}, true, true, 3, ControlPoint::cp1, {10, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BezierPath p = closedOutline();
        // Either target lies 3 units above the anchor concerned, (10, 10) for curve 2 and (0, 0)
        // for the others.
        const QPointF target = c.moved.index == 2 ? QPointF(10, 13) : QPointF(0, 3);
        p.move(c.moved, target, c.colinear, c.coradial);
        expectNear(p.point(c.moved), target);
        expectNear(p.point({c.partner, c.partnerCpt}), c.expected);
    }
}

TEST(BezierPathEditing, NoCouplingAcrossSubpathsOrToAnEndOffTheAnchor) {
    // Two closed outlines in one path (a union of disjoint shapes).
    BezierPath two = closedOutline();
    // The second outline takes indices 7 to 13, so its curves are 8 to 11. Unlike append, this
    // leaves the two subpaths separate.
    two.appendBezierPath(closedOutline({100, 0}));
    const BezierPath before = two;
    // Curve 1's handle couples with its own outline's last curve, not with
    // the path's third element from the end.
    two.move({1, ControlPoint::cp1}, QPointF(0, 3), true);
    EXPECT_EQ(two[11], before[11]);
    expectNear(two[4].cp2, {0, -3});
    // The same in the second outline: its last curve couples with curve 8 about (100, 0), and the
    // first outline keeps its handle.
    two.move({11, ControlPoint::cp2}, QPointF(100, 3), true);
    EXPECT_EQ(two[1].cp1, QPointF(0, 3));
    expectNear(two[8].cp1, {100, -3});

    // A fitted outline: its last curve ends short of the start, the close
    // draws the rest straight.
    BezierPath fitted;
    fitted.moveTo({0, 0});
    fitted.curveTo({10, 0}, {2, 0}, {8, 0});
    fitted.curveTo({5, 8}, {10, 4}, {7, 8});
    fitted.close();
    const BezierPath f0 = fitted;
    // The last curve ends at (5, 8) and not on the start, so the handles on either side of the
    // start do not share an anchor and neither may turn the other.
    fitted.move({1, ControlPoint::cp1}, QPointF(0, 3), true);
    EXPECT_EQ(fitted[2], f0[2]);
    fitted.move({2, ControlPoint::cp2}, QPointF(6, 9), true);
    expectNear(fitted[1].cp1, {0, 3});
    // Resetting the start collapses its outgoing handle only; the last curve's cp2 belongs to
    // another anchor.
    fitted.resetControlPoints({0, ControlPoint::endPoint});
    expectNear(fitted[1].cp1, {0, 0});
    EXPECT_EQ(fitted[2].cp2, QPointF(6, 9));
}

TEST(BezierPathEditing, StartAnchorDragMovesTheTrailingMove) {
    BezierPath p = closedOutline();
    p.move({0, ControlPoint::endPoint}, QPointF(-2, -1), true);
    EXPECT_EQ(p[0].end, QPointF(-2, -1));
    // The trailing move repeats the subpath's start, so it has to change together with element 0.
    EXPECT_EQ(p[6].end, QPointF(-2, -1));
    expectNear(p[1].cp1, {0, -1});  // outgoing handle travels with it
}

TEST(BezierPathEditing, ResetControlPoints) {
    BezierPath p = closedOutline();
    // On a closed outline the start has a handle on each side, cp1 of curve 1 and cp2 of curve 4,
    // and both collapse onto it.
    p.resetControlPoints({0, ControlPoint::endPoint});
    EXPECT_EQ(p[1].cp1, QPointF(0, 0));
    EXPECT_EQ(p[4].cp2, QPointF(0, 0));

    BezierPath open;
    open.moveTo({0, 0});
    open.curveTo({10, 0}, {2, 2}, {8, 2});
    const BezierPath o0 = open;
    // The last anchor of an open path has no curve after it, and the reset leaves the path as it
    // was.
    open.resetControlPoints({1, ControlPoint::endPoint});
    EXPECT_EQ(open, o0);
}

TEST(BezierPathGeometry, PaddedBoundsAndStrokeOfAClick) {
    BezierPath p;
    p.lineWidth = 4;
    p.moveTo({0.5, 0});
    p.lineTo({10, 5.2});
    // The points span 0.5 to 10 and 0 to 5.2. Half the line width on each side gives -1.5 to 12
    // and -2 to 7.2, and rounding outwards to whole units gives -2 to 12 and -2 to 8.
    EXPECT_EQ(p.paddedBounds(), QRectF(-2, -2, 14, 10));

    BezierPath click;
    click.lineWidth = 10;
    click.lineCap = Qt::RoundCap;
    click.moveTo({20, 20});
    click.lineTo({20, 20});
    // A click is a line of no length. The round cap still makes it a disc as wide as the line, so
    // (24, 20), 4 from the centre, lies within the radius of 5.
    const QPainterPath disc = click.strokeOutline();
    EXPECT_NEAR(disc.boundingRect().width(), 10, 1e-6);
    EXPECT_TRUE(disc.contains(QPointF(24, 20)));
}
