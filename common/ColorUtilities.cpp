#include "ColorUtilities.h"

#include "HostFilterInterface.h"

namespace {

constexpr int16_t kModeCount = 18;
constexpr int16_t kHostPlanes = -2;  // marks the multichannel modes in the table

struct ModeInfo {
    int16_t space;
    int16_t planes;
    int16_t display;  // the 8-bit mode of the same kind
};

constexpr ModeInfo kModes[kModeCount] = {
    {-1, 1, plugInModeBitmap},                  // bitmap
    {4, 1, plugInModeGrayScale},                // grey
    {-1, 3, plugInModeIndexedColor},            // indexed
    {0, 3, plugInModeRGBColor},                 // RGB
    {2, 4, plugInModeCMYKColor},                // CMYK
    {5, 3, plugInModeHSLColor},                 // HSL
    {1, 3, plugInModeHSBColor},                 // HSB
    {-1, kHostPlanes, plugInModeMultichannel},  // multichannel
    {4, 1, plugInModeDuotone},                  // duotone
    {3, 3, plugInModeLabColor},                 // Lab
    {4, 1, plugInModeGrayScale},                // grey 16-bit
    {0, 3, plugInModeRGBColor},                 // RGB 16-bit
    {3, 3, plugInModeLabColor},                 // Lab 16-bit
    {2, 4, plugInModeCMYKColor},                // CMYK 16-bit
    {-1, kHostPlanes, plugInModeMultichannel},  // multichannel 16-bit
    {4, 1, plugInModeDuotone},                  // duotone 16-bit
    {0, 3, plugInModeRGBColor},                 // RGB 32-bit
    {4, 1, plugInModeGrayScale},                // grey 32-bit
};

bool inRange(int16_t mode) { return mode >= 0 && mode < kModeCount; }

}  // namespace

int16_t CSModeToSpace(int16_t mode) { return inRange(mode) ? kModes[mode].space : int16_t(-1); }

int16_t CSPlanesFromMode(int16_t mode, int16_t hostPlanes) {
    if (!inRange(mode)) return 0;
    return kModes[mode].planes == kHostPlanes ? hostPlanes : kModes[mode].planes;
}

int16_t DisplayPixelsMode(int16_t mode) { return inRange(mode) ? kModes[mode].display : mode; }
