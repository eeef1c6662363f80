// The preview's widgets on the offscreen platform: the zoom field, wheel and
// pinch, the view modes and the split view's scroll sync, zoom about the
// mouse, the navigator, hand dragging and tool input, and pixel checks of
// what the tiled view draws.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <vector>

#include "foundation/Utilities.h"
#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVPreviewViews.h"
#include "preview/ZUVTiledImageView.h"
#include "window/ZUVMagnification.h"

namespace {

// The window controller's side of zooming: clamps, returns early on an
// unchanged value, and applies the zoom to its views.
struct FakeHost : ZUVZoomHost {
    qreal zoom = 1.0;
    // May stay empty. The host then only records the zoom it was asked for, and no view changes
    // size.
    std::function<void(qreal)> apply;
    qreal zoomFactor() const override { return zoom; }
    void setZoomFactor(qreal z) override {
        // The clamp runs before the comparison, so a request beyond a limit already reached counts
        // as no change. At 2.0, asking for 2.1 becomes 2.0 and returns without calling apply.
        z = clamped(z, 0.1, 2.0);
        if (z == zoom) return;
        // Stored before apply runs, so a nested call with the same value from within apply ends at
        // the check above.
        zoom = z;
        if (apply) apply(z);
    }
    std::optional<QCursor> cursorForView(QWidget*) override { return std::nullopt; }
};

// Logs the tool events a view passes on, in order, with one letter each: d for down, g for
// dragged, u for up, m for moved. Setting hand makes the view treat the left button as a scrolling
// drag, and the tests then expect the log to stay empty.
struct RecordingListener : ZUVImageViewListener {
    bool hand = false;
    std::vector<std::pair<char, ZUVImageMouseEvent>> events;
    bool canScrollByDragging() const override { return hand; }
    void mouseDownAtPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& e) override {
        events.push_back({'d', e});
    }
    void mouseDraggedToPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& e) override {
        events.push_back({'g', e});
    }
    void mouseUpAtPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& e) override {
        events.push_back({'u', e});
    }
    void mouseMovedToPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& e) override {
        events.push_back({'m', e});
    }
};

// A QImage built from a size alone has undefined pixels, so the fill is what gives it its content.
QImage solid(int w, int h, QColor color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

// Grey rising from left to right, one level every few pixels.
QImage gradient(int w, int h) {
    // The width must be at least 2, because the level is divided by w - 1. At 3000 pixels a level
    // lasts about 12 columns. Red and blue add up to 255 in every pixel and all rows are alike,
    // which the tile edge test relies on.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = x * 255 / (w - 1);
            line[x] = qRgb(v, v, 255 - v);
        }
    }
    return image;
}

// An ASSERT needs a function returning void, and its failure leaves only this helper; the calling
// test goes on.
void showAndWait(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

// Grabbing paints the viewport at once, so a test sees the current state without waiting for a
// paint event.
QImage grabViewport(ZUVTiledImageView& view) { return view.viewport()->grab().toImage(); }

void sendWheel(QWidget* target, QPoint pixelDelta, QPoint angleDelta,
               Qt::KeyboardModifiers modifiers) {
    // The event lands in the middle of the widget. An angle delta of 120 is one notch of an
    // ordinary wheel.
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), pixelDelta, angleDelta, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so callers can check the result on the next line.
    QCoreApplication::sendEvent(target, &event);
}

// ---- Zoom field ----

TEST(ZoomComboBox, PicksStepsAndClampsTypedValuesWithoutAddingItems) {
    ZUVZoomComboBox box;
    showAndWait(box, QSize(120, 30));
    QSignalSpy chosen(&box, &ZUVZoomComboBox::zoomChosen);
    ASSERT_EQ(box.count(), 8);
    EXPECT_EQ(box.itemText(0), "12.5%");
    EXPECT_EQ(box.itemText(7), "200%");

    // Emitting the signal stands in for the user picking the sixth entry. takeFirst below also
    // empties the spy, so each typed case starts with a count of zero.
    emit box.activated(5);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_DOUBLE_EQ(chosen.takeFirst().at(0).toDouble(), 2.0 / 3);

    // Typed numbers are percentages with or without the sign, held between 10% and 200%: 500 would
    // be 5.0 and becomes 2.0, 5 would be 0.05 and becomes 0.1. Text that is no number sends no
    // signal and the field goes back to the zoom it showed.
    struct Case {
        const char* typed;
        std::optional<double> chosen;
        const char* shown;
    } cases[] = {{"500", 2.0, "200%"},
                 {"5", 0.1, "10%"},
                 {"abc", std::nullopt, "100%"},
                 {"150%", 1.5, "150%"}};
    for (const auto& c : cases) {
        // Each case starts from 100%, which is the text the "abc" case must return to.
        box.showZoom(1.0);
        box.lineEdit()->setFocus();
        // With everything selected, the typed keys replace the old text instead of being added to
        // it.
        box.lineEdit()->selectAll();
        QTest::keyClicks(box.lineEdit(), c.typed);
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        // Return must also give up the keyboard focus, for valid and invalid text alike.
        EXPECT_EQ(QApplication::focusWidget(), nullptr) << c.typed;
        EXPECT_EQ(box.lineEdit()->text(), c.shown) << c.typed;
        if (c.chosen) {
            ASSERT_EQ(chosen.count(), 1) << c.typed;
            EXPECT_DOUBLE_EQ(chosen.takeFirst().at(0).toDouble(), *c.chosen);
        } else {
            EXPECT_EQ(chosen.count(), 0) << c.typed;
        }
        // An editable combo box by default adds text confirmed with Return to its list, so the
        // count is checked after every case.
        EXPECT_EQ(box.count(), 8);
    }
}

