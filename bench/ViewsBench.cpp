// Speed of the preview panes over a 6000 x 4000 image, on the offscreen
// platform, each rendering a 1600 x 1000 viewport into an image:
//
//   Paint/zoom:Z/first    a new image, then a full paint at zoom Z: tiles and
//                         any reduced copy the zoom needs are made anew
//   Paint/zoom:Z/cached   a full repaint from the tiles already made
//   Scroll100/zoom:Z      the view scrolled 100 pixels right (wrapping at the
//                         image's end), then repainted: new tiles as the
//                         scroll reaches them
//   ZoomStep              one zoom step about the mouse (1 <-> 2/3) through the
//                         preview views, tiles dropped first, then the pane
//                         repainted
//   ModeSwitch            mark defects <-> optimized (the pane gets the other
//                         image, as the preview controller hands it), then the
//                         whole preview repainted
//
// Targets: first paint 30 ms, cached repaint 8 ms, scroll and zoom step
// 16 ms, mode switch 30 ms. Run a Release or RelWithDebInfo build.
#include "SyntheticImage.h"  // oneTBB before Qt: Qt's "emit" breaks TBB's headers

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCursor>
#include <QImage>

#include <cstring>

#include "preview/ZUVPreviewViews.h"
#include "preview/ZUVTiledImageView.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr QSize kViewport(1600, 1000);

// The synthetic photo with a tint, so that two images differ.
QImage photo(int tint) {
    const std::vector<uint8_t> samples = benchimage::PhotoImage<uint8_t>(kWidth, kHeight, 4);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* line = image.scanLine(y);
        std::memcpy(line, samples.data() + size_t(y) * kWidth * 4, size_t(kWidth) * 4);
        for (int x = 0; x < kWidth; ++x) {
            line[x * 4 + 2] = uint8_t(std::min(255, line[x * 4 + 2] + tint));
            line[x * 4 + 3] = 255;
        }
    }
    return image;
}

const QImage& imageA() {
    static const QImage image = photo(0);
    return image;
}
const QImage& imageB() {
    static const QImage image = photo(40);
    return image;
}

void setUp(ZUVTiledImageView& view) {
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(kViewport);
    view.show();
    QCoreApplication::processEvents();
}

void renderViewport(ZUVTiledImageView& view, QImage& target) {
    view.viewport()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
}

void Paint(benchmark::State& state, qreal zoom, bool first) {
    ZUVTiledImageView view(false);
    setUp(view);
    view.setImage(imageA());
    view.setMagnification(zoom);
    view.scrollToCenter();
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    renderViewport(view, target);
    bool flip = false;
    for (auto _ : state) {
        if (first) view.setImage((flip = !flip) ? imageB() : imageA());
        renderViewport(view, target);
    }
}

void Scroll100(benchmark::State& state, qreal zoom) {
    ZUVTiledImageView view(false);
    setUp(view);
    view.setImage(imageA());
    view.setMagnification(zoom);
    view.scrollTo(QPointF(0, 0));
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    renderViewport(view, target);
    for (auto _ : state) {
        QPointF origin = view.bounds().topLeft() + QPointF(100 / zoom, 0);
        if (view.bounds().right() >= kWidth) origin.setX(0);
        view.scrollTo(origin);
        renderViewport(view, target);
    }
}

// The preview views with the single pane at the benchmark's size.
struct Preview {
    ZUVPreviewViews views{false};
    Preview() {
        views.forEachImageView([](ZUVTiledImageView* view) {
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        });
        views.setOriginalImage(imageA());
        views.splitOptimizedImageView()->setImage(imageB());
        views.resize(kViewport + QSize(0, views.segmentedControl()->sizeHint().height()));
        views.show();
        QCoreApplication::processEvents();
    }
};

void ZoomStep(benchmark::State& state) {
    Preview preview;
    ZUVTiledImageView* pane = preview.views.previewImageView();
    preview.views.setMousePositionProvider(
        [pane] { return pane->viewport()->mapToGlobal(QPoint(500, 400)); });
    QImage target(pane->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        pane->clearTileCache();
        preview.views.setZoomFactor((flip = !flip) ? 2.0 / 3 : 1.0);
        renderViewport(*pane, target);
    }
}

void ModeSwitch(benchmark::State& state) {
    Preview preview;
    ZUVPreviewViews& views = preview.views;
    QImage target(views.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        views.setSelectedSegment(flip ? int(ViewMode::optimized) : int(ViewMode::markDefects));
        views.previewImageView()->setImage(flip ? imageB() : imageA());
        views.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void registerAll() {
    for (qreal zoom : {0.1, 1.0, 2.0}) {
        const std::string z = "zoom:" + std::to_string(zoom).substr(0, 3);
        benchmark::RegisterBenchmark(("Paint/" + z + "/first").c_str(), Paint, zoom, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Paint/" + z + "/cached").c_str(), Paint, zoom, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Scroll100/" + z).c_str(), Scroll100, zoom)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ZoomStep", ZoomStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ModeSwitch", ModeSwitch)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    imageA();
    imageB();
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
