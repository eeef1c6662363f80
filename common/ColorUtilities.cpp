#include "ColorUtilities.h"

#include "HostFilterInterface.h"

namespace {

constexpr int16_t kModeCount = 18;
constexpr int16_t kHostPlanes = -2;  // marks the multichannel modes in the table

struct ModeInfo {
    int16_t space;
    int16_t planes;
};

constexpr ModeInfo kModes[kModeCount] = {
    {-1, 1},           // bitmap
    {4, 1},            // grey
    {-1, 3},           // indexed
    {0, 3},            // RGB
    {2, 4},            // CMYK
    {5, 3},            // HSL
    {1, 3},            // HSB
    {-1, kHostPlanes}, // multichannel
    {4, 1},            // duotone
    {3, 3},            // Lab
    {4, 1},            // grey 16-bit
    {0, 3},            // RGB 16-bit
    {3, 3},            // Lab 16-bit
    {2, 4},            // CMYK 16-bit
    {-1, kHostPlanes}, // multichannel 16-bit
    {4, 1},            // duotone 16-bit
    {0, 3},            // RGB 32-bit
    {4, 1},            // grey 32-bit
};

bool inRange(int16_t mode) { return mode >= 0 && mode < kModeCount; }

}  // namespace

int16_t CSModeToSpace(int16_t mode) { return inRange(mode) ? kModes[mode].space : int16_t(-1); }

int16_t CSPlanesFromMode(int16_t mode, int16_t hostPlanes) {
    if (!inRange(mode)) return 0;
    return kModes[mode].planes == kHostPlanes ? hostPlanes : kModes[mode].planes;
}

int16_t DisplayPixelsMode(int16_t mode) {
    switch (mode) {
    case plugInModeGray16:
    case plugInModeGray32: return plugInModeGrayScale;
    case plugInModeRGB48:
    case plugInModeRGB96: return plugInModeRGBColor;
    case plugInModeLab48: return plugInModeLabColor;
    case plugInModeCMYK64: return plugInModeCMYKColor;
    case plugInModeDeepMultichannel: return plugInModeMultichannel;
    case plugInModeDuotone16: return plugInModeDuotone;
    default: return mode;
    }
}
