#include "preview/ZUVPreviewController.h"

#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "bridge/ZUVBridge.h"
#include "foundation/ZUVLog.h"
#include "foundation/ZUVMainQueue.h"
#include "masks/IntensityMask.h"

// ---- Reasons, stages, view modes ----

int progressContribution(UpdateReason reason) {
    return entryStage(reason) == PreviewStage::medianAndContrast ? 3 : 1;
}

PreviewStage entryStage(UpdateReason reason) {
    switch (reason) {
    case UpdateReason::initialization:
    case UpdateReason::tileSize:
    case UpdateReason::brightDarkDefects:
    case UpdateReason::maskPath:
    case UpdateReason::activeMask: return PreviewStage::medianAndContrast;
    case UpdateReason::detectionIntensity:
    case UpdateReason::intensityMask: return PreviewStage::markDefects;
    case UpdateReason::modeChange:
    case UpdateReason::defectColorChange: return PreviewStage::writeOut;
    }
    return PreviewStage::medianAndContrast;
}

std::vector<PreviewStage> stagesFrom(PreviewStage entry) {
    std::vector<PreviewStage> stages;
    for (int s = int(entry); s <= int(PreviewStage::correct); ++s)
        stages.push_back(PreviewStage(s));
    return stages;
}

PreviewRoute routeRequest(bool previewInitialized, ViewMode viewMode, UpdateReason reason,
                          bool runRectEmpty, bool selectedImageExists, bool pendingWork) {
    PreviewRoute route;
    if (!previewInitialized && reason != UpdateReason::initialization) {
        route.remembered = true;
        return route;
    }
    const bool original = viewMode == ViewMode::original;
    // While the original is shown the processed images are still brought up
    // to date in the background; an empty rectangle has nothing to compute.
    if (original && reason != UpdateReason::modeChange && !runRectEmpty) {
        route.startsRun = true;
        route.runReason = reason;
    }
    if (original || runRectEmpty || reason == UpdateReason::modeChange ||
        reason == UpdateReason::defectColorChange) {
        route.redraws = true;
        route.completesNow = true;
        // Work cancelled earlier (say by a visit to the original view) is
        // done now, or the images shown would not match the settings.
        if (!original && reason == UpdateReason::modeChange && pendingWork) {
            route.startsRun = true;
            route.runReason = reason;
        }
        return route;
    }
    route.startsRun = true;
    route.runGetsCompletion = true;
    route.runReason = selectedImageExists ? reason : UpdateReason::initialization;
    return route;
}

// ---- Run records ----

// What a run reads, taken on the main thread when the request is made.
struct ZUVPreviewController::Snapshot {
    FilterSettings settings{};
    std::optional<FilterMap> firstMap;  // its bitmap points into maskPlane
    QImage maskPlane;
    std::optional<VRect> maskBounds;
    QImage intensity;
};

// A result handed from the queue to the main thread.
struct ZUVPreviewController::Result {
    ViewMode mode;  // markDefects or optimized
    QRectF rect;    // what the run changed, y up
    ProxyRegion region;
};

struct ZUVPreviewController::RunState {
    Work work;
    std::function<void()> completion;  // moved to the main queue by the run
    std::shared_ptr<Snapshot> snapshot;
    std::shared_ptr<ZUVOperation> operation;
    std::atomic<bool> done{false};   // every stage ran and its results were posted
    std::atomic<bool> ended{false};  // the run has returned, done or not
    // What write-out and correction must change once the flags have changed
    // (work.rect until then); a run that takes over cancelled work covers it.
    mutable std::mutex changedMutex;
    QRectF changed;
    QRectF changedRect() const {
        std::lock_guard lock(changedMutex);
        return changed;
    }
};

namespace {

QRectF unitedRect(const QRectF& a, const QRectF& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a.united(b);
}

// Coalesces the fraction reports of the engine's row workers into one post
// at a time.
struct ProgressRelay {
    std::atomic<double> latest{0};
    std::atomic<bool> posted{false};
};

}  // namespace

