// Records and limits shared by the engine, the host layer, the bridge and the
// dialog. Fixed layout: records are passed by value across the bridge and
// copied byte for byte into host handles, so the layout is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RectUtilities.h"
#include "StoredSettings.h"

extern "C" {

struct FilterSettings {
    bool enabled;
    bool darkDefects;
    bool brightDefects;
    int32_t detectionIntensity;
    int32_t tileSize;
    int32_t defectColorRGB[4];  // red, green, blue, alpha; component 0..1 times 32767, truncated
    bool adaptiveRecognition;
    int32_t brushSize;
    int32_t brushIntensity;
    int32_t eraserSize;
    VRect bounds;  // a mask's bitmap area in plane coordinates; zero when global
};

struct Parameters {
    bool previewPrecision;
    double zoomFactor;
    VRect windowFrame;  // top = min y, left = min x, bottom = max y, right = max x; zero: none
    int32_t previewTab;
    bool ignoreSelection;
    FilterSettings globalSettings;
};

struct FilterMap {
    FilterSettings settings;
    uint8_t* bitmap;  // not owned: one byte a pixel of the filter rectangle
};

struct MaskInfo {
    int64_t bytesPerPlane;
    int32_t bytesPerRow;
    uint8_t* intensityData;
    uint8_t* brushData;
    int32_t mapCount;
    FilterMap* maps;
};

extern const int32_t kMinDetectionIntensity;
extern const int32_t kMaxDetectionIntensity;
extern const int32_t kMinTileSize;
extern const int32_t kMaxTileSize;
extern const int32_t kMinBrushSize;
extern const int32_t kMaxBrushSize;
extern const int32_t kMinBrushIntensity;
extern const int32_t kMaxBrushIntensity;
extern const int32_t kMinEraserSize;
extern const int32_t kMaxEraserSize;

}  // extern "C"

FilterSettings DefaultFilterSettings();
void DefaultParameters(Parameters* parameters);

// Where each stored setting lives in the record: calls visit(row, field) for
// every row of the table, in its order (record is a Parameters, const or not).
// A field's type must hold its row's: bool a boolean, int32_t an integer,
// double a unit float, four int32_t or a VRect a list of four.
template <class Record, class Visitor>
void ForEachStoredField(Record& record, Visitor&& visit) {
    namespace S = StoredSettings;
    auto& s = record.globalSettings;
    visit(S::previewPrecision, record.previewPrecision);
    visit(S::darkDefects, s.darkDefects);
    visit(S::brightDefects, s.brightDefects);
    visit(S::detectionIntensity, s.detectionIntensity);
    visit(S::tileSize, s.tileSize);
    visit(S::defectColor, s.defectColorRGB);
    visit(S::adaptiveRecognition, s.adaptiveRecognition);
    visit(S::brushSize, s.brushSize);
    visit(S::brushIntensity, s.brushIntensity);
    visit(S::eraserSize, s.eraserSize);
    visit(S::zoomFactor, record.zoomFactor);
    visit(S::windowFrame, record.windowFrame);
    visit(S::previewTab, record.previewTab);
    visit(S::ignoreSelection, record.ignoreSelection);
}

// The layout every side relies on (natural alignment, one-byte booleans).
static_assert(sizeof(bool) == 1);
static_assert(offsetof(FilterSettings, detectionIntensity) == 4);
static_assert(offsetof(FilterSettings, defectColorRGB) == 12);
static_assert(offsetof(FilterSettings, adaptiveRecognition) == 28);
static_assert(offsetof(FilterSettings, brushSize) == 32);
static_assert(offsetof(FilterSettings, bounds) == 44);
static_assert(sizeof(FilterSettings) == 60);
static_assert(offsetof(Parameters, zoomFactor) == 8);
static_assert(offsetof(Parameters, windowFrame) == 16);
static_assert(offsetof(Parameters, previewTab) == 32);
static_assert(offsetof(Parameters, ignoreSelection) == 36);
static_assert(offsetof(Parameters, globalSettings) == 40);
static_assert(sizeof(Parameters) == 104);
static_assert(offsetof(FilterMap, bitmap) == 64 && sizeof(FilterMap) == 72);
static_assert(offsetof(MaskInfo, bytesPerRow) == 8);
static_assert(offsetof(MaskInfo, intensityData) == 16);
static_assert(offsetof(MaskInfo, mapCount) == 32);
static_assert(offsetof(MaskInfo, maps) == 40 && sizeof(MaskInfo) == 48);
