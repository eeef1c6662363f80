#include "ZUVPlugin.h"

#include <algorithm>

#include "ColorUtilities.h"
#include "FilterBigDocument.h"
#include "ZUVOperation.h"
#include "ZUVRegistry.h"
#include "ZUVScripting.h"
#include "ZUVSuites.h"

namespace ZUVPlugin {

FilterRecord* gFilterRecord = nullptr;
int16_t* gResult = nullptr;
intptr_t* gDataHandle = nullptr;
PluginData* gData = nullptr;
Parameters* gParams = nullptr;
Ptr savedIntensityMask = nullptr;
Ptr savedMaskSettings = nullptr;
Ptr savedMaskBitmaps = nullptr;

namespace {

constexpr int32_t kMaxTileSide = 512;

Ptr lock(Handle h) {
    Ptr address = nullptr;
    Boolean oldLock = 0;
    ZUVSuites::HandleSuite()->SetLock(h, 1, &address, &oldLock);
    return address;
}

void unlock(Handle h, Ptr& address) {
    Ptr ignored = nullptr;
    Boolean oldLock = 0;
    ZUVSuites::HandleSuite()->SetLock(h, 0, &ignored, &oldLock);
    address = nullptr;
}

// A handle kept by the host for the plug-in, made when absent. A handle too
// small for its record (from another build of the plug-in, say) is grown and
// counts as new, so the record is never read or written past its end. Null
// when it cannot be made or grown; a handle that could not be grown is still
// the host's, so the caller leaves it where it was.
Handle keptHandle(Handle h, int32_t size, bool& isNew) {
    PSHandleSuite2* suite = ZUVSuites::HandleSuite();
    isNew = false;
    if (h && suite->GetSize(h) < size) {
        if (suite->SetSize(h, size) != noErr) return nullptr;
        isNew = true;
    }
    if (!h) {
        h = suite->New(size);
        isNew = true;
    }
    return h;
}

}  // namespace

void dispatchSelector(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result) {
    gFilterRecord = record;
    gResult = result;
    gDataHandle = data;
    gData = nullptr;
    record->bigDocumentData->PluginUsing32BitCoordinates = 1;
    switch (selector) {
    case filterSelectorPrepare: DoPrepare(); break;
    case filterSelectorStart: DoStart(); break;
    case filterSelectorContinue: DoContinue(); break;
    default: break;  // parameters, finish: nothing to do
    }
}

void DoPrepare() {
    FilterRecord* fr = gFilterRecord;
    fr->bufferSpace = 0;
    const VRect rect = GetFilterRect();
    const int32_t h = std::min(RectHeight(rect), kMaxTileSide);
    const int32_t w = std::min(RectWidth(rect), kMaxTileSide);
    int16_t f = int16_t(2 * CSPlanesFromMode(fr->imageMode, fr->planes) + 1);
    if (fr->maskData) ++f;
    const int32_t estimate = h * w * f;
    if (fr->maxSpace > estimate) fr->maxSpace = estimate;
}

void DoStart() {
    LockHandles();
    if (!gParams || !gData) {
        UnlockHandles();
        *gResult = memFullErr;
        return;
    }
    try {
        ReadRegistryParameters(gParams);
        bool displayDialog = gData->firstRun != 0;
        const OSErr err = ReadScriptParameters(gParams, &displayDialog);
        // A recorded descriptor that cannot be read ends the start with its
        // error: neither the dialog nor the run takes place, and the host must
        // not take the untouched image for a filtered one.
        *gResult = err == noErr ? DoUI(displayDialog) : err;
    } catch (...) {
        UnlockHandles();
        throw;
    }
    UnlockHandles();
}

void DoContinue() { ClearRequests(); }

void LockHandles() {
    FilterRecord* fr = gFilterRecord;
    gParams = nullptr;
    gData = nullptr;
    savedIntensityMask = savedMaskSettings = savedMaskBitmaps = nullptr;
    bool paramsNew = false;
    if (Handle params = keptHandle(fr->parameters, int32_t(sizeof(Parameters)), paramsNew)) {
        fr->parameters = params;
        gParams = reinterpret_cast<Parameters*>(lock(params));
        if (gParams && paramsNew) DefaultParameters(gParams);
    }

    bool dataNew = false;
    if (Handle data = keptHandle(reinterpret_cast<Handle>(*gDataHandle),
                                 int32_t(sizeof(PluginData)), dataNew)) {
        *gDataHandle = reinterpret_cast<intptr_t>(data);
        gData = reinterpret_cast<PluginData*>(lock(data));
        if (gData) {
            if (dataNew) InitData();
            if (gData->intensityMask) savedIntensityMask = lock(gData->intensityMask);
            if (gData->maskSettings) savedMaskSettings = lock(gData->maskSettings);
            if (gData->maskBitmaps) savedMaskBitmaps = lock(gData->maskBitmaps);
        }
    }
    if (!gParams || !gData) *gResult = memFullErr;
}

void UnlockHandles() {
    if (gData) {
        if (gData->intensityMask) unlock(gData->intensityMask, savedIntensityMask);
        if (gData->maskSettings) unlock(gData->maskSettings, savedMaskSettings);
        if (gData->maskBitmaps) unlock(gData->maskBitmaps, savedMaskBitmaps);
    }
    // Only what LockHandles locked: a handle it could not grow stays as the
    // host holds it.
    Ptr address = nullptr;
    if (gData && gDataHandle && *gDataHandle)
        unlock(reinterpret_cast<Handle>(*gDataHandle), address);
    gData = nullptr;
    if (gParams && gFilterRecord && gFilterRecord->parameters)
        unlock(gFilterRecord->parameters, address);
    gParams = nullptr;
}

void InitData() {
    *gData = PluginData{};
    gData->firstRun = 1;
}

bool booleanProperty(uint32_t key) {
    const FilterRecord* fr = gFilterRecord;
    if (!fr || !fr->propertyProcs || !fr->propertyProcs->getPropertyProc) return false;
    intptr_t value = 0;
    const OSErr err = fr->propertyProcs->getPropertyProc(FourCC("8BIM"), key, 0, &value, nullptr);
    return err == noErr && value != 0;
}

}  // namespace ZUVPlugin
