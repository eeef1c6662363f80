/*
 * Follows the mouse to build one stroke or outline, then paints it on screen or into grey planes.
 * The constructor lays down a move and one zero-length segment; from then on the last element is
 * the live end that drags, moves and presses change. Pen outlines are finished in mouseDown, the
 * other tools in mouseUp, which simplifies the points first. Coordinates are the model's, y up,
 * until planeTransform flips them for a plane's rows. The path's own line width stays in image
 * units, because the redraw rectangles and padded bounds come from it.
 */
#include "masks/MaskPath.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "foundation/Utilities.h"
#include "masks/CurveFit.h"

QRectF knobRect(QPointF point, qreal zoom) {
    const qreal w = pathKnobWidth(zoom);
    // The inset of 0.375 on each side keeps the square centred: a knob width of 6 gives a square
    // of 5.25.
    return QRectF(point.x() - w / 2, point.y() - w / 2, w, w)
        .adjusted(0.375, 0.375, -0.375, -0.375);
}

// Maps y to planeHeight - y and leaves x alone: in a plane 100 high, y 30 lands at 70. The mapping
// is its own inverse.
QTransform planeTransform(int planeHeight) { return QTransform(1, 0, 0, -1, 0, planeHeight); }

MaskPath::MaskPath(ToolType type_, QPointF p) : type(type_), initialPoint(p) {
    path.lineCap = Qt::RoundCap;
    path.lineJoin = Qt::RoundJoin;
    path.lineWidth = type.width();
    path.moveTo(p);
    // The second element starts with no length, so setEndpoint has a segment to stretch and never
    // moves the starting node itself.
    if (type.kind == ToolType::Kind::penMask)
        path.curveTo(p, p, p);
    else
        path.lineTo(p);
}

// Moves the live end. A curve's cp2 goes with it, so the segment arrives without a stale handle;
// cp1 is left for mouseDrag to shape.
void MaskPath::setEndpoint(QPointF q) {
    const int64_t i = path.count() - 1;
    path.setPoint({i, ControlPoint::endPoint}, q);
    if (path[i].isCurve()) path.setPoint({i, ControlPoint::cp2}, q);
}

void MaskPath::curveToEndpoint() {
    const QPointF start = path[0].end;
    const QPointF last = path.currentPoint().value_or(start);
    // The arguments are end, cp1, cp2. With cp1 on the last point and cp2 on the start, both
    // handles have no length and the closing segment is straight.
    path.curveTo(start, last, start);
}

void MaskPath::mouseDown(QPointF p, qreal zoom, int clickCount, const Update& update,
                         const RectUpdate& completion) {
    if (type.kind != ToolType::Kind::penMask) return;
    bool closing = isNear(p, initialPoint, pathKnobWidth(zoom) / 2);
    if (!closing) {
        // The segment that floated up to now stays as it is, and a new one of no length at p
        // becomes the floating end that move and mouseDrag work on.
        path.curveTo(p, p, p);
        if (update) update(*this);
        if (clickCount > 1) {
            // A double click away from the start still needs a segment back to it; a click near
            // the start needs none, as the floating segment itself is snapped there below.
            curveToEndpoint();
            closing = true;
        }
    }
    if (closing) {
        // Puts the end exactly on the first node before closing, since a click within the
        // tolerance is rarely right on it.
        setEndpoint(path[0].end);
        path.close();
        path = path.strippingRedundantElements();
        if (completion) completion(*this, path.paddedBounds());
    }
}

void MaskPath::mouseDrag(QPointF p, const RectUpdate& update) {
    if (type.kind == ToolType::Kind::penMask) {
        setEndpoint(p);
        const int64_t last = path.count() - 1;
        path.setPoint({last, ControlPoint::cp1}, p);
        // The node being dragged joins two segments. The one before gets its cp2 from the node and
        // p, so the handles on both sides line up. With only two elements the one before is the
        // move, which has no handle.
        if (path.count() > 2 && path[last - 1].isCurve())
            path.setPoint({last - 1, ControlPoint::cp2}, colinear(path[last - 1].end, p));
        if (update) update(*this, std::nullopt);
        return;
    }
    // Taken before lineTo, while the current point is still the old end. Only the new segment
    // needs redrawing, padded because the stroke is wider than its centre line.
    const QRectF r = makeRect(path.currentPoint().value_or(p), p);
    path.lineTo(p);
    if (update) update(*this, padded(r, path.lineWidth));
}

