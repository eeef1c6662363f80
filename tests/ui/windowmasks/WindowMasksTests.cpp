#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include "BridgeTestHost.h"
#include "DialogTestSupport.h"
#include "FinalRun.h"
#include "MaskTestSupport.h"
#include "ZUVOperation.h"
#include "bridge/ZUVProxy.h"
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
#include "window/ZUVWindowController.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// Several expectations rest on these values: the sliders start at brush 20 and eraser 10, new
// masks start with intensity 8, and the tile size of 8 sets how far a mask's bounds reach beyond
// its outline.
Parameters recorded() {
    Parameters p{};
    p.zoomFactor = 1;
    p.previewTab = 2;
    FilterSettings& s = p.globalSettings;
    s.darkDefects = true;
    s.detectionIntensity = 8;
    s.tileSize = 8;
    s.brushSize = 20;
    s.eraserSize = 10;
    s.enabled = true;
    return p;
}

// A finished pen outline: the rectangle at (x, y), image pixels, y up.
std::shared_ptr<MaskPath> rectOutline(double x, double y, double w, double h) {
    auto path = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::penMask), QPointF(x, y));
    path->path = rectPath(x, y, w, h);
    return path;
}

// The byte of a plane at image pixel (x, y), y up.
uint8_t at(const uint8_t* plane, int32_t stride, int x, int y) {
    // Rows are stored from the top, so y = 18 reads row 48 - 1 - 18 = 29. The stride may exceed
    // the width; x must stay within 0 to 63 and y within 0 to 47.
    return plane[(kHeight - 1 - y) * stride + x];
}

void waitForPreview(ZUVWindowController& controller) {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !controller.previewController()->isProcessing(); }, 10000));
}

class WindowMasks : public ::testing::Test {
protected:
    void SetUp() override {
        ZUVWindowController::splashDuration = 0;
        controller.setParameters(recorded());
        controller.window();
    }
    void TearDown() override { controller.previewController()->cancelProcessing(true); }

    // Declared before the controller so that it is created first and destroyed last, and the
    // controller has a host for its whole life.
    BridgeTestHost host{kWidth, kHeight, plugInModeRGBColor, 3, 8, VRect{0, 0, kHeight, kWidth}};
    ZUVWindowController controller;
    ZUVMaskController& masks() { return *controller.maskController(); }
    ZUVMaskListView& table() { return *controller.maskListView(); }
    ZUVDefectMarkingController& panel() { return *controller.defectMarkingController(); }
};

}  // namespace

// ---- The marking panel ----

TEST_F(WindowMasks, MarkingPanelShowsTheChosenToolsSlidersAndEndsAMove) {
    ASSERT_NE(controller.defectMarkingController(), nullptr);
    EXPECT_EQ(controller.defectMode(), DefectMode::brush);
    QSignalSpy announced(&panel(), &ZUVDefectMarkingController::defectModeChanged);
    masks().addPathMask();
    masks().moveMask(true);

    const struct {
        QToolButton* button;
        DefectMode mode;
        bool brushSliders;
    } cases[] = {
        {panel().eraserButton, DefectMode::eraser, false},
        {panel().brushButton, DefectMode::brush, true},
        {panel().brushButton, DefectMode::brush, true},  // pressing the chosen one keeps it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(controller.defectMode(), c.mode);
        EXPECT_EQ(panel().brushButton->isChecked(), c.brushSliders);
        EXPECT_EQ(panel().eraserButton->isChecked(), !c.brushSliders);
        // The window is not shown in this test, so isVisible would be false for each slider;
        // isVisibleTo tells whether it would show along with the panel.
        EXPECT_EQ(panel().brushSizeSlider->isVisibleTo(&panel()), c.brushSliders);
        EXPECT_EQ(panel().brushIntensitySlider->isVisibleTo(&panel()), c.brushSliders);
        EXPECT_EQ(panel().eraserSizeSlider->isVisibleTo(&panel()), !c.brushSliders);
        // The first switch of tool ended the mask move.
        EXPECT_FALSE(masks().moveToggle());
    }
    // Three presses give three signals: the repeated press on the brush is announced too, though
    // the mode stays the same.
    EXPECT_EQ(announced.count(), 3);
    EXPECT_EQ(masks().selectedMaskEditingMode(), EditType::closed);
    EXPECT_EQ(defectModeFromInt(1), DefectMode::eraser);
    EXPECT_EQ(defectModeFromInt(2), std::nullopt);
}

