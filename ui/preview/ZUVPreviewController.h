// The live preview: turns every change that can alter the preview into one
// request, and a request into a redraw from the images already made or into
// one cancellable run of the working copy's engine stages on a serial queue.
//
// Threads. Requests, cancels, redraws and the result images belong to the
// main thread. A run reads only a snapshot taken on the main thread when the
// request is made (settings, the first mask's settings and plane, the
// intensity plane as implicitly shared images), so the main thread may edit
// or free masks and planes while a run is under way. A run reads no
// brush-area plane. A run hands its results over as copies of the rectangle
// it changed; the main thread renders only that rectangle into the images it
// keeps.
//
// Needs from the window controller:
// - setDelegate(this) when the controller is made, the preview views put
//   into the window's preview area and their segmented control into the
//   window's place for it.
// - The intensity map made (maskBitmaps() answering it) before the first
//   request; the first request comes from start() or the first
//   updatePreview(..., initialization).
// - cancelProcessing(true) when the dialog ends: besides waiting for the
//   queue it marks the controller closing, so nothing posted by a run is
//   applied afterwards and later requests are ignored.
// - progressChanged / progressHidden drive the progress indicator
//   (reset at exactly 0, hide at 1 or more, as the observation of a run's
//   fraction completed does); they arrive on the main thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/ZUVProxy.h"
#include "foundation/ZUVOperationQueue.h"
#include "foundation/ZUVProgress.h"
#include "masks/WindowDelegate.h"
#include "preview/ZUVPreviewViews.h"

// Why the preview must change. Compared for equality only.
enum class UpdateReason {
    initialization,
    tileSize,
    detectionIntensity,
    brightDarkDefects,
    intensityMask,
    maskPath,
    activeMask,
    modeChange,
    defectColorChange,
};

// The engine stages of a run, in the order they run.
enum class PreviewStage {
    medianAndContrast = 1,
    markDefects = 2,
    dropSmallDefects = 3,
    writeOut = 4,
    correct = 5,
};

// Units of progress per row of the run rectangle: 3 for runs from the first
// stage, 1 for the others.
int progressContribution(UpdateReason reason);
// The first stage a run for reason performs.
PreviewStage entryStage(UpdateReason reason);
// The stages from entry to the last, in order.
std::vector<PreviewStage> stagesFrom(PreviewStage entry);

// What a request turns into (the routing of updatePreview, as a pure
// function so that the table can be checked on its own).
struct PreviewRoute {
    // Before the first preview: nothing runs or is drawn now; the request is
    // remembered and done by the run that follows the first preview.
    bool remembered = false;
    bool startsRun = false;  // a run is queued ...
    UpdateReason runReason = UpdateReason::initialization;
    bool runGetsCompletion = false;  // ... carrying the completion
    bool redraws = false;            // the shown image is redrawn now ...
    bool completesNow = false;       // ... and the completion called at once
};
// pendingWork: a run cancelled before it finished left work that no later
// run has done; a view-mode change then starts a run for it.
PreviewRoute routeRequest(bool previewInitialized, ViewMode viewMode, UpdateReason reason,
                          bool runRectEmpty, bool selectedImageExists, bool pendingWork);

class ZUVPreviewController : public QObject {
    Q_OBJECT

public:
    // Makes the working copy now (it reads the host's filter area at once)
    // unless one is given. Main thread.
    explicit ZUVPreviewController(std::shared_ptr<ZUVProxy> proxy = nullptr,
                                  QObject* parent = nullptr);
    // Cancels the run under way and waits for the queue, before the working
    // copy (and with it the preview engine) goes.
    ~ZUVPreviewController() override;

    static constexpr bool showElapsedTime = true;

    // Held by plain pointer: the window controller owns this controller.
    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
    WindowDelegate* delegate() const { return delegate_; }

    // The preview views; the window puts them into its layout (and then owns
    // them). Null once the window has destroyed them.
    ZUVPreviewViews* views() const { return views_; }
    QWidget* previewWidget() const { return views_; }

    // Shows the original image and requests the first preview over the whole
    // image.
    void start();