void MaskPath::mouseUp(QPointF, const RectUpdate& update) {
    switch (type.kind) {
    case ToolType::Kind::penMask: return;
    case ToolType::Kind::polyMask: {
        // The order matters: simplifyPath skips closed paths, so the outline is thinned while
        // open, then fitted, and closed last.
        simplifyPath(2.0);
        BezierPath fitted = curveFitPath(path, 2.0f);
        // A fit can fail (more than 256 curves needed); the user's outline
        // then stays as the simplified polygon rather than vanishing.
        if (!fitted.isEmpty()) path = std::move(fitted);
        path.close();
        break;
    }
    default: simplifyPath(); break;
    }
    // Simplifying and fitting can shift any part of the path, so the whole of it is redrawn, not
    // just the last segment.
    if (update) update(*this, path.paddedBounds());
}

void MaskPath::move(QPointF p, const Update& update) {
    setEndpoint(p);
    if (update) update(*this);
}

bool MaskPath::deleteLastPoint() {
    // The move and one segment must remain, or setEndpoint would have only the starting node to
    // work on.
    if (path.count() < 3) return false;
    path = path.removingTrailingElement();
    return true;
}

std::vector<QRectF> MaskPath::controlRects(qreal zoom) const {
    std::vector<QRectF> rects;
    // The set only filters out repeats; the vector keeps the squares in path order. A new pen
    // segment, with its end and both handles on one point, adds a single square.
    std::unordered_set<QRectF, RectHash, RectEqual> seen;
    auto add = [&](QPointF p) {
        const QRectF r = knobRect(p, zoom);
        if (seen.insert(r).second) rects.push_back(r);
    };
    for (const BezierElement& e : path.elements()) {
        if (e.isClose()) continue;
        if (e.isCurve()) {
            add(e.cp1);
            add(e.cp2);
        }
        add(e.end);
    }
    return rects;
}

void MaskPath::simplifyPath(qreal threshold) {
    if (!path.isClosed()) path = path.simplify(threshold);
}

// Anchors are hollow squares, handles filled discs. The painter's pen and brush are left changed,
// so callers must set their own again.
void MaskPath::drawKnob(QPainter& painter, QPointF at, qreal zoom, bool anchor) const {
    const QRectF r = knobRect(at, zoom);
    if (anchor) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, pathLineWidth(zoom)));
        painter.drawRect(r);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(r);
    }
}

