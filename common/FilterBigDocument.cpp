#include "FilterBigDocument.h"

#include "ZUVPlugin.h"

namespace {

BigDocumentStruct& bigDocument() { return *ZUVPlugin::gFilterRecord->bigDocumentData; }

VRect32 toHost(const VRect& r) { return {r.top, r.left, r.bottom, r.right}; }

}  // namespace

VRect GetFilterRect() {
    const VRect32& r = bigDocument().filterRect32;
    return {r.top, r.left, r.bottom, r.right};
}

void SetInRect(const VRect& rect) { bigDocument().inRect32 = toHost(rect); }
void SetOutRect(const VRect& rect) { bigDocument().outRect32 = toHost(rect); }
void SetMaskRect(const VRect& rect) { bigDocument().maskRect32 = toHost(rect); }
