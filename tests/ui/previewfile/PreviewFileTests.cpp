// What the dialog shows is what OK writes: after each way of steering the
// preview, its corrected copy is compared pixel for pixel with the final
// run's output for the same 8-bit image, settings, masks and intensity
// plane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "BridgeTestHost.h"
#include "DialogTestSupport.h"
#include "FinalRun.h"
#include "ZUVOperation.h"
#include "masks/IntensityMask.h"
#include "masks/ZUVDefectMarkingController.h"
#include "masks/ZUVMaskController.h"
#include "masks/ZUVMaskListView.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVWindowController.h"

namespace {

// Steers a real dialog with synthetic mouse events and setter calls, then runs the final filter on
// the same host image and compares the two results. Dialog translates image points into viewport
// events and waits for the preview; kCases holds one steering function per situation. The test
// body fills the host, sets the parameters, calls the steering function, settles, and only then
// reads the proxy's buffers. Steering must leave Dialog::window set, because the body hides that
// window at the end.
constexpr int kW = 640, kH = 480;

// The dialog as a user drives it: the single pane at zoom 1, mouse events
// sent to its viewport, points given in the image's coordinates (y up).
class Dialog {
public:
    explicit Dialog(ZUVWindowController& controller) : controller(controller) {}

    void show() { window = ShowDialogWindow(controller); }
    void settle() { WaitForPreview(controller); }
    ZUVPreviewController& preview() { return *controller.previewController(); }

    void stroke(QPointF from, QPointF to) {
        press(from);
        // Ten evenly spaced moves, the last one exactly at the end point: a stroke from x 100 to x
        // 300 moves to 120, 140 and so on up to 300.
        for (int k = 1; k <= 10; ++k) drag(from + (to - from) * (k / 10.0));
        release(to);
        settle();
    }
    // A pen outline through the rectangle's corners, closed by a double click.
    void penMask(const QRectF& r) {
        controller.maskListView()->addPathButton->click();
        // QRectF's top is its smaller y, which is the lower edge when y points up; the outline is
        // the same rectangle either way.
        click(r.topLeft());
        click(r.topRight());
        click(r.bottomRight());
        click(r.bottomLeft());
        // The click on the fourth corner supplies the first press and release, so this event and
        // the release after it complete the sequence Qt delivers for a real double click.
        send(QEvent::MouseButtonDblClick, r.bottomLeft(), Qt::LeftButton, Qt::LeftButton);
        release(r.bottomLeft());
        settle();
    }

    // The largest area the first preview marks, in the image's coordinates.
    QRectF largestSpot() {
        // Flood-fills each connected group of bytes equal to 255 and keeps the bounds of the one
        // with the most pixels. The flags are read as they stand at the call, so a call after a
        // stroke measures the areas as that stroke left them.
        const uint8_t* flags = preview().proxy().defectsBytes();
        const int32_t w = preview().proxy().width(), h = preview().proxy().height();
        std::vector<uint8_t> seen(size_t(w) * h, 0);
        QRect best;
        int bestCount = 0;
        for (int32_t i = 0; i < w * h; ++i) {
            if (flags[i] != 255 || seen[size_t(i)]) continue;
            std::queue<int32_t> next;
            next.push(i);
            // Marked when queued, not when taken out, so that a pixel reached from several
            // neighbours enters the queue once.
            seen[size_t(i)] = 1;
            QRect bounds;
            int count = 0;
            while (!next.empty()) {
                const int32_t p = next.front();
                next.pop();
                const int32_t x = p % w, y = p / w;
                // Uniting with a null QRect yields the other rectangle, so the first pixel needs
                // no special case.
                bounds |= QRect(x, y, 1, 1);
                ++count;
                // Diagonal neighbours count as connected. The pixel itself is visited too, but is
                // already marked as seen.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        // Checked before the index is formed; otherwise x = -1 would wrap to the
                        // end of the previous row.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const int32_t q = ny * w + nx;
                        if (flags[q] == 255 && !seen[size_t(q)]) {
                            seen[size_t(q)] = 1;
                            next.push(q);
                        }
                    }
            }
            // The strict comparison keeps the first area in scan order when two are equally large.
            if (count > bestCount) bestCount = count, best = bounds;
        }
        // Flips rows counted from the top into y up. QRect::bottom() is the last row inside, hence
        // the extra 1: with h = 480, rows 100 to 109 become y 370 with height 10.
        return QRectF(best.left(), h - best.bottom() - 1, best.width(), best.height());
    }

