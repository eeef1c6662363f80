// The round cursor of the brush and eraser: a circle of the tool's size on
// screen with a centre dot, and cross hairs when the circle is too small to
// find. Outlined in white so it shows on any image.
#pragma once

#include <QColor>
#include <QCursor>

// radius in screen pixels. Needs the GUI application (a QPixmap).
QCursor toolCursor(qreal radius, const QColor& color);