TEST_F(WindowMasks, MarkingSlidersAreBoundToTheActiveSettings) {
    ZUVSliderComboView* intensity = panel().brushIntensitySlider;
    EXPECT_EQ(intensity->range(), std::make_pair(-10.0, 10.0));
    ASSERT_TRUE(intensity->labels());
    EXPECT_EQ(*intensity->labels(), (ZUVSliderComboView::Labels{"-", "0", "+"}));
    EXPECT_EQ(panel().brushSizeSlider->range(), std::make_pair(1.0, 100.0));
    EXPECT_TRUE(panel().eraserSizeSlider->liveCursor);
    EXPECT_EQ(panel().brushSizeSlider->doubleValue(), 20);
    EXPECT_EQ(panel().eraserSizeSlider->doubleValue(), 10);

    // The field's value reaches the setting, clamped.
    QLineEdit* field = intensity->textField();
    field->setText("7");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(controller.brushIntensity(), 7);

    // A selected mask brings its own values to the sliders, and takes edits.
    masks().addPathMask();
    controller.setBrushSize(33);
    EXPECT_EQ(panel().brushSizeSlider->doubleValue(), 33);
    EXPECT_EQ(masks().selectedMask()->settings.brushSize, 33);
}

// ---- The mask table ----

TEST_F(WindowMasks, TableSelectionDrivesTheBoundSettings) {
    QTest::mouseClick(table().addPathButton, Qt::LeftButton);
    ASSERT_EQ(masks().masks().size(), 1u);
    std::shared_ptr<Mask> mask = masks().selectedMask();
    ASSERT_TRUE(mask);
    controller.setDetectionIntensity(20);
    EXPECT_EQ(mask->settings.detectionIntensity, 20);

    // No row selected: the controls show and edit the global settings.
    table().tableView->clearSelection();
    EXPECT_EQ(masks().selectedRow(), std::nullopt);
    controller.setDetectionIntensity(5);
    EXPECT_EQ(mask->settings.detectionIntensity, 20);
    // Selecting the row again brings back the mask's 20, and clearing the selection brings back
    // the global 5: the two values are kept apart.
    table().tableView->selectRow(0);
    EXPECT_EQ(controller.detectionIntensity(), 20);
    EXPECT_EQ(controller.defectDetectionSlider()->doubleValue(), 20);
    table().tableView->clearSelection();
    EXPECT_EQ(controller.defectDetectionSlider()->doubleValue(), 5);
    table().tableView->selectRow(0);

    // A new mask copies the active (selected mask's) settings.
    QTest::mouseClick(table().addPolygonButton, Qt::LeftButton);
    ASSERT_EQ(masks().masks().size(), 2u);
    EXPECT_EQ(masks().selectedRow(), 1u);
    // It is 20 and not the global 5, since row 0 was selected when the button was pressed.
    EXPECT_EQ(masks().selectedMask()->settings.detectionIntensity, 20);
}