    ZUVWindowController& controller;
    QWidget* window = nullptr;

private:
    QWidget* viewport() { return preview().views()->previewImageView()->viewport(); }
    QPoint at(QPointF document) {
        // Zoom 1: a document unit is a viewport pixel, y flipped.
        const QPointF origin = preview().views()->previewImageView()->documentPoint(QPointF(0, 0));
        // With the viewport's top-left corner at document (0, 480), the document point (100, 300)
        // lands on pixel (100, 180).
        return QPoint(int(std::lround(document.x() - origin.x())),
                      int(std::lround(origin.y() - document.y())));
    }
    void send(QEvent::Type type, QPointF document, Qt::MouseButton button,
              Qt::MouseButtons buttons) {
        const QPointF p = at(document);
        QMouseEvent event(type, p, viewport()->mapToGlobal(p), button, buttons, Qt::NoModifier);
        // sendEvent delivers synchronously, so the handler has finished before the event on the
        // stack goes away.
        QApplication::sendEvent(viewport(), &event);
    }
    void press(QPointF d) { send(QEvent::MouseButtonPress, d, Qt::LeftButton, Qt::LeftButton); }
    void release(QPointF d) { send(QEvent::MouseButtonRelease, d, Qt::LeftButton, Qt::NoButton); }
    // A move has no button of its own but reports the left one as held, which is what makes it a
    // drag.
    void drag(QPointF d) { send(QEvent::MouseMove, d, Qt::NoButton, Qt::LeftButton); }
    void click(QPointF d) {
        press(d);
        release(d);
    }
};

struct FileCase {
    const char* name;
    // In the order top, left, bottom, right: {40, 60, 440, 580} is 520 wide and 400 high.
    VRect filterRect;  // in the host image of 640 x 480
    std::function<void(Dialog&)> act;
};

void showAndWait(Dialog& d) { d.show(); }

// A brush stroke whose round end stops at the middle of the largest spot.
void cutLargestSpot(Dialog& d, int intensity) {
    d.controller.setBrushSize(30);
    d.controller.setBrushIntensity(intensity);
    const QRectF spot = d.largestSpot();
    // Half the brush size of 30 is 15, so the round end reaches left just to the spot's centre,
    // while the stroke runs 80 units away to the right.
    const QPointF start(spot.center().x() + 15, spot.center().y());
    d.stroke(start, start + QPointF(80, 0));
}

