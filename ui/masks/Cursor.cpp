#include "masks/Cursor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace {

// White 2 wide, then the colour 1 wide over it. Dashes are given in pixels
// and scaled to each pen, since Qt measures them in pen widths.
void borderedStroke(QPainter& painter, const QPainterPath& path, const QColor& color,
                    const QVector<qreal>& dashPixels = {}) {
    for (const auto& [c, w] : {std::pair{QColor(Qt::white), 2.0}, std::pair{color, 1.0}}) {
        QPen pen(c, w);
        pen.setCapStyle(Qt::FlatCap);
        if (!dashPixels.isEmpty()) {
            QVector<qreal> dashes;
            for (qreal d : dashPixels) dashes << d / w;
            pen.setDashPattern(dashes);
        }
        painter.strokePath(path, pen);
    }
}

}  // namespace

QCursor toolCursor(qreal r, const QColor& color) {
    const int m = int(std::max(r, 8.0));
    const int s = 2 * m + 1;
    const qreal h = s / 2.0;
    QPixmap image(s, s);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal inset = std::min(8.0, h - r + 1);
        QPainterPath circle;
        circle.addEllipse(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
        circle.addEllipse(QRectF(h - 0.5, h - 0.5, 1, 1));
        borderedStroke(painter, circle, color);
        if (r <= 2) {
            // 4 on, 9 off, 4 on over the side of 17: only the outer ends of
            // each arm show and the middle stays clear. The last gap pads the
            // pattern to pairs, as Qt needs.
            QPainterPath hairs;
            hairs.moveTo(h, 0);
            hairs.lineTo(h, s);
            hairs.moveTo(0, h);
            hairs.lineTo(s, h);
            borderedStroke(painter, hairs, color, {4, 9, 4, qreal(s)});
        }
    }
    // Qt's hot spots are whole pixels: the centre pixel.
    return QCursor(image, m, m);
}
