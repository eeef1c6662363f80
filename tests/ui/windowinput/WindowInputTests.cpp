#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "BridgeTestHost.h"
#include "DialogTestSupport.h"
#include "foundation/ZUVApplication.h"
#include "foundation/ZUVSliderComboView.h"
#include "masks/IntensityMask.h"
#include "masks/Mask.h"
#include "masks/MaskPath.h"
#include "masks/ZUVDefectMarkingController.h"
#include "masks/ZUVMaskController.h"
#include "masks/ZUVMaskListView.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVMagnification.h"
#include "window/ZUVWindowController.h"

namespace {

// The real window over a plain grey image, shown (or run modally), with the
// first preview done. Mouse events go to the single pane's viewport as the
// platform sends them.
class WindowInput : public ::testing::Test {
protected:
    static constexpr int kW = 320, kH = 240;

    void SetUp() override {
        ZUVWindowController::splashDuration = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) host.set<uint8_t>(x, y, c, uint8_t(120));
        Parameters p = DialogTestParameters();
        p.globalSettings.brushSize = 10;
        p.globalSettings.brushIntensity = 50;
        p.globalSettings.eraserSize = 10;
        controller.setParameters(p);
    }

    void show() { window = ShowDialogWindow(controller); }

    // Hidden while the preview still exists: a focused field commits its
    // value on the way out, which asks for a preview.
    void TearDown() override {
        if (window) window->hide();
    }

    void settle() { WaitForPreview(controller); }

    ZUVTiledImageView* pane() {
        return controller.previewController()->views()->previewImageView();
    }
    QWidget* viewport() { return pane()->viewport(); }
    QPointF doc(QPoint p) { return pane()->documentPoint(QPointF(p)); }

    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF global = viewport()->mapToGlobal(QPointF(p));
        QMouseEvent event(type, QPointF(p), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void press(QPoint p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void drag(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void click(QPoint p) {
        press(p);
        release(p);
    }
    // The second press of a double click arrives as the double-click event.
    void doubleClick(QPoint p) {
        click(p);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        release(p);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, k, mods);
    }

    std::shared_ptr<Mask> selected() { return controller.maskController()->selectedMask(); }

    BridgeTestHost host{kW, kH, plugInModeRGBColor, 3, 8, VRect{0, 0, kH, kW}};
    ZUVWindowController controller;
    QWidget* window = nullptr;
};

TEST_F(WindowInput, PenClicksClosedByDoubleClickMakeTheMaskOutline) {
    show();
    controller.maskListView()->addPathButton->click();
    ASSERT_TRUE(selected());
    const QPoint a = viewport()->rect().center() - QPoint(40, 30);
    const QPoint b = a + QPoint(80, 0), c = a + QPoint(80, 60), d = a + QPoint(0, 60);
    click(a);
    click(b);
    click(c);
    EXPECT_TRUE(controller.toolInput().currentPath);
    // The outline under way is drawn with the others.
    EXPECT_EQ(controller.maskPaths().size(), 1u);
    doubleClick(d);
    EXPECT_FALSE(controller.toolInput().currentPath);
    ASSERT_TRUE(selected()->path);
    const QRectF bounds = selected()->path->path.bounds();
    const QRectF expected = QRectF(doc(a), doc(c)).normalized();
    EXPECT_NEAR(bounds.left(), expected.left(), 1.5);
    EXPECT_NEAR(bounds.right(), expected.right(), 1.5);
    EXPECT_NEAR(bounds.top(), expected.top(), 1.5);
    EXPECT_NEAR(bounds.bottom(), expected.bottom(), 1.5);
    EXPECT_EQ(controller.maskController()->masks().size(), 1u);
}

TEST_F(WindowInput, PolygonDrawnAsOneDragMakesTheMaskOutline) {
    show();
    controller.maskListView()->addPolygonButton->click();
    const QPoint a = viewport()->rect().center() - QPoint(50, 40);
    press(a);
    for (int x = 5; x <= 100; x += 5) drag(a + QPoint(x, 0));
    for (int y = 5; y <= 80; y += 5) drag(a + QPoint(100, y));
    for (int x = 95; x >= 0; x -= 5) drag(a + QPoint(x, 80));
    release(a + QPoint(0, 80));
    ASSERT_TRUE(selected());
    ASSERT_TRUE(selected()->path);
    const QRectF bounds = selected()->path->path.bounds();
    // The drag is fitted with curves: the outline runs through the
    // rectangle's corners and may bulge beyond its sides.
    EXPECT_EQ(selected()->path->path.elements().front().end, doc(a));
    const QRectF drawn = QRectF(doc(a), doc(a + QPoint(100, 80))).normalized();
    EXPECT_TRUE(bounds.adjusted(-1, -1, 1, 1).contains(drawn))
        << bounds.width() << "x" << bounds.height();
    EXPECT_LT(bounds.width() * bounds.height(), 4 * drawn.width() * drawn.height());
}

TEST_F(WindowInput, BrushDragPaintsTheIntensityMapAlongTheStroke) {
    show();
    const QPoint a = viewport()->rect().center() - QPoint(60, 0), b = a + QPoint(120, 0);
    press(a);
    for (int x = 0; x <= 120; x += 10) drag(a + QPoint(x, 0));
    release(b);
    ASSERT_EQ(controller.intensityMask().paths.size(), 1u);
    const QImage& map = controller.intensityMask().bitmap();
    const auto at = [&](QPointF d) { return qGray(map.pixel(int(d.x()), kH - 1 - int(d.y()))); };
    const QPointF mid = doc((a + b) / 2);
    EXPECT_NE(at(mid), 128);
    EXPECT_EQ(at(mid + QPointF(0, 60)), 128);
    settle();
}

// Escape first takes back the outline under way (and the new mask waiting
// for it); only a second Escape, with nothing drawn, ends the dialog.
TEST_F(WindowInput, EscapeWhileDrawingDiscardsAndLeavesTheDialogOpen) {
    bool stillOpen = false, discarded = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        QWidget* w = controller.window();
        if (ZUVModal::currentWindow() != w || !w->isVisible() ||
            controller.previewController()->isProcessing())
            return;
        poll->stop();
        poll->deleteLater();
        window = w;
        controller.maskListView()->addPathButton->click();
        const QPoint a = viewport()->rect().center();
        click(a);
        click(a + QPoint(40, 0));
        key(Qt::Key_Escape);
        discarded =
            !controller.toolInput().currentPath && controller.maskController()->masks().empty();
        stillOpen = ZUVModal::currentWindow() == w;
        key(Qt::Key_Escape);
    });
    poll->start(10);
    EXPECT_FALSE(controller.showPluginWindow());
    EXPECT_TRUE(discarded);
    EXPECT_TRUE(stillOpen);
}

