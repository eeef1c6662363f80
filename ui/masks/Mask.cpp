#include "masks/Mask.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/ZUVLog.h"

Mask::Mask(PenType type_, const FilterSettings& settings_, QString name_, QSizeF size)
    : type(type_), name(std::move(name_)), settings(settings_) {
    const int w = int(size.width()), h = int(size.height());
    if (w > 0 && h > 0) bitmap_ = QImage(w, h, QImage::Format_Grayscale8);
    if (!bitmap_.isNull()) bitmap_.fill(0);
}

std::optional<ToolType> Mask::editTool() const {
    if (editing == EditType::moving) return ToolType::of(ToolType::Kind::moveMask);
    if (path && editing != EditType::adding && editing != EditType::subtracting)
        return std::nullopt;
    return ToolType::of(type == PenType::path ? ToolType::Kind::penMask : ToolType::Kind::polyMask);
}

void Mask::updateBitmap(qreal t) {
    if (bitmap_.isNull()) return;
    const int W = bitmap_.width(), H = bitmap_.height();
    const QRectF image(0, 0, W, H);
    BezierPath outline = path ? path->path : BezierPath();
    // Inverted: the image rectangle and the outline as one even-odd path,
    // which fills outside the outline (and inside its holes) without a
    // boolean operation.
    QPainterPath shape = outline.toQPainterPath();
    if (inverted) {
        QPainterPath frame;
        frame.addRect(image);
        frame.addPath(shape);
        frame.setFillRule(Qt::OddEvenFill);
        shape = frame;
    }
    QImage plane(W, H, QImage::Format_Grayscale8);
    if (plane.isNull()) return;
    plane.fill(0);
    {
        QPainter painter(&plane);
        painter.setTransform(planeTransform(H));
        if (!shape.isEmpty()) {
            if (t > 0)
                painter.strokePath(shape, QPen(QColor(128, 128, 128), 2 * t, Qt::SolidLine,
                                               outline.lineCap, outline.lineJoin));
            painter.fillPath(shape, Qt::white);
        }
    }
    bitmap_ = std::move(plane);

    // The touched area, in plane rows, grown outward to whole pixels so that
    // a partly painted edge row or column stays inside it.
    QRectF touched;
    if (!shape.isEmpty()) {
        touched = shape.boundingRect().adjusted(-t, -t, t, t).intersected(image);
        if (touched.isEmpty()) {
            log("ZUVMaskController - updateBitmap: Mask rect is out of the frame.");
            touched = QRectF();
        }
    }
    hasArea_ = false;
    if (touched.isEmpty()) {
        settings.bounds = VRect{H, 0, H, 0};
        return;
    }
    settings.bounds =
        VRect{int32_t(std::floor(H - touched.bottom())), int32_t(std::floor(touched.left())),
              int32_t(std::ceil(H - touched.top())), int32_t(std::ceil(touched.right()))};
    const VRect& b = settings.bounds;
    for (int32_t row = std::max(b.top, 0); row < std::min(b.bottom, H) && !hasArea_; ++row) {
        const uchar* line = bitmap_.constScanLine(row);
        hasArea_ = std::find(line + std::max(b.left, 0), line + std::min(b.right, W), uchar(255)) !=
                   line + std::min(b.right, W);
    }
}

std::optional<FilterMap> filterMap(const Mask& mask, const QImage& plane) {
    if (plane.isNull() || plane.constBits() == nullptr) return std::nullopt;
    // The engine only reads the plane; the record's type is shared with the
    // host interface and has no const.
    return FilterMap{mask.settings, const_cast<uint8_t*>(plane.constBits())};
}
