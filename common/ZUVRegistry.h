// The parameters used last, kept in the host's descriptor registry across
// host restarts.
#pragma once

#include "HostFilterInterface.h"
#include "ZUVShared.h"

namespace ZUVPlugin {

extern const char* const kRegistryKey;

// Without a registry entry the parameters stay as they are; answers the
// host's error of the look-up (0 when an entry was read).
OSErr ReadRegistryParameters(Parameters* parameters);
// Answers the host's error of making or registering the descriptor.
OSErr WriteRegistryParameters(const Parameters* parameters);

}  // namespace ZUVPlugin
