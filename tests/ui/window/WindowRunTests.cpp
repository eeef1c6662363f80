#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>

#include "BridgeTestHost.h"
#include "TestSupport.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVApplication.h"
#include "foundation/ZUVProgressIndicator.h"
#include "preview/ZUVPreviewController.h"
#include "window/ColorTuple.h"
#include "window/ZUVWindowController.h"

namespace {

QString logPath() { return standardDirectory(SearchPathDirectory::state) + "/Logs/zuvo-0.log"; }

// The log written since the object was made.
class LogTail {
public:
    LogTail() : start(QFile(logPath()).size()) {}
    QString text() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        file.seek(std::max<qint64>(start, 0));
        return QString::fromUtf8(file.readAll());
    }

private:
    qint64 start;
};

// The positions of the lines in the log, in the order given; fails when one
// is missing or out of order.
void expectInOrder(const QString& log, const QStringList& lines) {
    qsizetype from = 0;
    for (const QString& line : lines) {
        const qsizetype at = log.indexOf(line, from);
        ASSERT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\n"
                         << log.toStdString();
        from = at + line.size();
    }
}

// Calls act once the controller's window runs modally.
void whenRunning(ZUVWindowController& controller, std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &controller, act] {
        QWidget* window = controller.window();
        if (ZUVModal::currentWindow() != window || !window->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(window);
    });
    poll->start(10);
}

Parameters recorded() {
    Parameters p{};
    p.zoomFactor = 1;
    p.previewTab = 2;
    p.globalSettings.darkDefects = true;
    p.globalSettings.detectionIntensity = 8;
    p.globalSettings.tileSize = 8;
    return p;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override { ZUVWindowController::splashDuration = 0; }
    BridgeTestHost host{64, 48, plugInModeRGBColor, 3, 8, VRect{0, 0, 48, 64}};
};

TEST_F(WindowRun, StartUpThenOkHandsBackFrameAndViewMode) {
    LogTail log;
    ZUVWindowController controller;
    Parameters p = recorded();
    p.zoomFactor = std::nan("");
    controller.setParameters(p);
    whenRunning(controller, [&controller](QWidget*) {
        EXPECT_EQ(controller.previewController()->selectedSegment(), 2);
        EXPECT_EQ(controller.previewController()->zoomFactor(), 1.0);
        controller.okPressed();
    });
    EXPECT_TRUE(controller.showPluginWindow());
    const Parameters back = controller.parameters();
    EXPECT_EQ(back.previewTab, 2);
    const VRect frame = ZUVWindowController::frameRecord(controller.window()->geometry());
    EXPECT_EQ(back.windowFrame.top, frame.top);
    EXPECT_EQ(back.windowFrame.right, frame.right);
    EXPECT_GT(back.windowFrame.right, back.windowFrame.left);
    EXPECT_EQ(back.zoomFactor, 1.0);
    expectInOrder(log.text(),
                  {"Starting...", "Image size: (64.0, 48.0)", "Closing with code 1..."});
    EXPECT_FALSE(log.text().contains("too large"));
    // The intensity plane goes to the host with the image's size.
    const MaskInfo info = controller.maskInfo();
    EXPECT_EQ(info.mapCount, 0);
    ASSERT_NE(info.intensityData, nullptr);
    EXPECT_GE(info.bytesPerRow, 64);
    EXPECT_EQ(info.bytesPerPlane, int64_t(info.bytesPerRow) * 48);
    EXPECT_EQ(info.intensityData[0], 128);
}

// A stored zoom is outside input: whatever it holds, the window starts
// within 10 % ... 200 % (no number at all gives 100 %), and OK stores the zoom
// it started with, so a bad value does not outlive one dialog.
TEST_F(WindowRun, RestoredZoomStartsWithinRange) {
    const struct {
        double recorded;
        double started;
    } zooms[] = {
        {-1, 1},       {0, 1},         {0.05, 0.1},   {5, 2},
        {20, 2},       {1e300, 2},     {1e-300, 0.1}, {std::nan(""), 1},
        {INFINITY, 1}, {-INFINITY, 1}, {0.1, 0.1},    {0.5, 0.5},
        {2, 2},
    };
    for (const auto& c : zooms) {
        ZUVWindowController controller;
        Parameters p = recorded();
        p.zoomFactor = c.recorded;
        controller.setParameters(p);
        double shown = 0;
        whenRunning(controller, [&](QWidget*) {
            shown = controller.previewController()->zoomFactor();
            controller.okPressed();
        });
        EXPECT_TRUE(controller.showPluginWindow()) << c.recorded;
        EXPECT_EQ(shown, c.started) << c.recorded;
        EXPECT_EQ(controller.parameters().zoomFactor, c.started) << c.recorded;
    }
}