// ---- The controller ----

ZUVPreviewController::ZUVPreviewController(std::shared_ptr<ZUVProxy> proxy, QObject* parent)
    : QObject(parent),
      proxy_(proxy ? std::move(proxy) : std::make_shared<ZUVProxy>()),
      mode_(std::make_shared<ZUVViewModeModel>()),
      views_(new ZUVPreviewViews(zoomWithScrollWheel(), mode_)) {
    // After the views' own connection: they have shown the new page when
    // the preview follows.
    connect(mode_.get(), &ZUVViewModeModel::viewModeChanged, this,
            &ZUVPreviewController::viewModeChanged);
}

ZUVPreviewController::~ZUVPreviewController() {
    // The queue empties before the working copy, and with it the preview
    // engine, can go.
    cancelProcessing(true);
    if (views_ && !views_->parent()) delete views_.data();
}

void ZUVPreviewController::start() {
    if (views_) views_->setOriginalImage(originalImage());
    updatePreview(std::nullopt, UpdateReason::initialization);
}

QImage ZUVPreviewController::originalImage() {
    if (!originalImage_) originalImage_ = proxy_->displayOriginal();
    return *originalImage_;
}

QImage ZUVPreviewController::selectedImage() {
    switch (viewMode()) {
    case ViewMode::original: return originalImage();
    case ViewMode::markDefects: return defectsImage_;
    case ViewMode::optimized:
    case ViewMode::splitView: return optimizedImage_;
    }
    return {};
}

void ZUVPreviewController::setSelectedSegment(int segment) { mode_->select(segment); }

void ZUVPreviewController::switchViewMode() { mode_->switchViewMode(); }

void ZUVPreviewController::viewModeChanged(ViewMode, ViewMode mode) {
    if (mode == ViewMode::original && previewInitialized()) {
        if (delegate_)
            delegate_->cancelProcessing();
        else
            cancelProcessing(false);
    }
    // Back from the original this also starts the run for any work the
    // visit cancelled (see routeRequest).
    updatePreview(std::nullopt, UpdateReason::modeChange);
}

double ZUVPreviewController::zoomFactor() const { return views_ ? views_->zoomFactor() : 1.0; }

void ZUVPreviewController::setZoomFactor(double factor) {
    if (views_) views_->setZoomFactor(factor);
}

QRectF ZUVPreviewController::requestedRect(const std::optional<QRectF>& dirty) const {
    // None is the whole image, not only its visible part.
    if (!dirty) return proxy_->proxyRect();
    // Outward to whole pixels, so a fractional edge is computed, not dropped.
    return QRectF(dirty->normalized().toAlignedRect());
}

bool ZUVPreviewController::hasPendingWork() const {
    return lastRun_ && !lastRun_->done.load() &&
           (lastRun_->operation->isCancelled() || lastRun_->ended.load());
}

void ZUVPreviewController::updatePreview(std::optional<QRectF> dirty, UpdateReason reason,
                                         std::function<void()> completion) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (closing_) return;
    const QRectF requested = requestedRect(dirty);
    QRectF runRect = requested.intersected(proxy_->proxyRect());
    if (runRect.isEmpty()) runRect = QRectF();
    const PreviewRoute route =
        routeRequest(previewInitialized(), viewMode(), reason, runRect.isEmpty(),
                     !selectedImage().isNull(), hasPendingWork());
    if (route.remembered) {
        // The first preview's settings were fixed when it was requested; a
        // change made while it computes must not be lost.
        remembered_.push_back({reason, std::move(completion)});
        return;
    }
    if (route.startsRun) {
        // A run only for cancelled work covers that work alone.
        const bool onlyPending = reason == UpdateReason::modeChange;
        processImage(onlyPending ? QRectF() : runRect, route.runReason,
                     route.runGetsCompletion ? std::move(completion) : std::function<void()>());
    }
    if (route.redraws) {
        drawSelectedImage(requested);
        if (route.completesNow && completion) completion();
    }
}

