/*
 * Reduces a path to its elements' end points, has lib2geom fit cubics to them, and rebuilds the
 * result as one chain, dropping subpath breaks.
 */
#include "masks/CurveFit.h"

#include <2geom/bezier-utils.h>
#include <2geom/point.h>

#include <vector>

namespace {
constexpr unsigned kMaxSegments = 256;
}

BezierPath curveFitPath(const BezierPath& path, float errorBound) {
    BezierPath result;
    if (path.count() <= 2) {
        result.appendBezierPath(path);
        return result;
    }
    std::vector<Geom::Point> data;
    data.reserve(size_t(path.count()));
    // A close has no point and is skipped; the move that close() adds after it brings the start
    // point back.
    for (const BezierElement& e : path.elements())
        if (const auto p = e.point()) data.emplace_back(p->x(), p->y());
    std::vector<Geom::Point> out(4 * kMaxSegments);
    const int n = Geom::bezier_fit_cubic_r(out.data(), data.data(), int(data.size()),
                                           double(errorBound), kMaxSegments);
    if (n <= 0) return result;
    auto q = [&](size_t i) { return QPointF(out[i][0], out[i][1]); };
    result.moveTo(q(0));
    // Each segment takes four points and starts where the previous one ended, so q(4 * j) is
    // skipped: with n = 2 the curves end at q(3) and q(7).
    for (size_t j = 0; j < size_t(n); ++j) result.curveTo(q(4 * j + 3), q(4 * j + 1), q(4 * j + 2));
    return result;
}
