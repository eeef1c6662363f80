// The engine's row helper (oneTBB) before any Qt header: Qt's "emit" keyword
// macro breaks TBB's headers.
#include "ParallelRows.h"

#include "bridge/ZUVBridge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "ColorUtilities.h"
#include "FilterBigDocument.h"
#include "ZUVPlugin.h"
#include "foundation/ZUVProgress.h"

namespace {

// The one preview engine. Made and released on the main thread; the stages
// use it on the preview queue. engineMutex is held by every call into the
// engine, so a release or replacement waits for the stage under way (after
// cancelling it) instead of destroying the engine under it.
std::unique_ptr<FilterBase> dissolve;
std::mutex engineMutex;

// The progress of the current preview run. Replaced on the preview queue and
// cancelled from the main thread; the mutex keeps the object alive across a
// cancel that races its replacement.
std::mutex progressMutex;
std::shared_ptr<ZUVProgress> filterProgress;

// The same object for the engine's callbacks. The abort query runs every 64
// pixels on every row worker, so the callbacks read this plain pointer instead
// of taking progressMutex (with 15 workers the lock cost more than the stage).
// It is set and cleared on the preview queue next to filterProgress, between
// stages, so no engine pass runs while it changes, and filterProgress keeps
// the object alive while it is set.
std::atomic<ZUVProgress*> runProgress{nullptr};

// Serialises the visible additions to the run's completed count and its
// end, which the engine's row workers and the queue make.
std::mutex filterLock;

// The units the engine advanced since the run's count was last set: one
// fetch-add tells each worker whether its advance crosses a thousandth, so
// only the crossing ones take filterLock (a lock a row kept 15 workers
// queueing on it longer than the rows took).
std::atomic<int64_t> runAdvanced{0};

FilterRecord* hostRecord() { return ZUVPlugin::gFilterRecord; }

// One host sample as a byte.
inline uint8_t byteFrom16(uint16_t v) {
    // 0..32768 onto 0..255; the clamp keeps values above the host's scale sane.
    return uint8_t(std::min<uint32_t>(uint32_t(v) * 10u / 1285u, 255u));
}

inline uint8_t byteFromFloat(float f, bool oneChannel) {
    if (oneChannel) f = std::pow(f, 0.5555556f);
    // The negated test also maps NaN (from a negative grey sample) to 0.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return uint8_t(f * 255.0f);
}

template <typename Convert>
void copyRows(uint8_t* dst, const FilterRecord& fr, int32_t width, int32_t height, int32_t n,
              int32_t extra, int32_t sampleBytes, Convert convert) {
    const int64_t dstRowBytes = int64_t(width) * (n + extra);
    const auto* base = static_cast<const uint8_t*>(fr.inData);
    parallelRows(height, [&](int32_t row) {
        const uint8_t* src = base + int64_t(row) * fr.inRowBytes;
        uint8_t* out = dst + row * dstRowBytes;
        for (int32_t x = 0; x < width; ++x, src += fr.inColumnBytes) {
            for (int32_t c = 0; c < n; ++c) *out++ = convert(src + c * sampleBytes);
            for (int32_t c = 0; c < extra; ++c) *out++ = 0;
        }
    });
}

}  // namespace

extern "C" {

// ---- Engine life and progress ----

void filterCreate(void) {
    // The engine holds 1..maxChannels samples a pixel; a wider multichannel
    // image gets none, so filterPrepare refuses it instead of the engine
    // aborting.
    const int16_t channels = filterOutputChannels();
    if (channels < 1 || channels > maxChannels) {
        filterDestroy();
        return;
    }
    std::unique_ptr<FilterBase> engine = createFilter(filterColorspace(), channels, 8);
    engine->setCallbacks(
        [] {
            const ZUVProgress* progress = runProgress.load(std::memory_order_acquire);
            return progress && progress->isCancelled();
        },
        [](int32_t total) {
            if (ZUVProgress* progress = runProgress.load(std::memory_order_acquire)) {
                runAdvanced.store(0);
                progress->setCompletedUnitCount(0);
                progress->setTotalUnitCount(total);
            }
        },
        [](int32_t count) {
            ZUVProgress* progress = runProgress.load(std::memory_order_acquire);
            // A cancelled pass ends with every row's advance and question
            // alone: the count it would add is dropped by filterProgressEnd
            // anyway, and queueing the rows on the lock is what took time.
            if (progress && !progress->isCancelled()) {
                // The engine advances once a row from every worker; the
                // observers (a progress bar) hear of each thousandth of the
                // total, which keeps the workers from queueing on them. Past
                // the total the fraction stays 1, so only reaching it is told.
                const int64_t total = progress->totalUnitCount();
                const int64_t after = runAdvanced.fetch_add(count) + count;
                const int64_t before = after - count;
                const bool visible =
                    total <= 0 || (before < total && (after >= total || before * 1000 / total !=
                                                                            after * 1000 / total));
                if (!visible) {
                    progress->addCompletedUnitCount(count, false);
                    return;
                }
                std::lock_guard<std::mutex> lock(filterLock);
                progress->addCompletedUnitCount(count, true);
            }
        });
    filterProgressCancel();
    std::unique_ptr<FilterBase> previous;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        previous = std::exchange(dissolve, std::move(engine));
    }
}

