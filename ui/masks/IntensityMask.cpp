#include "IntensityMask.h"

namespace {

QImage makeGreyPlane(QSizeF size) {
    const int w = int(size.width());
    const int h = int(size.height());
    if (w <= 0 || h <= 0) return {};
    QImage plane(w, h, QImage::Format_Grayscale8);
    return plane;  // null when the allocation failed
}

}  // namespace

IntensityMask::IntensityMask(QSizeF size)
    : bitmap_(makeGreyPlane(size)), brushBitmap_(makeGreyPlane(size)) {
    reset(brushBitmap_);
    update();
}

void IntensityMask::update() { reset(bitmap_); }

void IntensityMask::reset(QImage& plane) {
    if (!plane.isNull()) plane.fill(kNeutral);
}