// ---- Wheel and pinch ----

struct WheelCase {
    const char* name;
    // Swaps the two roles of the wheel: when false, Alt zooms and the plain wheel scrolls; when
    // true, the plain wheel zooms and Alt scrolls.
    bool zoomWithScrollWheel;
    Qt::KeyboardModifiers modifiers;
    QPoint pixelDelta, angleDelta;
    std::optional<qreal> zoom;  // none: the wheel scrolled
};

TEST(ZoomingClipView, WheelZoomsOrScrollsByAltAndThePreference) {
    // A notch of 120 changes the zoom by a tenth, so -120 gives 0.9. In the third case both deltas
    // are set and the pixel delta wins: 5 pixels add 0.05, while an angle of 40 would have added a
    // third of a notch.
    const WheelCase cases[] = {
        {"plain wheel scrolls", false, Qt::NoModifier, {}, {0, -120}, std::nullopt},
        {"alt wheel zooms by a notch", false, Qt::AltModifier, {}, {0, -120}, 0.9},
        {"preference: plain wheel zooms", true, Qt::NoModifier, {0, 5}, {0, 40}, 1.05},
        {"preference: alt wheel scrolls", true, Qt::AltModifier, {}, {0, -120}, std::nullopt},
    };
    for (const auto& c : cases) {
        ZUVTiledImageView view(c.zoomWithScrollWheel);
        // The host has no apply here, so a zoom request changes only host.zoom. The view must
        // therefore keep its place in the zooming cases, which shows that the wheel did not scroll
        // as well.
        FakeHost host;
        view.setZoomHost(&host);
        view.setImage(solid(3000, 2000, Qt::gray));
        showAndWait(view, QSize(400, 300));
        // Starting from the centre leaves room on every side, so a scroll cannot be hidden by the
        // edge of the image.
        view.scrollToCenter();
        const QPointF before = view.bounds().topLeft();
        sendWheel(view.viewport(), c.pixelDelta, c.angleDelta, c.modifiers);
        if (c.zoom) {
            EXPECT_NEAR(host.zoom, *c.zoom, 1e-12) << c.name;
            EXPECT_EQ(view.bounds().topLeft(), before) << c.name;
        } else {
            EXPECT_EQ(host.zoom, 1.0) << c.name;
            EXPECT_NE(view.bounds().topLeft(), before) << c.name;
        }
    }
}

// With the preference on, a plain wheel means zoom. Without a host there is nobody to ask, and the
// event must not fall back to scrolling. The second half adds a host and checks that a pinch goes
// through it.
TEST(ZoomingClipView, WheelZoomWithoutHostIsSwallowedAndPinchMagnifies) {
    ZUVTiledImageView view(true);
    view.setImage(solid(3000, 2000, Qt::gray));
    showAndWait(view, QSize(400, 300));
    const QPointF before = view.bounds().topLeft();
    sendWheel(view.viewport(), {}, {0, 120}, Qt::NoModifier);
    EXPECT_EQ(view.magnification(), 1.0);
    EXPECT_EQ(view.bounds().topLeft(), before);

    FakeHost host;
    host.apply = [&view](qreal z) { view.setMagnification(z); };
    view.setZoomHost(&host);
    const QPointF at(100, 100);
    const QPointF under = view.documentPoint(at);
    // The gesture's value is a change of scale, not a target: 0.5 at a zoom of 1.0 asks for 1.5.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              at, at, view.viewport()->mapToGlobal(at), 0.5, QPointF());
    QCoreApplication::sendEvent(view.viewport(), &pinch);
    EXPECT_DOUBLE_EQ(host.zoom, 1.5);
    EXPECT_DOUBLE_EQ(view.magnification(), 1.5);
    const QPointF after = view.documentPoint(at);
    // The image point below the fingers stays put. One image pixel of tolerance is 1.5 viewport
    // pixels at this zoom.
    EXPECT_NEAR(after.x(), under.x(), 1.0);
    EXPECT_NEAR(after.y(), under.y(), 1.0);
}

// ---- View modes, scroll sync, zoom ----

class PreviewViewsTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture. Wiring apply to the views closes the loop: a view
    // asks the host, the host clamps, and the new zoom goes back to all panes.
    void SetUp() override {
        host.apply = [this](qreal z) { views.setZoomFactor(z); };
        views.setZoomHost(&host);
        views.setOriginalImage(gradient(3000, 2000));
        views.splitOptimizedImageView()->setImage(solid(3000, 2000, Qt::darkGreen));
        showAndWait(views, QSize(840, 500));
    }
    // Relies on the buttons being found in the order of the modes: 0 original, 1 markDefects, 2
    // optimized, 3 split view.
    QAbstractButton* segment(int i) {
        return views.segmentedControl()->findChildren<QAbstractButton*>().at(i);
    }
    QStackedWidget* pages() { return views.findChild<QStackedWidget*>(); }

    // Declared before views and so destroyed after it: the views hold a pointer to the host for
    // their whole life.
    FakeHost host;
    ZUVPreviewViews views{false};
};

TEST_F(PreviewViewsTest, SegmentClicksShowTheModesViews) {
    QSignalSpy changed(&views, &ZUVPreviewViews::viewModeChanged);
    QSignalSpy visible(&views, &ZUVPreviewViews::visibleRectChanged);
    EXPECT_EQ(views.viewMode(), ViewMode::markDefects);

    QTest::mouseClick(segment(3), Qt::LeftButton);
    EXPECT_EQ(views.viewMode(), ViewMode::splitView);
    EXPECT_EQ(pages()->currentIndex(), pages()->count() - 1);
    EXPECT_TRUE(views.splitOriginalImageView()->isVisible());
    EXPECT_TRUE(views.splitOptimizedImageView()->isVisible());
    EXPECT_EQ(views.selectedImageView(), views.splitOriginalImageView());
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the mode that was left, not the new one.
    EXPECT_EQ(changed.at(0).at(0).value<ViewMode>(), ViewMode::markDefects);
    EXPECT_GE(visible.count(), 1);
    // Showing the split view may report the visible rectangle more than once, so the steps below
    // compare with this count instead of a fixed number.
    const auto visibleChanges = visible.count();

    // The mode already shown, a value that is no mode: nothing.
    QTest::mouseClick(segment(3), Qt::LeftButton);
    views.setSelectedSegment(3);
    views.setSelectedSegment(9);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(visible.count(), visibleChanges);

    QTest::mouseClick(segment(0), Qt::LeftButton);
    EXPECT_EQ(views.viewMode(), ViewMode::original);
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_TRUE(views.previewImageView()->isVisible());
    views.switchViewMode();
    EXPECT_EQ(views.selectedSegment(), int(ViewMode::markDefects));
    EXPECT_TRUE(segment(1)->isChecked());
    views.setSelectedSegment(2);
    views.switchViewMode();
    EXPECT_EQ(views.viewMode(), ViewMode::optimized);
    // The four changes are to split view, original, markDefects and optimized. switchViewMode took
    // original to markDefects, but in the optimized mode it changed nothing.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(PreviewViewsTest, SplitSidesFollowEachOtherAndTheEchoEnds) {
    views.setSelectedSegment(3);
    auto* left = views.splitOriginalImageView();
    auto* right = views.splitOptimizedImageView();
    // A zoom of 2/3 puts scroll targets between viewport pixels: 345.6 is 230.4 pixels. Both sides
    // must still end at exactly equal origins. The spies are created afterwards, so the moves
    // caused by zooming are not counted.
    views.setZoomFactor(2.0 / 3);
    QSignalSpy leftMoves(left, &ZUVZoomingClipView::boundsChanged);
    QSignalSpy rightMoves(right, &ZUVZoomingClipView::boundsChanged);
    QSignalSpy visible(&views, &ZUVPreviewViews::visibleRectChanged);

    left->scrollTo(QPointF(1234.5, 345.6));
    EXPECT_EQ(right->bounds().topLeft(), left->bounds().topLeft());
    // One move on each side: the follower moves once and does not send the leader off again. An
    // echo would raise these counts.
    EXPECT_EQ(leftMoves.count(), 1);
    EXPECT_EQ(rightMoves.count(), 1);
    EXPECT_EQ(visible.count(), 2);

    right->scrollTo(QPointF(100, 200));
    EXPECT_EQ(left->bounds().topLeft(), right->bounds().topLeft());
    EXPECT_EQ(leftMoves.count(), 2);
    EXPECT_EQ(rightMoves.count(), 2);
}