void filterDestroy(void) {
    // The stage under way stops at its next abort question; the lock then
    // waits for it to return.
    filterProgressCancel();
    std::unique_ptr<FilterBase> previous;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        previous = std::move(dissolve);
    }
}

void filterProgressStart(int64_t total) {
    // Adopted by the run's progress, which the preview makes current first.
    auto progress = ZUVProgress::make(total);
    runAdvanced.store(0);
    std::lock_guard<std::mutex> lock(progressMutex);
    filterProgress = std::move(progress);
    runProgress.store(filterProgress.get(), std::memory_order_release);
}

void filterProgressEnd(void) {
    std::shared_ptr<ZUVProgress> progress;
    {
        std::lock_guard<std::mutex> lock(progressMutex);
        runProgress.store(nullptr, std::memory_order_release);
        progress = std::exchange(filterProgress, nullptr);
    }
    if (progress) {
        std::lock_guard<std::mutex> lock(filterLock);
        progress->setCompletedUnitCount(progress->totalUnitCount());
    }
}

void filterProgressCancel(void) {
    std::unique_lock<std::mutex> lock(progressMutex);
    const std::shared_ptr<ZUVProgress> progress = filterProgress;
    lock.unlock();
    if (progress) progress->cancel();
}

// ---- Engine stages ----

int32_t filterPrepare(const void* data, int32_t rowBytes, int32_t colBytes, VRect rect) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (!dissolve) return memFullErr;
    dissolve->Prepare(data, rowBytes, colBytes, rect);
    return dissolve->BufferRefused() ? memFullErr : noErr;
}

void filterVisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes, const uint8_t* mask,
                              int32_t maskRowBytes, VRect rect) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve) dissolve->VisualizeSelection(data, rowBytes, colBytes, mask, maskRowBytes, rect);
}

void filterCalculateMedianAndContrastDifference(VRect region, const uint8_t* mask,
                                                int32_t maskRowBytes, VRect tile,
                                                FilterSettings settings, int32_t offset) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve)
        dissolve->CalculateMedianAndContrastDifference(settings, region, mask, maskRowBytes, tile,
                                                       offset, RectOrigin(tile));
}

void filterMarkDefects(const uint8_t* mask, const uint8_t* selection, int32_t selectionRowBytes,
                       VRect rect, int32_t offset, int32_t detectionIntensity,
                       const uint8_t* intensityPlane, const uint8_t* brushPlane, int32_t stride) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve)
        dissolve->MarkDefects(mask, selection, selectionRowBytes, RectSize(rect), offset,
                              detectionIntensity, intensityPlane, brushPlane, stride,
                              RectOrigin(rect));
}

void filterIgnoreSmallDefects(VRect rect, int32_t tileSize) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve) dissolve->IgnoreSmallDefects(RectSize(rect), tileSize, RectOrigin(rect));
}

void filterWriteOutData(const void* in, void* out, int32_t rowBytes, int32_t colBytes, VRect rect,
                        int32_t offset, const uint8_t* brushPlane, int32_t stride) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve)
        dissolve->WriteOutData(in, rowBytes, colBytes, out, rowBytes, colBytes, RectSize(rect),
                               offset, brushPlane, stride);
}

void filterWriteOutDefects(uint8_t* out, int32_t rowBytes, VRect rect, int32_t offset,
                           const uint8_t* brushPlane, int32_t stride) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve)
        dissolve->WriteOutDefects(out, rowBytes, RectSize(rect), offset, brushPlane, stride,
                                  RectOrigin(rect));
}

void filterCorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, VRect rect) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (dissolve)
        dissolve->CorrectDefects(data, rowBytes, colBytes, RectSize(rect), RectOrigin(rect));
}

bool filterBufferRefused(void) {
    std::lock_guard<std::mutex> lock(engineMutex);
    return dissolve && dissolve->BufferRefused();
}

// ---- Host queries ----

