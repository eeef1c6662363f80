// TIFF as the host's image files see it: libtiff reads and writes it
// (TiffReader.cpp, TiffWriter.cpp), in every colour mode and depth the host has.
#include "ImageFormat.h"
#include "TiffCommon.h"
#include "TiffMetadata.h"

namespace imagefile {
namespace {

constexpr const char* kExtensions[] = {".tif", ".tiff"};
constexpr ImageColorMode kModes[] = {ImageColorMode::Grey, ImageColorMode::RGB,
                                     ImageColorMode::CMYK, ImageColorMode::Lab};
constexpr int32_t kDepths[] = {8, 16, 32};

// Classic (42) and big (43) TIFF in either byte order.
bool Recognises(const uint8_t* head, size_t count) {
    if (count < 4) return false;
    if (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0)
        return true;
    return head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
}

void LostElsewhere(const ImageMetadata& metadata, std::vector<std::string>& lost) {
    const TiffMetadata& m = metadata.record<TiffMetadata>();
    if (!m.exif.empty()) lost.push_back("EXIF");
    if (!m.iptc.empty()) lost.push_back("IPTC");
    if (!m.text.empty()) lost.push_back("TIFF text tags");
}

}  // namespace

extern constinit const ImageFormat kTiffFormat = {
    .id = ImageFileFormat::TIFF,
    .name = "TIFF",
    .extensions = kExtensions,
    .modes = kModes,
    .depths = kDepths,
    .alpha = true,
    .recognises = Recognises,
    .read = ReadTiff,
    .write = WriteTiff,
    .lostElsewhere = LostElsewhere,
};

}  // namespace imagefile
