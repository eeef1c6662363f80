// Image files for zuvo-host: TIFF through libtiff, PNG through libpng.
//
// In memory an image is kept in the host's own convention, the one the
// plug-in sees: interleaved samples, 16-bit colour samples on 0..32768, CMYK
// with 255 (or 32768) meaning no ink, CIELab with a and b offset to unsigned.
// Converting to and from the file's own convention happens here only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ImageColorMode { Grey, RGB, CMYK, Lab };
enum class ImageFileFormat { TIFF, PNG };

struct ImageMetadata {
    bool hasResolution = false;
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;      // the file's unit code (TIFF: 1 none, 2 inch, 3 cm);
                                      // a PNG's pHYs in the same codes (per metre -> 3, unknown -> 1)
    std::vector<uint8_t> iccProfile;  // empty when the file has none
    // TIFF only: how the file was stored, so that it is written back the same
    // way. A compression libtiff cannot encode is written as none (1).
    uint16_t compression = 1;         // TIFF compression code
    uint16_t predictor = 1;           // TIFF predictor code (1 none, 2 horizontal, 3 float)
    uint16_t alphaKind = 2;           // TIFF extra-sample code of the alpha: 0 unspecified,
                                      // 1 associated, 2 unassociated (PNG's kind)
};

// The alpha channel is never served to the plug-in: its samples stay at the
// file's own scale (16-bit on 0..65535), so a read and a write keep them
// exactly. The colour channels are on the host's scale, where the lowest bit
// of an odd 16-bit file value is lost.
struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 8;                // bits a sample: 8, 16 or 32 (float)
    ImageColorMode mode = ImageColorMode::RGB;
    int32_t colorChannels = 3;        // 1 grey, 3 RGB or Lab, 4 CMYK
    bool hasAlpha = false;            // one more channel after the colour ones, never filtered
    ImageFileFormat format = ImageFileFormat::TIFF;
    bool separatePlanes = false;      // the TIFF stored its planes separately
    ImageMetadata metadata;
    // width * height pixels, row-major from the top, each pixel
    // channels() samples of bytesPerSample() bytes, native endianness.
    std::vector<uint8_t> pixels;

    int32_t channels() const { return colorChannels + (hasAlpha ? 1 : 0); }
    int32_t bytesPerSample() const { return depth / 8; }
    int64_t rowBytes() const { return int64_t(width) * channels() * bytesPerSample(); }
};

// Reads a TIFF or PNG (chosen by content, not by name). False with a one-line
// message in error for a missing, unreadable, truncated, corrupt or
// unsupported file (bit depth 1 or 32-bit integer, palette, more than 4 colour
// channels, ...).
bool ReadImage(const std::string& path, HostImage& image, std::string& error);

// Writes in image.format, carrying the metadata back. Atomic: written to a
// temporary file beside path and renamed over it only when complete, so an
// error never leaves a half-written file. False with a message on error.
bool WriteImage(const std::string& path, const HostImage& image, std::string& error);

// Reads an 8-bit grey selection (0 = not selected) of the given size.
bool ReadSelection(const std::string& path, int32_t width, int32_t height,
                   std::vector<uint8_t>& selection, std::string& error);
