// Union and difference of outlines. lib2geom keeps curves as curves but gets
// several configurations wrong (identical operands, shared edges, corner
// contacts, empty operands) and throws on others (collinear overlaps,
// self-intersecting operands); Qt's boolean operations are right in all of
// them but flatten every curve to lines. So lib2geom goes first and its
// result is checked against Qt's own fill of the operands; where it throws
// or disagrees, Qt's result is taken. Either way holes are re-oriented so
// that a non-zero fill leaves them empty.
#include "masks/BezierPath.h"

#include <2geom/bezier-curve.h>
#include <2geom/intersection-graph.h>
#include <2geom/path.h>
#include <2geom/pathvector.h>

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

enum class Op { unite, subtract };

bool hasArea(const BezierPath& p) {
    for (const BezierElement& e : p.elements())
        if (e.isLine() || e.isCurve()) return true;
    return false;
}

Geom::Point gp(QPointF p) { return {p.x(), p.y()}; }
QPointF qp(Geom::Point p) { return {p[0], p[1]}; }

// Subpaths gathered one by one, each closed as it ends.
struct SubpathCollector {
    Geom::PathVector paths;
    Geom::Path current;
    bool open = false;  // a move has started current
    void start(Geom::Point p) {
        flush();
        current = Geom::Path(p);
        open = true;
    }
    void flush() {
        if (open && !current.empty()) {
            current.close(true);
            paths.push_back(current);
        }
        open = false;
    }
    Geom::PathVector finish() {
        flush();
        return paths;
    }
};

// One Geom::Path a subpath, every subpath closed (a fill closes it anyway);
// zero-length lines and lone moves are dropped.
Geom::PathVector toGeom(const BezierPath& path) {
    SubpathCollector out;
    for (const BezierElement& e : path.elements()) {
        switch (e.kind) {
        case BezierElement::Kind::move: out.start(gp(e.end)); break;
        case BezierElement::Kind::line:
            if (out.open && out.current.finalPoint() != gp(e.end))
                out.current.appendNew<Geom::LineSegment>(gp(e.end));
            break;
        case BezierElement::Kind::curve:
            if (out.open) out.current.appendNew<Geom::CubicBezier>(gp(e.cp1), gp(e.cp2), gp(e.end));
            break;
        case BezierElement::Kind::closed: out.flush(); break;
        }
    }
    return out.finish();
}

BezierPath fromGeom(const Geom::PathVector& paths) {
    BezierPath out;
    for (const Geom::Path& path : paths) {
        if (path.empty()) continue;
        out.moveTo(qp(path.initialPoint()));
        for (size_t i = 0; i < path.size_open(); ++i) {
            const Geom::Curve& c = path[i];
            const auto* bezier = dynamic_cast<const Geom::BezierCurve*>(&c);
            if (bezier && bezier->order() == 3) {
                out.curveTo(qp((*bezier)[3]), qp((*bezier)[1]), qp((*bezier)[2]));
            } else if (bezier && bezier->order() == 2) {
                const Geom::Point p0 = (*bezier)[0], p1 = (*bezier)[1], p2 = (*bezier)[2];
                out.curveTo(qp(p2), qp(p0 + (p1 - p0) * (2.0 / 3)), qp(p2 + (p1 - p2) * (2.0 / 3)));
            } else {
                out.lineTo(qp(c.finalPoint()));
            }
        }
        out.close();
    }
    return out;
}

// Qt's result: every subpath of a fill result is a closed outline; the line
// back to the start that closeSubpath leaves is the close itself.
Geom::PathVector fromQt(const QPainterPath& path) {
    SubpathCollector out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            out.start(Geom::Point(e.x, e.y));
        } else if (e.isLineTo()) {
            if (out.open && out.current.finalPoint() != Geom::Point(e.x, e.y))
                out.current.appendNew<Geom::LineSegment>(Geom::Point(e.x, e.y));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            if (out.open)
                out.current.appendNew<Geom::CubicBezier>(
                    Geom::Point(e.x, e.y), Geom::Point(c2.x, c2.y), Geom::Point(end.x, end.y));
            i += 2;
        }
    }
    return out.finish();
}

