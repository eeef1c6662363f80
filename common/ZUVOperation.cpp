#include "ZUVOperation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ColorUtilities.h"
#include "FilterBase.h"
#include "FilterBigDocument.h"
#include "ParallelRows.h"
#include "ZUVPlugin.h"
#include "ZUVRegistry.h"
#include "ZUVScripting.h"
#include "ZUVSuites.h"

namespace ZUVPlugin {
namespace {

// Made on first use: the dialog registers itself from a static initialiser
// of another file, which may run before this file's own.
DialogFactory& dialogFactory() {
    static DialogFactory factory;
    return factory;
}
AboutHandler& aboutHandler() {
    static AboutHandler handler;
    return handler;
}

constexpr int64_t kMaxHandleSize = std::numeric_limits<int32_t>::max();

// What the final run filters with: settings, the area to examine and the
// planes, all in the planes' coordinates.
struct RunInputs {
    FilterSettings settings;
    VRect area;
    int32_t stride = 0;
    const uint8_t* mask = nullptr;
    const uint8_t* intensity = nullptr;
};

VRect wholeFilterArea() {
    const VRect rect = GetFilterRect();
    return {0, 0, RectHeight(rect), RectWidth(rect)};
}

int64_t handleSize(Handle h) { return h ? ZUVSuites::HandleSuite()->GetSize(h) : 0; }

// Keeps the masks of a confirmed dialog in the data record. When a handle
// cannot be sized the hand-over ends without any copy and answers -108: the
// run must not filter with half-stored masks. Handles sized before the
// failure no longer match the planes the record described, so the record
// then keeps no planes at all.
OSErr storeDialogMasks(const MaskInfo& info) {
    PluginData& d = *gData;
    const int64_t plane = info.bytesPerPlane;
    const int32_t count = info.mapCount;
    const bool sizesFit = plane >= 0 && count >= 0 && (count == 0 || info.maps) &&
                          (count == 0 || plane <= kMaxHandleSize / count);
    if (!sizesFit ||
        !resizeHandle(d.intensityMask, savedIntensityMask, info.intensityData ? plane : 0) ||
        !resizeHandle(d.maskSettings, savedMaskSettings, int64_t(count) * sizeof(FilterSettings)) ||
        !resizeHandle(d.maskBitmaps, savedMaskBitmaps, int64_t(count) * plane)) {
        d.maskCount = 0;
        d.bytesPerPlane = 0;
        d.maskRowBytes = 0;
        return memFullErr;
    }
    if (info.intensityData) std::memcpy(savedIntensityMask, info.intensityData, size_t(plane));
    d.maskRowBytes = info.bytesPerRow;
    d.maskCount = count;
    d.bytesPerPlane = plane;
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(savedMaskSettings + i * sizeof(FilterSettings), &info.maps[i].settings,
                    sizeof(FilterSettings));
        char* to = savedMaskBitmaps + int64_t(i) * plane;
        if (info.maps[i].bitmap)
            std::memcpy(to, info.maps[i].bitmap, size_t(plane));
        else
            std::memset(to, 0, size_t(plane));
    }
    d.firstRun = 0;
    return noErr;
}

// The run takes the first mask only; the others stay saved.
RunInputs inputsFromDialog(const MaskInfo& info) {
    RunInputs in{gParams->globalSettings, wholeFilterArea()};
    in.stride = info.bytesPerRow;
    in.intensity = info.intensityData;
    if (info.mapCount > 0 && info.maps) {
        in.settings = info.maps[0].settings;
        in.area = in.settings.bounds;
        in.mask = info.maps[0].bitmap;
    }
    return in;
}

// What an earlier confirmed dialog saved. A recorded action may play on
// another image than the dialog saw; planes that do not cover this filter
// rectangle would be read past their end, so then none are used and the run
// is the one of a host that never confirmed a dialog.
RunInputs inputsFromSavedMasks() {
    RunInputs in{gParams->globalSettings, wholeFilterArea()};
    const PluginData& d = *gData;
    const int64_t width = in.area.right, height = in.area.bottom;
    const bool planesCover = width > 0 && height > 0 && d.maskRowBytes >= width &&
                             (height - 1) * d.maskRowBytes + width <= d.bytesPerPlane;
    if (!planesCover) return in;
    in.stride = d.maskRowBytes;
    if (savedIntensityMask && handleSize(d.intensityMask) >= d.bytesPerPlane)
        in.intensity = reinterpret_cast<const uint8_t*>(savedIntensityMask);
    if (d.maskCount > 0 && savedMaskSettings && savedMaskBitmaps &&
        handleSize(d.maskSettings) >= int64_t(d.maskCount) * int64_t(sizeof(FilterSettings)) &&
        handleSize(d.maskBitmaps) >= d.maskCount * d.bytesPerPlane) {
        std::memcpy(&in.settings, savedMaskSettings, sizeof(FilterSettings));
        in.area = in.settings.bounds;
        in.mask = reinterpret_cast<const uint8_t*>(savedMaskBitmaps);
    }
    return in;
}

int32_t sampleBytes(int32_t depth) { return depth == 16 ? 2 : depth == 32 ? 4 : 1; }

// Copies the pixels of part (a rectangle of the source's pixels) to the
// destination's top-left; rows on all cores, as a tile's are megabytes.
void copyPixels(const void* from, int32_t fromRowBytes, int32_t fromColBytes, const VRect& part,
                void* to, int32_t toRowBytes, int32_t toColBytes, int32_t pixelBytes) {
    parallelRows(RectHeight(part), [&](int32_t y) {
        const char* in = static_cast<const char*>(from) + int64_t(part.top + y) * fromRowBytes +
                         int64_t(part.left) * fromColBytes;
        char* out = static_cast<char*>(to) + int64_t(y) * toRowBytes;
        if (fromColBytes == pixelBytes && toColBytes == pixelBytes) {
            std::memcpy(out, in, size_t(RectWidth(part)) * size_t(pixelBytes));
            return;
        }
        for (int32_t x = 0; x < RectWidth(part); ++x)
            std::memcpy(out + int64_t(x) * toColBytes, in + int64_t(x) * fromColBytes,
                        size_t(pixelBytes));
    });
}

// A block from the host's buffer suite, so that it counts against the host's
// memory budget like the engine's buffers; empty when the host refused it.
class SuiteBlock {
public:
    explicit SuiteBlock(int64_t bytes) {
        if (bytes <= 0 || bytes > int64_t(std::numeric_limits<int32_t>::max())) return;
        uint32_t granted = uint32_t(bytes);
        suite_ = ZUVSuites::BufferSuite();
        data_ = suite_->New(&granted, granted);
        if (data_ && granted != uint32_t(bytes)) release();
        if (data_) size_ = bytes;
    }
    ~SuiteBlock() { release(); }
    SuiteBlock(const SuiteBlock&) = delete;
    SuiteBlock& operator=(const SuiteBlock&) = delete;
    char* data() const { return data_; }
    int64_t size() const { return size_; }

private:
    void release() {
        if (data_) suite_->Dispose(&data_);
        data_ = nullptr;
    }
    PSBufferSuite1* suite_ = nullptr;
    Ptr data_ = nullptr;
    int64_t size_ = 0;
};

}  // namespace

