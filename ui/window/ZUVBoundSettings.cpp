/*
 * Puts the bound properties on top of one Parameters record and the selected mask's filter
 * settings. A filter setter takes a copy from active(), changes one field and hands the whole copy
 * to setActive(), then announces the change by signal. Detection settings also request a preview,
 * while brush and eraser settings end a mask move instead. Presets enter through the same setters,
 * looked up by property name, except for the defect colour, which has its own path.
 */
#include "window/ZUVBoundSettings.h"

#include <QMetaProperty>

#include <algorithm>
#include <cmath>

#include "foundation/Utilities.h"
#include "masks/Mask.h"
#include "masks/ZUVMaskController.h"
#include "preview/ZUVPreviewController.h"
#include "window/ColorTuple.h"

ZUVBoundSettings::ZUVBoundSettings(ZUVMaskController& masks, Hooks hooks, QObject* parent)
    : QObject(parent), masks_(masks), hooks_(std::move(hooks)) {}

FilterSettings ZUVBoundSettings::active() const {
    if (const std::shared_ptr<Mask> mask = masks_.selectedMask()) return mask->settings;
    return parameters_.globalSettings;
}

// The whole record is written, not one field: with a mask selected, changing its tile size also
// copies its other filter settings over the global ones.
void ZUVBoundSettings::setActive(const FilterSettings& settings) {
    if (const std::shared_ptr<Mask> mask = masks_.selectedMask()) mask->settings = settings;
    parameters_.globalSettings = settings;
}

std::optional<QRectF> ZUVBoundSettings::rectForSelectedMask() const {
    const std::shared_ptr<Mask> mask = masks_.selectedMask();
    if (mask && mask->inverted) return std::nullopt;
    return masks_.selectedMaskBounds();
}

// Hooks may be empty, and calling an empty std::function throws, hence the test here and in
// showSizeCursor().
void ZUVBoundSettings::request(std::optional<QRectF> rect, UpdateReason reason) {
    if (hooks_.requestPreview) hooks_.requestPreview(rect, reason);
}

void ZUVBoundSettings::showSizeCursor(int radius, const QColor& color) {
    if (hooks_.showSizeCursor) hooks_.showSizeCursor(radius, color);
}

bool ZUVBoundSettings::darkDefects() const { return active().darkDefects; }
bool ZUVBoundSettings::brightDefects() const { return active().brightDefects; }
int ZUVBoundSettings::detectionIntensity() const { return active().detectionIntensity; }
int ZUVBoundSettings::tileSize() const { return active().tileSize; }
bool ZUVBoundSettings::adaptiveRecognition() const { return active().adaptiveRecognition; }
QColor ZUVBoundSettings::defectColor() const { return ColorTuple::color(active().defectColorRGB); }
int ZUVBoundSettings::brushSize() const { return active().brushSize; }
int ZUVBoundSettings::brushIntensity() const { return active().brushIntensity; }
int ZUVBoundSettings::eraserSize() const { return active().eraserSize; }

// Dark and bright: switching one kind off while the other is off turns the
// other on first (its own request included), so one kind stays on.
void ZUVBoundSettings::setDarkDefects(bool value) {
    FilterSettings s = active();
    s.darkDefects = value;
    setActive(s);
    // Runs after setActive(), so the nested setter starts from a record that already has dark off
    // and does not bring it back. With bright off, setDarkDefects(false) stores dark off, then
    // bright on with its own request and signal, then makes its own. The nested call passes true,
    // so it cannot call back.
    if (!value && !brightDefects()) setBrightDefects(true);
    request(rectForSelectedMask(), UpdateReason::brightDarkDefects);
    emit darkDefectsChanged();
}

void ZUVBoundSettings::setBrightDefects(bool value) {
    FilterSettings s = active();
    s.brightDefects = value;
    setActive(s);
    if (!value && !darkDefects()) setDarkDefects(true);
    request(rectForSelectedMask(), UpdateReason::brightDarkDefects);
    emit brightDefectsChanged();
}

// Intensity and tile size compare the value as it arrives: one above the
// limit is clamped and asks for a preview even when the limit is stored.
void ZUVBoundSettings::setDetectionIntensity(int value) {
    FilterSettings s = active();
    if (value != s.detectionIntensity) {
        s.detectionIntensity = clamped(value, kMinDetectionIntensity, kMaxDetectionIntensity);
        setActive(s);
        request(rectForSelectedMask(), UpdateReason::detectionIntensity);
    }
    // Emitted even when nothing was stored, so a bound control can return to the value in force,
    // for example after its input was clamped.
    emit detectionIntensityChanged();
}

void ZUVBoundSettings::setTileSize(int value) {
    FilterSettings s = active();
    if (value != s.tileSize) {
        s.tileSize = clamped(value, kMinTileSize, kMaxTileSize);
        setActive(s);
        request(rectForSelectedMask(), UpdateReason::tileSize);
    }
    emit tileSizeChanged();
}

void ZUVBoundSettings::setAdaptiveRecognition(bool value) {
    FilterSettings s = active();
    s.adaptiveRecognition = value;
    setActive(s);
    // There is no comparison with the old value, so setting the same one again still requests a
    // preview.
    request(rectForSelectedMask(), UpdateReason::initialization);
    emit adaptiveRecognitionChanged();
}

