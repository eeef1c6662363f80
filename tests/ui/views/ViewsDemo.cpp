// The preview views and the navigator over a generated 6000 x 4000 image with
// dark and bright spots, for a look at them on a real display:
//   zuvo_views_demo [mode 0..3] [zoom] [screenshot.png]
// With a file name it saves a shot of the whole screen after a moment and
// quits; without, it stays until closed.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVPreviewViews.h"

namespace {

// Draws the same synthetic scene with and without spots, so that one copy can stand for the
// original and the other for the corrected image. main hands both to the preview views and ties
// these to a navigator: the views report their visible rectangle to it, and it reports box moves
// back as their delegate. DemoHost keeps the zoom and forwards changes to the views. The
// connections are made before the first segment is selected, because the viewModeChanged handler
// supplies the pane's image.
QImage sceneImage(int w, int h, bool withSpots) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 190, 120));
    painter.fillRect(image.rect(), sky);
    painter.setPen(QPen(QColor(30, 30, 30), 6));
    for (int i = 0; i < 40; ++i) painter.drawLine(i * w / 40, h, i * w / 40 + w / 8, h / 3);
    if (withSpots) {
        // A fixed seed repeats the same spots on each run with the same C library; their radii
        // range from 2 to 7.
        std::srand(7);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 600; ++i) {
            painter.setBrush(i % 2 ? QColor(250, 250, 250) : QColor(10, 10, 10));
            const int r = 2 + std::rand() % 6;
            painter.drawEllipse(QPoint(std::rand() % w, std::rand() % h), r, r);
        }
    }
    return image;
}

// The original with its spots made transparent, as the mark-defects image is.
QImage defectsImage(const QImage& original, const QImage& optimized) {
    QImage defects = original.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < defects.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(defects.scanLine(y));
        const auto* clean = reinterpret_cast<const QRgb*>(optimized.constScanLine(y));
        for (int x = 0; x < defects.width(); ++x)
            if (qGray(line[x]) > 240 || qGray(line[x]) < 20)
                if (std::abs(qGray(line[x]) - qGray(clean[x])) > 60) line[x] = 0;
    }
    return defects;
}

struct DemoHost : ZUVZoomHost {
    // Not owned, and must be set before setZoomFactor is first called with a new value.
    ZUVPreviewViews* views = nullptr;
    qreal zoom = 1.0;
    qreal zoomFactor() const override { return zoom; }
    void setZoomFactor(qreal z) override {
        z = std::clamp(z, 0.1, 2.0);
        // Compared after clamping, so asking for 3 while at 2 changes nothing.
        if (z == zoom) return;
        zoom = z;
        views->setZoomFactor(z);
    }
    std::optional<QCursor> cursorForView(QWidget*) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int mode = argc > 1 ? std::atoi(argv[1]) : 1;
    // Text that is not a number gives 0, which the host then raises to 0.1.
    const double zoom = argc > 2 ? std::atof(argv[2]) : 0.25;
    const QString shot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    const QImage original = sceneImage(6000, 4000, true);
    const QImage optimized = sceneImage(6000, 4000, false);

    QWidget window;
    window.setWindowTitle("Preview");
    // Declared after its parent window, so it is destroyed first and the window does not try to
    // delete an object on the stack.
    ZUVPreviewViews views(false, &window);
    views.setGeometry(0, 0, 1200, 800);
    window.resize(1200, 800);
    DemoHost host;
    host.views = &views;
    views.setZoomHost(&host);
    views.setOriginalImage(original);
    views.splitOptimizedImageView()->setImage(optimized);
    views.setMaskPainter([](QPainter& painter, qreal z) {
        // In image units: at zoom 0.25 the pen is 8 wide, which is 2 pixels once scaled.
        painter.setPen(QPen(Qt::yellow, 2 / z));
        painter.drawEllipse(QPointF(3000, 2000), 400, 250);
    });

    ZUVNavigatorPanelController navigator(&window);
    navigator.setPreviewImage(original);
    navigator.setDelegate(&views);
    QObject::connect(&views, &ZUVPreviewViews::visibleRectChanged,
                     [&] { navigator.setPreviewFrame(views.visibleRect()); });
    QObject::connect(&views, &ZUVPreviewViews::viewModeChanged, [&](ViewMode, ViewMode now) {
        views.previewImageView()->setImage(now == ViewMode::original ? original
                                           : now == ViewMode::optimized
                                               ? optimized
                                               : defectsImage(original, optimized));
    });

    window.show();
    navigator.window()->move(1230, 40);
    navigator.showWindow();
    // Selects a segment other than the requested one first, so that the next call is a real change
    // of mode.
    views.setSelectedSegment(mode == 1 ? 0 : 1);
    views.setSelectedSegment(mode);
    host.setZoomFactor(zoom);
    navigator.setPreviewFrame(views.visibleRect());

    if (!shot.isEmpty())
        QTimer::singleShot(800, [&] {
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
            app.quit();
        });
    return app.exec();
}
