// The plug-in's side of the host's filter protocol: the selectors, the memory
// estimate, the start sequence and the two records the host keeps for the
// plug-in between calls. Everything runs on the host's main thread inside one
// host call; the globals describe that call.
#pragma once

#include <cstdint>

#include "HostFilterInterface.h"
#include "ZUVShared.h"

// The module's one export. For selector 0 record is the host's AboutRecord,
// otherwise its FilterRecord; data points to the host's data word.
extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record,
                                                                  intptr_t* data, int16_t* result);

namespace ZUVPlugin {

// Kept by the host in its data word between calls; filled after a confirmed
// dialog so that later runs without the dialog use the same masks.
struct PluginData {
    uint8_t firstRun;      // 1 until a dialog ends with OK
    int32_t maskRowBytes;  // row bytes of the saved planes
    Handle intensityMask;  // bytesPerPlane bytes, or none
    int32_t maskCount;
    int64_t bytesPerPlane;
    Handle maskSettings;  // maskCount FilterSettings records
    Handle maskBitmaps;   // maskCount planes of bytesPerPlane bytes
};

extern FilterRecord* gFilterRecord;  // read by the bridge while the dialog runs
extern int16_t* gResult;
extern intptr_t* gDataHandle;   // the host's data word: the handle of PluginData
extern PluginData* gData;       // locked, or null outside LockHandles..UnlockHandles
extern Parameters* gParams;     // locked, or null outside LockHandles..UnlockHandles
extern Ptr savedIntensityMask;  // locked addresses of gData's three handles, or null
extern Ptr savedMaskSettings;
extern Ptr savedMaskBitmaps;

void dispatchSelector(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result);
void DoPrepare();
void DoStart();
void DoContinue();
// Makes (when absent) and locks the parameters handle, the data record and the
// data record's handles; sets the result to -108 when a record is missing.
void LockHandles();
void UnlockHandles();
void InitData();
// A boolean host property ("8BIM", index 0): false when the host cannot say.
bool booleanProperty(uint32_t key);

}  // namespace ZUVPlugin
