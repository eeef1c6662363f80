/*
 * Moves a Parameters record into and out of an action descriptor through the host's descriptor
 * suite, one key a field. The registry and the recorded action both come through here, so a key
 * must keep the same type and unit in reading and writing. Reading overlays the keys it finds on
 * the record passed in, which lets DoStart stack the registry's values and then the recorded ones
 * on what the record already held. The enabled flag and the bounds of the settings have no key and
 * do not travel.
 */
#include "ZUVParameters.h"

#include <algorithm>

#include "ZUVSuites.h"

namespace ZUVPlugin {
namespace {

constexpr DescriptorKeyID kPreviewPrecision = FourCC("preC");
constexpr DescriptorKeyID kDarkDefects = FourCC("darK");
constexpr DescriptorKeyID kBrightDefects = FourCC("briT");
constexpr DescriptorKeyID kDetectionIntensity = FourCC("detI");
constexpr DescriptorKeyID kTileSize = FourCC("tilE");
constexpr DescriptorKeyID kDefectColor = FourCC("defC");
constexpr DescriptorKeyID kAdaptiveRecognition = FourCC("adaP");
constexpr DescriptorKeyID kBrushSize = FourCC("brsS");
constexpr DescriptorKeyID kBrushIntensity = FourCC("brsI");
constexpr DescriptorKeyID kEraserSize = FourCC("ersS");
constexpr DescriptorKeyID kZoomFactor = FourCC("zooM");
constexpr DescriptorKeyID kWindowFrame = FourCC("winF");
constexpr DescriptorKeyID kPreviewTab = FourCC("winT");
constexpr DescriptorKeyID kIgnoreSelection = FourCC("ignS");
constexpr DescriptorUnitID kUnitPercent = FourCC("#Prc");

// The descriptor's own ranges: wider than the dialog's for the tile size, and
// the split view (3) is not restored.
constexpr int32_t kDescriptorMaxTileSize = 100;
constexpr int32_t kDescriptorMaxPreviewTab = 2;

// Borrows the suite and the descriptor for one ReadParameters call and frees neither. Each getter
// reads into a local and assigns only on noErr, so a failed read cannot leave a half-changed
// field.
struct Reader {
    PSActionDescriptorProcs* suite;
    PIActionDescriptor descriptor;

    void boolean(DescriptorKeyID key, bool& field) const {
        Boolean value = 0;
        if (suite->GetBoolean(descriptor, key, &value) == noErr) field = value != 0;
    }
    // A value out of range moves to the nearer bound and is not rejected: a detection intensity of
    // 35 is read as 20, one of 0 as 1. lo must not exceed hi, as std::clamp requires.
    void integer(DescriptorKeyID key, int32_t& field, int32_t lo, int32_t hi) const {
        int32_t value = 0;
        if (suite->GetInteger(descriptor, key, &value) == noErr) field = std::clamp(value, lo, hi);
    }
    // The array reference fixes the length at four, matching the count given to the host. The
    // values are not clamped.
    void integers(DescriptorKeyID key, int32_t (&field)[4]) const {
        int32_t values[4] = {};
        if (suite->GetIntegers(descriptor, key, 4, values) == noErr) std::copy_n(values, 4, field);
    }
};

}  // namespace

void ReadParameters(Parameters* p, PIActionDescriptor descriptor) {
    if (!p || !descriptor) return;
    const Reader r{ZUVSuites::DescriptorSuite(), descriptor};
    FilterSettings& s = p->globalSettings;
    r.boolean(kPreviewPrecision, p->previewPrecision);
    r.boolean(kDarkDefects, s.darkDefects);
    r.boolean(kBrightDefects, s.brightDefects);
    r.integer(kDetectionIntensity, s.detectionIntensity, kMinDetectionIntensity,
              kMaxDetectionIntensity);
    // A stored tile size of 80 stays 80 here, although kMaxTileSize is 50.
    r.integer(kTileSize, s.tileSize, kMinTileSize, kDescriptorMaxTileSize);
    r.integers(kDefectColor, s.defectColorRGB);
    r.boolean(kAdaptiveRecognition, s.adaptiveRecognition);
    r.integer(kBrushSize, s.brushSize, kMinBrushSize, kMaxBrushSize);
    r.integer(kBrushIntensity, s.brushIntensity, kMinBrushIntensity, kMaxBrushIntensity);
    r.integer(kEraserSize, s.eraserSize, kMinEraserSize, kMaxEraserSize);
    DescriptorUnitID unit = 0;
    double zoom = 0;
    // The value is the factor itself (1.0 = 100 %) whatever unit it carries.
    if (r.suite->GetUnitFloat(descriptor, kZoomFactor, &unit, &zoom) == noErr) p->zoomFactor = zoom;
    int32_t frame[4] = {};
    if (r.suite->GetIntegers(descriptor, kWindowFrame, 4, frame) == noErr)
        p->windowFrame = RectFromArray(frame);
    // A stored 3 comes back as 2.
    r.integer(kPreviewTab, p->previewTab, 0, kDescriptorMaxPreviewTab);
    r.boolean(kIgnoreSelection, p->ignoreSelection);
}

void WriteParameters(const Parameters* p, PIActionDescriptor descriptor) {
    if (!p || !descriptor) return;
    PSActionDescriptorProcs* suite = ZUVSuites::DescriptorSuite();
    const FilterSettings& s = p->globalSettings;
    suite->PutBoolean(descriptor, kPreviewPrecision, p->previewPrecision);
    suite->PutBoolean(descriptor, kDarkDefects, s.darkDefects);
    suite->PutBoolean(descriptor, kBrightDefects, s.brightDefects);
    suite->PutInteger(descriptor, kDetectionIntensity, s.detectionIntensity);
    suite->PutInteger(descriptor, kTileSize, s.tileSize);
    suite->PutIntegers(descriptor, kDefectColor, 4, s.defectColorRGB);
    suite->PutBoolean(descriptor, kAdaptiveRecognition, s.adaptiveRecognition);
    suite->PutInteger(descriptor, kBrushSize, s.brushSize);
    suite->PutInteger(descriptor, kBrushIntensity, s.brushIntensity);
    suite->PutInteger(descriptor, kEraserSize, s.eraserSize);
    // The factor is written unscaled, so 100 % is stored as 1.0 and not 100. ReadParameters takes
    // the number the same way, and scaling on one side only would change the zoom on each round
    // trip.
    suite->PutUnitFloat(descriptor, kZoomFactor, kUnitPercent, p->zoomFactor);
    if (RectIsNull(p->windowFrame)) {
        // Merely skipping the put would leave an older frame in a descriptor that already holds
        // one.
        suite->Erase(descriptor, kWindowFrame);
    } else {
        int32_t frame[4];
        RectToArray(p->windowFrame, frame);
        suite->PutIntegers(descriptor, kWindowFrame, 4, frame);
    }
    suite->PutInteger(descriptor, kPreviewTab, p->previewTab);
    suite->PutBoolean(descriptor, kIgnoreSelection, p->ignoreSelection);
}

OSErr MakeParameterDescriptor(const Parameters* parameters, PIActionDescriptor* descriptor) {
    *descriptor = nullptr;
    const OSErr made = ZUVSuites::DescriptorSuite()->Make(descriptor);
    if (made != noErr) return made;
    // WriteParameters returns silently on a null descriptor, so without this test the callers
    // would see 0 and hand null to the host.
    if (!*descriptor) return errHostGeneric;
    WriteParameters(parameters, *descriptor);
    return noErr;
}

}  // namespace ZUVPlugin
