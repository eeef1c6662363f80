// The intensity map and the brush-area map: two 8-bit grey planes of the
// image size that the marking stage reads beside the detection intensity.
// Both planes share one stride (QImage pads Grayscale8 rows to 4 bytes), the
// stride the engine is handed for every plane it reads.
#pragma once

#include <QImage>
#include <QSizeF>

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

    // Redraws the intensity map from neutral grey (and the strokes, once the
    // map keeps strokes).
    void update();
    // Fills a plane with neutral grey.
    static void reset(QImage& plane);

private:
    QImage bitmap_;
    QImage brushBitmap_;
};
