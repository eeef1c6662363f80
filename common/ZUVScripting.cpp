/*
 * Exchanges the parameters with the recorded action of the current host call, found through
 * gFilterRecord. Reading turns the host's handle into a temporary descriptor and overlays its
 * keys; writing builds a descriptor and converts it to a handle kept in the host's record.
 */
#include "ZUVScripting.h"

#include <stdexcept>

#include "ZUVParameters.h"
#include "ZUVPlugin.h"
#include "ZUVSuites.h"

namespace ZUVPlugin {

OSErr ReadScriptParameters(Parameters* parameters, bool* displayDialog) {
    if (!displayDialog) throw std::invalid_argument("displayDialog");
    PIDescriptorParameters* dp = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    // Leaving before displayDialog is touched keeps the choice DoStart made from firstRun.
    if (!dp || !dp->descriptor) return noErr;
    PSActionDescriptorProcs* procs = ZUVSuites::DescriptorSuite();
    PIActionDescriptor descriptor = nullptr;
    const OSErr err = procs->HandleToDescriptor(dp->descriptor, &descriptor);
    if (err == noErr && descriptor) {
        ReadParameters(parameters, descriptor);
        procs->Free(descriptor);
    }
    *displayDialog = dp->playInfo == 1;
    return err;
}

OSErr WriteScriptParameters(const Parameters* parameters) {
    PIActionDescriptor descriptor = nullptr;
    const OSErr made = MakeParameterDescriptor(parameters, &descriptor);
    if (made != noErr) return made;
    PSActionDescriptorProcs* procs = ZUVSuites::DescriptorSuite();
    PIDescriptorParameters* dp = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    if (dp) {
        if (dp->descriptor) {
            ZUVSuites::HandleSuite()->Dispose(dp->descriptor);
            // Cleared so that the record does not keep pointing to the disposed handle.
            dp->descriptor = nullptr;
        }
        procs->AsHandle(descriptor, &dp->descriptor);
        dp->recordInfo = 0;
    }
    procs->Free(descriptor);
    return noErr;
}

}  // namespace ZUVPlugin