// The key table through the window, with the focus in the image pane or in
// a text field. The zoom shortcuts work from anywhere; the other keys are
// typed into a focused field and command nothing.
TEST_F(WindowInput, KeysThroughTheWindowAndATextField) {
    show();
    QLineEdit* field = controller.defectDetectionSlider()->textField();
    struct Case {
        const char* name;
        bool inField;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double zoomAfter;  // 0: unchanged
        int brushAfter;
    };
    const Case cases[] = {
        {"Ctrl+plus zooms in", false, Qt::Key_Plus, Qt::ControlModifier, 2.0, 10},
        {"Ctrl+minus zooms out", false, Qt::Key_Minus, Qt::ControlModifier, 0.5, 10},
        {"Ctrl+1 shows actual size", false, Qt::Key_1, Qt::ControlModifier, 1.0, 10},
        {"] grows the brush", false, Qt::Key_BracketRight, Qt::NoModifier, 0, 11},
        {"[ shrinks the brush", false, Qt::Key_BracketLeft, Qt::NoModifier, 0, 9},
        {"Ctrl+plus in a field still zooms", true, Qt::Key_Plus, Qt::ControlModifier, 2.0, 10},
        {"Ctrl+keypad plus zooms in", false, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier,
         2.0, 10},
        {"Ctrl+minus in a field still zooms", true, Qt::Key_Minus, Qt::ControlModifier, 0.5, 10},
        {"] in a field is typed", true, Qt::Key_BracketRight, Qt::NoModifier, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.setZoomFactor(1.0);
        controller.setBrushSize(10);
        if (c.inField) {
            field->setFocus();
            field->setText("8");
        } else {
            pane()->setFocus();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == (c.inField ? (QWidget*)field : pane()); }));
        key(c.key, c.mods);
        if (c.zoomAfter == 0)
            EXPECT_EQ(controller.zoomFactor(), 1.0);
        else if (c.zoomAfter > 1)
            EXPECT_GT(controller.zoomFactor(), 1.0);
        else if (c.zoomAfter < 1)
            EXPECT_LT(controller.zoomFactor(), 1.0);
        else
            EXPECT_EQ(controller.zoomFactor(), 1.0);
        EXPECT_EQ(controller.brushSize(), c.brushAfter);
        // A consumed shortcut types nothing.
        if (c.inField && c.mods != Qt::NoModifier) {
            EXPECT_EQ(field->text(), "8");
        }
    }
    controller.setZoomFactor(1.0);
    settle();
}

// The space bar holds the hand tool while the pane has the focus, and is a
// typed space in a text field; the hand button toggles it.
TEST_F(WindowInput, SpaceBarAndHandButtonScroll) {
    show();
    pane()->setFocus();
    QTest::keyPress(pane(), Qt::Key_Space);
    EXPECT_TRUE(controller.canScrollByDragging());
    QTest::keyRelease(pane(), Qt::Key_Space);
    EXPECT_FALSE(controller.canScrollByDragging());

    QLineEdit* field = controller.defectDetectionSlider()->textField();
    field->setFocus();
    QTest::keyPress(field, Qt::Key_Space);
    EXPECT_FALSE(controller.canScrollByDragging());
    QTest::keyRelease(field, Qt::Key_Space);

    controller.handToolButton()->click();
    EXPECT_TRUE(controller.canScrollByDragging());
    controller.handToolButton()->click();
    EXPECT_FALSE(controller.canScrollByDragging());
}

