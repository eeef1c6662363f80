// The dialog's live preview on a 6000 x 4000 8-bit RGB image, offscreen, in
// the real window controller with the real queue (splash 0 s):
//
//   first preview      showPluginWindow() to the first complete preview
//   <mode>/<setting>   a setting change to the new selected image handed to
//                      the view, in the mark-defects and optimized modes
//                      (median of the repeats)
//   <mode>/brushStroke the release that ends a brush stroke (diameter 30,
//                      300 pixels long, at zoom 1, through the selected
//                      view's viewport) to the updated image handed to the
//                      view, in both modes
//   result images      building the defects and optimized images of a whole
//                      run on the main thread, while the view holds the old
//   stage 1 cancel     the median and contrast stage, from its cancel to its
//                      return: cancelled before it starts and part-way
//   peak memory        peak RSS above the host's level before the dialog
//                      opened, in bytes per pixel
//
// With --controller the same changes go through the preview controller
// under a stand-in window instead of the window controller.
//
// Run a Release or RelWithDebInfo build: zuvo_dialog_bench [--controller]
#include "SyntheticImage.h"  // oneTBB before Qt: Qt's "emit" breaks TBB's headers

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PhotoHost.h"
#include "bridge/ZUVBridge.h"
#include "bridge/ZUVProxy.h"
#include "foundation/ZUVApplication.h"
#include "foundation/ZUVProgress.h"
#include "masks/IntensityMask.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "preview/ZUVTiledImageView.h"
#include "window/ZUVWindowController.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the benchmark drives: a setting change per reason and the view mode.
struct Dialog {
    std::function<ZUVPreviewController*()> preview;
    std::function<void(UpdateReason, int step)> change;
};

// A stand-in window for --controller: the global settings, the planes.
class BenchDelegate : public WindowDelegate {
public:
    explicit BenchDelegate(QSizeF size) : intensity(size) { DefaultParameters(&params); }
    Parameters params{};
    IntensityMask intensity;
    ZUVPreviewController* controller = nullptr;
    Parameters parameters() const override { return params; }
    MaskBitmaps maskBitmaps() override { return {&intensity, {}, {}}; }
    FilterSettings activeFilterParameters() const override { return params.globalSettings; }
    void setActiveFilterParameters(const FilterSettings& s) override { params.globalSettings = s; }
    std::optional<NativeColor> nativeDefectColor() const override { return std::nullopt; }
    QSizeF maskSize() const override { return controller->imageSize(); }
    QColor defectColor() const override { return Qt::red; }
    void cancelProcessing() override { controller->cancelProcessing(false); }
    void updatePreview() override {}
    void updateNavigatorFrame() override {}
    bool deleteCurrentPath() override { return false; }
};

struct Figures {
    double firstPreview = 0;
    std::map<std::string, std::vector<double>> changes;
};

// Drives one dialog from inside its event loop: first preview, then every
// change in both modes; done() ends the loop.
class Driver {
public:
    Driver(Dialog dialog, Clock::time_point start, Figures& figures, std::function<void()> done)
        : dialog(std::move(dialog)), start(start), figures(figures), done(std::move(done)) {
        // Each change of a setting flips it, across both modes.
        std::map<UpdateReason, int> changes;
        for (const char* mode : {"markDefects", "optimized"})
            for (const auto& [name, reason] : kChanges)
                for (int i = 0; i < kRepeats; ++i)
                    plan.push_back({mode, name, reason, changes[reason]++});
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }

private:
    struct Step {
        const char* mode;
        const char* name;
        UpdateReason reason;
        int repeat;
    };
    static constexpr int kRepeats = 5;
    static inline const std::vector<std::pair<const char*, UpdateReason>> kChanges = {
        {"detectionIntensity", UpdateReason::detectionIntensity},
        {"tileSize", UpdateReason::tileSize},
        {"darkBright", UpdateReason::brightDarkDefects},
    };