TEST_F(WindowMasks, TableRenamesInvertsAndDeletes) {
    QTest::mouseClick(table().addPathButton, Qt::LeftButton);
    masks().addMask(rectOutline(16, 12, 16, 12));
    waitForPreview(controller);
    QAbstractItemModel* model = table().tableView->model();

    model->setData(model->index(0, 0), "Sky", Qt::EditRole);
    QTest::mouseClick(table().addPathButton, Qt::LeftButton);  // the table is reloaded
    EXPECT_EQ(model->index(0, 0).data().toString(), "Sky");
    table().tableView->selectRow(0);

    const std::shared_ptr<Mask> mask = masks().selectedMask();
    ASSERT_TRUE(mask && mask->path);
    EXPECT_EQ(mask->bitmap().pixelColor(2, 2).red(), 0);
    // The preview follows; on this small image its run may end before the
    // click returns, so the test waits for the new image, not for a run.
    QSignalSpy followed(controller.previewController(),
                        &ZUVPreviewController::selectedImageChanged);
    QTest::mouseClick(table().maskInvertButton, Qt::LeftButton);
    EXPECT_TRUE(mask->inverted);
    EXPECT_EQ(mask->bitmap().pixelColor(2, 2).red(), 255);
    EXPECT_TRUE(QTest::qWaitFor([&] { return followed.count() > 0; }, 10000));
    waitForPreview(controller);

    QTest::mouseClick(table().deleteButton, Qt::LeftButton);
    ASSERT_EQ(masks().masks().size(), 1u);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), "New Path Mask");
    waitForPreview(controller);
}

// ---- What leaves the dialog, and what a run holds ----

// Calls act once the controller's window runs modally.
void whenRunning(ZUVWindowController& controller, std::function<void()> act) {
    // showPluginWindow blocks until the dialog closes, so the steps must be queued before it is
    // called and then run from its event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &controller, act] {
        QWidget* window = controller.window();
        if (ZUVModal::currentWindow() != window || !window->isVisible()) return;
        // Stopped before act runs, so that events served inside act cannot start it a second time.
        // The timer is inside its own signal here, hence deleteLater.
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start(10);
}

TEST_F(WindowMasks, OkHandsOverTheFirstEnabledMaskWithItsOwnSettings) {
    whenRunning(controller, [this] {
        // A hidden mask first: it stays in the dialog.
        masks().addPathMask();
        masks().addMask(rectOutline(0, 0, 10, 10));
        masks().eyeButton(0, false);
        masks().addPathMask();
        // Row 1 is selected before the setter is called, so 20 lands on the second mask and the
        // hidden one keeps its 8.
        masks().select(1);
        controller.setDetectionIntensity(20);
        masks().addMask(rectOutline(16, 12, 16, 12));
        controller.okPressed();
    });
    ASSERT_TRUE(controller.showPluginWindow());
    EXPECT_EQ(masks().masks()[0]->settings.detectionIntensity, 8);

    const MaskInfo info = controller.maskInfo();
    ASSERT_EQ(info.mapCount, 1);
    const FilterMap& map = info.maps[0];
    EXPECT_EQ(map.settings.detectionIntensity, 20);
    // The outline grown by the tile size, rows from the top.
    EXPECT_EQ(map.settings.bounds.top, kHeight - 32);
    // With y up the outline covers x 16 to 32 and y 12 to 24; grown by 8 on each side it covers 8
    // to 40 and 4 to 32. Counted from the top, that gives rows 48 - 32 = 16 to 48 - 4 = 44.
    EXPECT_EQ(map.settings.bounds.left, 8);
    EXPECT_EQ(map.settings.bounds.bottom, kHeight - 4);
    EXPECT_EQ(map.settings.bounds.right, 40);
    ASSERT_NE(map.bitmap, nullptr);
    EXPECT_EQ(at(map.bitmap, info.bytesPerRow, 24, 18), 255);
    EXPECT_EQ(at(map.bitmap, info.bytesPerRow, 2, 2), 0);  // the hidden mask's area
    EXPECT_EQ(at(map.bitmap, info.bytesPerRow, 60, 44), 0);
    ASSERT_NE(info.intensityData, nullptr);
    // No brush stroke was made, so the intensity plane is neutral even inside the mask.
    EXPECT_EQ(at(info.intensityData, info.bytesPerRow, 24, 18), IntensityMask::kNeutral);
    EXPECT_EQ(info.bytesPerPlane, int64_t(info.bytesPerRow) * kHeight);
}

