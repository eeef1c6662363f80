// Samples between a file's convention and the host's (see ImageFile.h).
#pragma once

#include "ImageFile.h"

#include <cstddef>
#include <cstdint>

namespace imagefile {

// What a channel needs when it crosses between file and host.
enum class SampleKind {
    Plain,     // grey, RGB, Lab L
    AsStored,  // alpha: kept at the file's own scale
    Inverted,  // CMYK inks, min-is-white grey
    SignedAB,  // CIELab a and b
};

struct SampleLayout {
    int32_t depth = 8;
    int32_t channels = 1;
    SampleKind kinds[5] = {};
};

SampleLayout LayoutOf(const HostImage& image, bool minIsWhite);

// In place, interleaved: file samples become host samples.
void ConvertToHost(uint8_t* data, size_t pixels, const SampleLayout& layout);

// In place, interleaved: host samples become file samples. With the file's
// own 16-bit samples for the same pixels (or null), a sample whose host value
// is the one its file sample reads as is written as that file sample.
void ConvertToFile(uint8_t* data, size_t pixels, const SampleLayout& layout,
                   const uint16_t* fileSamples);

}  // namespace imagefile