    void tick() {
        ZUVPreviewController* p = dialog.preview();
        if (!p) return;
        if (!connected) {
            QObject::connect(p, &ZUVPreviewController::selectedImageChanged,
                             [this] { handedOver = Clock::now(); });
            connected = true;
        }
        if (firstPending) {
            if (!p->previewInitialized() || p->isProcessing()) return;
            figures.firstPreview = msSince(start);
            firstPending = false;
        }
        if (waiting) {
            if (p->isProcessing() || handedOver <= changedAt) return;
            figures.changes[std::string(plan[next - 1].mode) + "/" + plan[next - 1].name].push_back(
                std::chrono::duration<double, std::milli>(handedOver - changedAt).count());
            waiting = false;
        }
        if (p->isProcessing()) return;
        if (next == plan.size()) {
            timer.stop();
            done();
            return;
        }
        const Step& step = plan[next++];
        const int segment = std::strcmp(step.mode, "optimized") == 0 ? 2 : 1;
        if (p->selectedSegment() != segment) {
            p->setSelectedSegment(segment);
            --next;  // let a run the switch starts end first
            return;
        }
        changedAt = Clock::now();
        dialog.change(step.reason, step.repeat);
        waiting = true;
    }

    Dialog dialog;
    Clock::time_point start;
    Figures& figures;
    std::function<void()> done;
    std::vector<Step> plan;
    size_t next = 0;
    QTimer timer;
    bool connected = false, firstPending = true, waiting = false;
    Clock::time_point changedAt, handedOver;
};

void changeWindow(ZUVWindowController& w, UpdateReason reason, int step) {
    switch (reason) {
    case UpdateReason::detectionIntensity: w.setDetectionIntensity(step % 2 ? 8 : 9); break;
    case UpdateReason::tileSize: w.setTileSize(step % 2 ? 8 : 10); break;
    default: w.setBrightDefects(step % 2 == 0); break;
    }
}