// What a run took stays whole while the main thread deletes and redraws
// (under AddressSanitizer a run reading freed planes fails here).
TEST_F(WindowMasks, RunsHoldTheirOwnPlanesWhileMasksAndTheMapChange) {
    masks().addPathMask();
    masks().addMask(rectOutline(16, 12, 16, 12));
    const MaskBitmaps held = controller.maskBitmaps();
    ASSERT_EQ(held.filterMaps.size(), 1u);
    const QImage heldIntensity = held.intensity->bitmap();

    for (int i = 0; i < 5; ++i) {
        controller.previewController()->updatePreview(std::nullopt, UpdateReason::maskPath);
        IntensityMask& map = controller.intensityMask();
        auto stroke = std::make_shared<MaskPath>(ToolType::brush(10, 5), QPointF(10 + i, 10));
        stroke->mouseDrag(QPointF(40, 30), [](MaskPath&, std::optional<QRectF>) {});
        stroke->mouseUp(QPointF(40, 30), [](MaskPath&, std::optional<QRectF>) {});
        map.addPath(stroke, 8);
        map.update();
        controller.previewController()->updatePreview(std::nullopt, UpdateReason::intensityMask);
        masks().invertMask();
    }
    masks().deleteActiveMask();
    controller.updatePreview();
    waitForPreview(controller);

    EXPECT_EQ(at(held.filterMaps[0].bitmap, int32_t(held.mapImages[0].bytesPerLine()), 24, 18),
              255);
    EXPECT_EQ(at(heldIntensity.constBits(), int32_t(heldIntensity.bytesPerLine()), 24, 18),
              IntensityMask::kNeutral);
    EXPECT_NE(at(controller.intensityMask().bitmap().constBits(),
                 int32_t(controller.intensityMask().bitmap().bytesPerLine()), 24, 18),
              IntensityMask::kNeutral);
}

// ---- What the preview shows is what OK writes ----

namespace {

// A gentle ramp with dark 3 x 3 specks every 12 pixels, in the shown window of
// the real engine, on the optimized view. Each case leaves the mask list in a
// state a user reaches; then the preview buffer must be the final run's
// output, and that output filtered.
class PreviewAndRun : public ::testing::Test {
protected:
    static constexpr int kW = 96, kH = 72;
    static bool speck(int x, int y) {
        return x % 12 >= 5 && x % 12 < 8 && y % 12 >= 5 && y % 12 < 8;
    }

    void SetUp() override {
        ZUVWindowController::splashDuration = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    host.set<uint8_t>(x, y, c, uint8_t(100 + (x + y) / 4 - (speck(x, y) ? 70 : 0)));
        host.record.outTileWidth = host.record.outTileHeight = 64;  // more than one tile
        Parameters p = DialogTestParameters();
        p.previewTab = int32_t(ViewMode::optimized);
        p.globalSettings.enabled = true;
        controller.setParameters(p);
        window = ShowDialogWindow(controller);
    }
    void TearDown() override {
        window->hide();
        controller.previewController()->cancelProcessing(true);
    }