TEST_F(PreviewViewsTest, BothSplitSidesZoomAboutTheImagePointUnderTheMouse) {
    views.setSelectedSegment(3);
    auto* left = views.splitOriginalImageView();
    auto* right = views.splitOptimizedImageView();
    left->scrollTo(QPointF(1000, 700));
    for (ZUVTiledImageView* side : {left, right}) {
        // The point is relative to the side being tested, but the provider must return global
        // coordinates, hence the mapping in the lambda.
        const QPoint mouse(120, 90);
        views.setMousePositionProvider(
            [side, mouse] { return side->viewport()->mapToGlobal(mouse); });
        const QPointF under = side->documentPoint(QPointF(mouse));
        // Makes every pass a real change: the first side goes from 1.0 to 2.0, the second from 2.0
        // to 0.5.
        const qreal zoom = views.zoomFactor() == 2.0 ? 0.5 : 2.0;
        views.setZoomFactor(zoom);
        for (ZUVTiledImageView* view : {views.previewImageView(), left, right})
            EXPECT_EQ(view->magnification(), zoom);
        const QPointF after = side->documentPoint(QPointF(mouse));
        // Half a viewport pixel in image units, which is 0.25 at 2.0 and 1.0 at 0.5. The tiny
        // addend absorbs floating point error.
        EXPECT_NEAR(after.x(), under.x(), 0.5 / zoom + 1e-9);
        EXPECT_NEAR(after.y(), under.y(), 0.5 / zoom + 1e-9);
        EXPECT_EQ(left->bounds().topLeft(), right->bounds().topLeft());
    }

    // The mouse elsewhere: a plain zoom about the visible centre.
    views.setMousePositionProvider([] { return QPoint(-1000, -1000); });
    const QPointF centre = left->bounds().center();
    views.setZoomFactor(1.0);
    EXPECT_NEAR(left->bounds().center().x(), centre.x(), 1.0);
    EXPECT_NEAR(left->bounds().center().y(), centre.y(), 1.0);
}

TEST_F(PreviewViewsTest, WheelZoomReachesEveryPaneThroughTheHost) {
    // The fixture's views are built with the wheel preference off, so Alt is needed to zoom.
    sendWheel(views.previewImageView()->viewport(), {}, {0, 120}, Qt::AltModifier);
    for (ZUVTiledImageView* view : {views.previewImageView(), views.splitOriginalImageView(),
                                    views.splitOptimizedImageView()})
        EXPECT_DOUBLE_EQ(view->magnification(), 1.1);
    // Twenty more tenths would lead from 1.1 to 3.1; the host's clamp stops the zoom at 2.0.
    for (int i = 0; i < 20; ++i)
        sendWheel(views.previewImageView()->viewport(), {}, {0, 120}, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(views.zoomFactor(), 2.0);
}

TEST_F(PreviewViewsTest, NavigatorRectanglesScrollTheSelectedPane) {
    auto* view = views.previewImageView();
    // Wider than the image allows: centred across, at the rectangle's y.
    views.navigatorDidChange(QRectF(10, 300, 2999.5, 400));
    EXPECT_DOUBLE_EQ(view->bounds().y(), 300);
    EXPECT_NEAR(view->bounds().center().x(), 1500, 0.5);
    // The same rule for the height: 1999.5 of 2000 counts as the full height, so y 20 is dropped
    // and the view is centred at 1000, while x 700 is kept.
    views.navigatorDidChange(QRectF(700, 20, 800, 1999.5));
    EXPECT_DOUBLE_EQ(view->bounds().x(), 700);
    EXPECT_NEAR(view->bounds().center().y(), 1000, 0.5);
    // Two pixels short of the full width no longer counts as full, so the origin is used as given,
    // even though 500 + 2998 reaches past the image.
    views.navigatorDidChange(QRectF(500, 250, 2998, 1000));
    EXPECT_EQ(view->bounds().topLeft(), QPointF(500, 250));
    EXPECT_EQ(views.visibleRect(), view->documentVisibleRect());
}

TEST_F(PreviewViewsTest, CentringIsRightAtEveryZoom) {
    for (qreal zoom : {0.25, 2.0 / 3, 2.0}) {
        // A mouse far outside keeps the zoom from being anchored to an image point under it.
        views.setMousePositionProvider([] { return QPoint(-1000, -1000); });
        views.setZoomFactor(zoom);
        auto* view = views.previewImageView();
        // Going to the corner first makes sure that scrollToCenter has to do the work.
        view->scrollTo(QPointF(0, 0));
        view->scrollToCenter();
        const QRectF b = view->bounds();
        // The tolerance is one viewport pixel: 4 image pixels at 0.25, half of one at 2.0. At 0.25
        // the image is only 750 pixels wide in a window of 840.
        EXPECT_NEAR(b.center().x(), 1500, 1.0 / zoom) << zoom;
        EXPECT_NEAR(b.center().y(), 1000, 1.0 / zoom) << zoom;
    }
}

TEST_F(PreviewViewsTest, DragCursorStaysDuringAHandDrag) {
    RecordingListener tools;
    views.setImageViewListener(&tools);
    views.updateDragCursor(true);
    views.forEachImageView([](ZUVTiledImageView* v) {
        // Must be fatal, because the next line dereferences the optional. It leaves only the
        // lambda, so the other panes are still checked.
        ASSERT_TRUE(v->documentCursor());
        EXPECT_EQ(v->documentCursor()->shape(), Qt::OpenHandCursor);
    });
    // From here a press starts a hand drag instead of going to the tool.
    tools.hand = true;
    auto* viewport = views.previewImageView()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 50));
    // Asking for the cursor to go while the button is down has no effect on the pane being
    // dragged.
    views.updateDragCursor(false);
    EXPECT_TRUE(views.previewImageView()->documentCursor());
    tools.hand = false;  // the space bar let go during the drag
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(60, 60));
    // The release ends the drag and clears the cursor, since the listener no longer wants the
    // hand.
    EXPECT_FALSE(views.previewImageView()->documentCursor());
    views.updateDragCursor(false);
    views.forEachImageView([](ZUVTiledImageView* v) { EXPECT_FALSE(v->documentCursor()); });
    // The release belongs to the drag, so the tool does not get it, although hand was already
    // false by then.
    EXPECT_TRUE(tools.events.empty());
}

