// A label that centres its text vertically: the text is drawn in
// drawingRect(), the bounds narrowed to the text's natural height and moved
// down by half the difference. Bounds no taller than the text are used as
// they are, the text at their top.
//
// An editable field needs nothing of the kind in Qt: QLineEdit already edits
// and selects in a vertically centred rectangle.
#pragma once

#include <QLabel>
#include <QRectF>

// The rule on its own: d := bounds' height - naturalHeight; when d > 0 the
// height shrinks by d and y grows by d / 2.
QRectF centeredDrawingRect(const QRectF& bounds, qreal naturalHeight);

class ZUVCenteredTextFieldCell : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // centeredDrawingRect of bounds with the height of the text's natural size.
    QRectF drawingRect(const QRectF& bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