    ZUVMaskController& masks() { return *controller.maskController(); }
    ZUVMaskListView& table() { return *controller.maskListView(); }
    QWidget* viewport() {
        return controller.previewController()->views()->previewImageView()->viewport();
    }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(p), viewport()->mapToGlobal(QPointF(p)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    // A press, the drag through points (none: a click) and the release.
    void stroke(std::vector<QPoint> points) {
        mouse(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
        for (const QPoint& p : points) mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
    }
    // A polygon round the rectangle from a to a + size, in view pixels.
    void drawPolygon(QPoint a, QSize size) {
        std::vector<QPoint> points;
        for (int x = 0; x <= size.width(); x += 4) points.push_back(a + QPoint(x, 0));
        for (int y = 0; y <= size.height(); y += 4) points.push_back(a + QPoint(size.width(), y));
        for (int x = size.width(); x >= 0; x -= 4) points.push_back(a + QPoint(x, size.height()));
        stroke(points);
    }

    std::vector<uint8_t> finalRun() {
        EXPECT_EQ(RunAsOkDoes(controller, host, VRect{0, 0, kH, kW}), noErr);
        return host.output;
    }
    // The working copy's corrected pixels in the host's layout.
    std::vector<uint8_t> previewBuffer() {
        const ZUVProxy& proxy = controller.previewController()->proxy();
        std::vector<uint8_t> pixels;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels.push_back(
                        proxy.optimizedBytes()[y * proxy.rowBytes() + x * proxy.colBytes() + c]);
        return pixels;
    }

    BridgeTestHost host{kW, kH, plugInModeRGBColor, 3, 8, VRect{0, 0, kH, kW}};
    ZUVWindowController controller;
    QWidget* window = nullptr;
};

}  // namespace

TEST_F(PreviewAndRun, ANewPenMaskWithoutAnOutlineFiltersNothingAway) {
    QTest::mouseClick(table().addPathButton, Qt::LeftButton);
    ASSERT_EQ(masks().masks().size(), 1u);
    WaitForPreview(controller);
    const std::vector<uint8_t> out = finalRun();
    EXPECT_NE(out, host.pixels);
    EXPECT_EQ(previewBuffer(), out);
}

TEST_F(PreviewAndRun, APolygonClickTakesNoOutline) {
    // Once on a new mask, once on a mask with its outline.
    QTest::mouseClick(table().addPolygonButton, Qt::LeftButton);
    const QPoint middle = viewport()->rect().center();
    stroke({middle});
    ASSERT_TRUE(masks().selectedMask());
    EXPECT_FALSE(masks().selectedMask()->path);
    WaitForPreview(controller);
    EXPECT_NE(finalRun(), host.pixels);
    EXPECT_EQ(previewBuffer(), host.output);

    drawPolygon(middle - QPoint(20, 20), QSize(40, 40));
    ASSERT_TRUE(masks().selectedMask()->path);
    const QRectF outline = masks().selectedMask()->path->path.bounds();
    masks().addPathToMask(true);
    stroke({middle + QPoint(30, 0)});
    EXPECT_EQ(masks().selectedMask()->path->path.bounds(), outline);
    EXPECT_EQ(masks().selectedMaskEditingMode(), EditType::adding);
    WaitForPreview(controller);
    EXPECT_NE(finalRun(), host.pixels);
    EXPECT_EQ(previewBuffer(), host.output);
}

// A setting changed while a hidden mask is selected reaches the global
// settings; the mask made next is still shown, and the run keeps to it.
TEST_F(PreviewAndRun, ANewMaskIsShownWhateverTheSelectedMasksState) {
    const QPoint middle = viewport()->rect().center();
    QTest::mouseClick(table().addPolygonButton, Qt::LeftButton);
    drawPolygon(middle - QPoint(40, 30), QSize(20, 20));
    masks().eyeButton(0, false);
    table().tableView->selectRow(0);
    controller.setDetectionIntensity(9);
    table().tableView->clearSelection();

    QTest::mouseClick(table().addPolygonButton, Qt::LeftButton);
    drawPolygon(middle + QPoint(4, 4), QSize(30, 24));
    const std::shared_ptr<Mask> shown = masks().selectedMask();
    ASSERT_TRUE(shown && shown->path);
    EXPECT_TRUE(shown->settings.enabled);
    WaitForPreview(controller);
    const std::vector<uint8_t> out = finalRun();
    EXPECT_EQ(previewBuffer(), out);
    // Specks inside the new mask are removed, the others kept.
    const VRect& b = shown->settings.bounds;
    int inside = 0, removed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!speck(x, y)) continue;
            const bool in = y >= b.top && y < b.bottom && x >= b.left && x < b.right;
            const bool changed =
                out[(size_t(y) * kW + x) * 3] != host.pixels[(size_t(y) * kW + x) * 3];
            if (!in) {
                EXPECT_FALSE(changed) << x << "," << y;
            }
            inside += in;
            removed += in && changed;
        }
    EXPECT_GT(inside, 0);
    EXPECT_GT(removed, 0);
}
