/*
 * Supplies the setting limits, which ReadParameters uses for clamping, and the starting values
 * that LockHandles puts into a new parameters handle before stored values replace them.
 */
#include "ZUVShared.h"

extern "C" {
const int32_t kMinDetectionIntensity = 1;
const int32_t kMaxDetectionIntensity = 20;
const int32_t kMinTileSize = 1;
const int32_t kMaxTileSize = 50;
const int32_t kMinBrushSize = 1;
const int32_t kMaxBrushSize = 100;
const int32_t kMinBrushIntensity = -10;
const int32_t kMaxBrushIntensity = 10;
const int32_t kMinEraserSize = 1;
const int32_t kMaxEraserSize = 100;
}

FilterSettings DefaultFilterSettings() {
    FilterSettings s{};
    s.enabled = true;
    s.darkDefects = true;
    s.brightDefects = false;
    s.detectionIntensity = 8;
    s.tileSize = 8;
    // Full red and full alpha, 1.0 times 32767 each, make an opaque red.
    s.defectColorRGB[0] = 32767;
    s.defectColorRGB[1] = 0;
    s.defectColorRGB[2] = 0;
    s.defectColorRGB[3] = 32767;
    s.adaptiveRecognition = false;
    s.brushSize = 20;
    s.brushIntensity = 10;
    s.eraserSize = 10;
    s.bounds = {0, 0, 0, 0};
    return s;
}

void DefaultParameters(Parameters* p) {
    *p = Parameters{};
    p->previewPrecision = false;
    p->zoomFactor = 1.0;
    // Zero means no frame yet, so WriteParameters stores none.
    p->windowFrame = {0, 0, 0, 0};
    p->previewTab = 1;
    p->ignoreSelection = false;
    p->globalSettings = DefaultFilterSettings();
}
