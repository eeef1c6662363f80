/*
 * Loads and saves the parameters as one descriptor under a fixed registry key, in the layout of
 * ZUVParameters. DoStart reads it before the recorded action, so recorded keys win.
 */
#include "ZUVRegistry.h"

#include "ZUVParameters.h"
#include "ZUVSuites.h"

namespace ZUVPlugin {

const char* const kRegistryKey = "197a3e20-db4b-11e5-a837-0800200c9a66";

OSErr ReadRegistryParameters(Parameters* parameters) {
    PIActionDescriptor descriptor = nullptr;
    const OSErr err = ZUVSuites::RegistrySuite()->Get(kRegistryKey, &descriptor);
    if (err == noErr && descriptor) {
        ReadParameters(parameters, descriptor);
        ZUVSuites::DescriptorSuite()->Free(descriptor);
    }
    return err;
}

OSErr WriteRegistryParameters(const Parameters* parameters) {
    PIActionDescriptor descriptor = nullptr;
    const OSErr made = MakeParameterDescriptor(parameters, &descriptor);
    if (made != noErr) return made;
    const OSErr err = ZUVSuites::RegistrySuite()->Register(kRegistryKey, descriptor, true);
    // This function made the descriptor, so it frees it whether or not Register succeeded.
    ZUVSuites::DescriptorSuite()->Free(descriptor);
    return err;
}

}  // namespace ZUVPlugin
