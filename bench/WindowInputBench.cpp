// A mouse move to its repaint in the real window, offscreen, on a 6000 x 4000
// 8-bit RGB image at zoom 1 (splash 0 s, first preview done):
//
//   rubber band  a move with no button held while a pen outline is under way
//   brush        a drag step of a brush stroke (diameter 40)
//
// Each sample is the move sent to the pane's viewport and the viewport
// repainted at once (what the next frame shows); median and worst of 200.
//
// Run a Release or RelWithDebInfo build: zuvo_window_input_bench
#include "SyntheticImage.h"  // oneTBB before Qt: Qt's "emit" breaks TBB's headers

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PhotoHost.h"
#include "foundation/ZUVApplication.h"
#include "masks/ZUVMaskListView.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVWindowController.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMoves = 200;

void send(QWidget* target, QEvent::Type type, QPointF p, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent event(type, p, target->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-12s median %.2f ms  worst %.2f ms  (%zu moves)\n", name, ms[ms.size() / 2],
                ms.back(), ms.size());
}

// Moves along a circle in the viewport, each followed by a repaint.
std::vector<double> moves(QWidget* viewport, Qt::MouseButtons buttons) {
    std::vector<double> ms;
    const QPointF c = QRectF(viewport->rect()).center();
    for (int i = 0; i < kMoves; ++i) {
        const double a = 2 * M_PI * i / 50;
        const QPointF p = c + QPointF(150 * std::cos(a), 100 * std::sin(a));
        const auto t = Clock::now();
        send(viewport, QEvent::MouseMove, p, Qt::NoButton, buttons);
        viewport->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return ms;
}

}  // namespace

int main() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!ZUVEnsureApplication()) return 1;

    PhotoHost photo;  // serves the host side while the dialog runs

    ZUVWindowController::splashDuration = 0;
    ZUVWindowController controller;
    Parameters parameters;
    DefaultParameters(&parameters);
    parameters.zoomFactor = 1;
    parameters.globalSettings.brushSize = 20;
    controller.setParameters(parameters);
    QWidget* window = controller.window();
    window->show();
    ZUVPreviewController* preview = controller.previewController();
    const auto idle = [&] {
        while (preview->isProcessing() || !preview->previewInitialized())
            QApplication::processEvents();
        QApplication::processEvents();
    };
    idle();
    QWidget* viewport = preview->views()->previewImageView()->viewport();
    const QPointF c = QRectF(viewport->rect()).center();

    send(viewport, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    const std::vector<double> brush = moves(viewport, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    idle();

    controller.maskListView()->addPathButton->click();
    send(viewport, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    if (!controller.toolInput().acceptsMouseMoved) {
        std::fprintf(stderr, "no pen outline under way\n");
        return 1;
    }
    const std::vector<double> band = moves(viewport, Qt::NoButton);

    std::printf("6000 x 4000 at zoom %.2f, viewport %d x %d\n", controller.zoomFactor(),
                viewport->width(), viewport->height());
    report("rubber band", band);
    report("brush", brush);
    controller.cancelPressed();
    return 0;
}
