/*
 * Builds the panel with the two tool buttons and their sliders, and keeps them in step. Clicks and
 * callers alike go through setDefectMode, which sets both buttons, shows the sliders that belong
 * to the tool and then emits defectModeChanged. defectMode reads the brush button back, so the
 * button's checked state is the only record of the choice.
 */
#include "masks/ZUVDefectMarkingController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZUVShared.h"
#include "foundation/Resources.h"
#include "foundation/ZUVSliderComboView.h"

// Turns a plain number back into a mode; a value other than 0 or 1 gives none rather than a mode
// that does not exist.
std::optional<DefectMode> defectModeFromInt(int value) {
    if (value == 0) return DefectMode::brush;
    if (value == 1) return DefectMode::eraser;
    return std::nullopt;
}

namespace {

// The chosen tool's button stands out on the panel's light grey.
constexpr const char* kOnStyle = "QToolButton:checked { background-color: palette(midlight); }";
constexpr int kCornerRadius = 4;

QToolButton* toolButton(QWidget* parent, const QString& text, Icon icon) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(text);
    const QImage image = bundleImage(icon);
    // Without an image the button keeps its text alone.
    if (!image.isNull()) {
        button->setIcon(QPixmap::fromImage(image));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setCheckable(true);
    // The buttons choose; a click on the chosen one keeps it on.
    button->setAutoExclusive(false);
    button->setStyleSheet(kOnStyle);
    return button;
}

// Takes the label untranslated and looks it up here; the callers' QT_TRANSLATE_NOOP only marks the
// text for the translation tools.
ZUVSliderComboView* slider(QWidget* parent, const char* label, const char* comment, int lower,
                           int upper) {
    auto* s = new ZUVSliderComboView(parent);
    s->setLabel(ZUVLocalizedString(label, comment));
    s->setRange(lower, upper);
    return s;
}

}  // namespace

ZUVDefectMarkingController::ZUVDefectMarkingController(QWidget* parent) : QWidget(parent) {
    setObjectName("defectMarkingController");
    brushButton = toolButton(this, tr("Brush"), Icon::brush);
    brushButton->setObjectName("brushButton");
    eraserButton = toolButton(this, tr("Eraser"), Icon::brush);
    eraserButton->setObjectName("eraserButton");
    // The brush's image stands for both tools; the eraser shows its name.
    eraserButton->setIcon(QIcon());
    eraserButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    sliderContainerView = new QWidget(this);
    sliderContainerView->setObjectName("sliderContainerView");
    // Lets the widget paint the background its style sheet gives it. The sheet selects by object
    // name, so the sliders inside do not inherit the look.
    sliderContainerView->setAttribute(Qt::WA_StyledBackground);
    sliderContainerView->setStyleSheet(
        QStringLiteral("#sliderContainerView { background-color: #e6e6e6; border-radius: %1px; }")
            .arg(kCornerRadius));

    brushSizeSlider = slider(sliderContainerView, QT_TRANSLATE_NOOP("Zuvo", "Size"),
                             "The label of the brush size slider.", kMinBrushSize, kMaxBrushSize);
    brushSizeSlider->liveCursor = true;
    brushIntensitySlider =
        slider(sliderContainerView, QT_TRANSLATE_NOOP("Zuvo", "Intensity"),
               "The label of the brush intensity slider.", kMinBrushIntensity, kMaxBrushIntensity);
    brushIntensitySlider->setLabels(ZUVSliderComboView::Labels{"-", "0", "+"});
    eraserSizeSlider =
        slider(sliderContainerView, QT_TRANSLATE_NOOP("Zuvo", "Size"),
               "The label of the eraser size slider.", kMinEraserSize, kMaxEraserSize);
    eraserSizeSlider->liveCursor = true;

    auto* sliders = new QVBoxLayout(sliderContainerView);
    sliders->setContentsMargins(6, 6, 6, 6);
    // All three share one layout; hidden widgets take no room in it, so the panel shows just the
    // chosen tool's sliders.
    for (ZUVSliderComboView* s : {brushSizeSlider, brushIntensitySlider, eraserSizeSlider})
        sliders->addWidget(s);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(brushButton);
    buttons->addWidget(eraserButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(sliderContainerView);

    // Tied to clicked, not toggled: setChecked does not emit clicked, so setDefectMode cannot call
    // itself through the buttons. Clicking the chosen button has already switched it off when this
    // runs, and setDefectMode switches it on again.
    connect(brushButton, &QToolButton::clicked, this, [this] { setDefectMode(DefectMode::brush); });
    connect(eraserButton, &QToolButton::clicked, this,
            [this] { setDefectMode(DefectMode::eraser); });
    // Brings buttons and sliders into a matching first state. Nobody outside can be connected yet,
    // so an owner reads the starting tool from defectMode.
    setDefectMode(DefectMode::brush);
}

DefectMode ZUVDefectMarkingController::defectMode() const {
    return brushButton->isChecked() ? DefectMode::brush : DefectMode::eraser;
}

void ZUVDefectMarkingController::setDefectMode(DefectMode mode) {
    const bool brush = mode == DefectMode::brush;
    brushButton->setChecked(brush);
    eraserButton->setChecked(!brush);
    brushSizeSlider->setVisible(brush);
    brushIntensitySlider->setVisible(brush);
    eraserSizeSlider->setVisible(!brush);
    // Emitted last, so that a listener asking defectMode gets the new tool.
    emit defectModeChanged(mode);
}
