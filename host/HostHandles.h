// Host-owned memory blocks behind the handle suite. A handle survives
// between plug-in calls; its address is valid only while it is locked and
// may move when it is resized.
#pragma once

#include <cstdint>
#include <string_view>

#include "HostFilterInterface.h"

PSHandleSuite2* HostHandleSuite();

// The same operations for the host's own use.
Handle NewHostHandle(int32_t size);
void DisposeHostHandle(Handle h);
// The bytes of h without locking it (the host never moves a handle while it
// reads it). Empty for a null handle.
std::string_view HostHandleBytes(Handle h);

// Handles made and not yet disposed, over the whole process (for tests).
int64_t LiveHostHandles();
