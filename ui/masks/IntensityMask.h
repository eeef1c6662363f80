// The intensity map and the brush-area map: two 8-bit grey planes of the
// image size that the marking stage reads beside the detection intensity.
// Both planes share one stride (QImage pads Grayscale8 rows to 4 bytes), the
// stride the engine is handed for every plane it reads.
#pragma once

#include <QImage>
#include <QSizeF>

#include <memory>
#include <vector>

#include "masks/MaskPath.h"

class IntensityMask {
public:
    // The planes' neutral value: device white 0.5 as the drawing library
    // converts it. The marking stage treats 127.5 as exactly neutral.
    static constexpr uint8_t kNeutral = 128;

    // Both planes neutral; a size that is empty or cannot be allocated gives
    // planes without pixel data (isNull()).
    explicit IntensityMask(QSizeF size);

    // The planes are written only on the main thread. A preview run takes
    // copies of these (implicitly shared: the copy costs nothing until the
    // main thread paints again, which then detaches its own buffer), so a
    // run never reads a plane that is being redrawn.
    const QImage& bitmap() const { return bitmap_; }
    const QImage& brushBitmap() const { return brushBitmap_; }
    QImage& bitmap() { return bitmap_; }
    QImage& brushBitmap() { return brushBitmap_; }

    // The finished brush and eraser strokes, oldest first; only added to.
    std::vector<std::shared_ptr<MaskPath>> paths;

    // Keeps the stroke and shows it alone on the brush-area map (white
    // around it, black under it); the intensity map waits for update().
    void addPath(std::shared_ptr<MaskPath> path, qreal radius);
    // The intensity map of neutral grey and every stroke in order. Only the
    // strokes added since the last update are drawn when the list has just
    // grown; a copy a run holds keeps the previous map whole.
    void update();
    // Fills a plane with neutral grey.
    static void reset(QImage& plane);

private:
    QImage bitmap_;
    size_t drawn_ = 0;  // strokes in bitmap_, the first ones of paths
    std::shared_ptr<MaskPath> lastDrawn_;
    QImage brushBitmap_;
};