// ---- Hand drag and tool input ----

void drag(QWidget* target, QPoint from, QPoint to) {
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    // A move during a drag has no button of its own but lists the left button as held; without
    // that it would look like plain hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), target->mapTo(target->window(), QPointF(to)),
                     target->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &move);
    QTest::mouseRelease(target, Qt::LeftButton, {}, to);
}

TEST(TiledImageView, HandDragScrollsByImageDistanceWithinTheConstraint) {
    ZUVTiledImageView view(false);
    RecordingListener tools;
    tools.hand = true;
    view.setListener(&tools);
    view.setImage(solid(3000, 2000, Qt::gray));
    showAndWait(view, QSize(400, 300));
    view.setMagnification(2.0);
    view.scrollTo(QPointF(1000, 800));
    drag(view.viewport(), QPoint(100, 100), QPoint(200, 140));
    // 100 right and 40 down are 50 and 20 image pixels at zoom 2. The content follows the hand, so
    // x falls from 1000 to 950, and with y up the origin rises from 800 to 820.
    EXPECT_EQ(view.bounds().topLeft(), QPointF(950, 820));
    view.scrollTo(QPointF(100, 800));
    drag(view.viewport(), QPoint(10, 10), QPoint(390, 10));
    // 380 pixels are 190 in the image, which would put x at -90; the constraint stops it at 0.
    EXPECT_EQ(view.bounds().topLeft(), QPointF(0, 800));
    EXPECT_TRUE(tools.events.empty());
    EXPECT_FALSE(view.dragScrolling());
}

TEST(TiledImageView, ToolInputGetsImagePointsWithYUpAndClickCounts) {
    ZUVTiledImageView view(false);
    RecordingListener tools;
    view.setListener(&tools);
    view.setImage(solid(3000, 2000, Qt::gray));
    showAndWait(view, QSize(400, 300));
    view.setMagnification(2.0);
    view.scrollTo(QPointF(100, 50));
    auto* viewport = view.viewport();
    const int bottom = viewport->height();
    // A y equal to the height is the lower edge of the viewport, which is the origin's y. The
    // image point is x 100 + 40 / 2 = 120 and y 50.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, bottom));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, bottom));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(2, 4));
    ASSERT_GE(tools.events.size(), 3u);
    EXPECT_EQ(tools.events[0].first, 'd');
    EXPECT_EQ(tools.events[0].second.point, QPointF(120, 50));
    EXPECT_EQ(tools.events[0].second.modifiers, Qt::ShiftModifier);
    EXPECT_EQ(tools.events[0].second.clickCount, 1);
    EXPECT_EQ(tools.events[1].first, 'u');
    // A simulated double click brings further presses and releases, so the event is looked up by
    // its click count and not by a fixed index.
    const auto doubleClick = std::find_if(tools.events.begin(), tools.events.end(),
                                          [](const auto& e) { return e.second.clickCount == 2; });
    ASSERT_NE(doubleClick, tools.events.end());
    EXPECT_EQ(doubleClick->first, 'd');
    // x is 100 + 2 / 2. y counts from the bottom edge: with a height of 300 it would be 50 + 296 /
    // 2 = 198.
    EXPECT_EQ(doubleClick->second.point, QPointF(101, 50 + (bottom - 4) / 2.0));
}

// ---- What the tiled view draws ----

TEST(TiledImageView, TransparentDefectsShowTheFillColour) {
    QImage defects = solid(600, 400, Qt::white, QImage::Format_ARGB32_Premultiplied);
    // A fully transparent square of 10 x 10 pixels. The viewport has the size of the image, so
    // (205, 105) below lies inside it at zoom 1.
    for (int y = 100; y < 110; ++y)
        for (int x = 200; x < 210; ++x) defects.setPixel(x, y, qRgba(0, 0, 0, 0));
    ZUVTiledImageView view(false);
    view.setImage(defects);
    showAndWait(view, QSize(600, 400));
    EXPECT_EQ(grabViewport(view).pixel(205, 105), qRgb(255, 0, 0));  // none: red
    EXPECT_EQ(grabViewport(view).pixel(50, 50), qRgb(255, 255, 255));
    view.setFillColor(QColor(0, 0, 255));
    // The new colour must show without the image being set again.
    EXPECT_EQ(grabViewport(view).pixel(205, 105), qRgb(0, 0, 255));
}