void ZUVPreviewController::cancelProcessing(bool andWait) {
    {
        std::lock_guard lock(progressMutex_);
        if (progress_) progress_->cancel();
    }
    // Each operation carries its run's progress, so this also reaches a run
    // that has not published its progress yet.
    queue_.cancelAllOperations();
    if (andWait) {
        // Only the dialog's end waits: from here on nothing a run posted is
        // applied, and no request is taken.
        closing_ = true;
        queue_.waitUntilAllOperationsAreFinished();
    }
}

void ZUVPreviewController::refreshPreview(std::optional<QRectF> rect) {
    if (!views_) return;
    for (ZUVTiledImageView* view : views_->visibleImageViews()) view->redisplay(rect);
}

void ZUVPreviewController::catchUp() {
    if (remembered_.empty() || !previewInitialized()) return;
    std::vector<Remembered> requests = std::exchange(remembered_, {});
    const auto earlier = [](const Remembered& a, const Remembered& b) {
        return entryStage(a.reason) < entryStage(b.reason);
    };
    const UpdateReason reason = std::min_element(requests.begin(), requests.end(), earlier)->reason;
    processImage(proxy_->proxyRect(), reason, [requests = std::move(requests)] {
        for (const Remembered& request : requests)
            if (request.completion) request.completion();
    });
}

void ZUVPreviewController::processImage(const QRectF& rect, UpdateReason reason,
                                        std::function<void()> completion) {
    cancelProcessing(false);
    Work work{entryStage(reason), rect};
    // A run that did not get through all its stages left work undone: the
    // new run takes it over (from the lower stage, over both rectangles).
    if (lastRun_ && !lastRun_->done.load()) {
        const Work& left = lastRun_->work;
        work.entry = std::min(work.entry, left.entry);
        work.rect = unitedRect(work.rect, lastRun_->changedRect());
    }
    // Until the first preview exists a partial run would leave the rest of
    // the images black.
    if (!previewInitialized()) work.rect = proxy_->proxyRect();

    auto state = std::make_shared<RunState>();
    state->work = work;
    state->changed = work.rect;
    state->completion = std::move(completion);
    state->snapshot = takeSnapshot();
    lastRun_ = state;
    state->operation = queue_.addOperation([this, state](ZUVOperation& operation) {
        run(operation, state);
        state->ended.store(true);
    });
}

std::shared_ptr<ZUVPreviewController::Snapshot> ZUVPreviewController::takeSnapshot() const {
    if (!delegate_) return nullptr;
    auto snapshot = std::make_shared<Snapshot>();
    const Parameters parameters = delegate_->parameters();
    const MaskBitmaps bitmaps = delegate_->maskBitmaps();
    if (bitmaps.intensity) {
        snapshot->intensity = bitmaps.intensity->bitmap();
    }
    // The marking stage reads the intensity plane at every pixel.
    if (snapshot->intensity.isNull()) {
        snapshot->intensity = IntensityMask(imageSize()).bitmap();
    }
    if (bitmaps.filterMaps.empty()) {
        snapshot->settings = parameters.globalSettings;
        return snapshot;
    }
    FilterMap first = bitmaps.filterMaps.front();
    snapshot->settings = first.settings;
    snapshot->maskBounds = first.settings.bounds;
    const QImage* plane = bitmaps.mapImages.empty() ? nullptr : &bitmaps.mapImages.front();
    if (plane && !plane->isNull()) {
        snapshot->maskPlane = *plane;  // shared: the main thread's next edit detaches
    } else if (first.bitmap) {
        // A plane nobody keeps alive for us: copy it (the masks share the
        // intensity plane's stride and size).
        const QImage& shape = snapshot->intensity;
        snapshot->maskPlane = QImage(first.bitmap, shape.width(), shape.height(),
                                     shape.bytesPerLine(), QImage::Format_Grayscale8)
                                  .copy();
    }
    first.bitmap = snapshot->maskPlane.isNull()
                       ? nullptr
                       : const_cast<uint8_t*>(snapshot->maskPlane.constBits());
    snapshot->firstMap = first;
    return snapshot;
}