    // dirty: a rectangle in the image's coordinates (y up), none for the whole
    // image. completion runs on the main thread after the run's results have
    // been stored and shown, never for a run that was cancelled. A request
    // made before the first preview is remembered: once the first preview
    // is done, one run over the whole image does the remembered requests
    // (from the lowest entry stage, with the settings then current), and
    // their completions follow it in request order.
    void updatePreview(std::optional<QRectF> dirty, UpdateReason reason,
                       std::function<void()> completion = {});
    // Cancels the run under way (down to the engine pass it is in) and every
    // queued one; with andWait, blocks until the queue is empty and marks the
    // controller closing (the dialog's end).
    void cancelProcessing(bool andWait = false);
    // Redraws the shown view over rect, none for the whole view.
    void refreshPreview(std::optional<QRectF> rect = std::nullopt);

    bool previewInitialized() const { return !optimizedImage_.isNull(); }
    // Made on first use; a null image stays null and is not made again.
    QImage originalImage();
    const QImage& defectsImage() const { return defectsImage_; }
    const QImage& optimizedImage() const { return optimizedImage_; }
    QImage selectedImage();
    QSizeF imageSize() const { return QSizeF(proxy_->width(), proxy_->height()); }
    bool isFilterPrepare() const { return proxy_->isFilterPrepare(); }
    const ZUVProxy& proxy() const { return *proxy_; }

    ViewMode viewMode() const { return mode_->viewMode(); }
    // The view-mode control's index. Setting an index that is no mode, or
    // the mode shown, does nothing; a new mode asks for a modeChange update.
    int selectedSegment() const { return int(viewMode()); }
    void setSelectedSegment(int segment);
    // Original goes to mark defects; any other mode stays.
    void switchViewMode();

    // The magnification of the single pane (1 without the views); setting it
    // zooms all three panes, about the mouse when it is over one.
    double zoomFactor() const;
    void setZoomFactor(double factor);

    // A run still queued or running (for tests and benchmarks).
    bool isProcessing() const { return queue_.operationCount() > 0; }

signals:
    // Main thread. Each run starts with exactly 0; later values of a burst
    // are coalesced into the last.
    void progressChanged(double fractionCompleted);
    // A run ended: hide the progress indicator.
    void progressHidden();
    // A run ended with an error (logged, and shown in an alert).
    void processingFailed(const QString& message);
    // A new image was handed to the view shown.
    void selectedImageChanged();

private:
    struct Snapshot;
    struct Result;
    struct RunState;
    struct Work {
        PreviewStage entry;
        QRectF rect;  // in the image's coordinates, inside proxyRect
    };

    void processImage(const QRectF& rect, UpdateReason reason, std::function<void()> completion);
    // After the first preview: one run for the remembered requests.
    void catchUp();
    std::shared_ptr<Snapshot> takeSnapshot() const;
    void run(ZUVOperation& operation, const std::shared_ptr<RunState>& state);
    void post(std::function<void()> work);
    void storeResult(const Result& result);
    void drawSelectedImage(const QRectF& rect);
    void showError(const QString& message);
    void viewModeChanged(ViewMode previous, ViewMode mode);
    bool hasPendingWork() const;
    QRectF requestedRect(const std::optional<QRectF>& dirty) const;

    std::shared_ptr<ZUVProxy> proxy_;
    WindowDelegate* delegate_ = nullptr;
    // Shared with the views and kept after the window has destroyed them.
    std::shared_ptr<ZUVViewModeModel> mode_;
    QPointer<ZUVPreviewViews> views_;

    std::optional<QImage> originalImage_;  // none: not made yet
    QImage defectsImage_;
    QImage optimizedImage_;

    // The latest run, main thread only.
    std::shared_ptr<RunState> lastRun_;
    // Requests made before the first preview, in request order (main thread).
    struct Remembered {
        UpdateReason reason;
        std::function<void()> completion;
    };
    std::vector<Remembered> remembered_;
    // The progress of the latest run: written on the queue, cancelled from
    // the main thread.
    mutable std::mutex progressMutex_;
    std::shared_ptr<ZUVProgress> progress_;

    // Set on the main thread when the dialog ends; read by every posted call.
    bool closing_ = false;
    QPointer<QWidget> errorAlert_;

    // Last: destroyed (cancelled and joined) first.
    ZUVOperationQueue queue_;
};
