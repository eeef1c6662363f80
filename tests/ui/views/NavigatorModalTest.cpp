// The navigator while the main window runs application-modally, with real X
// input (xdotool) on an X server: the offscreen platform delivers test clicks
// to blocked windows too, so only this shows that the panel really works
// during the modal run while other windows are blocked.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "TestSupport.h"
#include "foundation/Utilities.h"
#include "preview/ZUVNavigatorPanelController.h"

namespace {

struct Recorder : NavigatorDelegate {
    std::vector<QRectF> rects;
    void navigatorDidChange(const QRectF& rect) override { rects.push_back(rect); }
};

struct Stranger : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool click(QPoint global) {
    return QProcess::execute("xdotool", {"mousemove", QString::number(global.x()),
                                         QString::number(global.y()), "click", "1"}) == 0;
}

TEST(NavigatorUnderModalRun, TakesClicksWhileOtherWindowsAreBlocked) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (xvfb-run)";
    QWidget main;
    main.setGeometry(0, 0, 600, 400);
    ZUVNavigatorPanelController navigator(&main);
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    navigator.setPreviewImage(image);
    Recorder preview;
    navigator.setDelegate(&preview);
    Stranger stranger;
    stranger.setGeometry(700, 500, 200, 200);
    stranger.show();

    bool navigatorTookClick = false, strangerBlocked = false, neverActive = false;
    QTimer::singleShot(0, &main, [&] {
        navigator.showWindow();
        QWidget* panel = navigator.window();
        panel->move(700, 0);
        waitUntil([&] { return panel->isVisible() && panel->windowHandle()->isExposed(); });
        serveEvents(200);
        navigator.setPreviewFrame(QRectF(0, 0, 200, 100));
        ASSERT_TRUE(click(panel->mapToGlobal(QPoint(200, 64))));
        navigatorTookClick = waitUntil([&] { return !preview.rects.empty(); }, 3000);
        ASSERT_TRUE(click(stranger.mapToGlobal(QPoint(100, 100))));
        serveEvents(300);
        strangerBlocked = stranger.presses == 0;
        neverActive = QGuiApplication::focusWindow() != panel->windowHandle();
        stopModal(&main, true);
    });
    runModal(&main);

    EXPECT_TRUE(navigatorTookClick);
    ASSERT_FALSE(preview.rects.empty());
    // Centred at the click (200, 64 from the top, y up 64 of 128).
    EXPECT_NEAR(preview.rects.back().center().x(), 200 / 0.256, 1.0 / 0.256);
    EXPECT_NEAR(preview.rects.back().center().y(), 64 / 0.256, 1.0 / 0.256);
    EXPECT_TRUE(strangerBlocked);
    EXPECT_TRUE(neverActive);
}

}  // namespace