// The posted-event queue of Qt is not instrumented for ThreadSanitizer, so
// the hand-over is declared to it: everything a run did before posting
// happens before the posted work.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
namespace {
char handOver;
}
#define ZUV_HAND_OVER_RELEASE() __tsan_release(&handOver)
#define ZUV_HAND_OVER_ACQUIRE() __tsan_acquire(&handOver)
#else
#define ZUV_HAND_OVER_RELEASE()
#define ZUV_HAND_OVER_ACQUIRE()
#endif

void ZUVPreviewController::post(std::function<void()> work) {
    std::function<void()> task = [this, work = std::move(work)] {
        ZUV_HAND_OVER_ACQUIRE();
        if (!closing_) work();
    };
    ZUV_HAND_OVER_RELEASE();
    ZUVMainQueue::post(this, std::move(task));
}

void ZUVPreviewController::run(ZUVOperation& operation, const std::shared_ptr<RunState>& state) {
    const std::shared_ptr<Snapshot> snapshot = state->snapshot;
    if (!snapshot) return;                   // no window to work for
    if (!proxy_->isFilterPrepare()) return;  // nothing to compute on
    const auto start = std::chrono::steady_clock::now();

    const auto progress = ZUVProgress::discreteProgress(1);
    {
        std::lock_guard lock(progressMutex_);
        progress_ = progress;
    }
    operation.attachProgress(progress);
    const auto cancelled = [&] { return operation.isCancelled() || progress->isCancelled(); };

    // Each run shows exactly 0 first; the engine's reports are coalesced.
    post([this] { emit progressChanged(0.0); });
    auto relay = std::make_shared<ProgressRelay>();
    ZUVProgress::Observation observation = progress->observeFractionCompleted(
        [this, relay, initial = true](ZUVProgress&, double fraction) mutable {
            if (std::exchange(initial, false)) return;
            relay->latest.store(fraction);
            if (!relay->posted.exchange(true))
                post([this, relay] {
                    relay->posted.store(false);
                    emit progressChanged(relay->latest.load());
                });
        });

    const Work& work = state->work;
    const QRectF whole = proxy_->proxyRect();
    const FilterSettings& settings = snapshot->settings;
    const uint8_t* mask = snapshot->firstMap ? snapshot->firstMap->bitmap : nullptr;
    // No brush-area plane: keeping the earlier result around a stroke would
    // keep what the stroke's relabelling and fills changed there, so the
    // preview would no longer show what the final run writes.
    const QImage brush;
    // A run over part of the image relabels the whole copy: a component the
    // run cut or joined, and every fill that reads one, may change outside
    // the run rectangle. Write-out and correction cover what changed.
    const bool limited = work.rect != whole;
    const bool relabels = work.entry <= PreviewStage::markDefects;
    std::unique_ptr<uint8_t[]> flagsBefore;
    QRectF changed = work.rect;
    QString error;

    progress->becomeCurrent(1);
    try {
        struct ProgressEnd {
            ZUVProxy& proxy;
            ~ProgressEnd() { proxy.progressEnd(); }
        };
        const int contribution = work.entry == PreviewStage::medianAndContrast ? 3 : 1;
        // The two copies of the flags advance a unit a row of the image.
        const int64_t flagRows = limited && relabels ? 2 * int64_t(whole.height()) : 0;
        proxy_->progressStart(int64_t(contribution) * int64_t(work.rect.height()) + flagRows);
        const ProgressEnd end{*proxy_};

        for (const PreviewStage stage : stagesFrom(work.entry)) {
            if (cancelled()) break;
            switch (stage) {
            case PreviewStage::medianAndContrast:
                proxy_->calculateMedianAndContrastDifference(
                    work.rect, settings, mask, snapshot->maskBounds,
                    snapshot->firstMap ? &*snapshot->firstMap : nullptr,
                    int32_t(snapshot->intensity.bytesPerLine()));
                break;
            case PreviewStage::markDefects:
                if (limited) flagsBefore = proxy_->copyEngineFlags();
                proxy_->markDefects(work.rect, settings.detectionIntensity, mask,
                                    snapshot->intensity, brush);
                break;
            case PreviewStage::dropSmallDefects:
                proxy_->ignoreSmallDefects(whole, settings.tileSize);
                if (flagsBefore) {
                    changed = proxy_->changedRect(work.rect, flagsBefore.get(),
                                                  proxy_->copyEngineFlags().get());
                    std::lock_guard lock(state->changedMutex);
                    state->changed = changed;
                }
                break;
            case PreviewStage::writeOut: proxy_->writeOutData(changed, brush); break;
            case PreviewStage::correct: proxy_->correctDefects(changed); break;
            }
            if (proxy_->bufferRefused())
                throw std::runtime_error("the host refused the memory the preview needs");
            // A stage stopped part-way by a cancel leaves partial outputs:
            // nothing of it is shown.
            if (cancelled()) break;
            if (stage == PreviewStage::writeOut) {
                Result result{ViewMode::markDefects, changed,
                              proxy_->copyDefects(proxy_->vRect(changed))};
                post([this, result] { storeResult(result); });
            } else if (stage == PreviewStage::correct) {
                Result result{ViewMode::optimized, changed,
                              proxy_->copyOptimized(proxy_->vRect(changed))};
                post([this, result] { storeResult(result); });
                state->done.store(true);
            }
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the preview";
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = "unknown error";
    }
    progress->resignCurrent();
    post([this] { emit progressHidden(); });

    const bool wasCancelled = cancelled();
    if (!wasCancelled && error.isEmpty() && state->completion) post(std::move(state->completion));
    // Requests remembered while the first preview computed run now.
    if (state->done.load() && error.isEmpty()) post([this] { catchUp(); });
    observation.invalidate();
    if (!error.isEmpty()) {
        post([this, error] { showError(error); });
    } else if (showElapsedTime && !wasCancelled) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("Elapsed time %.6f\n", elapsed.count());
        std::fflush(stdout);
    }
}

