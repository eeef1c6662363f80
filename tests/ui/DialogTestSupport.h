// The real main window in widget tests: the settings every dialog test
// starts from, and the waits for the window and for the preview.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegion>
#include <QStringList>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include "window/ZUVMagnification.h"

#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVWindowController.h"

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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !controller.previewController()->isProcessing(); }, 20000));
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

// The texts of window's own visible controls that do not show whole: a
// button, check box, label, group or image narrower or lower than it needs
// or cut by its parent or a neighbour, a text field narrower than its text.
inline QStringList ClippedTexts(QWidget* window) {
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window) continue;
        QString text;
        QSize need = w->minimumSizeHint();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->pixmap().isNull() ? l->text()
                                        : QStringLiteral("(image %1)").arg(w->objectName());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
            // The field's frame and Qt's fixed inner margin of 2 on each side.
            const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
            need = QSize(e->fontMetrics().horizontalAdvance(text) + 2 * frame + 4, 0);
        }
        if (text.isEmpty()) continue;
        // Cut by a parent too small for it, or covered by a neighbour.
        const bool cut = w->visibleRegion() != QRegion(w->rect());
        if (cut || w->width() < need.width() || w->height() < need.height())
            clipped << QStringLiteral("%1 (%2 x %3, needs %4 x %5)")
                           .arg(text)
                           .arg(w->width())
                           .arg(w->height())
                           .arg(need.width())
                           .arg(need.height());
    }
    return clipped;
}

// At the window's minimum size, its default and a large one, every control
// of the shown dialog shows its whole text, the zoom field a zoom with a
// decimal too.
inline void ExpectWholeTextsAtEverySize(ZUVWindowController& controller) {
    QWidget* window = controller.window();
    const QSize sizes[] = {QSize(1, 1), QSize(1200, 800), QSize(1900, 1150)};
    controller.setZoomFactor(1.888);
    ASSERT_EQ(controller.zoomComboBox()->lineEdit()->text(), QStringLiteral("188.8%"));
    for (const QSize& size : sizes) {
        window->resize(size);  // never below the minimum
        QTest::qWait(20);
        EXPECT_TRUE(window->width() >= size.width() || window->size() == window->minimumSize());
        const QStringList clipped = ClippedTexts(window);
        EXPECT_TRUE(clipped.isEmpty()) << window->width() << " x " << window->height() << ":\n"
                                       << clipped.join(QLatin1Char('\n')).toStdString();
    }
}
