/*
 * Paints the label's text in a rectangle as tall as the text needs, centred in the contents
 * rectangle.
 */
#include "foundation/ZUVCenteredTextFieldCell.h"

#include <QPainter>
#include <QStyle>

QRectF centeredDrawingRect(const QRectF& bounds, qreal naturalHeight) {
    QRectF r = bounds;
    const qreal d = r.height() - naturalHeight;
    // Bounds 40 high at y 0 with text 16 high give d = 24, so height 16 at y 12.
    if (d > 0) {
        r.setHeight(r.height() - d);
        r.moveTop(r.y() + d / 2);
    }
    return r;
}

QRectF ZUVCenteredTextFieldCell::drawingRect(const QRectF& bounds) const {
    const QSize natural = fontMetrics().size(0, text().isEmpty() ? QStringLiteral(" ") : text());
    return centeredDrawingRect(bounds, natural.height());
}

void ZUVCenteredTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const QRect target = drawingRect(contentsRect()).toAlignedRect();
    // Only the label's horizontal alignment is kept; the target rectangle already does the
    // vertical centring.
    style()->drawItemText(
        &painter, target,
        int(QStyle::visualAlignment(layoutDirection(), horizontal | Qt::AlignTop)), palette(),
        isEnabled(), text(), foregroundRole());
}