void MaskPath::drawPath(QPainter& painter, qreal zoom) const {
    painter.save();
    const bool outline =
        type.kind == ToolType::Kind::penMask || type.kind == ToolType::Kind::polyMask;
    // The width goes to the pen only: the path's own width sets its padded
    // bounds, which must not change with the zoom.
    const qreal width = outline ? pathLineWidth(zoom) : type.width();
    const QPainterPath qpath = path.toQPainterPath();
    painter.setBrush(Qt::NoBrush);
    // The halo goes underneath at twice the width, so half a line width of it shows on either side
    // of the outline.
    if (const auto halo = type.shadowColor())
        painter.strokePath(qpath,
                           QPen(*halo, 2 * width, Qt::SolidLine, path.lineCap, path.lineJoin));
    painter.strokePath(qpath,
                       QPen(type.color(), width, Qt::SolidLine, path.lineCap, path.lineJoin));
    if (type.kind == ToolType::Kind::penMask) {
        const QPen handlePen(Qt::lightGray, pathLineWidth(zoom));
        std::optional<QPointF> prev;
        const auto& els = path.elements();
        for (size_t i = 0; i < els.size(); ++i) {
            const BezierElement& e = els[i];
            const bool isLast = i + 1 == els.size();
            // The anchor is drawn once the next element is reached, so it lies over the handle
            // lines of the segment that ended there; the last segment draws its own below.
            if (prev) drawKnob(painter, *prev, zoom, true);
            if (e.isMove()) {
                if (isLast) continue;
                drawKnob(painter, e.end, zoom, true);
                prev = e.end;
            } else if (e.isLine()) {
                drawKnob(painter, e.end, zoom, true);
                prev = e.end;
            } else if (e.isCurve()) {
                // Set anew for each curve, because drawKnob replaces the pen.
                painter.setPen(handlePen);
                painter.drawLine(e.end, e.cp2);
                if (prev) painter.drawLine(*prev, e.cp1);
                if (isLast) drawKnob(painter, e.end, zoom, true);
                drawKnob(painter, e.cp1, zoom, false);
                drawKnob(painter, e.cp2, zoom, false);
                prev = e.end;
            }
        }
    }
    painter.restore();
}

void MaskPath::drawIntensity(QImage& plane) const {
    const auto paint = type.maskColor();
    if (!paint || plane.isNull() || plane.format() != QImage::Format_Grayscale8) return;
    const QTransform toPlane = planeTransform(plane.height());
    const QPainterPath coverage = toPlane.map(path.strokeOutline());
    // Rounded outwards to whole pixels and clipped to the plane, so the row offsets below stay
    // inside it for strokes that run over the edge.
    const QRect area = coverage.boundingRect().toAlignedRect().intersected(plane.rect());
    if (area.isEmpty()) return;
    // The stroke's coverage, aliased, in a scratch plane of its bounds.
    QImage scratch(area.size(), QImage::Format_Grayscale8);
    scratch.fill(0);
    {
        // The inner scope ends the painter before the scratch rows are read.
        QPainter painter(&scratch);
        painter.translate(-area.left(), -area.top());
        painter.fillPath(coverage, Qt::white);
    }
    // Qt has no plus-darker on grey planes; integers are exact. Coverage is
    // 0 or 255, so masking with it selects the covered pixels without a
    // branch (and lets the compiler vectorise the rows).
    const int s = *paint;
    const ToolType::Compositing op = type.compositingOperator();
    for (int y = 0; y < area.height(); ++y) {
        const uchar* cov = scratch.constScanLine(y);
        // scanLine detaches a shared image first, so other copies of the plane keep their pixels.
        uchar* row = plane.scanLine(area.top() + y) + area.left();
        const int w = area.width();
        switch (op) {
        case ToolType::Compositing::plusLighter:
            // A brush of intensity 5 paints 50: a covered pixel of 230 stops at 255, and an
            // uncovered one gains 0.
            for (int x = 0; x < w; ++x) row[x] = uchar(std::min(255, row[x] + (cov[x] & s)));
            break;
        case ToolType::Compositing::plusDarker:  // paint + map - 1, limited to black
            // An intensity of -5 paints 205, so 255 - 205 = 50 is taken off: a covered pixel of 30
            // stops at 0.
            for (int x = 0; x < w; ++x) row[x] = uchar(std::max(0, row[x] - (cov[x] & (255 - s))));
            break;
        case ToolType::Compositing::sourceOver:
            for (int x = 0; x < w; ++x) row[x] = uchar((row[x] & ~cov[x]) | (cov[x] & s));
            break;
        }
    }
}

void MaskPath::drawBrushPath(QImage& plane, qreal radius) const {
    if (plane.isNull()) return;
    QPainter painter(&plane);
    painter.setTransform(planeTransform(plane.height()));
    // White first, then the stroke; the other way round the rectangle would wipe the stroke out.
    painter.fillRect(path.paddedBounds().adjusted(-radius, -radius, radius, radius), Qt::white);
    painter.fillPath(path.strokeOutline(), Qt::black);
}