TEST(TiledImageView, OverlayLiesAboveTheImageInImageCoordinates) {
    ZUVTiledImageView view(false);
    view.setImage(solid(600, 400, Qt::white));
    view.setMaskPainter([](QPainter& painter, qreal zoom) {
        // Bottom-left 100 x 50 image pixels, y up.
        painter.fillRect(QRectF(0, 0, 100, 50), Qt::green);
        EXPECT_EQ(zoom, 1.0);
    });
    showAndWait(view, QSize(600, 400));
    const QImage shot = grabViewport(view);
    // With y up, the 50 pixels at the bottom are viewport rows 350 to 399 of 400. Row 345 is just
    // above the rectangle and column 150 lies to its right.
    EXPECT_EQ(shot.pixel(10, 395), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(10, 345), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(150, 395), qRgb(255, 255, 255));
}

TEST(TiledImageView, OverlayFollowsScrollAndZoom) {
    ZUVTiledImageView view(false);
    view.setImage(solid(2000, 1500, Qt::white));
    view.setMaskPainter(
        [](QPainter& painter, qreal) { painter.fillRect(QRectF(1000, 700, 10, 10), Qt::green); });
    showAndWait(view, QSize(400, 300));
    for (qreal zoom : {1.0, 2.0}) {
        view.setMagnification(zoom);
        for (const QPointF& origin : {QPointF(900, 600), QPointF(950, 650)}) {
            view.scrollTo(origin);
            const QImage shot = grabViewport(view);
            // (1005, 705) is the middle of the green square, (1015, 705) lies 5 image pixels past
            // its right edge. From origin (900, 600) the middle is at viewport x 105 at zoom 1 and
            // 210 at zoom 2.
            const QPointF at = view.clipGeometry().viewportPoint(QPointF(1005, 705));
            EXPECT_EQ(shot.pixel(at.toPoint()), qRgb(0, 255, 0)) << zoom;
            const QPointF beside = view.clipGeometry().viewportPoint(QPointF(1015, 705));
            EXPECT_EQ(shot.pixel(beside.toPoint()), qRgb(255, 255, 255)) << zoom;
        }
    }
}

// The cursor is worked out afresh on every move: the document cursor (hand
// tool), else what the window says for this pane, else the default.
TEST(TiledImageView, CursorIsComputedOnEveryMove) {
    // A host whose answer can be changed between moves; no value means that the window has no
    // cursor for this pane.
    struct CursorHost : FakeHost {
        std::optional<QCursor> cursor;
        std::optional<QCursor> cursorForView(QWidget*) override { return cursor; }
    } host;
    ZUVTiledImageView view(false);
    view.setZoomHost(&host);
    view.setImage(solid(400, 300, Qt::gray));
    showAndWait(view, QSize(400, 300));
    const auto moveAndShape = [&] {
        QMouseEvent event(QEvent::MouseMove, QPointF(50, 50),
                          view.viewport()->mapToGlobal(QPointF(50, 50)), Qt::NoButton, Qt::NoButton,
                          {});
        QCoreApplication::sendEvent(view.viewport(), &event);
        return view.viewport()->cursor().shape();
    };
    host.cursor = QCursor(Qt::CrossCursor);
    EXPECT_EQ(moveAndShape(), Qt::CrossCursor);
    // The host still answers with the cross here, so this checks that the document cursor comes
    // first.
    view.setDocumentCursor(QCursor(Qt::OpenHandCursor));
    EXPECT_EQ(moveAndShape(), Qt::OpenHandCursor);
    view.setDocumentCursor(std::nullopt);
    host.cursor = QCursor(Qt::PointingHandCursor);
    EXPECT_EQ(moveAndShape(), Qt::PointingHandCursor);
    host.cursor.reset();
    EXPECT_EQ(moveAndShape(), Qt::ArrowCursor);
    // ArrowCursor alone could also have been set explicitly. The cleared attribute shows that the
    // viewport's own cursor was removed.
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_SetCursor));
}

