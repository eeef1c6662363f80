#include "ZUVOperation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ColorUtilities.h"
#include "FilterBase.h"
#include "FilterBigDocument.h"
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

// Makes the tile's output its input, for a tile the engine gave up on.
void copyInputToOutput(const FilterRecord& fr, const VSize& size, int32_t pixelBytes) {
    for (int32_t y = 0; y < size.height; ++y) {
        const char* in = static_cast<const char*>(fr.inData) + int64_t(y) * fr.inRowBytes;
        char* out = static_cast<char*>(fr.outData) + int64_t(y) * fr.outRowBytes;
        for (int32_t x = 0; x < size.width; ++x)
            std::memcpy(out + int64_t(x) * fr.outColumnBytes, in + int64_t(x) * fr.inColumnBytes,
                        size_t(pixelBytes));
    }
}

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
        // No dialog: a build without one, or a process without a display;
        // the host words the message for its cause.
        if (dialogFactory()) dialog = dialogFactory()();
        if (!dialog) return errDialogUnavailable;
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
    const int32_t tileH = fr->outTileHeight, tileW = fr->outTileWidth;
    if (tileH <= 0 || tileW <= 0 || !fr->advanceState) return filterBadParameters;

    const VRect rect = GetFilterRect();
    const int64_t width = RectWidth(rect), height = RectHeight(rect);
    const int64_t rows = (tileH + height - 1) / tileH;
    const int64_t cols = (tileW + width - 1) / tileW;

    const int16_t planes = CSPlanesFromMode(fr->imageMode, fr->planes);
    // The engine takes one to four channels and stops the process on more.
    if (planes < 1 || planes > maxChannels) return filterBadParameters;
    const int32_t pixelBytes = planes * sampleBytes(fr->depth);

    fr->inputRate = kFixedOne;
    fr->maskRate = kFixedOne;
    fr->inputPadding = 255;
    fr->maskPadding = 255;
    const int32_t total = int32_t(rows * cols);
    int32_t done = 0;

    // Default callbacks: the engine never stops inside a tile, the run
    // cancels between tiles.
    std::unique_ptr<FilterBase> engine =
        createFilter(CSModeToSpace(fr->imageMode), planes, fr->depth);

    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t k = 0; k < cols; ++k) {
            VRect tile;
            tile.top = rect.top + i * tileH;
            tile.left = rect.left + k * tileW;
            tile.bottom = std::min(tile.top + tileH, rect.bottom);
            tile.right = std::min(tile.left + tileW, rect.right);
            const VRect local = OffsetRect(tile, -rect.left, -rect.top);
            const VSize size = RectSize(tile);

            SetInRect(tile);
            SetOutRect(tile);
            if (fr->haveMask) SetMaskRect(tile);
            fr->wantsAbsolute = 1;
            fr->inLoPlane = fr->outLoPlane = 0;
            fr->inHiPlane = fr->outHiPlane = int16_t(planes - 1);

            const OSErr err = fr->advanceState();
            if (err != noErr) return err;
            if (!fr->inData || !fr->outData) return errHostGeneric;

            // Only a requested selection is valid for this tile.
            const uint8_t* selection =
                ignoreSelection || !fr->haveMask ? nullptr
                                                 : static_cast<const uint8_t*>(fr->maskData);
            const int32_t offset = local.left + local.top * stride;

            // An engine that could not get its buffers did nothing to the
            // tile; its output becomes its input and the run stops.
            auto refused = [&] {
                if (!engine->BufferRefused()) return false;
                copyInputToOutput(*fr, size, pixelBytes);
                return true;
            };

            engine->Prepare(fr->inData, fr->inRowBytes, fr->inColumnBytes, tile);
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
            engine->WriteOutData(fr->inData, fr->inRowBytes, fr->inColumnBytes, fr->outData,
                                 fr->outRowBytes, fr->outColumnBytes, size, offset, nullptr,
                                 stride);
            if (refused()) return memFullErr;
            engine->CorrectDefects(fr->outData, fr->outRowBytes, fr->outColumnBytes, size,
                                   VPointZero);
            if (refused()) return memFullErr;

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
