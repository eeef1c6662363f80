// The marking tools' panel: brush and eraser buttons above the sliders of
// the chosen tool. The chosen tool has no storage of its own: it is read from
// the brush button, and choosing one sets both buttons and shows only that
// tool's sliders (size and intensity for the brush, size for the eraser).
#pragma once

#include <QToolButton>
#include <QWidget>

#include <optional>

class ZUVSliderComboView;

enum class DefectMode { brush = 0, eraser = 1 };
std::optional<DefectMode> defectModeFromInt(int value);

class ZUVDefectMarkingController : public QWidget {
    Q_OBJECT
public:
    explicit ZUVDefectMarkingController(QWidget* parent = nullptr);

    DefectMode defectMode() const;
    // Every write is announced, also one that keeps the tool.
    void setDefectMode(DefectMode mode);

    QToolButton* brushButton;
    QToolButton* eraserButton;
    QWidget* sliderContainerView;
    ZUVSliderComboView* brushSizeSlider;
    ZUVSliderComboView* brushIntensitySlider;
    ZUVSliderComboView* eraserSizeSlider;

signals:
    void defectModeChanged(DefectMode mode);
};
