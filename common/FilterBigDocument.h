// The host record's 32-bit rectangles: the filter rectangle it offers and the
// in, out and mask areas the plug-in requests for the next advanceState. All
// act on the current call's record (ZUVPlugin::gFilterRecord), which must
// carry bigDocumentData; the entry point refuses a call without it.
#pragma once

#include "RectUtilities.h"

VRect GetFilterRect();
void SetInRect(const VRect& rect);
void SetOutRect(const VRect& rect);
void SetMaskRect(const VRect& rect);
// Requests nothing: the host then serves no more tiles.
void ClearRequests();

namespace ZUVPlugin {
using ::ClearRequests;
using ::GetFilterRect;
using ::SetInRect;
using ::SetMaskRect;
using ::SetOutRect;
}  // namespace ZUVPlugin
