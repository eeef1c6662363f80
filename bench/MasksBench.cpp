// Marking and masks on a 6000 x 4000 8-bit RGB image, offscreen, in the real
// window controller with the real queue (splash 0 s):
//
//   stroke      the end of a brush stroke of diameter 200 (50 strokes on the
//               map before it) to the updated preview image handed to the
//               view: the stroke kept, the intensity map redrawn, the
//               stroke's rectangle grown by the tile size recomputed from the
//               mark-defects stage (median of the repeats), and the share
//               of the intensity map's redraw in it
//   add mask    a new path mask and its first outline (500 curves over half
//               the image) taken in and rasterised, before its preview
//
// The raster alone is measured in zuvo_outlines_bench
// (BM_RasteriseMask500CurvesHalf24MP).
//
// Run a Release or RelWithDebInfo build: zuvo_masks_bench
#include "SyntheticImage.h"  // oneTBB before Qt: Qt's "emit" breaks TBB's headers

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PhotoHost.h"
#include "foundation/ZUVApplication.h"
#include "masks/IntensityMask.h"
#include "masks/MaskPath.h"
#include "masks/ZUVMaskController.h"
#include "preview/ZUVPreviewController.h"
#include "window/ZUVWindowController.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 7;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A brush stroke of diameter 200 across 2000 pixels.
std::shared_ptr<MaskPath> stroke(int k) {
    const double x = 400 + 90 * (k % 50), y = 600 + 50 * (k % 50);
    auto s = std::make_shared<MaskPath>(ToolType::brush(k % 2 ? 5 : -5, 100), QPointF(x, y));
    for (int i = 1; i <= 100; ++i)
        s->mouseDrag({x + 20.0 * i, y + 300 * std::sin(i * 0.05)}, nullptr);
    s->mouseUp({}, nullptr);
    return s;
}

// A closed outline of n cubic curves around a circle.
std::shared_ptr<MaskPath> curveOutline(int n, double r, QPointF c) {
    auto path = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::penMask), c);
    const double step = 2 * M_PI / n, k = 4.0 / 3.0 * std::tan(step / 4) * r;
    auto at = [&](double a) { return c + QPointF(r * std::cos(a), r * std::sin(a)); };
    auto tangent = [&](double a) { return QPointF(-std::sin(a), std::cos(a)) * k; };
    path->path.moveTo(at(0));
    for (int i = 0; i < n; ++i) {
        const double a0 = i * step, a1 = (i + 1) * step;
        path->path.curveTo(at(a1), at(a0) + tangent(a0), at(a1) - tangent(a1));
    }
    path->path.close();
    return path;
}

}  // namespace

int main() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!ZUVEnsureApplication()) return 1;

    constexpr int32_t W = benchimage::kWidth, H = benchimage::kHeight;
    PhotoHost photo;  // serves the host side while the dialog runs

    ZUVWindowController::splashDuration = 0;
    ZUVWindowController window;
    Parameters parameters;
    DefaultParameters(&parameters);
    window.setParameters(parameters);

    std::vector<double> strokes, redraws, adds;
    QTimer driver;
    driver.setInterval(1);
    enum class Phase { firstPreview, strokes, addMask } phase = Phase::firstPreview;
    bool waiting = false;
    Clock::time_point started, handedOver;
    bool connected = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ZUVPreviewController* p = window.previewController();
        if (!p) return;
        if (!connected) {
            QObject::connect(p, &ZUVPreviewController::selectedImageChanged,
                             [&] { handedOver = Clock::now(); });
            connected = true;
        }
        if (p->isProcessing() || !p->previewInitialized()) return;
        IntensityMask& map = window.intensityMask();
        const qreal tile = window.tileSize();
        if (phase == Phase::firstPreview) {
            for (int k = 0; k < 50; ++k) map.addPath(stroke(k), tile);
            map.update();
            phase = Phase::strokes;
            return;
        }
        if (phase == Phase::strokes) {
            if (waiting) {
                if (handedOver <= started) return;
                strokes.push_back(
                    std::chrono::duration<double, std::milli>(handedOver - started).count());
                waiting = false;
                IntensityMask::reset(map.brushBitmap());
            }
            if (strokes.size() == size_t(kRepeats)) {
                phase = Phase::addMask;
                return;
            }
            const std::shared_ptr<MaskPath> s = stroke(50 + int(strokes.size()));
            started = Clock::now();
            map.addPath(s, tile);
            map.update();
            redraws.push_back(msSince(started));
            p->updatePreview(s->path.paddedBounds().adjusted(-tile, -tile, tile, tile),
                             UpdateReason::intensityMask);
            waiting = true;
            return;
        }
        ZUVMaskController& masks = *window.maskController();
        const std::shared_ptr<MaskPath> outline = curveOutline(500, 1950, {3000, 2000});
        const auto t = Clock::now();
        masks.addPathMask();
        masks.addMask(outline);
        adds.push_back(msSince(t));
        masks.deleteActiveMask();
        if (adds.size() == size_t(kRepeats)) {
            driver.stop();
            window.cancelPressed();
        }
    });
    driver.start();
    window.showPluginWindow();

    std::printf("window controller, %d x %d RGB, offscreen\n", W, H);
    std::printf("stroke to preview image   %8.1f ms (median of %zu; target 100)\n", median(strokes),
                strokes.size());
    std::printf("  of which map redrawn    %8.1f ms (51st stroke over 50)\n", median(redraws));
    std::printf("add mask (500 curves)     %8.1f ms (median of %zu)\n", median(adds), adds.size());
    return 0;
}
