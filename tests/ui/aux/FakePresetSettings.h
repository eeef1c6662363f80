// Settings that clamp as the window's bound properties do and record every
// setter call, for the preset tests.
#pragma once

#include <QString>
#include <QStringList>

#include "Utilities.h"
#include "ZUVPresets.h"

// Keeps the settings in public fields, so a test can set a state directly without leaving a trace,
// while the code under test goes through the virtual getters and setters. Each setter first
// appends its argument to the call list and then stores it, numbers cut to their range. The list
// thus shows what was asked for and the fields what was kept.
class FakePresetSettings : public PresetSettings {
public:
    bool dark = true, bright = false, adaptive = false;
    int32_t intensity = 8, tile = 8, brush = 20, brushStrength = 10, eraser = 10;
    // Empty stands for a colour that cannot be converted; a test resets it to make saving fail.
    std::optional<RGBA> color = RGBA{1, 0, 0, 1};
    QStringList calls;  // "name=value" for each setter call, in order

    bool darkDefects() const override { return dark; }
    void setDarkDefects(bool v) override { record("darkDefects", v), dark = v; }
    bool brightDefects() const override { return bright; }
    void setBrightDefects(bool v) override { record("brightDefects", v), bright = v; }
    int32_t detectionIntensity() const override { return intensity; }
    // The raw argument is recorded before the cut: 50 leaves "detectionIntensity=50" in the list
    // and 20 in the field.
    void setDetectionIntensity(int32_t v) override { record("detectionIntensity", v), intensity = clamped(v, 1, 20); }
    int32_t tileSize() const override { return tile; }
    void setTileSize(int32_t v) override { record("tileSize", v), tile = clamped(v, 1, 50); }
    bool adaptiveRecognition() const override { return adaptive; }
    void setAdaptiveRecognition(bool v) override { record("adaptiveRecognition", v), adaptive = v; }
    int32_t brushSize() const override { return brush; }
    void setBrushSize(int32_t v) override { record("brushSize", v), brush = clamped(v, 1, 100); }
    int32_t brushIntensity() const override { return brushStrength; }
    void setBrushIntensity(int32_t v) override { record("brushIntensity", v), brushStrength = clamped(v, -10, 10); }
    int32_t eraserSize() const override { return eraser; }
    void setEraserSize(int32_t v) override { record("eraserSize", v), eraser = clamped(v, 1, 100); }
    std::optional<RGBA> defectColorRGBA() const override { return color; }
    // Stored without clamping, so an out-of-range component passed by a caller would show in the
    // list.
    void setDefectColorRGBA(const RGBA& c) override {
        calls.append(QStringLiteral("defectColor=%1,%2,%3,%4").arg(c[0]).arg(c[1]).arg(c[2]).arg(c[3]));
        color = c;
    }

private:
    template <class T>
    void record(const char* name, T value) {
        // A bool is promoted to int here, so flags read "darkDefects=1" or "=0".
        calls.append(QString::fromLatin1(name) + QLatin1Char('=') + QString::number(value));
    }
};