void SetDialogFactory(DialogFactory factory) { dialogFactory() = std::move(factory); }
void SetAboutHandler(AboutHandler handler) { aboutHandler() = std::move(handler); }

bool resizeHandle(Handle& handle, Ptr& address, int64_t size) {
    if (size < 0 || size > kMaxHandleSize) return false;
    PSHandleSuite2* suite = ZUVSuites::HandleSuite();
    Boolean oldLock = 0;
    if (handle) {
        Ptr ignored = nullptr;
        suite->SetLock(handle, 0, &ignored, &oldLock);
        address = nullptr;
        const OSErr err = suite->SetSize(handle, int32_t(size));
        suite->SetLock(handle, 1, &address, &oldLock);
        return err == noErr && (address || size == 0);
    }
    Handle made = suite->New(int32_t(size));
    if (!made) return size == 0;
    handle = made;
    suite->SetLock(handle, 1, &address, &oldLock);
    return address || size == 0;
}

OSErr DoUI(bool displayDialog) {
    // Released on return, after the run: the planes of its maskInfo live in it.
    std::unique_ptr<PluginDialog> dialog;
    RunInputs inputs;
    if (displayDialog) {
        // No dialog: a build without one, or a registered dialog that finds
        // no display to open on; the host words the message for its cause.
        if (!dialogFactory()) return errDialogUnavailable;
        dialog = dialogFactory()();
        if (!dialog) return errNoDisplay;
        dialog->setParameters(*gParams);
        if (!dialog->showPluginWindow()) return userCanceledErr;
        const Parameters confirmed = dialog->parameters();
        const MaskInfo info = dialog->maskInfo();
        const OSErr stored = storeDialogMasks(info);
        if (stored != noErr) return stored;
        *gParams = confirmed;
        inputs = inputsFromDialog(info);
    } else {
        inputs = inputsFromSavedMasks();
    }
    // The final run always marks inside the host's selection only.
    const OSErr result = PerformFilter(inputs.settings, inputs.area, inputs.stride, inputs.mask,
                                       inputs.intensity, false);
    WriteScriptParameters(gParams);
    WriteRegistryParameters(gParams);
    return result;
}