TEST(TiledImageView, ZoomTwoShowsSquarePixels) {
    // Neighbouring pixels are black and white, so smoothing would show up as grey.
    QImage checker(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    ZUVTiledImageView view(false);
    view.setImage(checker);
    showAndWait(view, QSize(128, 128));
    view.setMagnification(2.0);
    const QImage shot = grabViewport(view);
    // Each image pixel fills a block of 2 x 2: viewport (5, 3) shows image pixel (2, 1), which is
    // black because the sum is odd.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(shot.pixel(x, y), checker.pixel(x / 2, y / 2)) << x << "," << y;
}

TEST(TiledImageView, TileEdgesShowNoSeamOrGapAtAnyZoom) {
    const QImage image = gradient(1300, 1100);  // tile edges at 512 and 1024
    for (qreal zoom : {0.03, 0.1, 1.0 / 3, 1.0, 2.0}) {
        ZUVTiledImageView view(false);
        view.setImage(image);
        showAndWait(view, QSize(500, 400));
        // The zoom comes before the scroll, which depends on it. Tiles count from the top but y
        // points up, so the tile corner is at y 1100 - 512 = 588. Half the viewport, 250 x 200, is
        // divided by the zoom to give image units; at 1.0 the origin is (262, 388).
        view.setMagnification(zoom);
        // Bring a tile corner into the middle of the viewport.
        view.scrollTo(QPointF(512, 1100 - 512) - QPointF(250, 200) / zoom);
        const QImage shot = grabViewport(view);
        // The image's outline in the viewport, one pixel smaller on each side, because pixels on
        // the border may be only partly covered. The intersection keeps the reads within the
        // picture.
        const QRect inside = view.clipGeometry()
                                 .viewportRect(QRectF(0, 0, 1300, 1100))
                                 .toAlignedRect()
                                 .adjusted(1, 1, -1, -1)
                                 .intersected(shot.rect());
        // Neighbouring pixels differ no more than the gradient's slope does.
        const int slope = int(std::ceil(255.0 / 1299 / zoom)) + 2;
        // The allowed step grows as the zoom falls: 255 / 1299 is about 0.2 levels per image
        // pixel, so the limit is 3 at zoom 1.0 and 9 at 0.03. The inner loop ends one column early
        // because it reads x + 1.
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x < inside.right(); ++x) {
                const QRgb a = shot.pixel(x, y), b = shot.pixel(x + 1, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)), slope) << zoom << " at " << x << "," << y;
                // Red and blue add up to 255 all over the gradient, so a grey background showing
                // through a gap breaks the sum.
                ASSERT_NEAR(qRed(a) + qBlue(a), 255, 2) << zoom << " at " << x << "," << y;
                if (y < inside.bottom()) {
                    // All rows of the gradient are alike, so even a faint horizontal seam makes
                    // two rows differ.
                    ASSERT_EQ(a, shot.pixel(x, y + 1)) << zoom << " at " << x << "," << y;
                }
            }
    }
}

TEST(TiledImageView, ANewImageReplacesTheCachedTiles) {
    ZUVTiledImageView view(false);
    // Kept in a variable so that the second call passes this very image and not a new one with
    // equal pixels.
    const QImage red = solid(800, 600, Qt::red);
    view.setImage(red);
    showAndWait(view, QSize(400, 300));
    EXPECT_EQ(grabViewport(view).pixel(200, 150), qRgb(255, 0, 0));
    const size_t tiles = view.cachedTileCount();
    EXPECT_GT(tiles, 0u);
    view.setImage(red);  // the same image keeps its tiles
    EXPECT_EQ(view.cachedTileCount(), tiles);
    // The size is the same and only the pixels differ, so tiles kept by mistake would still show
    // red.
    view.setImage(solid(800, 600, Qt::blue));
    EXPECT_EQ(grabViewport(view).pixel(200, 150), qRgb(0, 0, 255));

    // None keeps the document's size and shows only the background.
    view.setImage(QImage());
    EXPECT_EQ(view.clipGeometry().documentFrame.size(), QSizeF(800, 600));
    EXPECT_EQ(grabViewport(view).pixel(200, 150), view.palette().color(QPalette::Window).rgb());
}

struct TrackingRecorder : ZUVTrackingOwner {
    std::vector<char> calls;
    void trackingAreaEntered(ZUVTiledImageView*, const QRectF&) override { calls.push_back('e'); }
    void trackingAreaExited(ZUVTiledImageView*, const QRectF&) override { calls.push_back('x'); }
};

TEST(TiledImageView, TrackingAreasAssumeTheMouseInsideAndReplaceByOwner) {
    ZUVTiledImageView view(false);
    view.setImage(solid(400, 300, Qt::gray));
    showAndWait(view, QSize(400, 300));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    TrackingRecorder knobs, other;
    // Areas are in image coordinates with y up: y 10 to 30 is viewport rows 270 to 290 of 300.
    view.replaceTrackingAreas(std::vector<QRectF>{QRectF(10, 10, 20, 20)}, &knobs);
    // A second owner's areas must not displace those of the first.
    view.replaceTrackingAreas(std::vector<QRectF>{QRectF(300, 200, 20, 20)}, &other);
    const auto move = [&](QPoint p) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), view.viewport()->mapToGlobal(QPointF(p)),
                          Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    move(QPoint(20, 280));  // image (20, 20): inside, no entered
    move(QPoint(200, 150));
    move(QPoint(20, 280));
    // The first move is inside, where the mouse was assumed to be, so it reports nothing. The
    // second gives the exit and the third the entry.
    EXPECT_EQ(knobs.calls, (std::vector<char>{'x', 'e'}));
    view.replaceTrackingAreas(std::nullopt, &knobs);
    move(QPoint(200, 150));
    // The mouse was inside when the areas were removed, yet leaving the place reports no further
    // exit.
    EXPECT_EQ(knobs.calls.size(), 2u);
    // The mouse was assumed inside this area too, so the first move outside it counts as one exit
    // and the later ones add nothing.
    EXPECT_EQ(other.calls, (std::vector<char>{'x'}));
}

// ---- Navigator ----

struct RecordingNavigatorDelegate : NavigatorDelegate {
    std::vector<QRectF> rects;
    // Runs inside the callback, so a test can call back into the navigator while it is still
    // reporting a move.
    std::function<void()> answer;
    void navigatorDidChange(const QRectF& rect) override {
        rects.push_back(rect);
        if (answer) answer();
    }
};

