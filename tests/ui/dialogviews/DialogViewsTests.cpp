#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

#include "BridgeTestHost.h"
#include "DialogTestSupport.h"
#include "foundation/ZUVSliderComboView.h"
#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVMagnification.h"
#include "window/ZUVWindowController.h"

namespace {

// The real window over a host image with a few dark spots, shown (not run
// modally), with the first preview done.
class DialogViews : public ::testing::Test {
protected:
    static constexpr int kW = 900, kH = 600;

    void SetUp() override {
        ZUVWindowController::splashDuration = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) host.set<uint8_t>(x, y, c, uint8_t(96 + y / 8));
        for (const QPoint spot : {QPoint(100, 100), QPoint(400, 300), QPoint(700, 450)})
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    for (int c = 0; c < 3; ++c)
                        host.set<uint8_t>(spot.x() + dx, spot.y() + dy, c, uint8_t(16));
        controller.setParameters(DialogTestParameters());
        window = ShowDialogWindow(controller);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(preview()->previewInitialized());
    }
    void TearDown() override { controller.cancelPressed(); }

    ZUVPreviewController* preview() { return controller.previewController(); }
    ZUVPreviewViews* views() { return preview()->views(); }
    void settle() { WaitForPreview(controller); }
    template <class T>
    T* child(const char* name) {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAbstractButton* segment(ViewMode mode) {
        return views()->segmentedControl()->findChildren<QToolButton*>().at(int(mode));
    }
    // The panes' images as they paint them.
    static bool holds(const ZUVTiledImageView* view, const QImage& image) {
        return !image.isNull() && view->image() == image.convertToFormat(view->image().format());
    }

    BridgeTestHost host{kW, kH, plugInModeRGBColor, 3, 8, VRect{0, 0, kH, kW}};
    ZUVWindowController controller;
    QWidget* window = nullptr;
};

TEST_F(DialogViews, SegmentClicksSwitchTheModeAndThePanesShown) {
    // The segments sit where the window keeps room for them.
    EXPECT_TRUE(child<QWidget>("segmentedControl")->isAncestorOf(segment(ViewMode::original)));
    const struct {
        ViewMode mode;
        bool split;
        std::function<QImage()> single;  // the single pane's image, when shown
    } cases[] = {
        {ViewMode::original, false, [&] { return preview()->originalImage(); }},
        {ViewMode::optimized, false, [&] { return preview()->optimizedImage(); }},
        {ViewMode::splitView, true, {}},
        {ViewMode::markDefects, false, [&] { return preview()->defectsImage(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QTest::mouseClick(segment(c.mode), Qt::LeftButton);
        settle();
        EXPECT_EQ(preview()->viewMode(), c.mode);
        EXPECT_EQ(preview()->selectedSegment(), int(c.mode));
        EXPECT_TRUE(segment(c.mode)->isChecked());
        EXPECT_EQ(views()->previewImageView()->isVisible(), !c.split);
        EXPECT_EQ(views()->splitOriginalImageView()->isVisible(), c.split);
        EXPECT_EQ(views()->splitOptimizedImageView()->isVisible(), c.split);
        if (c.split) {
            EXPECT_TRUE(holds(views()->splitOriginalImageView(), preview()->originalImage()));
            EXPECT_TRUE(holds(views()->splitOptimizedImageView(), preview()->optimizedImage()));
        } else {
            EXPECT_TRUE(holds(views()->previewImageView(), c.single()));
        }
        // The navigator's box shows what the selected pane shows.
        EXPECT_EQ(controller.navigatorController()->previewFrame(), views()->visibleRect());
    }
    // OK keeps the mode shown.
    QTest::mouseClick(segment(ViewMode::splitView), Qt::LeftButton);
    controller.okPressed();
    EXPECT_EQ(controller.parameters().previewTab, int32_t(ViewMode::splitView));
}

// Every zoom control goes through the window's one zoom; the panes, the
// field, the slider and the navigator follow.
TEST_F(DialogViews, ZoomControlsChangeTheOneZoomAndEverythingFollows) {
    const auto click = [&](const char* name) {
        return [&, name] { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); };
    };
    const auto type = [&](const char* text) {
        return [&, text] {
            QLineEdit* field = child<ZUVZoomComboBox>("zoomComboBox")->lineEdit();
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        };
    };
    const struct {
        const char* name;
        double from;
        std::function<void()> act;
        std::function<double()> expected;
    } cases[] = {
        {"zoom in", 1.0, click("zoomInButton"), [] { return 2.0; }},
        {"zoom in at the top", 2.0, click("zoomInButton"), [] { return 2.0; }},
        {"zoom out", 1.0, click("zoomOutButton"), [] { return 2.0 / 3; }},
        {"zoom out from between steps", 0.3, click("zoomOutButton"), [] { return 0.25; }},
        {"fit", 2.0, click("zoomFitButton"), [&] { return views()->aspectZoomFactor(); }},
        {"list entry", 1.0, [&] { child<ZUVZoomComboBox>("zoomComboBox")->activated(0); },
         [] { return 0.125; }},
        {"typed", 1.0, type("150"), [] { return 1.5; }},
        {"typed beyond the range", 1.0, type("500"), [] { return 2.0; }},
        {"typed text", 0.5, type("abc"), [] { return 0.5; }},
        {"slider", 1.0, [&] { child<ZUVSlider>("zoomSlider")->setValue(50); }, [] { return 0.5; }},
        {"wheel with Alt over a pane", 1.0,
         [&] {
             QWidget* viewport = views()->previewImageView()->viewport();
             const QPointF at = QRectF(viewport->rect()).center();
             QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120),
                               Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(viewport, &wheel);
         },
         [] { return 1.1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.setZoomFactor(c.from);
        c.act();
        const double z = c.expected();
        EXPECT_NEAR(controller.zoomFactor(), z, 1e-9);
        EXPECT_NEAR(controller.parameters().zoomFactor, z, 1e-9);
        views()->forEachImageView(
            [z](ZUVTiledImageView* view) { EXPECT_NEAR(view->magnification(), z, 1e-9); });
        EXPECT_EQ(child<ZUVZoomComboBox>("zoomComboBox")->currentText(), zoomText(z));
        EXPECT_EQ(child<ZUVSlider>("zoomSlider")->value(), int(std::lround(z * 100)));
        EXPECT_EQ(controller.navigatorController()->previewFrame(), views()->visibleRect());
    }
}

// The window at its own size: the image is a little wider than the pane,
// so the bars come and go as the window is laid out.
TEST_F(DialogViews, ScrollBarsShowThePageOfTheViewport) {
    const auto expectBars = [&](double zoom) {
        const ZUVTiledImageView* view = views()->previewImageView();
        const QSize viewport = view->viewport()->size();
        const QScrollBar* h = view->horizontalScrollBar();
        const QScrollBar* v = view->verticalScrollBar();
        EXPECT_EQ(h->pageStep(), viewport.width());
        EXPECT_EQ(v->pageStep(), viewport.height());
        EXPECT_EQ(h->maximum(), std::max(0, int(std::lround(kW * zoom)) - viewport.width()));
        EXPECT_EQ(v->maximum(), std::max(0, int(std::lround(kH * zoom)) - viewport.height()));
    };
    expectBars(1.0);
    for (const double zoom : {2.0, 0.5, 1.0}) {
        SCOPED_TRACE(zoom);
        controller.setZoomFactor(zoom);
        expectBars(zoom);
    }
}

// The preview's images come in formats the panes convert; handing a pane
// the same image again (every redraw of a mode switch does) keeps its tiles,
// and an edited image replaces them.
TEST_F(DialogViews, EveryControlShowsItsWholeTextAtEverySize) {
    ExpectWholeTextsAtEverySize(controller);
}

// Their page is not shown at start-up: the split halves are centred on the
// image when it first shows, not at the size they had while hidden.
TEST_F(DialogViews, TheSplitHalvesStartCentredWhenTheirPageFirstShows) {
    segment(ViewMode::splitView)->click();
    QTest::qWait(20);
    for (ZUVTiledImageView* view : views()->visibleImageViews()) {
        const QRectF visible = view->documentVisibleRect();
        ASSERT_LT(visible.width(), kW);  // a part only, or centring shows nothing
        EXPECT_NEAR(visible.center().x(), kW / 2.0, 1.0);
        EXPECT_NEAR(visible.center().y(), kH / 2.0, 1.0);
    }
}

TEST(DialogPaneImages, TheSameImageAgainKeepsTheTilesAnEditDropsThem) {
    for (const QImage::Format format :
         {QImage::Format_RGBX8888, QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGB32}) {
        SCOPED_TRACE(int(format));
        QImage image(600, 400, format);
        image.fill(Qt::gray);
        ZUVTiledImageView view(false);
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setImage(image);
        view.viewport()->repaint();
        const size_t tiles = view.cachedTileCount();
        ASSERT_GT(tiles, 0u);
        view.setImage(image);
        EXPECT_EQ(view.cachedTileCount(), tiles);
        image.setPixelColor(0, 0, Qt::red);
        view.setImage(image);
        EXPECT_EQ(view.cachedTileCount(), 0u);
        EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::red));
    }
}

TEST_F(DialogViews, TheNavigatorScrollsThePreviewAndFollowsIt) {
    controller.setZoomFactor(2.0);
    ZUVNavigatorPanelController* navigator = controller.navigatorController();
    EXPECT_EQ(navigator->previewImage().size(), QSize(kW, kH));
    const QRectF before = views()->visibleRect();
    // A click at the thumbnail's bottom-left corner brings that corner in.
    navigator->navigatorBox()->moveTo(QPointF(0, 0));
    const QRectF after = views()->visibleRect();
    EXPECT_EQ(after.topLeft(), QPointF(0, 0));
    EXPECT_NE(after, before);
    // The bars show the bottom-left corner too (their y grows downward).
    const ZUVTiledImageView* pane = views()->previewImageView();
    EXPECT_EQ(pane->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    // The window's resize reaches the box.
    window->resize(window->width() - 200, window->height());
    QTest::qWait(20);
    EXPECT_EQ(navigator->previewFrame(), views()->visibleRect());
    EXPECT_NE(views()->visibleRect().size(), after.size());
}

// A visit to the original view cancels the run under way; the way back
// starts a run only for the work it cancelled, and the preview then is what
// the settings give.
TEST_F(DialogViews, AVisitToTheOriginalRunsOnTheWayBackOnlyForCancelledWork) {
    QTest::mouseClick(segment(ViewMode::original), Qt::LeftButton);
    QTest::mouseClick(segment(ViewMode::markDefects), Qt::LeftButton);
    EXPECT_FALSE(preview()->isProcessing()) << "nothing was pending";

    const QImage dark = preview()->defectsImage();
    controller.setDarkDefects(false);  // bright ones instead: the dark spots go
    QTest::mouseClick(segment(ViewMode::original), Qt::LeftButton);
    settle();
    EXPECT_TRUE(holds(views()->previewImageView(), preview()->originalImage()));
    // On this small image the run may end before the click reaches the
    // segment; then the visit cancelled nothing and the way back runs nothing.
    const bool cancelled = preview()->defectsImage() == dark;
    QTest::mouseClick(segment(ViewMode::markDefects), Qt::LeftButton);
    if (cancelled) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview()->defectsImage() != dark; }, 10000))
            << "the cancelled work is done on the way back";
    } else {
        EXPECT_FALSE(preview()->isProcessing()) << "nothing was cancelled, nothing runs";
    }
    settle();
    const QImage back = preview()->defectsImage();
    EXPECT_NE(back, dark);
    EXPECT_TRUE(holds(views()->previewImageView(), back));

    // A whole run with the same settings gives the same image.
    preview()->updatePreview(std::nullopt, UpdateReason::initialization);
    settle();
    EXPECT_EQ(preview()->defectsImage(), back);
}

}  // namespace
