/*
 * Holds a path as one flat list of elements, where a close carries no point and a curve carries
 * two handles besides its end. An element starts where the one before it ends, so edits and cuts
 * have to look at the neighbours. hitTest turns a position into a reference of element index and
 * control point, which move, point and setPoint take. close() adds a move back to the start after
 * the close, and stripping, moving and stroking all allow for that extra move. Drawing converts
 * the list to a QPainterPath.
 */
#include "masks/BezierPath.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ZUVAssert.h"
#include "foundation/Utilities.h"

namespace {

// Two anchors this close are one spot: the tolerance of handle coupling.
constexpr qreal kCoincident = 1e-6;

bool coincide(QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) <= kCoincident && std::abs(a.y() - b.y()) <= kCoincident;
}

[[noreturn]] void fatal(const char* what) { ZUVAssertFailed("BezierPath", what); }

}  // namespace

// The square around other is half-open: with r 3 around x 10, 7 is near and 13 is not. No other
// point means not near.
bool isNear(const QPointF& point, const std::optional<QPointF>& other, qreal r) {
    if (!other) return false;
    return other->x() - r <= point.x() && point.x() < other->x() + r &&
           other->y() - r <= point.y() && point.y() < other->y() + r;
}

// Mirrors other through centre at the same distance: centre (5, 5) and other (7, 6) give (3, 4).
QPointF colinear(const QPointF& centre, const QPointF& other) { return 2 * centre - other; }

QPointF colinear(const QPointF& centre, const QPointF& other, qreal r) {
    // Half a turn added to the direction of other points away from it, so centre (0, 0), other (3,
    // 4) and r 10 give (-6, -8). When both points are the same, atan2 yields 0 and the result lies
    // r to the left of centre.
    const qreal a = std::atan2(other.y() - centre.y(), other.x() - centre.x()) + M_PI;
    return centre + r * QPointF(std::cos(a), std::sin(a));
}

int curveControlIndex(ControlPoint cpt) {
    switch (cpt) {
    case ControlPoint::cp1: return 0;
    case ControlPoint::cp2: return 1;
    case ControlPoint::endPoint: break;
    }
    return 2;
}

std::optional<QPointF> BezierElement::point() const {
    if (kind == Kind::closed) return std::nullopt;
    return end;
}

// ---- Attributes and elements ----

BezierPath BezierPath::withAttributesFrom(const BezierPath& source) {
    BezierPath path;
    path.copyAttributes(source);
    // copyAttributes leaves the winding rule out, so a derived path has to take it over here.
    path.windingRule = source.windingRule;
    return path;
}

void BezierPath::copyAttributes(const BezierPath& source) {
    lineWidth = source.lineWidth;
    lineCap = source.lineCap;
    lineJoin = source.lineJoin;
    miterLimit = source.miterLimit;
    flatness = source.flatness;
}

BezierElement BezierPath::operator[](int64_t index) const {
    // An index outside the path reads as a close, whose point() is none. matchingEndpoint and
    // resetControlPoints rely on this when they look up an index without checking it first.
    if (index < 0 || index >= count()) return BezierElement::closed();
    return elements_[size_t(index)];
}

std::optional<BezierElement> BezierPath::last() const {
    if (elements_.empty()) return std::nullopt;
    return elements_.back();
}

// Strict where setPoint is lenient: asking for a handle of a move or line, or for a point of a
// close, is fatal.
QPointF BezierPath::point(ControlPointRef ref) const {
    if (ref.index < 0 || ref.index >= count()) fatal("point index out of range");
    const BezierElement& e = elements_[size_t(ref.index)];
    switch (e.kind) {
    case BezierElement::Kind::curve:
        return ref.cpt == ControlPoint::cp1 ? e.cp1 : ref.cpt == ControlPoint::cp2 ? e.cp2 : e.end;
    case BezierElement::Kind::move:
    case BezierElement::Kind::line:
        if (ref.cpt != ControlPoint::endPoint) fatal("handle of an element that is no curve");
        return e.end;
    case BezierElement::Kind::closed: break;
    }
    fatal("point of a close element");
}

void BezierPath::setPoint(ControlPointRef ref, QPointF p) {
    if (ref.index < 0 || ref.index >= count()) fatal("point index out of range");
    BezierElement& e = elements_[size_t(ref.index)];
    // Writes one point without touching coupled handles or neighbours, which is what move() is
    // for. A handle reference to a move or line sets its end, and a close is left as it is.
    if (e.isCurve() && ref.cpt == ControlPoint::cp1)
        e.cp1 = p;
    else if (e.isCurve() && ref.cpt == ControlPoint::cp2)
        e.cp2 = p;
    else if (!e.isClose())
        e.end = p;
}