// Every other restored field at the ends of what the registry and action
// readers hand over (they clamp the numbers, not the colour or the frame):
// the window starts, a whole preview runs and OK confirms. Under the
// sanitizers (ZUVO_SANITIZE) this is where an overflow in a conversion of a
// restored value shows.
TEST_F(WindowRun, ExtremeRestoredSettingsStartAndConfirm) {
    static constexpr int32_t lo = std::numeric_limits<int32_t>::min(),
                             hi = std::numeric_limits<int32_t>::max();
    const struct {
        const char* name;
        std::function<void(Parameters&)> set;
    } cases[] = {
        {"smallest tile size", [](Parameters& p) { p.globalSettings.tileSize = 1; }},
        {"tile size beyond the dialog's", [](Parameters& p) { p.globalSettings.tileSize = 100; }},
        {"weakest detection", [](Parameters& p) { p.globalSettings.detectionIntensity = 1; }},
        {"strongest detection", [](Parameters& p) { p.globalSettings.detectionIntensity = 20; }},
        {"smallest brush and eraser",
         [](Parameters& p) {
             p.globalSettings.brushSize = 1;
             p.globalSettings.brushIntensity = -10;
             p.globalSettings.eraserSize = 1;
         }},
        {"largest brush and eraser",
         [](Parameters& p) {
             p.globalSettings.brushSize = 100;
             p.globalSettings.brushIntensity = 10;
             p.globalSettings.eraserSize = 100;
         }},
        {"colour low", [](Parameters& p) { std::fill_n(p.globalSettings.defectColorRGB, 4, lo); }},
        {"colour high", [](Parameters& p) { std::fill_n(p.globalSettings.defectColorRGB, 4, hi); }},
        {"colour mixed",
         [](Parameters& p) {
             const int32_t rgba[4] = {-1, 32768, hi, lo};
             std::copy_n(rgba, 4, p.globalSettings.defectColorRGB);
         }},
        {"neither dark nor bright",
         [](Parameters& p) {
             p.globalSettings.darkDefects = p.globalSettings.brightDefects = false;
         }},
        {"original view", [](Parameters& p) { p.previewTab = 0; }},
        {"split view", [](Parameters& p) { p.previewTab = 3; }},
        {"frame at the ends",
         [](Parameters& p) {
             p.windowFrame = VRect{lo, lo, hi, hi};
         }},
        {"frame reversed",
         [](Parameters& p) {
             p.windowFrame = VRect{hi, hi, lo, lo};
         }},
        {"frame far off",
         [](Parameters& p) {
             p.windowFrame = VRect{hi - 10, hi - 10, hi, hi};
         }},
        {"frame one pixel",
         [](Parameters& p) {
             p.windowFrame = VRect{10, 10, 11, 11};
         }},
    };
    for (const auto& c : cases) {
        ZUVWindowController controller;
        Parameters p = recorded();
        c.set(p);
        controller.setParameters(p);
        bool previewed = false;
        whenRunning(controller, [&](QWidget*) {
            ZUVPreviewController* preview = controller.previewController();
            previewed = waitUntil(
                [preview] { return preview->previewInitialized() && !preview->isProcessing(); },
                20000);
            controller.okPressed();
        });
        EXPECT_TRUE(controller.showPluginWindow()) << c.name;
        EXPECT_TRUE(previewed) << c.name;
    }
}

TEST_F(WindowRun, RestoredFrameIsUsed) {
    ZUVWindowController controller;
    Parameters p = recorded();
    // A frame the layout has room in (a smaller one grows to the minimum).
    p.windowFrame = VRect{100, 120, 800, 1220};
    controller.setParameters(p);
    whenRunning(controller, [&controller](QWidget* window) {
        EXPECT_EQ(window->geometry(), QRect(120, 100, 1100, 700));
        controller.okPressed();
    });
    EXPECT_TRUE(controller.showPluginWindow());
    EXPECT_EQ(controller.parameters().windowFrame.left, 120);
    EXPECT_EQ(controller.parameters().windowFrame.bottom, 800);
}