// Return and Enter in each text field of the window end that field's edit,
// with the value taken, and leave the dialog open; only Return with the focus
// outside the text fields presses OK. The keys go where the platform sends
// them, to the focused widget (for the zoom field that is the combo box, which
// holds the focus for its line edit).
TEST_F(WindowInput, ReturnInATextFieldEndsItsEditNeverTheDialog) {
    struct Case {
        const char* name;
        std::function<QWidget*()> field;  // clicked to take the focus
        bool doubleClick;
        const char* typed;
        Qt::Key key;
        std::function<QString()> committed;
        const char* expected;
        std::function<QWidget*()> focusAfter;  // null: no widget keeps the focus
    };
    QAbstractItemView* table = nullptr;
    const auto none = [] { return (QWidget*)nullptr; };
    const auto zoomField = [&]() -> QWidget* { return controller.zoomComboBox()->lineEdit(); };
    const auto zoom = [&] { return QString::number(controller.zoomFactor()); };
    const Case cases[] = {
        {"zoom field, Return", zoomField, false, "150", Qt::Key_Return, zoom, "1.5", none},
        {"zoom field, Enter", zoomField, false, "50", Qt::Key_Enter, zoom, "0.5", none},
        {"detection intensity",
         [&]() -> QWidget* { return controller.defectDetectionSlider()->textField(); }, false, "13",
         Qt::Key_Return, [&] { return QString::number(controller.detectionIntensity()); }, "13",
         none},
        {"tile size", [&]() -> QWidget* { return controller.tileSizeSlider()->textField(); }, false,
         "21", Qt::Key_Enter, [&] { return QString::number(controller.tileSize()); }, "21", none},
        {"brush size",
         [&]() -> QWidget* {
             return controller.defectMarkingController()->brushSizeSlider->textField();
         },
         false, "33", Qt::Key_Return, [&] { return QString::number(controller.brushSize()); }, "33",
         none},
        {"mask name",
         [&]() -> QWidget* {
             controller.maskListView()->addPathButton->click();
             table = controller.maskListView()->tableView;
             return table->viewport();
         },
         true, "Sky", Qt::Key_Return,
         [&] { return controller.maskController()->masks().front()->name; }, "Sky",
         [&]() -> QWidget* { return table; }},
    };

    // Each field in turn, then Return on the image pane; a step that fails
    // returns at once.
    int okClicks = 0;
    bool reachedTheEnd = false;
    const auto typeIntoEach = [&](QWidget* w) {
        // The navigator, a tool window of the dialog, took the activation
        // when it was shown; a user's click on the dialog takes it back.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }));
        auto* ok = w->findChild<QPushButton*>("okButton");
        ASSERT_TRUE(ok);
        QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QWidget* field = c.field();
            if (c.doubleClick) {
                // The first click of a double click, then the second.
                const QPoint row = table->visualRect(table->model()->index(0, 0)).center();
                QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, row);
                QTest::mouseDClick(field, Qt::LeftButton, Qt::NoModifier, row);
            } else
                QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
            ASSERT_TRUE(QApplication::focusWidget()) << "the click gave no focus";
            key(Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), c.typed);
            key(c.key);
            QCoreApplication::processEvents();  // an item editor closes on a queued call
            EXPECT_EQ(c.committed(), c.expected);
            EXPECT_EQ(QApplication::focusWidget(), c.focusAfter());
            EXPECT_EQ(okClicks, 0);
            ASSERT_EQ(ZUVModal::currentWindow(), w);
            settle();
        }
        reachedTheEnd = true;
        pane()->setFocus();
        key(Qt::Key_Return);
    };
    // Once start-up has placed the navigator: showing it takes the
    // activation. A screen with no room beside the window keeps it hidden.
    const auto navigatorPlaced = [&](QWidget* w) {
        QWidget* panel = controller.navigatorController()->window();
        return panel->isVisible() || !ZUVWindowController::navigatorPosition(
                                         w->frameGeometry(), panel->frameGeometry().size(),
                                         w->screen()->availableGeometry());
    };
    const QDeadlineTimer deadline(20000);
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        QWidget* w = controller.window();
        const bool ready = ZUVModal::currentWindow() == w && w->isVisible() &&
                           !controller.previewController()->isProcessing() && navigatorPlaced(w);
        if (!ready && !deadline.hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        window = w;
        if (ready)
            typeIntoEach(w);
        else
            ADD_FAILURE() << "the dialog never got ready for typing";
        // Cancelled when a step failed or the last Return pressed nothing,
        // so the run always ends.
        if (!reachedTheEnd || !QTest::qWaitFor([&] { return okClicks > 0; }, 5000))
            controller.cancelPressed();
    });
    poll->start(10);
    EXPECT_TRUE(controller.showPluginWindow());
    EXPECT_TRUE(reachedTheEnd);
    EXPECT_EQ(okClicks, 1);
}

}  // namespace
