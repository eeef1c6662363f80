/*
 * Keeps a slider and a number field showing one value, which is stored as the slider's integer.
 * Moves by the user arrive through valueChanged, typed text through commitField and program writes
 * through setDoubleValue. The last two block the slider's signals and refresh the field
 * themselves, so a commit sends one action and a program write sends none.
 */
#include "foundation/ZUVSliderComboView.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <cmath>

#include "foundation/Utilities.h"

ZUVSlider::ZUVSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void ZUVSlider::setRange(double lower, double upper) {
    // The limits lose their fractions, so 0.9 ... 5.7 becomes 0 ... 5; the reversed limits 8 ... 3
    // become 8 ... 8.
    setMinimum(int(lower));
    setMaximum(std::max(int(upper), int(lower)));
}

void ZUVSlider::wheelEvent(QWheelEvent* event) {
    // Accepted and dropped: an ignored wheel event would scroll the parent.
    event->accept();
}

namespace {

QLabel* makeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

ZUVSliderComboView::ZUVSliderComboView(QWidget* parent)
    : QWidget(parent),
      textLabel(makeLabel(this)),
      field(new QLineEdit(this)),
      slider(new ZUVSlider(this)) {
    field->setFixedWidth(fieldWidth + 12);
    field->setAlignment(Qt::AlignRight);
    // Lets eventFilter see the keys that end an edit before the field handles them.
    field->installEventFilter(this);
    showSliderValue();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    grid->addWidget(textLabel, 0, 0);
    grid->addWidget(field, 0, 1, Qt::AlignRight);
    grid->addWidget(slider, 1, 0, 1, 2);
    auto* tickRow = new QHBoxLayout;
    tickRow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        ticks[i] = makeLabel(this);
        QFont small = ticks[i]->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        ticks[i]->setFont(small);
        ticks[i]->setAlignment(i == 0 ? Qt::AlignLeft : i == 1 ? Qt::AlignHCenter : Qt::AlignRight);
        tickRow->addWidget(ticks[i], 1);
        // The tick texts stay hidden until the first setLabels, though their row is already part
        // of the grid.
        ticks[i]->hide();
    }
    grid->addLayout(tickRow, 2, 0, 1, 2);

    // Every unblocked value change of the slider is the user's.
    connect(slider, &QSlider::valueChanged, this, [this] {
        // The field is refreshed before the action goes out, so a receiver that reads it finds the
        // new number.
        showSliderValue();
        emit action();
    });
    connect(slider, &QSlider::sliderReleased, this, [this] {
        if (liveCursor) slider->setCursor(Qt::ArrowCursor);
    });
    ::addAction(field, [this](QLineEdit*) { commitField(); });
}

void ZUVSliderComboView::setDoubleValue(double value) {
    {
        // Without the blocker a program write would pass for a move by the user and send an
        // action. The value is cut to a whole number, 6.8 to 6, and the slider keeps it within its
        // limits.
        const QSignalBlocker blocker(slider);
        slider->setValue(int(value));
    }
    showSliderValue();
}

void ZUVSliderComboView::setLabels(std::optional<Labels> labels) {
    labels_ = std::move(labels);
    for (int i = 0; i < 3; ++i) {
        ticks[i]->setText(labels_ ? (*labels_)[i] : QString());
        ticks[i]->show();
    }
    // Makes the surrounding layout ask for the size hints again, since the tick row now takes part
    // in them.
    updateGeometry();
}

QSize ZUVSliderComboView::sizeHint() const {
    const int ticksHeight = labels_ ? ticks[0]->sizeHint().height() : 0;
    return {160, std::max(controlHeight, QWidget::sizeHint().height()) + 0 * ticksHeight};
}

QSize ZUVSliderComboView::minimumSizeHint() const {
    return {100, std::max(controlHeight, QWidget::minimumSizeHint().height())};
}

void ZUVSliderComboView::showSliderValue() { field->setText(QString::number(slider->value())); }

void ZUVSliderComboView::commitField() {
    bool ok = false;
    double typed = field->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(typed)) typed = 0;  // a text that is no number counts as 0
    const auto [lower, upper] = slider->range();
    // Clamping comes before the cast, so a huge number such as 1e300 is brought into the int range
    // first. Within 0 ... 10, 12.7 gives 10 and 3.7 gives 3.
    const int value = int(clamped(typed, lower, upper));
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(value);
    }
    // Replaces what was typed by what was taken: "abc" turns into 0 when the range includes 0.
    showSliderValue();
    emit action();
}

bool ZUVSliderComboView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            // Ends the edit, and no control keeps the keyboard focus; losing
            // the focus ends the edit a second time, which changes nothing.
            commitField();
            field->clearFocus();
            if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
            // The key is used up here; otherwise Tab would go on to move the focus to another
            // control.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
