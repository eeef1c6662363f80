// The host's image modes (0..17) as the engine and the display see them.
#pragma once

#include <cstdint>

// Colour-space code of the engine (0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 grey,
// 5 HSL), or -1 for a mode without one or out of range.
int16_t CSModeToSpace(int16_t mode);
// Colour planes the plug-in filters; multichannel modes take the host's own
// plane count, a mode out of range gives 0.
int16_t CSPlanesFromMode(int16_t mode, int16_t hostPlanes);
// The 8-bit mode in which pixels of this mode are handed to displayPixels.
int16_t DisplayPixelsMode(int16_t mode);

namespace ZUVPlugin {
using ::CSModeToSpace;
using ::CSPlanesFromMode;
using ::DisplayPixelsMode;
}  // namespace ZUVPlugin
