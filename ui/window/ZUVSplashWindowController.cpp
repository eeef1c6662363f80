/*
 * Shows a centred splash window in a modal run that a timer ends. show arms the timer, places the
 * window and then blocks until closeSplashScreen stops the run.
 */
#include "window/ZUVSplashWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVApplication.h"
#include "window/ZUVAboutController.h"

ZUVSplashWindowController::ZUVSplashWindowController(QObject* parent) : QObject(parent) {}

ZUVSplashWindowController::~ZUVSplashWindowController() { delete splashWindow.data(); }

QWidget* ZUVSplashWindowController::window() {
    if (splashWindow) return splashWindow;
    auto* window = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    window->setObjectName(nibName(this));
    setWhiteBackground(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(48, 36, 48, 36);
    layout->setSpacing(12);
    addProductTitle(layout, window, 2.4, false);
    auto* maker = new QLabel(window);
    const QImage makerLogo = bundleImage(Icon::tvxLogo);
    if (!makerLogo.isNull()) maker->setPixmap(QPixmap::fromImage(makerLogo));
    maker->setAlignment(Qt::AlignCenter);
    layout->addWidget(maker);
    splashWindow = window;
    return window;
}

void ZUVSplashWindowController::show(double seconds) {
    // 2.7 seconds become 2700 ms. Negative, infinite and NaN durations become 0, and the upper
    // bound of one day keeps the value within int for the conversion below.
    const double ms = std::isfinite(seconds) ? clamped(seconds * 1000, 0.0, 86400000.0) : 0.0;
    QTimer::singleShot(int(std::lround(ms)), this, &ZUVSplashWindowController::closeSplashScreen);
    QWidget* splash = window();
    if (!splash) return;
    // The size must be final before the frame is centred.
    splash->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = splash->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        splash->move(frame.topLeft());
    }
    ZUVModal::run(splash);
}

void ZUVSplashWindowController::closeSplashScreen() {
    // The timer can fire after the window is gone.
    if (!splashWindow) return;
    // Only the splash's own run: a run nested inside it is left alone.
    ZUVModal::stop(splashWindow, ZUVModal::responseStop);
    // Stopping the run does not replace closing: the window is closed here, after its run has been
    // told to stop.
    splashWindow->close();
}
