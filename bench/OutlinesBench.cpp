// Outline work done while the user draws: fitting a freehand polygon,
// combining two outlines, and painting a wide brush stroke into a 24 MP plane.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "masks/CurveFit.h"
#include "masks/IntensityMask.h"
#include "masks/Mask.h"
#include "masks/MaskPath.h"

namespace {

// A closed wobbly loop of n points, as a freehand polygon drag gives.
BezierPath freehand(int n, double radius, QPointF centre) {
    BezierPath p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // Seven lobes of 8 percent plus a jitter of up to 0.4 that changes from point to point: at
        // radius 1500 the distance runs from about 1380 to 1620, and 5000 points lie roughly 1.9
        // apart.
        const double r = radius * (1 + 0.08 * std::sin(7 * a)) + 0.4 * std::sin(i * 1.3);
        const QPointF q = centre + QPointF(r * std::cos(a), r * std::sin(a));
        i == 0 ? p.moveTo(q) : p.lineTo(q);
    }
    return p;
}

// A closed outline of n cubic curves around a wavy circle.
BezierPath curveOutline(int n, double radius, QPointF centre) {
    BezierPath p;
    auto at = [&](double a) {
        const double r = radius * (1 + 0.05 * std::sin(9 * a));
        return centre + QPointF(r * std::cos(a), r * std::sin(a));
    };
    p.moveTo(at(0));
    for (int i = 0; i < n; ++i) {
        // The last segment ends at the angle 2 pi, back at the start point up to rounding, so
        // close() has no visible gap to bridge.
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
        // The end point comes first, then the two control points, taken from the wavy circle at
        // one and two thirds of the step.
        p.curveTo(at(a1), at(a0 + (a1 - a0) / 3), at(a0 + 2 * (a1 - a0) / 3));
    }
    p.close();
    return p;
}

void BM_CurveFit5000(benchmark::State& state) {
    // Simplifying happens before the timed loop, so only the fit of the reduced polygon is
    // measured; BM_CurveFitRaw5000 fits all 5000 points.
    const BezierPath p = freehand(5000, 1500, {2000, 2000}).simplify(2.0);
    for (auto _ : state) benchmark::DoNotOptimize(curveFitPath(p, 2.0f));
}
BENCHMARK(BM_CurveFit5000)->Unit(benchmark::kMillisecond);

void BM_CurveFitRaw5000(benchmark::State& state) {
    const BezierPath p = freehand(5000, 1500, {2000, 2000});
    for (auto _ : state) benchmark::DoNotOptimize(curveFitPath(p, 2.0f));
}
BENCHMARK(BM_CurveFitRaw5000)->Unit(benchmark::kMillisecond);

void BM_Union200x200(benchmark::State& state) {
    const BezierPath a = curveOutline(200, 1000, {1500, 1500});
    // The centres are about 1020 apart and the radii at least 950, so the outlines cross and the
    // union has intersections to resolve.
    const BezierPath b = curveOutline(200, 1000, {2500, 1700});
    for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_Union200x200)->Unit(benchmark::kMillisecond);

MaskPath wideStroke() {
    MaskPath stroke(ToolType::brush(10, 100), {500, 2000});
    for (int i = 1; i <= 200; ++i)
        stroke.mouseDrag({500 + i * 20.0, 2000 + 600 * std::sin(i * 0.05)}, nullptr);
    return stroke;
}

void BM_StrokeWidth200Into24MP(benchmark::State& state) {
    QImage plane(6000, 4000, QImage::Format_Grayscale8);
    plane.fill(128);
    const MaskPath stroke = wideStroke();
    for (auto _ : state) {
        // Made anew in each round, so the painter's setup and its end count in the time, as does
        // building the stroke outline below.
        QPainter painter(&plane);
        painter.setTransform(planeTransform(plane.height()));
        painter.fillPath(stroke.path.strokeOutline(), Qt::black);
    }
}
BENCHMARK(BM_StrokeWidth200Into24MP)->Unit(benchmark::kMillisecond);

void BM_IntensityStrokeInto24MP(benchmark::State& state) {
    QImage plane(6000, 4000, QImage::Format_Grayscale8);
    plane.fill(128);
    const MaskPath stroke = wideStroke();
    for (auto _ : state) stroke.drawIntensity(plane);
}
BENCHMARK(BM_IntensityStrokeInto24MP)->Unit(benchmark::kMillisecond);

// The intensity map redrawn after a stroke, with 50 strokes before it.
void BM_IntensityUpdate51StrokesOn24MP(benchmark::State& state) {
    IntensityMask map(QSizeF(6000, 4000));
    for (int k = 0; k < 51; ++k) {
        // Starts step diagonally from (300, 500) to (5300, 3000) with alternating sign; each
        // stroke runs 300 across and 800 down, so the last ends at (5600, 3800), still on the
        // plane.
        auto stroke = std::make_shared<MaskPath>(ToolType::brush(k % 2 ? 5 : -5, 100),
                                                 QPointF(300 + 100 * k, 500 + 50 * k));
        for (int i = 1; i <= 20; ++i)
            stroke->mouseDrag({300 + 100 * k + 15.0 * i, 500 + 50 * k + 40.0 * i}, nullptr);
        stroke->mouseUp({}, nullptr);
        map.addPath(stroke, 100);
    }
    for (auto _ : state) map.update();
}
BENCHMARK(BM_IntensityUpdate51StrokesOn24MP)->Unit(benchmark::kMillisecond);

FilterSettings maskSettings() {
    FilterSettings s{};
    s.enabled = true;
    s.tileSize = 20;
    return s;
}

// A mask of 500 curves covering about half of a 6000 x 4000 plane.
void BM_RasteriseMask500CurvesHalf24MP(benchmark::State& state) {
    Mask mask(PenType::path, maskSettings(), "m", {6000, 4000});
    mask.path = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::penMask), QPointF());
    // Pi times 1950 squared is about 11.9 of the 24 million pixels. The crest at a quarter turn
    // reaches y = 4047.5, just past the plane's edge.
    mask.path->path = curveOutline(500, 1950, {3000, 2000});
    for (auto _ : state) mask.updateBitmap(20);
}
BENCHMARK(BM_RasteriseMask500CurvesHalf24MP)->Unit(benchmark::kMillisecond);

// Adding a 200-curve outline to that mask: the union, then the raster.
void BM_AddOutlineToMask24MP(benchmark::State& state) {
    Mask mask(PenType::path, maskSettings(), "m", {6000, 4000});
    const BezierPath base = curveOutline(500, 1950, {3000, 2000});
    const BezierPath added = curveOutline(200, 800, {4800, 2000});
    mask.path = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::penMask), QPointF());
    for (auto _ : state) {
        // The union below changes the path in place, so each round starts again from the base;
        // otherwise later rounds would add an outline already merged. This copy is part of the
        // time.
        mask.path->path = base;
        mask.path->path += added;
        mask.updateBitmap(20);
    }
}
BENCHMARK(BM_AddOutlineToMask24MP)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