OSErr PerformFilter(const FilterSettings& settings, const VRect& area, int32_t stride,
                    const uint8_t* mask, const uint8_t* intensity, bool ignoreSelection) {
    FilterRecord* fr = gFilterRecord;
    if (fr->outTileHeight <= 0 || fr->outTileWidth <= 0 || !fr->advanceState)
        return filterBadParameters;

    // Tile bounds in 64 bits: a tile side near the 32-bit limit must not
    // overflow past the filter rectangle.
    const VRect rect = GetFilterRect();
    const int64_t width = RectWidth(rect), height = RectHeight(rect);
    const int64_t tileH = std::min<int64_t>(fr->outTileHeight, std::max<int64_t>(height, 1));
    const int64_t tileW = std::min<int64_t>(fr->outTileWidth, std::max<int64_t>(width, 1));
    const int64_t rows = (height + tileH - 1) / tileH;
    const int64_t cols = (width + tileW - 1) / tileW;

    const int16_t planes = CSPlanesFromMode(fr->imageMode, fr->planes);
    // The engine takes one to four channels and stops the process on more.
    if (planes < 1 || planes > maxChannels) return filterBadParameters;
    const int32_t pixelBytes = planes * sampleBytes(fr->depth);

    fr->inputRate = kFixedOne;
    fr->maskRate = kFixedOne;
    fr->inputPadding = 255;
    fr->maskPadding = 255;
    const int32_t total =
        int32_t(std::min<int64_t>(rows * cols, std::numeric_limits<int32_t>::max()));
    int32_t done = 0;

    // Default callbacks: the engine never stops inside a tile, the run
    // cancels between tiles.
    std::unique_ptr<FilterBase> engine =
        createFilter(CSModeToSpace(fr->imageMode), planes, fr->depth);
    auto block = std::make_unique<SuiteBlock>(0);

    for (int64_t i = 0; i < rows; ++i) {
        for (int64_t k = 0; k < cols; ++k) {
            VRect tile;
            tile.top = int32_t(rect.top + i * tileH);
            tile.left = int32_t(rect.left + k * tileW);
            tile.bottom = int32_t(std::min<int64_t>(tile.top + tileH, rect.bottom));
            tile.right = int32_t(std::min<int64_t>(tile.left + tileW, rect.right));
            // The engine works over the tile grown by what its output pixels
            // depend on, so that every pixel comes out as in a run over the
            // whole filter rectangle; only the tile itself is written back.
            const VRect grown = IntersectRect(NeededRect(tile, settings.tileSize), rect);
            const VRect local = OffsetRect(grown, -rect.left, -rect.top);
            const VSize size = RectSize(grown);
            // The tile within the grown input.
            const VRect part = OffsetRect(tile, -grown.left, -grown.top);

            SetInRect(grown);
            SetOutRect(tile);
            if (fr->haveMask) SetMaskRect(grown);
            fr->wantsAbsolute = 1;
            fr->inLoPlane = fr->outLoPlane = 0;
            fr->inHiPlane = fr->outHiPlane = int16_t(planes - 1);

            const OSErr err = fr->advanceState();
            if (err != noErr) return err;
            if (!fr->inData || !fr->outData) return errHostGeneric;

            // Only a requested selection is valid for this tile.
            const uint8_t* selection = ignoreSelection || !fr->haveMask
                                           ? nullptr
                                           : static_cast<const uint8_t*>(fr->maskData);
            const int32_t offset = local.left + local.top * stride;

            // The corrected grown tile: the host's output buffer itself when
            // there is no margin, else a block of our own.
            // The block is kept for the next tiles while it holds them, as the
            // engine keeps its buffers.
            const bool direct = grown == tile;
            const int64_t blockBytes = direct ? 0 : int64_t(size.width) * size.height * pixelBytes;
            if (blockBytes > block->size()) {
                block.reset();
                block = std::make_unique<SuiteBlock>(blockBytes);
            }
            void* corrected = direct ? fr->outData : block->data();
            const int32_t correctedRowBytes = direct ? fr->outRowBytes : size.width * pixelBytes;
            const int32_t correctedColBytes = direct ? fr->outColumnBytes : pixelBytes;

            // An engine that could not get its buffers did nothing to the
            // tile; its output becomes its input and the run stops.
            auto refused = [&] {
                if (!engine->BufferRefused() && corrected) return false;
                copyPixels(fr->inData, fr->inRowBytes, fr->inColumnBytes, part, fr->outData,
                           fr->outRowBytes, fr->outColumnBytes, pixelBytes);
                return true;
            };
            if (refused()) return memFullErr;

            engine->Prepare(fr->inData, fr->inRowBytes, fr->inColumnBytes, grown);
            if (refused()) return memFullErr;
            engine->CalculateMedianAndContrastDifference(settings, IntersectRect(local, area), mask,
                                                         stride, local, offset, VPointZero);
            if (refused()) return memFullErr;
            engine->MarkDefects(mask, selection, fr->maskRowBytes, size, offset,
                                settings.detectionIntensity, intensity, nullptr, stride,
                                VPointZero);
            if (refused()) return memFullErr;
            engine->IgnoreSmallDefects(size, settings.tileSize, VPointZero);
            if (refused()) return memFullErr;
            engine->WriteOutData(fr->inData, fr->inRowBytes, fr->inColumnBytes, corrected,
                                 correctedRowBytes, correctedColBytes, size, offset, nullptr,
                                 stride);
            if (refused()) return memFullErr;
            engine->CorrectDefects(corrected, correctedRowBytes, correctedColBytes, size,
                                   VPointZero);
            if (refused()) return memFullErr;
            if (!direct)
                copyPixels(corrected, correctedRowBytes, correctedColBytes, part, fr->outData,
                           fr->outRowBytes, fr->outColumnBytes, pixelBytes);

            ++done;
            if (fr->progressProc) fr->progressProc(done, total);
            if (fr->abortProc && fr->abortProc()) return userCanceledErr;
        }
    }

    ClearRequests();
    return noErr;
}

void DoAbout() {
    if (aboutHandler()) aboutHandler()();
}

}  // namespace ZUVPlugin
