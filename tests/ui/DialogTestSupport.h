// The real main window in widget tests: the settings every dialog test
// starts from, and the waits for the window and for the preview.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ZUVPreviewController.h"
#include "ZUVPreviewViews.h"
#include "ZUVWindowController.h"

// Zoom 1, the mark-defects view, dark defects at intensity 8 and tile size 8.
inline Parameters DialogTestParameters() {
    Parameters p{};
    p.zoomFactor = 1;
    p.previewTab = int32_t(ViewMode::markDefects);
    p.globalSettings.darkDefects = true;
    p.globalSettings.detectionIntensity = 8;
    p.globalSettings.tileSize = 8;
    return p;
}

// Until the preview has no run under way and what the last run posted is in.
inline void WaitForPreview(ZUVWindowController& controller) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.previewController()->isProcessing(); },
                                20000));
    QTest::qWait(20);
}

// Shows the window (not modally), makes it active and waits for the preview.
inline QWidget* ShowDialogWindow(ZUVWindowController& controller) {
    QWidget* window = controller.window();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    WaitForPreview(controller);
    return window;
}
