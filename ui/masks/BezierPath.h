// Outlines and strokes as an ordered list of typed elements, with the editing
// the mask tools need: knobs, coupled handles, simplification, cleaning, and
// union and difference of outlines.
//
// Qt's QPainterPath has no close element, so the element list is our own:
// closing a subpath appends a close element and then a move back to the
// subpath's first point, and the handle editing relies on that layout. The
// path is turned into a QPainterPath only to stroke, fill or draw it.
//
// Coordinates are the model's (origin bottom-left, y up). Main thread only.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

// ---- Editing geometry ----

// Outline and handle-line width on screen: one screen pixel.
inline qreal pathLineWidth(qreal zoom) { return 1.0 / zoom; }
// A knob's side on screen (6 pixels); half of it is the hit tolerance.
inline qreal pathKnobWidth(qreal zoom) { return 6.0 / zoom; }

// Whether point lies in the square of side 2r centred on other, lower edges
// included and upper edges excluded; false without other.
bool isNear(const QPointF& point, const std::optional<QPointF>& other, qreal r);
// other mirrored through centre.
QPointF colinear(const QPointF& centre, const QPointF& other);
// The point at distance r from centre on the line through other, on the far
// side from other.
QPointF colinear(const QPointF& centre, const QPointF& other, qreal r);

// ---- Elements ----

enum class ControlPoint { endPoint, cp1, cp2 };

// Where the point sits in a curve's (control 1, control 2, end) triple.
int curveControlIndex(ControlPoint cpt);

// One point of a path: the element index and which of its points.
struct ControlPointRef {
    int64_t index;
    ControlPoint cpt;
    bool operator==(const ControlPointRef&) const = default;
};

struct BezierElement {
    enum class Kind { move, line, curve, closed };
    Kind kind = Kind::closed;
    QPointF end;       // move target, line or curve end point
    QPointF cp1, cp2;  // curves only

    static BezierElement move(QPointF p) { return {Kind::move, p, {}, {}}; }
    static BezierElement line(QPointF p) { return {Kind::line, p, {}, {}}; }
    static BezierElement curve(QPointF end, QPointF c1, QPointF c2) {
        return {Kind::curve, end, c1, c2};
    }
    static BezierElement closed() { return {}; }

    bool isMove() const { return kind == Kind::move; }
    bool isLine() const { return kind == Kind::line; }
    bool isCurve() const { return kind == Kind::curve; }
    bool isClose() const { return kind == Kind::closed; }
    // The end point; none for a close.
    std::optional<QPointF> point() const;
    bool operator==(const BezierElement&) const = default;
};

// ---- The path ----

class BezierPath {
public:
    enum class WindingRule { nonZero, evenOdd };

    // Stroke attributes. Flatness is kept with the others but Qt's
    // rasteriser has no such setting.
    qreal lineWidth = 1.0;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    qreal miterLimit = 10.0;
    qreal flatness = 0.6;
    WindingRule windingRule = WindingRule::nonZero;

    BezierPath() = default;
    // An empty path with the source's five stroke attributes and winding rule.
    static BezierPath withAttributesFrom(const BezierPath& source);
    // The five stroke attributes, not the winding rule.
    void copyAttributes(const BezierPath& source);

    // ---- Elements ----
    int64_t count() const { return int64_t(elements_.size()); }
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<BezierElement>& elements() const { return elements_; }
    // closed at or beyond the end.
    BezierElement operator[](int64_t index) const;
    std::optional<BezierElement> last() const;
    // The point the reference names; the index must be below count().
    QPointF point(ControlPointRef ref) const;
    // Replaces that point in place; a move or line takes p whatever cpt says.
    void setPoint(ControlPointRef ref, QPointF p);
    bool isClosed() const;

    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void curveTo(QPointF end, QPointF c1, QPointF c2);
    // A close element, then a move to the subpath's first point.
    void close();
    // The other path's elements appended unchanged.
    void appendBezierPath(const BezierPath& other);
    void appendElement(const BezierElement& e) { elements_.push_back(e); }
    std::optional<QPointF> currentPoint() const;
    void translate(qreal dx, qreal dy);

    // The rectangle around every stored point, control points included.
    QRectF controlPointBounds() const;
    // Tight bounds of the drawn shape.
    QRectF bounds() const;
    // controlPointBounds grown by half the line width a side, made integral.
    QRectF paddedBounds() const;

    // ---- Element runs ----
    // A move to the end point of element lower, then elements lower+1 ..
    // upper-1; attributes from this path. lower < upper.
    BezierPath subpath(int64_t lower, int64_t upper) const;
    // Joins other on in place: a leading move to the current point is
    // dropped, any other move becomes a line.
    void append(const BezierPath& other);
    // Ramer-Douglas-Peucker over the end points. A threshold that is not
    // positive would split without end; the path then comes back unchanged.
    BezierPath simplify(qreal threshold) const;
    // subpath(0, count - 1); more than 2 elements.
    BezierPath removingTrailingElement() const;
    // Drops lines and curves of zero size at the current point and a
    // trailing move.
    BezierPath strippingRedundantElements() const;

    // ---- Knobs ----
    std::optional<ControlPointRef> hitTest(QPointF p, qreal zoom) const;
    // Another anchor within a knob's width of the referenced one.
    std::optional<ControlPointRef> matchingEndpoint(ControlPointRef ref, qreal zoom) const;
    // Moves the point and the points coupled to it. colinear keeps an
    // anchor's two handles on one line (coradial: also of equal length).
    // Only handles of one subpath that meet at one anchor are coupled; the
    // end anchor that coincides with a closed subpath's start is the
    // caller's to move (matchingEndpoint), so depth changes nothing here.
    void move(ControlPointRef ref, QPointF p, bool colinear, bool coradial = true, int depth = 1);
    // Collapses both handles of the anchor onto it (a sharp corner).
    void resetControlPoints(ControlPointRef ref);

    // ---- Booleans ----
    // The result carries the first operand's five stroke attributes.
    friend BezierPath operator+(const BezierPath& a, const BezierPath& b);
    friend BezierPath operator-(const BezierPath& a, const BezierPath& b);
    BezierPath& operator+=(const BezierPath& b) { return *this = *this + b; }
    BezierPath& operator-=(const BezierPath& b) { return *this = *this - b; }

    // ---- Drawing ----
    // The elements as a Qt path, fill rule from the winding rule.
    QPainterPath toQPainterPath() const;
    // The area a stroke with this path's attributes covers. A subpath of
    // zero length, which Qt would not draw at all, covers a disc of the
    // line width's diameter: a click with the brush paints a dot.
    QPainterPath strokeOutline() const;

    bool operator==(const BezierPath&) const = default;

private:
    // The curve coupled to the anchor a handle of element i hangs on, or -1.
    int64_t partnerForCp1(int64_t i) const;
    int64_t partnerForCp2(int64_t i) const;
    // Index of the element that starts (the move) the subpath holding i.
    int64_t subpathStart(int64_t i) const;
    // Index of the close of that subpath, or -1 when it is open.
    int64_t subpathClose(int64_t i) const;

    std::vector<BezierElement> elements_;
};
