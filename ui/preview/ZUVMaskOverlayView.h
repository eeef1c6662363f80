// The transparent layer above a pane's image on which the window draws its
// outlines and strokes. It covers the pane's viewport, lets every mouse
// event through to the pane, and paints through its owner's callback with
// the painter set to document coordinates (y up, one unit one image pixel).
#pragma once

#include <QWidget>

#include <functional>

class ZUVClipGeometry;

class ZUVMaskOverlayView : public QWidget {
public:
    using MaskPainter = std::function<void(QPainter& painter, qreal zoom)>;

    ZUVMaskOverlayView(const ZUVClipGeometry& geometry, QWidget* viewport);
    void setMaskPainter(MaskPainter painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ZUVClipGeometry& geometry_;
    MaskPainter painter_;
};
