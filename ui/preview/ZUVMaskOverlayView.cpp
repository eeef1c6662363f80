/*
 * Lays a painter-driven layer over a pane: each paint maps image coordinates to the widget from
 * the current clip geometry, then runs the owner's callback.
 */
#include "preview/ZUVMaskOverlayView.h"

#include <QPainter>

#include "preview/ZUVZoomingClipView.h"

ZUVMaskOverlayView::ZUVMaskOverlayView(const ZUVClipGeometry& geometry, QWidget* viewport)
    : QWidget(viewport), geometry_(geometry) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(viewport->rect());
}

void ZUVMaskOverlayView::setMaskPainter(MaskPainter painter) {
    painter_ = std::move(painter);
    update();
}

void ZUVMaskOverlayView::paintEvent(QPaintEvent*) {
    if (!painter_) return;
    QPainter painter(this);
    const qreal m = geometry_.magnification;
    // With m = 2, origin (10, 20) and a viewport 100 high, image point (15, 30) lands at (10, 80).
    const QPointF origin = geometry_.origin();
    // Document to widget: x' = (x - ox) m, y' = h - (y - oy) m.
    painter.setTransform(
        QTransform(m, 0, 0, -m, -origin.x() * m, geometry_.viewportSize.height() + origin.y() * m));
    painter_(painter, m);
}