void ZUVPreviewController::storeResult(const Result& result) {
    if (result.mode == ViewMode::markDefects) {
        proxy_->renderDefects(defectsImage_, originalImage(), result.region);
        if (viewMode() == ViewMode::markDefects) drawSelectedImage(result.rect);
    } else {
        proxy_->renderOptimized(optimizedImage_, result.region);
        if (viewMode() == ViewMode::optimized || viewMode() == ViewMode::splitView)
            drawSelectedImage(result.rect);
    }
}

void ZUVPreviewController::drawSelectedImage(const QRectF& rect) {
    if (!views_) return;
    // Until a processed image exists its view shows the original.
    const QImage selected = selectedImage();
    ZUVTiledImageView* single = views_->previewImageView();
    single->setImage(selected.isNull() ? originalImage() : selected);
    // Defects are transparent in their image: the defect colour shows under them.
    single->setFillColor(delegate_ ? std::optional<QColor>(delegate_->defectColor())
                                   : std::nullopt);
    views_->splitOptimizedImageView()->setImage(optimizedImage_.isNull() ? originalImage()
                                                                         : optimizedImage_);
    refreshPreview(rect);
    emit selectedImageChanged();
}

void ZUVPreviewController::showError(const QString& message) {
    log("Error: " + message);
    emit processingFailed(message);
    // One alert at a time: a failing engine fails every run after it.
    if (errorAlert_) return;
    QWidget* window = views_ ? views_->window() : nullptr;
    auto* alert = new QMessageBox(QMessageBox::Warning, "Zuvo",
                                  "The preview could not be computed.", QMessageBox::Ok, window);
    alert->setInformativeText(message);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    errorAlert_ = alert;
    alert->open();
}
