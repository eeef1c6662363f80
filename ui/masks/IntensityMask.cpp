#include "masks/IntensityMask.h"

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
    // Strokes only accumulate and each paints over those before it, so the
    // map of the strokes drawn last time plus the new ones is the full
    // replay; a list changed otherwise is replayed from neutral grey.
    const bool extends = drawn_ > 0 && drawn_ <= paths.size() && paths[drawn_ - 1] == lastDrawn_;
    if (!extends) {
        QImage fresh(bitmap_.size(), QImage::Format_Grayscale8);
        if (fresh.isNull()) return;  // out of memory: the old map stays
        reset(fresh);
        bitmap_ = std::move(fresh);
        drawn_ = 0;
    }
    // Writing detaches a plane a run still holds, which keeps its copy.
    for (size_t i = drawn_; i < paths.size(); ++i) paths[i]->drawIntensity(bitmap_);
    drawn_ = paths.size();
    lastDrawn_ = drawn_ ? paths.back() : nullptr;
}

void IntensityMask::reset(QImage& plane) {
    if (!plane.isNull()) plane.fill(kNeutral);
}
