// Parameters in the host's recorded action (the descriptorParameters of the
// current call's record).
#pragma once

#include "HostFilterInterface.h"
#include "ZUVShared.h"

namespace ZUVPlugin {

// When the host passes a recorded descriptor, its keys replace the parameters
// and *displayDialog becomes whether the host asks for the dialog (play
// information 1), even when the descriptor cannot be read; answers the
// conversion's error. Without a descriptor nothing changes and it answers 0.
OSErr ReadScriptParameters(Parameters* parameters, bool* displayDialog);
// Records the parameters as the call's new descriptor, replacing the old one.
// Answers the error of making the descriptor, else 0.
OSErr WriteScriptParameters(const Parameters* parameters);

}  // namespace ZUVPlugin