// Every way out but OK is Cancel: code 0, nothing stored, and the preview's
// queue is empty by the time the run returns, even with a run under way.
TEST(WindowClose, EveryClosePathCancelsAndWaitsForTheQueue) {
    ZUVWindowController::splashDuration = 0;
    const struct {
        const char* name;
        std::function<void(ZUVWindowController&, QWidget*)> close;
    } paths[] = {
        {"Cancel button",
         [](ZUVWindowController&, QWidget* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
         }},
        {"Escape", [](ZUVWindowController&, QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"window manager", [](ZUVWindowController&, QWidget* w) { w->close(); }},
    };
    // Large enough that a run of tile size 30 is still under way when the
    // window closes.
    BridgeTestHost large{1200, 900, plugInModeRGBColor, 3, 8, VRect{0, 0, 900, 1200}};
    for (const auto& path : paths) {
        LogTail log;
        ZUVWindowController controller;
        controller.setParameters(recorded());
        bool queueWasBusy = false;
        whenRunning(controller, [&](QWidget* window) {
            // Before the first preview a tile-size change is dropped.
            waitUntil([&] { return controller.previewController()->previewInitialized(); });
            controller.setTileSize(30);
            queueWasBusy = controller.previewController()->isProcessing();
            path.close(controller, window);
        });
        EXPECT_FALSE(controller.showPluginWindow()) << path.name;
        EXPECT_TRUE(queueWasBusy) << path.name;
        EXPECT_FALSE(controller.previewController()->isProcessing()) << path.name;
        EXPECT_FALSE(controller.window()->isVisible()) << path.name;
        const Parameters back = controller.parameters();
        EXPECT_EQ(back.windowFrame.right, 0) << path.name;
        EXPECT_EQ(back.previewTab, 2) << path.name;
        expectInOrder(log.text(), {"Starting...", "Closing with code 0..."});
        EXPECT_EQ(log.text().count("Closing with code"), 1) << path.name;
    }
}

// A working copy that could not be made: the alert is shown as a sheet, the
// dialog stays usable, and OK still hands the settings to the host.
TEST(WindowRunUnprepared, AlertThenOkStillConfirms) {
    ZUVWindowController::splashDuration = 0;
    LogTail log;
    ZUVWindowController controller;  // no host: the copy cannot be read
    Parameters p{};
    p.zoomFactor = 1;
    p.globalSettings.darkDefects = true;
    p.globalSettings.detectionIntensity = 5;
    controller.setParameters(p);
    bool alertShown = false;
    whenRunning(controller, [&](QWidget* window) {
        EXPECT_FALSE(controller.previewController()->isFilterPrepare());
        waitUntil(
            [&] {
                auto* alert = window->findChild<QMessageBox*>();
                return alert && alert->isVisible();
            },
            2000);
        auto* alert = window->findChild<QMessageBox*>();
        alertShown = alert && alert->isVisible() && alert->windowModality() == Qt::WindowModal;
        if (alert) alert->accept();
        controller.okPressed();
    });
    EXPECT_TRUE(controller.showPluginWindow());
    EXPECT_TRUE(alertShown);
    EXPECT_EQ(controller.parameters().globalSettings.detectionIntensity, 5);
    expectInOrder(log.text(),
                  {"Starting...", "Error: Filter is not prepare because the image is too large.",
                   "Closing with code 1..."});
}

// The working copy, its result images and the regions copied for them come
// out of the host's budget, like the engine's buffers: a budget short of what
// the dialog needs gives the image-too-large alert, OK still confirms, and
// everything goes back to the host with the dialog.
TEST_F(WindowRun, TheDialogsMemoryComesFromTheHostsBudget) {
    const uint64_t pixels = 64 * 48;
    const struct {
        const char* name;
        uint64_t budget;
        bool prepared;
    } cases[] = {
        {"unlimited", UINT64_MAX, true},
        {"room for the copy and the engine only", 20 * pixels, false},
        {"none", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.memoryBudget = c.budget;
        host.memoryPeak = 0;
        bool prepared = false, alerted = false;
        {
            ZUVWindowController controller;
            controller.setParameters(recorded());
            whenRunning(controller, [&](QWidget* window) {
                ZUVPreviewController* preview = controller.previewController();
                prepared = preview->isFilterPrepare();
                if (prepared) {
                    waitUntil(
                        [preview] {
                            return preview->previewInitialized() && !preview->isProcessing();
                        },
                        20000);
                } else {
                    alerted = waitUntil(
                        [window] {
                            auto* alert = window->findChild<QMessageBox*>();
                            return alert && alert->isVisible() &&
                                   alert->text() == "Image too large";
                        },
                        2000);
                    if (auto* alert = window->findChild<QMessageBox*>()) alert->accept();
                }
                controller.okPressed();
            });
            EXPECT_TRUE(controller.showPluginWindow());
        }
        EXPECT_EQ(prepared, c.prepared);
        EXPECT_EQ(alerted, !c.prepared);
        // The copy's buffers (9 bytes a pixel), its images and the check of
        // a whole run's results besides the engine's own buffers.
        if (c.prepared) {
            EXPECT_GE(host.memoryPeak, 30 * pixels);
        }
        EXPECT_LE(host.memoryPeak, c.budget);
        EXPECT_EQ(host.memoryUsed, 0u);
    }
}

// The first fraction of a run (exactly 0) resets the bar to 0 ... 1; the last
// (1) hides it and still shows 1.
TEST(WindowProgress, FractionDrivesTheIndicator) {
    ZUVWindowController::splashDuration = 0;
    ZUVWindowController controller;
    controller.window();
    ZUVProgressIndicator* bar = controller.progressIndicator();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    controller.fractionCompleted(0);
    ASSERT_TRUE(waitUntil([bar] { return bar->maximumValue() == 1.0; }));
    EXPECT_EQ(bar->value(), 0);
    controller.fractionCompleted(0.5);
    EXPECT_TRUE(waitUntil([bar] { return bar->value() == 0.5; }));
    EXPECT_EQ(bar->maximumValue(), 1.0);
    controller.fractionCompleted(1);
    EXPECT_TRUE(waitUntil([bar] { return bar->maximumValue() == 0.0 && bar->value() == 1; }));
    serveEvents(300);  // past the delayed show of the reset
    EXPECT_TRUE(bar->isHidden());
}

TEST(WindowStartUp, RecordedFrameChecks) {
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        VRect recorded;
        std::optional<QRect> frame;
    } frames[] = {
        {{0, 0, 0, 0}, std::nullopt},                          // none recorded
        {{100, 120, 700, 1020}, QRect(120, 100, 900, 600)},    // on the first screen
        {{100, 2000, 700, 2900}, QRect(2000, 100, 900, 600)},  // on the second
        {{100, 1900, 700, 2800}, QRect(1900, 100, 900, 600)},  // across both
        {{5000, 5000, 5600, 5900}, std::nullopt},              // on none
        {{-700, 100, -10, 1000}, std::nullopt},                // above every screen
        {{100, 1910, 700, 1915}, QRect(1910, 100, 5, 600)},    // thin but on screen
        {{100, 120, 100, 1020}, std::nullopt},                 // no height
        {{700, 120, 100, 1020}, std::nullopt},                 // reversed
    };
    for (const auto& c : frames)
        EXPECT_EQ(ZUVWindowController::restoredFrame(c.recorded, screens), c.frame)
            << c.recorded.top << "," << c.recorded.left << "," << c.recorded.bottom << ","
            << c.recorded.right;
}

}  // namespace