// Twice the signed area of the subpath, from its end and control points
// sampled along each segment (enough to tell the turning direction).
double signedArea(const Geom::Path& path) {
    double a = 0;
    for (size_t i = 0; i < path.size_closed(); ++i) {
        const Geom::Curve& c = path[i];
        Geom::Point prev = c.initialPoint();
        for (int k = 1; k <= 8; ++k) {
            const Geom::Point q = c.pointAt(k / 8.0);
            a += prev[0] * q[1] - q[0] * prev[1];
            prev = q;
        }
    }
    return a;
}

// Outer contours turn one way and each level of nesting the other, so that a
// non-zero fill gives the same area as an even-odd fill.
void orientHoles(Geom::PathVector& paths) {
    std::vector<bool> positive(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        int depth = 0;
        const Geom::Point probe = paths[i].pointAt(0.5);
        for (size_t j = 0; j < paths.size(); ++j)
            if (j != i && paths[j].winding(probe) != 0) ++depth;
        positive[i] = depth % 2 == 0;
    }
    for (size_t i = 0; i < paths.size(); ++i)
        if ((signedArea(paths[i]) > 0) != positive[i]) paths[i] = paths[i].reversed();
}

constexpr int kGrid = 64;

// Qt's fill of a path sampled at the grid points (pixel centres).
QImage sampleFill(const QPainterPath& path, const QTransform& toGrid) {
    QImage image(kGrid, kGrid, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.setTransform(toGrid);
    painter.fillPath(path, Qt::white);
    return image;
}

// Whether lib2geom's result fills the same grid points as Qt fills with the
// operands, away from the outlines (within a grid cell and at least one unit
// of them, where rounding decides).
bool agrees(const QPainterPath& a, const QPainterPath& b, const QPainterPath& result, Op op) {
    const QRectF area = a.boundingRect().united(b.boundingRect());
    if (area.width() <= 0 || area.height() <= 0) return true;
    QTransform toGrid;
    toGrid.scale(kGrid / area.width(), kGrid / area.height());
    toGrid.translate(-area.left(), -area.top());
    const QImage fa = sampleFill(a, toGrid), fb = sampleFill(b, toGrid),
                 fr = sampleFill(result, toGrid);

    QImage skip(kGrid, kGrid, QImage::Format_Grayscale8);
    skip.fill(0);
    {
        QPainter painter(&skip);
        painter.setTransform(toGrid);
        QPen band(Qt::white);
        const qreal unitsPerCell = std::max(area.width(), area.height()) / kGrid;
        band.setWidthF(std::max(2.0, 3.0 * unitsPerCell));
        painter.strokePath(a, band);
        painter.strokePath(b, band);
    }
    for (int y = 0; y < kGrid; ++y) {
        const uchar *ra = fa.constScanLine(y), *rb = fb.constScanLine(y), *rr = fr.constScanLine(y),
                    *rs = skip.constScanLine(y);
        for (int x = 0; x < kGrid; ++x) {
            if (rs[x]) continue;
            const bool want = op == Op::unite ? (ra[x] || rb[x]) : (ra[x] && !rb[x]);
            if (want != bool(rr[x])) return false;
        }
    }
    return true;
}

BezierPath combine(const BezierPath& a, const BezierPath& b, Op op) {
    // Empty operands first: lib2geom returns nothing for them.
    BezierPath result;
    if (!hasArea(b)) {
        result = hasArea(a) ? a : BezierPath();
    } else if (!hasArea(a)) {
        result = op == Op::unite ? b : BezierPath();
    } else {
        const QPainterPath qa = a.toQPainterPath(), qb = b.toQPainterPath();
        Geom::PathVector paths;
        bool good = false;
        try {
            Geom::PathIntersectionGraph graph(toGeom(a), toGeom(b));
            paths = op == Op::unite ? graph.getUnion() : graph.getAminusB();
            orientHoles(paths);
            good = agrees(qa, qb, fromGeom(paths).toQPainterPath(), op);
        } catch (...) {  // lib2geom's errors are not all std::exception
            good = false;
        }
        if (!good) {
            paths = fromQt(op == Op::unite ? qa.united(qb) : qa.subtracted(qb));
            orientHoles(paths);
        }
        result = fromGeom(paths);
        result.windingRule = BezierPath::WindingRule::nonZero;
    }
    result.copyAttributes(a);
    return result;
}

}  // namespace

BezierPath operator+(const BezierPath& a, const BezierPath& b) { return combine(a, b, Op::unite); }
BezierPath operator-(const BezierPath& a, const BezierPath& b) {
    return combine(a, b, Op::subtract);
}
