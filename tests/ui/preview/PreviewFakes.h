// A fake engine bridge that records the stages a run performs and can hold a
// run inside a stage the way the engine does (until its progress is
// cancelled), and a fake window delegate with real planes.
#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ZUVProxy.h"
#include "foundation/ZUVProgress.h"
#include "masks/IntensityMask.h"
#include "masks/WindowDelegate.h"
#include "preview/ZUVPreviewController.h"

// One stage call as the engine saw it.
struct StageCall {
    PreviewStage stage;
    VRect rect;
    // The fields from here on keep their defaults in calls of stages that do not receive the
    // value.
    int32_t tileSize = 0;            // drop small defects
    int32_t detectionIntensity = 0;  // mark defects
    bool darkDefects = false;        // median and contrast
    bool hasMask = false;
    bool hasBrush = false;
    int intensityByte = -1;  // the plane's first byte as the stage read it
    // Stays -1 when the stage got no mask; otherwise the mask byte at the offset passed with the
    // call.
    int maskByte = -1;
};

// The stage functions do almost no work: they note their arguments and then call the hook. They
// run on the queue while a test looks on from the main thread, so the lists, the flags and the
// progress are guarded by the mutex and handed out as copies.
class FakePreviewBridge : public ProxyBridge {
public:
    int32_t width = 40, height = 30;

    // Called on the queue inside each stage (after recording it) and at
    // filterProgressStart (stage 0); may block, throw or cancel.
    std::function<void(int stage)> inside;
    std::atomic<bool> refuseBuffers{false};

