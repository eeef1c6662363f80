// The tool input's share of a mouse move's latency: the decision and the
// outline edit behind one rubber-band move and one brush drag step, and the
// knob areas of an outline, over an image of 24 MP at zoom 1 (the repaint
// itself is the views' and is measured with them).
#include <benchmark/benchmark.h>

#include <cmath>

#include "ZUVShared.h"
#include "masks/ZUVToolInput.h"

namespace {

constexpr double W = 6000, H = 4000;

ToolContext context() {
    ToolContext c;
    c.zoomFactor = 1.0;
    c.tileSize = 8;
    c.brushSize = 20;
    c.brushIntensity = 50;
    c.previewInitialized = true;
    return c;
}

QPointF around(int i, int n, double r) {
    const double a = 2 * M_PI * i / n;
    return QPointF(W / 2 + r * std::cos(a), H / 2 + r * std::sin(a));
}

// A pen outline of 100 nodes under way, the mouse circling near its end.
void RubberBandMove(benchmark::State& state) {
    auto mask = std::make_shared<Mask>(PenType::path, DefaultFilterSettings(), "m", QSizeF(0, 0));
    ToolContext ctx = context();
    ctx.selectedMask = mask;
    ZUVToolInput input;
    for (int i = 0; i < 100; ++i) {
        input.mouseMoved(ctx, around(i, 200, 1500));
        input.mouseDown(ctx, {around(i, 200, 1500), Qt::NoModifier, 1});
        input.mouseUp(ctx, {around(i, 200, 1500), Qt::NoModifier, 1});
    }
    int i = 0;
    for (auto _ : state) {
        ToolResult r = input.mouseMoved(ctx, around(100 + (i++ % 50), 200, 1400));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(RubberBandMove)->Unit(benchmark::kMicrosecond);

// A brush stroke already 2000 steps long gets one more.
void BrushDragStep(benchmark::State& state) {
    ToolContext ctx = context();
    ctx.markingMode = ToolContext::MarkingMode::brush;
    ZUVToolInput input;
    input.mouseDown(ctx, {around(0, 2000, 1500), Qt::NoModifier, 1});
    for (int i = 1; i < 2000; ++i)
        input.mouseDragged(ctx, {around(i, 2000, 1500), Qt::NoModifier, 1});
    int i = 0;
    for (auto _ : state) {
        ToolResult r = input.mouseDragged(ctx, {around(i++ % 2000, 2000, 1400), Qt::NoModifier, 1});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BrushDragStep)->Unit(benchmark::kMicrosecond);

// A finished mask of 256 curves (the most a fitted polygon has): its knob
// areas, made anew after every edit.
void KnobAreas(benchmark::State& state) {
    auto mask =
        std::make_shared<Mask>(PenType::polygon, DefaultFilterSettings(), "m", QSizeF(0, 0));
    mask->path =
        std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::polyMask), around(0, 256, 1500));
    BezierPath& p = mask->path->path;
    p = BezierPath();
    p.moveTo(around(0, 256, 1500));
    for (int i = 1; i <= 256; ++i)
        p.curveTo(around(i, 256, 1500), around(i, 256, 1490), around(i, 256, 1510));
    p.close();
    ToolContext ctx = context();
    ctx.selectedMask = mask;
    ZUVToolInput input;
    for (auto _ : state) {
        auto areas = input.maskTrackingAreas(ctx);
        benchmark::DoNotOptimize(areas);
    }
}
BENCHMARK(KnobAreas)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
