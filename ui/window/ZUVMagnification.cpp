#include "window/ZUVMagnification.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

#include "foundation/Utilities.h"

const std::vector<double>& ZUVMagnification::zoomDoubles() const {
    if (zoomDoubles_.empty())
        for (const auto& [numerator, denominator] : zoomRationals)
            zoomDoubles_.push_back(double(numerator) / double(denominator));
    return zoomDoubles_;
}

double ZUVMagnification::zoomIn(double zoom) const {
    for (double step : zoomDoubles())
        if (step > zoom + 0.001) return step;
    return zoom;
}

// The tolerance absorbs rounded entries: from 0.667, typed as 66.7%, the limit is 0.666, so the
// step 2/3 is passed over and 0.5 is returned.
double ZUVMagnification::zoomOut(double zoom) const {
    const auto& steps = zoomDoubles();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        if (*step < zoom - 0.001) return *step;
    return zoom;
}

double ZUVMagnification::objectValueForItemAt(int index) const {
    // Asked through the virtual count, so a derived list is honoured.
    if (index >= 0 && index < numberOfItems() && size_t(index) < zoomDoubles().size())
        return zoomDoubles()[size_t(index)];
    return 1.0;
}

QString zoomText(double zoom) {
    // Rounds to a tenth of a percent: 1/6 gives 166.67, then 167, then 16.7. A whole percentage is
    // shown without decimals.
    const double percent = std::round(zoom * 1000.0) / 10.0;
    return QLocale::c().toString(percent, 'f', percent == std::floor(percent) ? 0 : 1) + "%";
}

std::optional<double> parseZoomText(const QString& text) {
    // Takes a point or a comma, but no sign or exponent: .5 is half a percent, and -50 is refused.
    static const QRegularExpression number(R"(^\s*([0-9]+(?:[.,][0-9]*)?|[.,][0-9]+)\s*%?\s*$)");
    const auto match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QString digits = match.captured(1);
    digits.replace(',', '.');
    bool ok = false;
    const double percent = digits.toDouble(&ok);
    if (!ok || !std::isfinite(percent)) return std::nullopt;
    return percent / 100.0;
}

double zoomForTypedText(const QString& text, double currentZoom) {
    const auto zoom = parseZoomText(text);
    if (!zoom) return currentZoom;
    // Typing 500 gives 5.0 and then 2.0; typing 5 gives 0.05 and then 0.1.
    return clamped(*zoom, ZUVMagnification::minWindowZoom, ZUVMagnification::maxWindowZoom);
}

ZUVZoomComboBox::ZUVZoomComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Typed entries must not become list items (nor change the index).
    setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would turn a typed "5" into "50%" before the "00"
    // of "500" arrives.
    setCompleter(nullptr);
    // Room for the widest zoom the field shows, "188.8%", not only for the
    // listed steps.
    setMinimumContentsLength(int(zoomText(1.888).size()) + 1);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (int i = 0; i < magnifier_.numberOfItems(); ++i)
        addItem(zoomText(magnifier_.objectValueForItemAt(i)));
    connect(this, &QComboBox::activated, this,
            [this](int index) { emit zoomChosen(magnifier_.objectValueForItemAt(index)); });
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &ZUVZoomComboBox::commitText);
    showZoom(1.0);
}

void ZUVZoomComboBox::showZoom(double zoom) {
    shownZoom_ = zoom;
    lineEdit()->setText(zoomText(zoom));
}

void ZUVZoomComboBox::commitText() {
    const double zoom = zoomForTypedText(lineEdit()->text(), shownZoom_);
    // The field shows the clamped value (or the kept zoom) at once; the
    // owner's showZoom follows when the zoom really changes.
    lineEdit()->setText(zoomText(zoom));
    // Entering 100 while the zoom is 1.0 emits nothing.
    if (zoom != shownZoom_) emit zoomChosen(zoom);
}

void ZUVZoomComboBox::hidePopup() {
    QComboBox::hidePopup();
    clearFocus();
}

namespace {

bool endsEdit(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
}

}  // namespace

// Losing the focus ends the edit, which commits through editingFinished
// exactly once.
void ZUVZoomComboBox::endEdit() {
    lineEdit()->clearFocus();
    clearFocus();
}

// The combo box holds the focus for its field and hands keys to the field by
// a direct call, so the keys are taken here before that; keys sent to the
// field itself come through the filter below.
bool ZUVZoomComboBox::event(QEvent* event) {
    if (endsEdit(event)) {
        endEdit();
        return true;
    }
    return QComboBox::event(event);
}

bool ZUVZoomComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && endsEdit(event)) {
        endEdit();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