    // The bridge progress of the run under way, as the engine would read it.
    bool engineCancelled() {
        std::lock_guard lock(mutex);
        // Without a progress in force the answer is false, so a stage may hold itself only between
        // filterProgressStart and filterProgressEnd; elsewhere the wait would not end.
        return bridgeProgress && bridgeProgress->isCancelled();
    }
    // Blocks the calling stage until the engine sees a cancel.
    void holdUntilCancelled() {
        // Set before the wait and cleared after it, so a test can wait for true before it cancels
        // and take false afterwards as proof that the stage has left.
        held.store(true);
        while (!engineCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.store(false);
    }
    std::atomic<bool> held{false};

    std::vector<StageCall> calls() {
        std::lock_guard lock(mutex);
        return calls_;
    }
    std::vector<int64_t> progressTotals() {
        std::lock_guard lock(mutex);
        return totals_;
    }
    // How often a run closed its progress; the tests expect exactly one for cancelled and failed
    // runs as well.
    int progressEnds() {
        std::lock_guard lock(mutex);
        return ends_;
    }
    // Forgets only what was recorded. The hook, the flags and the progress in force stay as they
    // are.
    void clear() {
        std::lock_guard lock(mutex);
        calls_.clear();
        totals_.clear();
        ends_ = 0;
    }

    // VRect is ordered top, left, bottom, right, hence height before width.
    VRect filterRectangle() override { return {0, 0, height, width}; }
    int16_t filterOutputChannels() override { return 3; }
    int16_t filterExtraChannels() override { return 1; }
    int16_t filterColorspace() override { return 0; }
    int32_t filterMaskRowBytes() override { return width; }
    const uint8_t* filterSelectionMask(int64_t) override { return nullptr; }
    void filterCreate() override {}
    void filterDestroy() override {}
    int32_t readImageData(uint8_t* dst) override {
        // Every byte is 100, which differs from the reds 200 and 50 that the correction writes in
        // the tests. The cast comes first so that the product is formed in size_t.
        std::memset(dst, 100, size_t(width) * height * 4);
        return 0;
    }
    int32_t filterPrepare(const void*, int32_t, int32_t, VRect) override { return 0; }
    void filterVisualizeSelection(void*, int32_t, int32_t, const uint8_t*, int32_t,
                                  VRect) override {}
    void filterCalculateMedianAndContrastDifference(VRect, const uint8_t* mask, int32_t, VRect tile,
                                                    FilterSettings settings,
                                                    int32_t offset) override {
        StageCall call{PreviewStage::medianAndContrast, tile};
        call.darkDefects = settings.darkDefects;
        call.hasMask = mask != nullptr;
        // offset leads from the start of the plane to the first pixel of the tile, so a test can
        // tell whether the rectangle starts inside a mask.
        if (mask) call.maskByte = mask[offset];
        record(call, 1);
    }
    void filterMarkDefects(const uint8_t* mask, const uint8_t*, int32_t, VRect rect, int32_t offset,
                           int32_t detectionIntensity, const uint8_t* intensityPlane,
                           const uint8_t* brushPlane, int32_t) override {
        StageCall call{PreviewStage::markDefects, rect};
        call.detectionIntensity = detectionIntensity;
        call.hasMask = mask != nullptr;
        call.hasBrush = brushPlane != nullptr;
        // Read when the stage runs, not when the run was requested: an edit made while stage 1 was
        // held would show here if the run shared the plane. The plane must not be null.
        call.intensityByte = intensityPlane[offset];
        if (mask) call.maskByte = mask[offset];
        record(call, 2);
    }
    void filterIgnoreSmallDefects(VRect rect, int32_t tileSize) override {
        StageCall call{PreviewStage::dropSmallDefects, rect};
        call.tileSize = tileSize;
        record(call, 3);
    }
    // Both pointers are taken to be at the first pixel of rect, as rows count from 0. The copy is
    // not recorded, so the write-out stage appears once in the calls, through
    // filterWriteOutDefects.
    void filterWriteOutData(const void* in, void* out, int32_t rowBytes, int32_t colBytes,
                            VRect rect, int32_t, const uint8_t*, int32_t) override {
        // The optimized copy gets the input, as the engine's write-out does.
        for (int32_t y = 0; y < rect.bottom - rect.top; ++y)
            std::memcpy(static_cast<uint8_t*>(out) + int64_t(y) * rowBytes,
                        static_cast<const uint8_t*>(in) + int64_t(y) * rowBytes,
                        size_t(rect.right - rect.left) * colBytes);
    }
    void filterWriteOutDefects(uint8_t*, int32_t, VRect rect, int32_t, const uint8_t* brushPlane,
                               int32_t) override {
        StageCall call{PreviewStage::writeOut, rect};
        call.hasBrush = brushPlane != nullptr;
        record(call, 4);
    }
    // The flags as the engine holds them: changedFlags set, all others clear.
    void filterCopyDefectFlags(uint8_t* out, VRect rect) override {
        // out is packed, w bytes a row. Positions count from the corner of rect, so they agree
        // with those given to setFlags when rect starts at (0, 0): flag (29, 39) of a 40 wide
        // plane is byte 1199.
        std::lock_guard lock(mutex);
        const int32_t w = rect.right - rect.left;
        for (int32_t y = 0; y < rect.bottom - rect.top; ++y)
            for (int32_t x = 0; x < w; ++x) out[int64_t(y) * w + x] = flags.count({y, x}) ? 255 : 0;
    }
    // Replaces the whole set. It may be called from the hook, because record has released the
    // mutex by then.
    void setFlags(std::set<std::pair<int32_t, int32_t>> set) {
        std::lock_guard lock(mutex);
        flags = std::move(set);
    }
    void filterCorrectDefects(void* data, int32_t rowBytes, int32_t, VRect rect) override {
        // Marks the corrected pixels, so a test can tell which were redone.
        for (int32_t y = 0; y < rect.bottom - rect.top; ++y)
            for (int32_t x = 0; x < rect.right - rect.left; ++x)
                static_cast<uint8_t*>(data)[int64_t(y) * rowBytes + x * 4] = correctedRed;
        // Recorded after the pixels are written, so a hook that blocks or throws in stage 5 finds
        // them already marked.
        record({PreviewStage::correct, rect}, 5);
    }
    void displayRect(VRect src, const ZUVGraphicsContext* context, int32_t side, const void* data,
                     int32_t rowBytes, int32_t colBytes) override {
        // Clipped to the source rectangle, the side and the context, so a source smaller than the
        // tile leaves the rest of the context untouched.
        const int32_t h = std::min({src.bottom - src.top, side, context->height});
        const int32_t w = std::min({src.right - src.left, side, context->width});
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Unlike the write-out, data is the start of the whole image here, and the corner
                // of src is added; the target counts from its own first pixel.
                const auto* p = static_cast<const uint8_t*>(data) +
                                int64_t(src.top + y) * rowBytes + int64_t(src.left + x) * colBytes;
                uint8_t* d = context->pixels + int64_t(y) * context->rowBytes + x * 4;
                d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = 255;
            }
    }
    void filterProgressStart(int64_t total) override {
        auto progress = ZUVProgress::make(total);  // adopted by the run's progress
        {
            std::lock_guard lock(mutex);
            totals_.push_back(total);
            bridgeProgress = progress;
        }
        // Called with the mutex released, since the hook may ask engineCancelled, which takes the
        // same non-recursive mutex.
        if (inside) inside(0);
    }
    void filterProgressEnd() override {
        std::shared_ptr<ZUVProgress> progress;
        {
            std::lock_guard lock(mutex);
            ++ends_;
            // Taken out under the lock, so from here on engineCancelled answers false for this
            // run.
            progress = std::move(bridgeProgress);
        }
        // The fake stages report no units, so the whole total is completed in one step, for a
        // cancelled run too.
        if (progress) progress->setCompletedUnitCount(progress->totalUnitCount());
    }
    bool filterBufferRefused() override { return refuseBuffers.load(); }

