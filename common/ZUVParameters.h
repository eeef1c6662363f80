// Parameters in an action descriptor: the one layout shared by the host's
// registry entry and the recorded action.
#pragma once

#include "HostFilterInterface.h"
#include "ZUVShared.h"

namespace ZUVPlugin {

// A key that is missing or cannot be read leaves its field as it was; integer
// keys are clamped to their ranges, everything else is taken as stored.
void ReadParameters(Parameters* parameters, PIActionDescriptor descriptor);
// Puts every key; a window frame that is all zero is erased instead, so that
// reading it back keeps the frame the reader already has.
void WriteParameters(const Parameters* parameters, PIActionDescriptor descriptor);
// A new descriptor holding the parameters, in *descriptor; the caller frees it.
// Answers the host's error of making it, or errHostGeneric when the host
// answers 0 without a descriptor.
OSErr MakeParameterDescriptor(const Parameters* parameters, PIActionDescriptor* descriptor);

}  // namespace ZUVPlugin