const FileCase kCases[] = {
    {"Defaults", {0, 0, kH, kW}, showAndWait},
    {"BrushStrokesUpAndDownCuttingASpot",
     {0, 0, kH, kW},
     [](Dialog& d) {
         d.show();
         d.controller.setBrushSize(30);
         d.controller.setBrushIntensity(10);
         d.stroke({100, 300}, {300, 300});
         cutLargestSpot(d, -10);
     }},
    {"EraserOverAStroke",
     {0, 0, kH, kW},
     [](Dialog& d) {
         d.show();
         cutLargestSpot(d, 10);
         d.controller.defectMarkingController()->eraserButton->click();
         d.controller.setEraserSize(20);
         const QRectF spot = d.largestSpot();
         d.stroke(spot.center() - QPointF(20, 0), spot.center() + QPointF(40, 10));
     }},
    // Byte 255 (flag any contrast) painted over a 60 x 40 area beside the
    // largest spot, then a preview of that area alone.
    {"IntensityPaintedOverAnArea",
     {0, 0, kH, kW},
     [](Dialog& d) {
         d.show();
         const QRectF spot = d.largestSpot();
         const QRectF area(spot.center().x(), spot.center().y() - 20, 60, 40);
         // A reference to the controller's own plane: the bytes written here change the mask
         // directly, without a mouse event.
         QImage& plane = d.controller.intensityMask().bitmap();
         // y counts upwards while scan lines count from the top, so in a plane of 480 rows y = 0
         // goes to row 479. Parts of the area beyond the plane are skipped.
         for (int y = int(area.top()); y < int(area.bottom()); ++y)
             for (int x = int(area.left()); x < int(area.right()); ++x)
                 if (x >= 0 && x < plane.width() && y >= 0 && y < plane.height())
                     plane.scanLine(plane.height() - 1 - y)[x] = 255;
         // Writing bytes notifies nobody, so the preview has to be requested explicitly, with the
         // reason that matches the change.
         d.preview().updatePreview(area, UpdateReason::intensityMask);
         d.settle();
     }},
    {"PenMask",
     {0, 0, kH, kW},
     [](Dialog& d) {
         d.show();
         d.penMask(QRectF(120, 100, 300, 250));
     }},
    {"InvertedMask",
     {0, 0, kH, kW},
     [](Dialog& d) {
         d.show();
         d.penMask(QRectF(120, 100, 300, 250));
         d.controller.maskController()->invertMask();
         d.settle();
     }},
    {"TwoMasksTheFirstApplies",
     {0, 0, kH, kW},
     [](Dialog& d) {
         d.show();
         d.penMask(QRectF(60, 60, 200, 150));
         // Not waited for separately; the settle at the end of penMask covers this change together
         // with the second mask.
         d.controller.setDetectionIntensity(14);
         d.penMask(QRectF(300, 200, 250, 200));
         d.controller.setTileSize(14);
         d.settle();
     }},
    {"SettingsChangedDuringTheFirstPreview",
     {0, 0, kH, kW},
     [](Dialog& d) {
         // Opened by hand instead of through show(), because the settings must change before the
         // first preview is ready; the assertion on previewInitialized() guards that timing.
         d.window = d.controller.window();
         d.window->show();
         ASSERT_TRUE(QTest::qWaitForWindowExposed(d.window));
         ASSERT_FALSE(d.preview().previewInitialized());
         d.controller.setTileSize(20);
         d.controller.setDetectionIntensity(12);
         // Settings made before the first preview are remembered, so a second run can follow the
         // first; the two waits leave room for both.
         d.settle();
         d.settle();
     }},
    {"RectangularSelectionAwayFromTheOrigin",
     {40, 60, 440, 580},
     [](Dialog& d) {
         d.show();
         d.controller.setBrushSize(30);
         d.controller.setBrushIntensity(10);
         d.stroke({50, 200}, {250, 200});
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class PreviewAgainstFile : public ::testing::TestWithParam<FileCase> {
protected:
    // A static member, so it is set before the test body constructs its controller.
    void SetUp() override { ZUVWindowController::splashDuration = 0; }
};

TEST_P(PreviewAgainstFile, TheCorrectedCopyIsTheFinalRunsOutput) {
    const FileCase& c = GetParam();
    BridgeTestHost host(kW, kH, plugInModeRGBColor, 3, 8, c.filterRect);
    const QImage sample =
        QImage(ZUVO_SAMPLES_DIR "/dusty.png").convertToFormat(QImage::Format_RGB888);
    // An image that failed to load has size 0 x 0 and stops here, before the loop reads its scan
    // lines at fixed dimensions.
    ASSERT_EQ(sample.size(), QSize(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int ch = 0; ch < 3; ++ch)
                host.set<uint8_t>(x, y, ch, sample.constScanLine(y)[x * 3 + ch]);

    ZUVWindowController controller;
    // The dialog's defaults (masks are made enabled), at zoom 1 in the
    // optimized view.
    Parameters p{};
    DefaultParameters(&p);
    // Dialog::at takes one document unit for one viewport pixel, so another zoom would send the
    // mouse events to the wrong places.
    p.zoomFactor = 1;
    p.previewTab = int32_t(ViewMode::optimized);
    controller.setParameters(p);
    Dialog dialog(controller);
    c.act(dialog);
    dialog.settle();
    ASSERT_TRUE(dialog.preview().previewInitialized());

    // The final run as OK starts it, in one tile over the filter rectangle.
    const int32_t w = RectWidth(c.filterRect), h = RectHeight(c.filterRect);
    host.record.outTileWidth = w;
    host.record.outTileHeight = h;
    ASSERT_EQ(RunAsOkDoes(controller, host, VRect{0, 0, h, w}), noErr);

    const ZUVProxy& proxy = dialog.preview().proxy();
    // The loops below index the proxy's buffers by w and h, so a mismatch must end the test here.
    ASSERT_EQ(proxy.width(), w);
    ASSERT_EQ(proxy.height(), h);
    const uint8_t* optimized = proxy.optimizedBytes();
    const uint8_t* original = proxy.proxyBytes();
    // The step from one pixel to the next in the proxy; only the first three bytes of each are
    // compared.
    const int32_t cb = proxy.colBytes();
    int differing = 0, maxLevel = 0, corrected = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* shown = optimized + (int64_t(y) * w + x) * cb;
            // The host's image after the run, in image coordinates.
            const uint8_t* out =
                host.output.data() +
                ((int64_t(c.filterRect.top) + y) * kW + c.filterRect.left + x) * host.planes;
            // The largest channel difference of the pixel: differences of 1, 0 and 4 give level 4
            // and count as one differing pixel.
            int level = 0;
            for (int ch = 0; ch < 3; ++ch) level = std::max(level, std::abs(shown[ch] - out[ch]));
            differing += level > 0;
            maxLevel = std::max(maxLevel, level);
            corrected += std::memcmp(shown, original + (int64_t(y) * w + x) * cb, 3) != 0;
        }
    // Without this a preview that corrects nothing could match an equally untouched output and
    // pass.
    EXPECT_GT(corrected, 0) << "nothing was corrected: the case shows nothing";
    EXPECT_EQ(differing, 0) << "pixels differing by up to " << maxLevel << " levels";
    dialog.window->hide();
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewAgainstFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