    // Written to the first byte of each corrected pixel. Changing it between two runs shows which
    // pixels the second one redid.
    std::atomic<uint8_t> correctedRed{200};

private:
    // The call is in the list before the hook runs, so a hook that reads calls() finds its own
    // stage there. The lock ends before the hook, which may take the mutex itself.
    void record(const StageCall& call, int stage) {
        {
            std::lock_guard lock(mutex);
            calls_.push_back(call);
        }
        if (inside) inside(stage);
    }

    std::mutex mutex;
    std::set<std::pair<int32_t, int32_t>> flags;  // (row, column) of the set flags
    std::vector<StageCall> calls_;
    std::vector<int64_t> totals_;
    int ends_ = 0;
    std::shared_ptr<ZUVProgress> bridgeProgress;
};

class FakeDelegate : public WindowDelegate {
public:
    explicit FakeDelegate(QSizeF size) : intensity(size) { DefaultParameters(&params); }

    Parameters params{};
    IntensityMask intensity;
    // The enabled masks and their planes; empty: no mask in force.
    std::vector<FilterMap> maps;
    // planes[i] holds the pixels that maps[i] points to, so both lists must keep the same order.
    std::vector<QImage> planes;
    // Must be set before maskSize or cancelProcessing is called, as both use it unchecked.
    ZUVPreviewController* controller = nullptr;
    int cancels = 0;

    Parameters parameters() const override { return params; }
    MaskBitmaps maskBitmaps() override { return {&intensity, maps, planes}; }
    FilterSettings activeFilterParameters() const override { return params.globalSettings; }
    void setActiveFilterParameters(const FilterSettings& s) override { params.globalSettings = s; }
    std::optional<NativeColor> nativeDefectColor() const override { return std::nullopt; }
    QSizeF maskSize() const override { return controller->imageSize(); }
    QColor defectColor() const override { return Qt::green; }
    void cancelProcessing() override {
        ++cancels;
        // false stops the work but keeps the controller usable; the tests pass true for the end of
        // the dialog.
        controller->cancelProcessing(false);
    }
    void updatePreview() override {}
    void updateNavigatorFrame() override {}
    bool deleteCurrentPath() override { return false; }

    // A mask over the given plane rectangle (255 inside), first in the list.
    void addMask(const VRect& bounds) {
        QImage plane(intensity.bitmap().size(), QImage::Format_Grayscale8);
        plane.fill(0);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            std::memset(plane.scanLine(y) + bounds.left, 255, size_t(bounds.right - bounds.left));
        // The mask copies the global settings of this moment, so later changes to them do not
        // reach it. Its intensity of 3 tells it apart from the global values the tests set.
        FilterSettings settings = params.globalSettings;
        settings.bounds = bounds;
        settings.detectionIntensity = 3;
        planes.insert(planes.begin(), plane);
        // The pointer has to come from the image in the list: the local plane still shares its
        // pixels, so the non-const bits() gives the list's image a buffer of its own. Later
        // inserts move the images but not their pixels.
        maps.insert(maps.begin(), FilterMap{settings, planes.front().bits()});
    }
};
