// displayPixels: draws an 8-bit pixel map of a host image mode into our
// platform context, a 32-bit RGBA target.
//
// Coordinates: as in the host's own convention, the map's bounds give the
// coordinates of its pixels, baseAddr being the pixel at (bounds.top,
// bounds.left), and srcRect is in those same coordinates. The preview passes
// the filter rectangle (image coordinates) as the bounds and moves its
// working-copy rectangle by the bounds' origin, so both name the same pixels
// when the filter rectangle does not start at (0, 0). The part of srcRect
// outside the bounds is not drawn. The pixel at srcRect's top-left lands at
// (destTop + dstRow, destLeft + dstCol), 1:1, clipped to the destination area
// and to the target.
//
// Modes: grey (1) and duotone (8) one byte; RGB (3); CMYK (4) in the host's
// convention, 255 = no ink, shown naively (R = C x K / 255); Lab (9), the
// host's 8-bit Lab with a and b offset by 128, through XYZ (D50) to sRGB.
#pragma once

#include "HostFilterInterface.h"

OSErr HostDisplayPixels(const PSPixelMap* source, const VRect32* srcRect, int32_t dstRow,
                        int32_t dstCol, void* platformContext);

// One host 8-bit Lab pixel as sRGB bytes.
void LabToSRGB(uint8_t L, uint8_t a, uint8_t b, uint8_t rgb[3]);
