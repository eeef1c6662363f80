/*
 * Copies rectangles field by field between the engine's VRect and the host record's 32-bit form;
 * nothing is kept here, so values live only in the current record.
 */
#include "FilterBigDocument.h"

#include "ZUVPlugin.h"

namespace {

BigDocumentStruct& bigDocument() { return *ZUVPlugin::gFilterRecord->bigDocumentData; }

VRect32 toHost(const VRect& r) { return {r.top, r.left, r.bottom, r.right}; }
VRect fromHost(const VRect32& r) { return {r.top, r.left, r.bottom, r.right}; }

}  // namespace

VRect GetFilterRect() { return fromHost(bigDocument().filterRect32); }

void SetInRect(const VRect& rect) { bigDocument().inRect32 = toHost(rect); }
void SetOutRect(const VRect& rect) { bigDocument().outRect32 = toHost(rect); }
void SetMaskRect(const VRect& rect) { bigDocument().maskRect32 = toHost(rect); }

// An empty rectangle in all three areas is the request for nothing.
void ClearRequests() {
    const VRect none{0, 0, 0, 0};
    SetInRect(none);
    SetOutRect(none);
    SetMaskRect(none);
}