VRect filterRectangle(void) {
    const FilterRecord* fr = hostRecord();
    return fr && fr->bigDocumentData ? GetFilterRect() : VRect{0, 0, 0, 0};
}

int32_t filterDepth(void) {
    const FilterRecord* fr = hostRecord();
    return fr ? fr->depth : 0;
}

int16_t filterInputChannels(void) {
    const FilterRecord* fr = hostRecord();
    return fr ? CSPlanesFromMode(fr->imageMode, fr->planes) : 0;
}

int16_t filterOutputChannels(void) { return filterInputChannels(); }

int16_t filterExtraChannels(void) {
    const int16_t channels = filterOutputChannels();
    return channels <= 3 ? int16_t(4 - channels) : int16_t(0);
}

int16_t filterColorspace(void) {
    const FilterRecord* fr = hostRecord();
    return fr ? CSModeToSpace(fr->imageMode) : int16_t(-1);
}

bool filterIsLabColor(void) { return filterColorspace() == 3; }
bool filterIsCMYK(void) { return filterColorspace() == 2; }
bool filterIsGray(void) { return filterColorspace() == 4; }

int32_t filterMaskRowBytes(void) {
    const FilterRecord* fr = hostRecord();
    return fr ? fr->maskRowBytes : 0;
}

const uint8_t* filterSelectionMask(int64_t offset) {
    const FilterRecord* fr = hostRecord();
    if (!fr || !fr->maskData) return nullptr;
    return static_cast<const uint8_t*>(fr->maskData) + offset;
}

bool zoomWithScrollWheel(void) { return ZUVPlugin::booleanProperty(FourCC("zScW")); }

// ---- Pixel transfer ----

int32_t readImageData(uint8_t* dst) {
    FilterRecord* fr = hostRecord();
    if (!fr || !fr->bigDocumentData || !fr->advanceState) return errHostGeneric;
    const int32_t depth = fr->depth;
    if (depth != 8 && depth != 16 && depth != 32) return filterBadParameters;

    const VRect rect = GetFilterRect();
    const int16_t n = filterInputChannels();
    const int16_t extra = filterExtraChannels();
    SetInRect(rect);
    SetMaskRect(rect);
    fr->inputRate = kFixedOne;
    fr->maskRate = kFixedOne;
    fr->inputPadding = 255;
    fr->maskPadding = 255;
    fr->wantsAbsolute = 1;
    fr->inLoPlane = 0;
    fr->inHiPlane = int16_t(n - 1);

    const OSErr err = fr->advanceState();
    if (err != noErr) return err;
    if (!fr->inData) return errHostGeneric;

    const int32_t width = RectWidth(rect), height = RectHeight(rect);
    switch (depth) {
    case 8:
        copyRows(dst, *fr, width, height, n, extra, 1, [](const uint8_t* s) { return *s; });
        break;
    case 16:
        copyRows(dst, *fr, width, height, n, extra, 2, [](const uint8_t* s) {
            uint16_t v;
            std::memcpy(&v, s, sizeof v);
            return byteFrom16(v);
        });
        break;
    default: {
        const bool oneChannel = n == 1;
        copyRows(dst, *fr, width, height, n, extra, 4, [oneChannel](const uint8_t* s) {
            float f;
            std::memcpy(&f, s, sizeof f);
            return byteFromFloat(f, oneChannel);
        });
        break;
    }
    }
    return noErr;
}

void displayRect(VRect src, const ZUVGraphicsContext* context, int32_t side, const void* data,
                 int32_t rowBytes, int32_t colBytes) {
    const FilterRecord* fr = hostRecord();
    if (!fr || !fr->displayPixels || !fr->bigDocumentData || !context) return;

    PSPixelMap map{};
    map.version = 1;
    map.bounds = fr->bigDocumentData->inRect32;
    map.imageMode = DisplayPixelsMode(fr->imageMode);
    map.rowBytes = rowBytes;
    map.colBytes = colBytes;
    map.planeBytes = 1;
    map.baseAddr = const_cast<void*>(data);

    ZUVPlatformContext platform{
        context->pixels, context->rowBytes, context->width, context->height, 0, 0, side, side};
    // The map's bounds are in the host image's coordinates, with baseAddr at
    // their top-left pixel; src is in the working copy's, so it is moved by
    // the bounds' origin to name the same pixels.
    const VRect32 source{src.top + map.bounds.top, src.left + map.bounds.left,
                         src.bottom + map.bounds.top, src.right + map.bounds.left};
    fr->displayPixels(&map, &source, 0, 0, &platform);
}

}  // extern "C"