namespace {

// The colour well opens the colour chooser on the window; the chosen colour
// becomes the defect colour and the well shows it.
TEST(WindowControls, ColourWellSetsTheDefectColour) {
    ZUVWindowController::splashDuration = 0;
    ZUVWindowController controller;
    QWidget* window = controller.window();
    window->show();
    auto* well = window->findChild<QPushButton*>("defectColorWell");
    ASSERT_NE(well, nullptr);
    QTest::mouseClick(well, Qt::LeftButton);
    auto* chooser = window->findChild<QColorDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    chooser->setCurrentColor(QColor(0, 0, 255));
    chooser->accept();
    EXPECT_EQ(ColorTuple::persistent(controller.defectColor()),
              (std::array<int32_t, 4>{0, 0, 32767, 32767}));
    EXPECT_TRUE(well->styleSheet().contains("#0000ff"));
    window->hide();
}

// Beside the window, never over it: the side with room, in a fixed order.
TEST(NavigatorPlace, BesideTheWindowWhereThereIsRoom) {
    const QRect screen(0, 0, 1920, 1200);
    const QSize panel(270, 160);
    const struct {
        const char* name;
        QRect window;
        std::optional<QPoint> at;
    } cases[] = {
        {"room on the right", QRect(360, 200, 1200, 800), QPoint(1568, 200)},
        {"right edge: left", QRect(600, 200, 1200, 800), QPoint(322, 200)},
        {"wide: below", QRect(0, 100, 1900, 800), QPoint(0, 908)},
        {"wide and low: above", QRect(0, 400, 1900, 790), QPoint(0, 232)},
        {"high on the screen: the panel stays on it", QRect(360, -50, 1200, 800), QPoint(1568, 0)},
        {"no room anywhere", QRect(0, 0, 1900, 1150), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QPoint> at =
            ZUVWindowController::navigatorPosition(c.window, panel, screen);
        EXPECT_EQ(at, c.at);
        if (at) {
            EXPECT_FALSE(QRect(*at, panel).intersects(c.window));
            EXPECT_TRUE(screen.contains(QRect(*at, panel)));
        }
    }
}

}  // namespace
