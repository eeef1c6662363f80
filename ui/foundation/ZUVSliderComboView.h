// The dialog's sliders. ZUVSlider is a horizontal slider that ignores the
// scroll wheel (so a panel around it does not scroll either) and whose limits
// are read and set as one closed range. ZUVSliderComboView puts a title at its
// top left, an editable whole-number value field at its top right, the
// slider below them and optional tick texts under the track; slider and
// field follow each other both ways.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>

class ZUVSlider : public QSlider {
    Q_OBJECT

public:
    explicit ZUVSlider(QWidget* parent = nullptr);

    // Minimum first, then maximum; a reversed range keeps the maximum at the
    // minimum, so the minimum is never above the maximum.
    std::pair<double, double> range() const { return {double(minimum()), double(maximum())}; }
    void setRange(double lower, double upper);
    // A binding that delivers no value shows 0.
    void setNilValue() { setValue(0); }

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class ZUVSliderComboView : public QWidget {
    Q_OBJECT

public:
    static constexpr int controlHeight = 40;
    static constexpr int fieldWidth = 30;
    using Labels = std::array<QString, 3>;  // left, centre, right

    explicit ZUVSliderComboView(QWidget* parent = nullptr);

    QString label() const { return textLabel->text(); }
    void setLabel(const QString& text) { textLabel->setText(text); }

    std::pair<double, double> range() const { return slider->range(); }
    void setRange(double lower, double upper) { slider->setRange(lower, upper); }

    // The slider's value; writing it shows its whole-number value in the
    // field and sends no action.
    double doubleValue() const { return slider->value(); }
    void setDoubleValue(double value);

    // Tick texts under the track; none empties the three.
    const std::optional<Labels>& labels() const { return labels_; }
    void setLabels(std::optional<Labels> labels);
    QLabel* tick(int index) const { return ticks[index]; }

    // When true, the arrow cursor is set again after each press on the slider.
    bool liveCursor = false;

    QLineEdit* textField() const { return field; }
    ZUVSlider* sliderControl() const { return slider; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user moved the slider or entered a value (the bound setting takes
    // doubleValue()).
    void action();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSliderValue();
    // Takes the field's number, clamped to the range, into the slider as a
    // whole number, then sends the action as a click on the slider would.
    void commitField();

    QLabel* textLabel;
    QLineEdit* field;
    ZUVSlider* slider;
    std::array<QLabel*, 3> ticks{};
    std::optional<Labels> labels_;
};
