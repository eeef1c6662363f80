// The settings the window's controls are bound to and the presets read and
// write: the dialog's record, and over it the active filter settings (the
// selected mask's, else the global ones), with the marking tools' sizes, the
// preview precision and the zoom. Every setter clamps what arrives and asks
// for the preview its setting needs through the hooks the window gives.
#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "ZUVShared.h"
#include "window/ZUVPresets.h"

enum class UpdateReason;
class ZUVMaskController;

class ZUVBoundSettings : public QObject, public PresetSettings {
    Q_OBJECT
    Q_PROPERTY(bool darkDefects READ darkDefects WRITE setDarkDefects NOTIFY darkDefectsChanged)
    Q_PROPERTY(
        bool brightDefects READ brightDefects WRITE setBrightDefects NOTIFY brightDefectsChanged)
    Q_PROPERTY(int detectionIntensity READ detectionIntensity WRITE setDetectionIntensity NOTIFY
                   detectionIntensityChanged)
    Q_PROPERTY(int tileSize READ tileSize WRITE setTileSize NOTIFY tileSizeChanged)
    Q_PROPERTY(bool adaptiveRecognition READ adaptiveRecognition WRITE setAdaptiveRecognition NOTIFY
                   adaptiveRecognitionChanged)
    Q_PROPERTY(QColor defectColor READ defectColor WRITE setDefectColor NOTIFY defectColorChanged)
    Q_PROPERTY(int brushSize READ brushSize WRITE setBrushSize NOTIFY brushSizeChanged)
    Q_PROPERTY(
        int brushIntensity READ brushIntensity WRITE setBrushIntensity NOTIFY brushIntensityChanged)
    Q_PROPERTY(int eraserSize READ eraserSize WRITE setEraserSize NOTIFY eraserSizeChanged)
    Q_PROPERTY(bool previewPrecision READ previewPrecision WRITE setPreviewPrecision NOTIFY
                   previewPrecisionChanged)
    Q_PROPERTY(double zoomFactor READ zoomFactor WRITE setZoomFactor NOTIFY zoomFactorChanged)

public:
    static constexpr double minZoom = 0.1;
    static constexpr double maxZoom = 2.0;

    // What a change asks of the window; each may be empty.
    struct Hooks {
        // Every preview request of the setters.
        std::function<void(std::optional<QRectF> rect, UpdateReason reason)> requestPreview;
        // A marking tool's new size, to show as its cursor.
        std::function<void(int radius, const QColor& color)> showSizeCursor;
        // The zoom after it has changed, for the preview's panes.
        std::function<void(double zoom)> zoomChanged;
    };

    // masks gives the selection whose settings are active and the mask move
    // that a marking setting ends; it outlives these settings.
    ZUVBoundSettings(ZUVMaskController& masks, Hooks hooks, QObject* parent = nullptr);

    const Parameters& parameters() const { return parameters_; }
    Parameters& parameters() { return parameters_; }
    void setParameters(const Parameters& parameters) { parameters_ = parameters; }

    // The selected mask's settings, else the global ones; setting writes the
    // selected mask's and the global ones.
    FilterSettings active() const;
    void setActive(const FilterSettings& settings);

    bool darkDefects() const;
    void setDarkDefects(bool value);
    bool brightDefects() const;
    void setBrightDefects(bool value);
    int detectionIntensity() const;
    void setDetectionIntensity(int value);
    int tileSize() const;
    void setTileSize(int value);
    bool adaptiveRecognition() const;
    void setAdaptiveRecognition(bool value);
    QColor defectColor() const;
    void setDefectColor(const QColor& color);
    int brushSize() const;
    void setBrushSize(int value);
    int brushIntensity() const;
    void setBrushIntensity(int value);
    int eraserSize() const;
    void setEraserSize(int value);
    bool previewPrecision() const { return parameters_.previewPrecision; }
    void setPreviewPrecision(bool value);
    double zoomFactor() const { return parameters_.zoomFactor; }
    void setZoomFactor(double value);

    // The rectangle of the setters' requests: none (the visible preview) for
    // an inverted selected mask, else the selected mask's bounds (none
    // without a selection).
    std::optional<QRectF> rectForSelectedMask() const;
    // A new selection: every setting that follows it announces itself.
    void notifySelectionDependents();

    // ---- As presets keep them ----
    // The defect colour: each stored component / 32767, set back exactly (a
    // QColor would round it to 16 bits).
    std::optional<RGBA> defectColorRGBA() const override;
    void setDefectColorRGBA(const RGBA& color) override;
    // The other preset settings: the property of the preset key's name, read
    // and written as its control does.
    bool flag(const Setting& setting) const override;
    void setFlag(const Setting& setting, bool value) override;
    int32_t number(const Setting& setting) const override;
    void setNumber(const Setting& setting, int32_t value) override;

signals:
    void darkDefectsChanged();
    void brightDefectsChanged();
    void detectionIntensityChanged();
    void tileSizeChanged();
    void adaptiveRecognitionChanged();
    void defectColorChanged();
    void brushSizeChanged();
    void brushIntensityChanged();
    void eraserSizeChanged();
    void previewPrecisionChanged();
    void zoomFactorChanged();

private:
    void request(std::optional<QRectF> rect, UpdateReason reason);
    // Stores a defect colour tuple, when there is one, then previews and
    // shows the colour: the colour well's and the presets' common road.
    void storeDefectColor(const std::optional<std::array<int32_t, 4>>& tuple);
    void showSizeCursor(int radius, const QColor& color);

    ZUVMaskController& masks_;
    Hooks hooks_;
    Parameters parameters_{};
};