void changeController(BenchDelegate& d, ZUVPreviewController& p, UpdateReason reason, int step) {
    FilterSettings& s = d.params.globalSettings;
    switch (reason) {
    case UpdateReason::detectionIntensity: s.detectionIntensity = step % 2 ? 8 : 9; break;
    case UpdateReason::tileSize: s.tileSize = step % 2 ? 8 : 10; break;
    default: s.brightDefects = step % 2 == 0; break;
    }
    p.updatePreview(std::nullopt, reason);
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent event(type, p, target->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Brush strokes drawn with the mouse at zoom 1, five in each mode, each at
// its own place: the release to the last updated image handed to the view.
void brushStrokes(ZUVPreviewController& p, Figures& figures) {
    Clock::time_point handedOver;
    const QMetaObject::Connection connection = QObject::connect(
        &p, &ZUVPreviewController::selectedImageChanged, [&] { handedOver = Clock::now(); });
    const auto idle = [&] {
        do QApplication::processEvents();
        while (p.isProcessing());
    };
    p.setZoomFactor(1);
    idle();
    QWidget* viewport = p.views()->previewImageView()->viewport();
    const QPointF centre = QRectF(viewport->rect()).center();
    for (const char* mode : {"markDefects", "optimized"}) {
        p.setSelectedSegment(std::strcmp(mode, "optimized") == 0 ? 2 : 1);
        idle();
        for (int k = 0; k < 5; ++k) {
            const QPointF from = centre + QPointF(-150, 40.0 * (k - 2));
            sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
            for (int step = 1; step <= 30; ++step)
                sendMouse(viewport, QEvent::MouseMove, from + QPointF(10.0 * step, 0),
                          Qt::LeftButton);
            const auto released = Clock::now();
            sendMouse(viewport, QEvent::MouseButtonRelease, from + QPointF(300, 0), Qt::NoButton);
            do QApplication::processEvents();
            while (p.isProcessing() || handedOver <= released);
            figures.changes[std::string(mode) + "/brushStroke"].push_back(
                std::chrono::duration<double, std::milli>(handedOver - released).count());
        }
    }
    QObject::disconnect(connection);
}

// The main thread's share of a whole run's results, with the view holding
// the previous images (so they are copied, not written over).
void resultImages(ZUVPreviewController& p) {
    const ZUVProxy& proxy = p.proxy();
    const VRect whole{0, 0, proxy.height(), proxy.width()};
    std::vector<double> defects, optimized;
    for (int i = 0; i < 5; ++i) {
        const ProxyRegion d = proxy.copyDefects(whole), o = proxy.copyOptimized(whole);
        QImage defectsImage = p.defectsImage(), optimizedImage = p.optimizedImage();
        const QImage original = p.originalImage();
        auto t = Clock::now();
        proxy.renderDefects(defectsImage, original, d);
        defects.push_back(msSince(t));
        t = Clock::now();
        proxy.renderOptimized(optimizedImage, o);
        optimized.push_back(msSince(t));
    }
    std::printf("result image, defects     %8.1f ms (target 40)\n", median(defects));
    std::printf("result image, optimized   %8.1f ms (target 40)\n", median(optimized));
}

// The median and contrast stage, cancelled before it starts and part-way.
void stageOneCancel() {
    ZUVProxy proxy;
    IntensityMask planes(QSizeF(proxy.width(), proxy.height()));
    const QRectF all = proxy.proxyRect();
    for (const int tileSize : {8, 50}) {
        FilterSettings settings = DefaultFilterSettings();
        settings.tileSize = tileSize;
        settings.brightDefects = true;
        const auto runStage = [&] {
            proxy.calculateMedianAndContrastDifference(all, settings, nullptr, std::nullopt,
                                                       nullptr,
                                                       int32_t(planes.bitmap().bytesPerLine()));
        };
        std::vector<double> before, partWay, full;
        for (int i = 0; i < 5; ++i) {
            for (int kind = 0; kind < 3; ++kind) {
                auto run = ZUVProgress::discreteProgress(1);
                run->becomeCurrent(1);
                proxy.progressStart(int64_t(3) * proxy.height());
                run->resignCurrent();
                if (kind == 0) {
                    run->cancel();
                    const auto t = Clock::now();
                    runStage();
                    before.push_back(msSince(t));
                } else if (kind == 1) {
                    std::thread worker(runStage);
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    const auto t = Clock::now();
                    run->cancel();
                    worker.join();
                    partWay.push_back(msSince(t));
                } else {
                    const auto t = Clock::now();
                    runStage();
                    full.push_back(msSince(t));
                }
                proxy.progressEnd();
            }
        }
        std::printf(
            "stage 1 tile %2d: cancelled before start %6.2f ms, part-way %6.2f ms "
            "(target 5), uncancelled %7.1f ms\n",
            tileSize, median(before), median(partWay), median(full));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool throughController = argc > 1 && std::strcmp(argv[1], "--controller") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!ZUVEnsureApplication()) return 1;

    constexpr int32_t W = benchimage::kWidth, H = benchimage::kHeight;
    PhotoHost photo;  // serves the host side while the dialog runs
    // Warm the process (thread pool, tables) outside the measurement.
    { ZUVProxy warm; }

    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak RSS count
    const long hostKiB = statusKiB("VmRSS:");
    Figures figures;
    long peakKiB = 0;  // before the result-image measurement's own copies
    const auto start = Clock::now();
    if (throughController) {
        ZUVPreviewController controller;
        BenchDelegate delegate(controller.imageSize());
        delegate.controller = &controller;
        controller.setDelegate(&delegate);
        QWidget window;
        window.resize(1200, 800);
        controller.previewWidget()->setParent(&window);
        controller.previewWidget()->resize(window.size());
        window.show();
        controller.start();
        QEventLoop loop;
        Driver driver(
            {[&] { return &controller; },
             [&](UpdateReason r, int s) { changeController(delegate, controller, r, s); }},
            start, figures, [&] {
                peakKiB = statusKiB("VmHWM:");
                loop.quit();
            });
        loop.exec();
        resultImages(controller);
        controller.cancelProcessing(true);
    } else {
        ZUVWindowController::splashDuration = 0;
        ZUVWindowController window;
        Parameters parameters;
        DefaultParameters(&parameters);
        parameters.globalSettings.brushSize = 30;
        window.setParameters(parameters);
        Driver driver({[&] { return window.previewController(); },
                       [&](UpdateReason r, int s) { changeWindow(window, r, s); }},
                      start, figures, [&] {
                          peakKiB = statusKiB("VmHWM:");
                          brushStrokes(*window.previewController(), figures);
                          resultImages(*window.previewController());
                          window.cancelPressed();
                      });
        window.showPluginWindow();
    }

    std::printf("%s, %d x %d RGB, offscreen\n",
                throughController ? "preview controller, stand-in window" : "window controller", W,
                H);
    std::printf("first preview             %8.1f ms (target 1500)\n", figures.firstPreview);
    const std::map<std::string, int> targets = {
        {"brushStroke", 33}, {"darkBright", 60}, {"detectionIntensity", 33}, {"tileSize", 70}};
    for (const auto& [name, times] : figures.changes)
        std::printf("%-25s %8.1f ms (median of %zu; target %d)\n", name.c_str(), median(times),
                    times.size(), targets.at(name.substr(name.find('/') + 1)));
    std::printf("peak memory above host    %8.1f bytes/pixel (target 40)\n",
                double(peakKiB - hostKiB) * 1024.0 / (double(W) * H));
    stageOneCancel();
    return 0;
}
