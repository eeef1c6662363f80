#include "foundation/ZUVLabelCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "foundation/Utilities.h"

void ZUVLabelCell::setBackgroundColor(const QColor& color) {
    background = color;
    update();
}

void ZUVLabelCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF f = rect();
    inContext(painter, [&] {
        QPainterPath clip;
        clip.addRoundedRect(f.adjusted(f.width() / 5, 0, -f.width() / 5, 0), 2, 2);
        painter.setClipPath(clip);
        if (background.isValid()) painter.fillRect(f, background);
        style()->drawItemText(&painter, contentsRect(),
                              int(QStyle::visualAlignment(layoutDirection(), alignment())),
                              palette(), isEnabled(), text(), foregroundRole());
    });
    // The outline of a rectangle one unit high lying on the bottom edge; the
    // half of the stroke outside the label is cut off.
    const QColor lineColor = background.isValid() ? background : palette().color(foregroundRole());
    painter.setPen(QPen(lineColor, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(f.left(), f.bottom(), f.width(), 1));
}
