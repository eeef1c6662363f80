// PNG as the host's image files see it: libpng reads and writes it
// (PngReader.cpp, PngWriter.cpp), grey or RGB at 8 or 16 bits.
#include "ImageFormat.h"
#include "PngCommon.h"
#include "PngMetadata.h"

#include <cstring>

namespace imagefile {
namespace {

constexpr const char* kExtensions[] = {".png"};
constexpr ImageColorMode kModes[] = {ImageColorMode::Grey, ImageColorMode::RGB};
constexpr int32_t kDepths[] = {8, 16};

bool Recognises(const uint8_t* head, size_t count) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return count >= 8 && std::memcmp(head, signature, 8) == 0;
}

void LostElsewhere(const ImageMetadata& metadata, std::vector<std::string>& lost) {
    const PngMetadata& m = metadata.record<PngMetadata>();
    if (!m.exif.empty()) lost.push_back("EXIF");
    if (m.hasSrgb || m.hasGamma || m.hasChromaticities) lost.push_back("PNG colour chunks");
    if (!m.text.empty()) lost.push_back("PNG text chunks");
}

}  // namespace

extern constinit const ImageFormat kPngFormat = {
    .id = ImageFileFormat::PNG,
    .name = "PNG",
    .extensions = kExtensions,
    .modes = kModes,
    .depths = kDepths,
    .alpha = true,
    .recognises = Recognises,
    .read = ReadPng,
    .write = WritePng,
    .lostElsewhere = LostElsewhere,
};

}  // namespace imagefile
