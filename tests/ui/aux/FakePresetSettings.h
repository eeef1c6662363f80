// Settings that clamp as the window's bound properties do and record every
// setter call, for the preset tests.
#pragma once

#include <QString>
#include <QStringList>

#include "foundation/Utilities.h"
#include "window/ZUVPresets.h"

// Keeps each setting in a plain field and finds that field from the setting's preset key, through
// a pointer to member, for reading and writing alike. The setters for flags and numbers log the
// value as passed before they store it, so a test can tell what the reader handed over from what
// was kept. The colour is logged and stored as it comes, with no range check. A key outside the
// two lookup tables ends the whole test program through qFatal.
class FakePresetSettings : public PresetSettings {
public:
    bool dark = true, bright = false, adaptive = false;
    int32_t intensity = 8, tile = 8, brush = 20, brushStrength = 10, eraser = 10;
    // Empty stands for a colour that cannot be converted; writing a preset then fails.
    std::optional<RGBA> color = RGBA{1, 0, 0, 1};
    QStringList calls;  // "name=value" for each setter call, in order

    bool flag(const Setting& s) const override { return this->*flagField(s); }
    void setFlag(const Setting& s, bool v) override {
        record(s.presetKey, v), this->*flagField(s) = v;
    }
    int32_t number(const Setting& s) const override { return this->*numberField(s).value; }
    void setNumber(const Setting& s, int32_t v) override {
        // Logged before clamping: 50 for detectionIntensity is recorded as 50 and stored as 20.
        record(s.presetKey, v);
        const Number field = numberField(s);
        this->*field.value = clamped(v, field.min, field.max);
    }
    std::optional<RGBA> defectColorRGBA() const override { return color; }
    void setDefectColorRGBA(const RGBA& c) override {
        calls.append(
            QStringLiteral("defectColor=%1,%2,%3,%4").arg(c[0]).arg(c[1]).arg(c[2]).arg(c[3]));
        color = c;
    }

private:
    struct Number {
        int32_t FakePresetSettings::*value;
        int32_t min, max;  // the window's setter clamps to these
    };
    static bool FakePresetSettings::*flagField(const Setting& s) {
        const QString key = QString::fromLatin1(s.presetKey);
        if (key == "darkDefects") return &FakePresetSettings::dark;
        if (key == "brightDefects") return &FakePresetSettings::bright;
        if (key == "adaptiveRecognition") return &FakePresetSettings::adaptive;
        qFatal("no preset flag %s", s.presetKey);
    }
    static Number numberField(const Setting& s) {
        const QString key = QString::fromLatin1(s.presetKey);
        if (key == "detectionIntensity") return {&FakePresetSettings::intensity, 1, 20};
        if (key == "tileSize") return {&FakePresetSettings::tile, 1, 50};
        if (key == "brushSize") return {&FakePresetSettings::brush, 1, 100};
        if (key == "brushIntensity") return {&FakePresetSettings::brushStrength, -10, 10};
        if (key == "eraserSize") return {&FakePresetSettings::eraser, 1, 100};
        qFatal("no preset number %s", s.presetKey);
    }

    template <class T>
    void record(const char* name, T value) {
        // A bool is promoted to int here, so flags are logged as 1 or 0.
        calls.append(QString::fromLatin1(name) + QLatin1Char('=') + QString::number(value));
    }
};
