/*
 * Copies the visible part of an 8-bit pixel map into an RGBA target, converting each pixel to RGB
 * by image mode. HostDisplayPixels first cuts the source rectangle to the map's bounds, then
 * carries the target's clip back into source coordinates, so the pixel loop needs no bounds tests.
 * Rows are then converted in parallel, each task reading the shared map and writing its own target
 * rows. Lab pixels go through LabToSRGB, which works on one pixel and keeps no state.
 */
#include "DisplayPixels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace {

uint8_t ToByte(double v) { return uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

double SRGBEncode(double linear) {
    // Lab can describe colours outside sRGB, which arrive here below 0 or above 1. Clamping first
    // also keeps a negative base away from pow, which would return NaN.
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double LabInverse(double t) {
    constexpr double delta = 6.0 / 29.0;
    // The straight part avoids the cube near black and reaches exactly 0 at 4/29, the value L = 0
    // gives: (0 + 16) / 116.
    return t > delta ? t * t * t : 3.0 * delta * delta * (t - 4.0 / 29.0);
}

}  // namespace

void LabToSRGB(uint8_t L8, uint8_t a8, uint8_t b8, uint8_t rgb[3]) {
    // Byte 255 is L = 100 and byte 128 is a or b = 0, so (255, 128, 128) gives fx = fy = fz = 1,
    // the white point.
    const double L = L8 * 100.0 / 255.0, a = double(a8) - 128.0, b = double(b8) - 128.0;
    const double fy = (L + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    // D50 white point.
    const double X = 0.96422 * LabInverse(fx), Y = LabInverse(fy), Z = 0.82521 * LabInverse(fz);
    // XYZ (D50) to linear sRGB, with the Bradford adaptation to D65 folded in.
    const double r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
    const double g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z;
    const double bl = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
    rgb[0] = ToByte(SRGBEncode(r));
    rgb[1] = ToByte(SRGBEncode(g));
    rgb[2] = ToByte(SRGBEncode(bl));
}

OSErr HostDisplayPixels(const PSPixelMap* source, const VRect32* srcRect, int32_t dstRow,
                        int32_t dstCol, void* platformContext) {
    auto* target = static_cast<const ZUVPlatformContext*>(platformContext);
    if (!source || !srcRect || !target || !source->baseAddr || !target->pixels ||
        source->version != 1)
        return errHostGeneric;
    // Refusing other modes here lets the switch in the pixel loop do without a default, which
    // would leave the colour bytes unset.
    switch (source->imageMode) {
    case plugInModeGrayScale:
    case plugInModeDuotone:
    case plugInModeRGBColor:
    case plugInModeLabColor:
    case plugInModeCMYKColor: break;
    default: return errHostGeneric;
    }
    const VRect32& bounds = source->bounds;
    const int32_t top = std::max(srcRect->top, bounds.top);
    const int32_t left = std::max(srcRect->left, bounds.left);
    const int32_t bottom = std::min(srcRect->bottom, bounds.bottom);
    const int32_t right = std::min(srcRect->right, bounds.right);

    // Destination of srcRect's top-left pixel, and the area that may be drawn.
    const int32_t originRow = target->destTop + dstRow, originCol = target->destLeft + dstCol;
    const int32_t clipTop = std::max(target->destTop, 0);
    const int32_t clipLeft = std::max(target->destLeft, 0);
    const int32_t clipBottom = std::min(target->destBottom, target->height);
    const int32_t clipRight = std::min(target->destRight, target->width);

    // The rows and columns of srcRect that land inside the clip.
    const int32_t firstY = std::max(top, clipTop - originRow + srcRect->top);
    const int32_t endY = std::min(bottom, clipBottom - originRow + srcRect->top);
    const int32_t firstX = std::max(left, clipLeft - originCol + srcRect->left);
    const int32_t endX = std::min(right, clipRight - originCol + srcRect->left);
    // Nothing visible is a success, not an error.
    if (firstY >= endY || firstX >= endX) return noErr;

    const auto* base = static_cast<const uint8_t*>(source->baseAddr);
    const int32_t mode = source->imageMode;
    // Rows in parallel: the dialog renders its result images through here on
    // its main thread, and a whole image must not freeze the window.
    tbb::parallel_for(
        tbb::blocked_range<int32_t>(firstY, endY), [&](const tbb::blocked_range<int32_t>& rows) {
            for (int32_t y = rows.begin(); y != rows.end(); ++y) {
                const int32_t row = originRow + (y - srcRect->top);
                // The source offset counts from the map's bounds and the target offset from
                // srcRect's corner. Both are widened to 64 bits before multiplying, since a large
                // image passes the 32-bit range.
                const uint8_t* p = base + int64_t(y - bounds.top) * source->rowBytes +
                                   int64_t(firstX - bounds.left) * source->colBytes;
                uint8_t* d = target->pixels + int64_t(row) * target->rowBytes +
                             int64_t(originCol + (firstX - srcRect->left)) * 4;
                const int64_t plane = source->planeBytes;
                for (int32_t x = firstX; x < endX; ++x, p += source->colBytes, d += 4) {
                    switch (mode) {
                    case plugInModeGrayScale:
                    case plugInModeDuotone: d[0] = d[1] = d[2] = p[0]; break;
                    case plugInModeRGBColor:
                        d[0] = p[0];
                        d[1] = p[plane];
                        d[2] = p[2 * plane];
                        break;
                    case plugInModeCMYKColor: {
                        const int k = p[3 * plane];
                        // Adding 127 rounds to nearest: 200 x 200 gives 40127 / 255 = 157, where
                        // plain truncation would give 156.
                        for (int c = 0; c < 3; ++c) d[c] = uint8_t((p[c * plane] * k + 127) / 255);
                        break;
                    }
                    case plugInModeLabColor: LabToSRGB(p[0], p[plane], p[2 * plane], d); break;
                    }
                    d[3] = 255;
                }
            }
        });
    return noErr;
}