void ZUVBoundSettings::setDefectColor(const QColor& color) {
    // An invalid colour becomes no tuple: the stored colour stays, but the preview request and the
    // signal still follow.
    storeDefectColor(color.isValid() ? std::optional(ColorTuple::persistent(color)) : std::nullopt);
}

void ZUVBoundSettings::storeDefectColor(const std::optional<std::array<int32_t, 4>>& tuple) {
    if (tuple) {
        FilterSettings s = active();
        std::copy(tuple->begin(), tuple->end(), s.defectColorRGB);
        setActive(s);
    }
    request(rectForSelectedMask(), UpdateReason::defectColorChange);
    emit defectColorChanged();
}

// A marking setting ends a mask move.
void ZUVBoundSettings::setBrushSize(int value) {
    FilterSettings s = active();
    s.brushSize = clamped(value, kMinBrushSize, kMaxBrushSize);
    // The cursor gets the clamped size, not the one that arrived. It is shown before setActive(),
    // so a hook that reads brushSize() at this point still gets the old size.
    showSizeCursor(s.brushSize, Qt::black);
    setActive(s);
    masks_.deactivateMove();
    emit brushSizeChanged();
}

void ZUVBoundSettings::setBrushIntensity(int value) {
    FilterSettings s = active();
    s.brushIntensity = clamped(value, kMinBrushIntensity, kMaxBrushIntensity);
    setActive(s);
    masks_.deactivateMove();
    emit brushIntensityChanged();
}

void ZUVBoundSettings::setEraserSize(int value) {
    FilterSettings s = active();
    s.eraserSize = clamped(value, kMinEraserSize, kMaxEraserSize);
    showSizeCursor(s.eraserSize, Qt::red);
    setActive(s);
    masks_.deactivateMove();
    emit eraserSizeChanged();
}

void ZUVBoundSettings::setPreviewPrecision(bool value) {
    parameters_.previewPrecision = value;
    // No rectangle, because this setting belongs to the whole dialog and not to the selected mask.
    request(std::nullopt, UpdateReason::tileSize);
    emit previewPrecisionChanged();
}

void ZUVBoundSettings::setZoomFactor(double value) {
    // Compares the value before clamping. With 2.0 stored, 2.0 returns without a signal, while 3.0
    // is clamped to 2.0 and still runs the hook and the signal.
    if (value == parameters_.zoomFactor) return;
    parameters_.zoomFactor = clamped(value, minZoom, maxZoom);
    if (hooks_.zoomChanged) hooks_.zoomChanged(parameters_.zoomFactor);
    emit zoomFactorChanged();
}

// Emits the signals without going through the setters, so nothing is stored and no preview is
// requested. Preview precision and zoom are left out because they sit outside the filter settings
// and do not change with the selection.
void ZUVBoundSettings::notifySelectionDependents() {
    emit darkDefectsChanged();
    emit brightDefectsChanged();
    emit detectionIntensityChanged();
    emit tileSizeChanged();
    emit adaptiveRecognitionChanged();
    emit brushSizeChanged();
    emit brushIntensityChanged();
    emit eraserSizeChanged();
    emit defectColorChanged();
}

// ---- As presets keep them ----

std::optional<PresetSettings::RGBA> ZUVBoundSettings::defectColorRGBA() const {
    const FilterSettings s = active();
    RGBA rgba;
    // Dividing by a double keeps the fraction: 32767 gives 1.0 and 16383 about 0.49998.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = s.defectColorRGB[i] / 32767.0;
    return rgba;
}

void ZUVBoundSettings::setDefectColorRGBA(const RGBA& rgba) {
    std::array<int32_t, 4> tuple;
    // Components come in 0 ... 1; a stray one is pinned rather than overflow.
    for (size_t i = 0; i < tuple.size(); ++i)
        tuple[i] = int32_t(std::isfinite(rgba[i]) ? clamped(rgba[i], 0.0, 1.0) * 32767 : 0.0);
    // Goes straight to the tuple store, bypassing setDefectColor() and its QColor. The conversion
    // above truncates: 0.5 * 32767 = 16383.5 is stored as 16383, and NaN or infinity as 0.
    storeDefectColor(tuple);
}

namespace {

// Finds the Qt property whose name equals the preset key. Renaming a property or a key on one side
// alone ends the program here, at the first preset access to that setting.
QMetaProperty boundProperty(const QObject* settings, const StoredSettings::Setting& setting) {
    const QMetaObject* meta = settings->metaObject();
    const int index = meta->indexOfProperty(setting.presetKey);
    if (index < 0) qFatal("ZUVBoundSettings: no bound property %s for presets", setting.presetKey);
    return meta->property(index);
}

}  // namespace

bool ZUVBoundSettings::flag(const Setting& setting) const {
    return boundProperty(this, setting).read(this).toBool();
}

void ZUVBoundSettings::setFlag(const Setting& setting, bool value) {
    // Writing through the property calls its WRITE setter, so a preset value gets the same side
    // effects as one from a control, such as the rule that keeps one defect kind on.
    boundProperty(this, setting).write(this, value);
}

int32_t ZUVBoundSettings::number(const Setting& setting) const {
    return boundProperty(this, setting).read(this).toInt();
}

void ZUVBoundSettings::setNumber(const Setting& setting, int32_t value) {
    // The setter clamps here too, so an out-of-range number from a preset is stored at the nearest
    // limit.
    boundProperty(this, setting).write(this, value);
}
