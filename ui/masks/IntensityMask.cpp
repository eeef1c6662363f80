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

void IntensityMask::addPath(std::shared_ptr<MaskPath> path, qreal radius) {
    if (!path) return;
    paths.push_back(path);
    reset(brushBitmap_);
    path->drawBrushPath(brushBitmap_, radius);
}

void IntensityMask::update() {
    if (bitmap_.isNull()) return;
    QImage fresh(bitmap_.size(), QImage::Format_Grayscale8);
    if (fresh.isNull()) return;  // out of memory: the old map stays
    reset(fresh);
    for (const auto& path : paths) path->drawIntensity(fresh);
    bitmap_ = std::move(fresh);
}

void IntensityMask::reset(QImage& plane) {
    if (!plane.isNull()) plane.fill(kNeutral);
}