bool BezierPath::isClosed() const {
    return std::any_of(elements_.begin(), elements_.end(),
                       [](const BezierElement& e) { return e.isClose(); });
}

void BezierPath::moveTo(QPointF p) { elements_.push_back(BezierElement::move(p)); }
void BezierPath::lineTo(QPointF p) { elements_.push_back(BezierElement::line(p)); }
void BezierPath::curveTo(QPointF end, QPointF c1, QPointF c2) {
    elements_.push_back(BezierElement::curve(end, c1, c2));
}

// Move A, line B, line C becomes five elements: a close and another move to A follow, so later
// segments have a current point. Without an earlier move just the close is added.
void BezierPath::close() {
    std::optional<QPointF> start;
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
        if (it->isMove()) {
            start = it->end;
            break;
        }
    elements_.push_back(BezierElement::closed());
    if (start) moveTo(*start);
}

void BezierPath::appendBezierPath(const BezierPath& other) {
    // The moves of other are kept, so its subpaths stay separate; append() joins them on instead.
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

std::optional<QPointF> BezierPath::currentPoint() const {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
        if (!it->isClose()) return it->end;
    return std::nullopt;
}

void BezierPath::translate(qreal dx, qreal dy) {
    const QPointF d(dx, dy);
    for (BezierElement& e : elements_) {
        if (e.isClose()) continue;
        e.end += d;
        if (e.isCurve()) {
            e.cp1 += d;
            e.cp2 += d;
        }
    }
}

QRectF BezierPath::controlPointBounds() const {
    // The box starts inside out, so the first point sets all four edges. If it is still inside out
    // after the loop, the path had no points and the result is an empty rectangle.
    qreal x0 = std::numeric_limits<qreal>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    auto add = [&](QPointF p) {
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    };
    for (const BezierElement& e : elements_) {
        if (e.isClose()) continue;
        add(e.end);
        if (e.isCurve()) {
            add(e.cp1);
            add(e.cp2);
        }
    }
    if (x0 > x1) return {};
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Measures the curves themselves, whereas controlPointBounds() also takes in handles that lie
// outside them.
QRectF BezierPath::bounds() const { return toQPainterPath().boundingRect(); }

QRectF BezierPath::paddedBounds() const { return padded(controlPointBounds(), lineWidth); }

// ---- Element runs ----

BezierPath BezierPath::subpath(int64_t lower, int64_t upper) const {
    if (lower >= upper || lower < 0 || upper > count()) fatal("empty or invalid subpath range");
    const auto start = (*this)[lower].point();
    if (!start) fatal("subpath starting at a close");
    BezierPath result = withAttributesFrom(*this);
    // The element at lower gives just its end point, as a move, whatever kind it was; upper is
    // exclusive. Range 2 ... 5 of move A and lines to B, C, D, E yields move C, line D, line E.
    result.moveTo(*start);
    result.elements_.insert(result.elements_.end(), elements_.begin() + lower + 1,
                            elements_.begin() + upper);
    return result;
}

// Continues the current line with other's elements. With the receiver ending at (5, 5), a move to
// (5, 5) is dropped and a move to (9, 5) becomes a line. After a bare close there is no last
// point, so a move that follows it becomes a line as well.
void BezierPath::append(const BezierPath& other) {
    std::optional<QPointF> last;
    if (!elements_.empty()) last = elements_.back().point();
    for (const BezierElement& e : other.elements_) {
        if (e.isMove()) {
            if (last && *last == e.end) continue;
            // An empty receiver has no current point to draw a line from.
            elements_.push_back(elements_.empty() ? e : BezierElement::line(e.end));
            last = e.end;
        } else {
            elements_.push_back(e);
            last = e.point();
        }
    }
}

// Splits at the anchor farthest from the line between both ends until the anchors of a part lie
// closer to its line than threshold; such a part becomes one line. With threshold 1, (0, 0), (5,
// 3), (10, 0) has distance 3 at index 1 and keeps all three points. Curves are measured by their
// ends alone.
BezierPath BezierPath::simplify(qreal threshold) const {
    if (count() < 3 || !(threshold > 0)) return *this;
    const auto start = elements_.front().point();
    const auto end = elements_.back().point();
    if (!start || !end) fatal("simplify needs end points at both ends");
    qreal maxDistance = 0;
    int64_t index = 0;
    for (int64_t i = 1; i <= count() - 2; ++i) {
        const BezierElement& e = elements_[size_t(i)];
        if (e.isClose()) continue;
        const qreal d = distanceToLine(e.end, *start, *end);
        if (d > maxDistance) {
            maxDistance = d;
            index = i;
        }
    }
    if (threshold > maxDistance) {
        BezierPath result = withAttributesFrom(*this);
        result.moveTo(*start);
        result.lineTo(*end);
        return result;
    }
    // Here maxDistance is at least threshold and so above 0, which means index was set to an inner
    // element. Both parts are therefore shorter than this path and the recursion ends. They share
    // the element at index.
    BezierPath left = subpath(0, index + 1).simplify(threshold);
    const BezierPath right = subpath(index, count()).simplify(threshold);
    // The cut drops the right part's opening move, which repeats the split point. The new opening
    // move goes to the next anchor, and append turns it into a line from the split point.
    if (right.count() > 1) left.append(right.subpath(1, right.count()));
    return left;
}

BezierPath BezierPath::removingTrailingElement() const {
    // At least two elements must remain, a start and one segment.
    if (count() <= 2) fatal("removingTrailingElement needs more than 2 elements");
    return subpath(0, count() - 1);
}

BezierPath BezierPath::strippingRedundantElements() const {
    if (elements_.empty()) return *this;
    BezierPath result = withAttributesFrom(*this);
    std::optional<QPointF> last;
    for (size_t i = 0; i < elements_.size(); ++i) {
        const BezierElement& e = elements_[i];
        switch (e.kind) {
        case BezierElement::Kind::move:
            // A move in last place draws nothing; the one added by close() goes this way.
            if (i + 1 < elements_.size()) result.elements_.push_back(e);
            break;
        case BezierElement::Kind::line:
            if (!(last && *last == e.end)) result.elements_.push_back(e);
            break;
        case BezierElement::Kind::curve:
            // A curve that returns to its start still draws a loop when a handle sticks out, so
            // all the points must be the same before it is dropped.
            if (!(last && *last == e.end && *last == e.cp1 && *last == e.cp2))
                result.elements_.push_back(e);
            break;
        case BezierElement::Kind::closed: result.elements_.push_back(e); break;
        }
        // After a close there is no last point, so the element that follows it is kept.
        last = e.point();
    }
    return result;
}

// ---- Knobs ----

std::optional<ControlPointRef> BezierPath::hitTest(QPointF p, qreal zoom) const {
    const qreal h = pathKnobWidth(zoom) / 2;
    const QRectF b = controlPointBounds();
    // Quick way out: a knob reaches h beyond its point, so outside the box widened by h nothing
    // can be hit.
    if (isEmpty() || p.x() < b.left() - h || p.x() >= b.right() + h || p.y() < b.top() - h ||
        p.y() >= b.bottom() + h)
        return std::nullopt;
    if (count() < 2) return std::nullopt;
    BezierElement prev = elements_[0];
    for (int64_t c = 1; c < count(); ++c) {
        const BezierElement& e = elements_[size_t(c)];
        // An anchor is tested as the start of the element after it, so the last element has to
        // test its own end as well.
        const bool isLast = c == count() - 1;
        if (e.isCurve()) {
            // Handles are tested before the anchors they belong to, so a handle lying on its
            // anchor is the one picked and can be pulled out.
            if (isNear(p, e.cp1, h)) return ControlPointRef{c, ControlPoint::cp1};
            if (isNear(p, e.cp2, h)) return ControlPointRef{c, ControlPoint::cp2};
            if (isLast && isNear(p, e.end, h)) return ControlPointRef{c, ControlPoint::endPoint};
            if (isNear(p, prev.point(), h)) return ControlPointRef{c - 1, ControlPoint::endPoint};
        } else {
            if (isNear(p, prev.point(), h)) return ControlPointRef{c - 1, ControlPoint::endPoint};
            if (isLast && isNear(p, e.point(), h))
                return ControlPointRef{c, ControlPoint::endPoint};
        }
        prev = e;
    }
    return std::nullopt;
}

std::optional<ControlPointRef> BezierPath::matchingEndpoint(ControlPointRef ref, qreal zoom) const {
    const auto p = (*this)[ref.index].point();
    if (!p) return std::nullopt;
    for (int64_t i = 0; i < count(); ++i) {
        if (i == ref.index || elements_[size_t(i)].isClose()) continue;
        // The reach is a full knob width to each side, twice that of hitTest. The lowest matching
        // index wins, in whichever subpath it lies.
        if (isNear(elements_[size_t(i)].end, p, pathKnobWidth(zoom)))
            return ControlPointRef{i, ControlPoint::endPoint};
    }
    return std::nullopt;
}

int64_t BezierPath::subpathStart(int64_t i) const {
    // An index past the end counts as the last element; -1 means that no move comes at or before
    // i.
    for (int64_t k = std::min(i, count() - 1); k >= 0; --k)
        if (elements_[size_t(k)].isMove()) return k;
    return -1;
}

int64_t BezierPath::subpathClose(int64_t i) const {
    const int64_t s = subpathStart(i);
    // Starting after the subpath's own move keeps it from being taken for the next subpath. In
    // move, line, line, close, move, index 0 gives 3, while index 4 gives -1 as nothing follows
    // it.
    for (int64_t k = std::max(i, s + 1); k < count(); ++k) {
        if (elements_[size_t(k)].isClose()) return k;
        if (elements_[size_t(k)].isMove()) return -1;
    }
    return -1;
}

// Handles couple only inside one subpath, and only with a curve that really
// ends on the same anchor: a fitted outline's last curve need not end at the
// start point (its close is a straight segment), and the subpaths of a
// boolean result have nothing to do with one another.
int64_t BezierPath::partnerForCp1(int64_t i) const {
    // The partner is the curve whose cp2 sits on the anchor where curve i starts. For move A,
    // curve, curve back to A, close, the partner of curve 1 is curve 2, found across the close.
    if (i < 1) return -1;
    const BezierElement& before = elements_[size_t(i - 1)];
    if (before.isCurve()) return i - 1;
    if (!before.isMove()) return -1;
    const int64_t c = subpathClose(i);
    // A subpath of one curve has no partner, since the curve would be coupled with itself.
    if (c < 2 || c - 1 == i) return -1;
    const BezierElement& last = elements_[size_t(c - 1)];
    return last.isCurve() && coincide(last.end, before.end) ? c - 1 : -1;
}

int64_t BezierPath::partnerForCp2(int64_t i) const {
    // The mirror image of partnerForCp1: the curve whose cp1 sits on the end of curve i. In the
    // same four elements, curve 2 finds curve 1.
    if (i + 1 >= count()) return -1;
    const BezierElement& after = elements_[size_t(i + 1)];
    if (after.isCurve()) return i + 1;
    if (!after.isClose()) return -1;
    const int64_t s = subpathStart(i);
    if (s < 0 || s + 1 == i || s + 1 >= count()) return -1;
    const BezierElement& first = elements_[size_t(s + 1)];
    return first.isCurve() && coincide(elements_[size_t(s)].end, elements_[size_t(i)].end) ? s + 1
                                                                                           : -1;
}

namespace {

// Puts the opposite handle in line with h, beyond centre. With centre (0, 0) and h (3, 0), a
// current handle 5 away keeps its length and lands on (-5, 0); without one the result is the plain
// mirror point (-3, 0).
QPointF oppositePoint(QPointF h, QPointF centre, std::optional<QPointF> curOpp) {
    if (!curOpp) return colinear(centre, h);
    const qreal r = std::hypot(curOpp->x() - centre.x(), curOpp->y() - centre.y());
    return colinear(centre, h, r);
}

}  // namespace

void BezierPath::move(ControlPointRef ref, QPointF p, bool colinearHandles, bool coradial,
                      int /*depth*/) {
    const int64_t i = ref.index;
    if (i < 0 || i >= count()) fatal("move index out of range");
    BezierElement& e = elements_[size_t(i)];
    if (e.isClose()) return;
    // Taken before anything is written. point() also rejects a handle of a move or line, so the
    // branch below deals with anchors alone.
    const QPointF delta = p - point(ref);
    auto nextCurve = [&]() -> BezierElement* {
        return i + 1 < count() && elements_[size_t(i + 1)].isCurve() ? &elements_[size_t(i + 1)]
                                                                     : nullptr;
    };
    if (e.isMove() || e.isLine()) {
        const QPointF old = e.end;
        e.end = p;
        if (BezierElement* next = nextCurve()) next->cp1 += delta;
        // The move after a closed subpath's close restates its start: keep it
        // there, or appending and drawing would go on from the old spot. The
        // coincident end anchor is moved by the caller (matchingEndpoint).
        if (e.isMove()) {
            const int64_t c = subpathClose(i);
            if (c > 0 && c + 1 < count() && elements_[size_t(c + 1)].isMove() &&
                coincide(elements_[size_t(c + 1)].end, old))
                elements_[size_t(c + 1)].end = p;
        }
        return;
    }
    switch (ref.cpt) {
    case ControlPoint::endPoint:
        // Both handles at the anchor shift along with it, which keeps their lengths and directions
        // and so the shape of the joint.
        if (BezierElement* next = nextCurve()) next->cp1 += delta;
        e.cp2 += delta;
        e.end = p;
        return;
    case ControlPoint::cp1:
        if (colinearHandles) {
            if (const int64_t k = partnerForCp1(i); k >= 0) {
                BezierElement& q = elements_[size_t(k)];
                // The shared anchor is the end of the element before. coradial gives the partner
                // the same length as the dragged handle; otherwise just its direction follows.
                q.cp2 = oppositePoint(p, elements_[size_t(i - 1)].end,
                                      coradial ? std::nullopt : std::optional<QPointF>(q.cp2));
            }
        }
        e.cp1 = p;
        return;
    case ControlPoint::cp2:
        if (colinearHandles) {
            if (const int64_t k = partnerForCp2(i); k >= 0) {
                BezierElement& q = elements_[size_t(k)];
                q.cp1 = oppositePoint(p, e.end,
                                      coradial ? std::nullopt : std::optional<QPointF>(q.cp1));
            }
        }
        elements_[size_t(i)].cp2 = p;
        return;
    }
}

void BezierPath::resetControlPoints(ControlPointRef ref) {
    if (ref.cpt != ControlPoint::endPoint) fatal("resetControlPoints needs an anchor");
    // Past the last element the lookup yields a close, so an anchor without a curve after it is
    // left alone.
    if (!(*this)[ref.index + 1].isCurve()) return;
    const QPointF a = point(ref);
    // Puts the outgoing handle on its anchor. Going through move() also updates the coupled handle
    // on the other side.
    move({ref.index + 1, ControlPoint::cp1}, a, true);
}

// ---- Drawing ----

QPainterPath BezierPath::toQPainterPath() const {
    QPainterPath path;
    path.setFillRule(windingRule == WindingRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    for (const BezierElement& e : elements_) {
        switch (e.kind) {
        case BezierElement::Kind::move: path.moveTo(e.end); break;
        case BezierElement::Kind::line: path.lineTo(e.end); break;
        // QPainterPath takes the handles before the end point, whereas curveTo() takes the end
        // first.
        case BezierElement::Kind::curve: path.cubicTo(e.cp1, e.cp2, e.end); break;
        case BezierElement::Kind::closed: path.closeSubpath(); break;
        }
    }
    return path;
}

QPainterPath BezierPath::strokeOutline() const {
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    if (!(lineWidth > 0)) return outline;
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth);
    stroker.setCapStyle(lineCap);
    stroker.setJoinStyle(lineJoin);
    stroker.setMiterLimit(miterLimit);
    outline = stroker.createStroke(toQPainterPath());
    // The assignment replaced the fill rule too. Winding fill keeps overlapping parts of the
    // stroke solid.
    outline.setFillRule(Qt::WindingFill);
    // Subpaths that draw something but never leave their start point.
    const qreal r = lineWidth / 2;
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (!elements_[i].isMove()) continue;
        const QPointF start = elements_[i].end;
        bool draws = false, degenerate = true;
        size_t k = i + 1;
        for (; k < elements_.size() && !elements_[k].isMove(); ++k) {
            const BezierElement& e = elements_[k];
            if (e.isClose()) continue;
            draws = true;
            // One point away from the start, even a handle, leaves the subpath to the stroker.
            if (e.end != start || (e.isCurve() && (e.cp1 != start || e.cp2 != start)))
                degenerate = false;
        }
        // A move and a line both at (4, 4) with width 6 give a circle of radius 3. A lone move
        // draws nothing and gets no dot.
        if (draws && degenerate) outline.addEllipse(start, r, r);
        // k is on the next move or at the end, and the loop's own increment lands there.
        i = k - 1;
    }
    return outline;
}