TEST(Navigator, IsAToolWindowThatTakesNoFocus) {
    QWidget main;
    ZUVNavigatorPanelController navigator(&main);
    navigator.setPreviewImage(gradient(1000, 500));
    QWidget* panel = navigator.window();
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The thumbnail is 256 wide: 256 / 1000 gives a scale of 0.256, and 500 * 0.256 is 128.
    EXPECT_EQ(panel->size(), QSize(256, 128));
    EXPECT_EQ(panel->parentWidget(), &main);
    navigator.setPreviewImage(QImage());  // ignored
    EXPECT_EQ(panel->size(), QSize(256, 128));
    EXPECT_EQ(navigator.model().scale(), 0.256);
}

TEST(Navigator, DragsScrollThePreviewAndItsAnswerIsDropped) {
    QWidget main;
    ZUVNavigatorPanelController navigator(&main);
    navigator.setPreviewImage(gradient(1000, 500));
    RecordingNavigatorDelegate preview;
    navigator.setDelegate(&preview);
    // The preview answers every move with a visible rectangle of its own.
    preview.answer = [&] { navigator.setPreviewFrame(QRectF(0, 0, 10, 10)); };
    navigator.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.window()));
    // At scale 0.256 the image rectangle (100, 50, 400, 200) becomes the box (25.6, 12.8, 102.4,
    // 51.2).
    navigator.setPreviewFrame(QRectF(100, 50, 400, 200));
    ZUVNavigatorBox* box = navigator.navigatorBox();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->frame(), QRectF(25.6, 12.8, 102.4, 51.2));

    // Drag the box 200 points right and 30 up: stopped at the right edge.
    drag(box, QPoint(10, 10), QPoint(210, -20));
    ASSERT_FALSE(preview.rects.empty());
    // 25.6 + 200 would pass the right limit of 256 - 102.4 = 153.6, so x stops there; y goes from
    // 12.8 to 42.8. The 10 x 10 answer sent during the drag has not changed the box.
    EXPECT_EQ(box->frame(), QRectF(256 - 102.4, 42.8, 102.4, 51.2));
    const QRectF last = preview.rects.back();
    // Back in image units this is 153.6 / 0.256 = 600.
    EXPECT_NEAR(last.x(), (256 - 102.4) / 0.256, 1e-9);
    EXPECT_NEAR(last.y(), 42.8 / 0.256, 1e-9);
    EXPECT_FALSE(navigator.isUpdatingInternally());

    // A click in the thumbnail centres the box there (near a corner: as far
    // as it can).
    QTest::mouseClick(navigator.window(), Qt::LeftButton, {}, QPoint(2, 126));
    // Row 126 of 128 is 2 above the bottom. Centring there would put the box at (-49.2, -23.6), so
    // it stops at the corner.
    EXPECT_EQ(box->frame(), QRectF(0, 0, 102.4, 51.2));
    EXPECT_EQ(preview.rects.back(), QRectF(0, 0, 400, 200));
}

TEST(Navigator, FollowsThePreviewAndScrollsIt) {
    QWidget main;
    ZUVNavigatorPanelController navigator(&main);
    FakeHost host;
    ZUVPreviewViews views(false);
    host.apply = [&views](qreal z) { views.setZoomFactor(z); };
    views.setZoomHost(&host);
    views.setOriginalImage(gradient(3000, 2000));
    navigator.setPreviewImage(views.previewImageView()->image());
    navigator.setDelegate(&views);
    // Closes the circle between the two: a move of the preview updates the box, and a move of the
    // box scrolls the preview, which again reports its rectangle.
    QObject::connect(&views, &ZUVPreviewViews::visibleRectChanged,
                     [&] { navigator.setPreviewFrame(views.visibleRect()); });
    showAndWait(views, QSize(800, 600));
    navigator.showWindow();

    views.previewImageView()->scrollTo(QPointF(300, 600));
    // 256 / 3000, about 0.085. It depends on the image alone, so the same value serves after the
    // zoom changes below.
    const qreal scale = navigator.model().scale();
    EXPECT_EQ(navigator.navigatorBox()->frame(), views.visibleRect() * scale);
    views.setZoomFactor(0.5);
    EXPECT_EQ(navigator.navigatorBox()->frame(), views.visibleRect() * scale);

    // Clicking the thumbnail scrolls the preview, and the box keeps the
    // place the user gave it.
    QTest::mouseClick(navigator.window(), Qt::LeftButton, {}, QPoint(128, 85));
    const QRectF box = navigator.navigatorBox()->frame();
    // At zoom 0.5 a viewport pixel covers two image pixels, so the tolerance allows the preview to
    // stop half a viewport pixel away from the box's exact place.
    EXPECT_NEAR(views.visibleRect().x(), box.x() / scale, 1.0);
    EXPECT_NEAR(views.visibleRect().y(), box.y() / scale, 1.0);
}

}  // namespace
