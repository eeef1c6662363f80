// Image files for zuvo-host: TIFF through libtiff, PNG through libpng.
//
// In memory an image is kept in the host's own convention, the one the
// plug-in sees: interleaved samples, 16-bit colour samples on 0..32768, CMYK
// with 255 (or 32768) meaning no ink, CIELab with a and b offset to unsigned.
// Converting to and from the file's own convention happens here only.
#pragma once

#include <cstdint>
#include <functional>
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

    // Carried unchanged where the output's format holds them; an output of
    // the other format leaves the format's own ones out, with a warning.
    std::string xmp;                  // the XMP packet (TIFF tag 700, PNG iTXt "XML:com.adobe.xmp")
    // TIFF: the EXIF directory's entries, their values little-endian.
    struct TiffEntry {
        uint16_t tag = 0, type = 0;
        uint64_t count = 0;
        std::vector<uint8_t> value;
    };
    std::vector<TiffEntry> exifEntries;
    std::vector<uint8_t> iptc;        // TIFF tag 33723, as stored
    std::vector<std::pair<uint16_t, std::string>> tiffText;  // ASCII tags: description, make, model, ...
    // PNG: eXIf, the colour chunks and the text chunks.
    std::vector<uint8_t> pngExif;
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasGamma = false;
    int32_t gamma = 0;                // gAMA in units of 1/100000
    bool hasChromaticities = false;
    int32_t chromaticities[8] = {};   // cHRM: white x, y, red x, y, green x, y, blue x, y (1/100000)
    struct PngText {
        int compression = -1;         // libpng's code: -1 tEXt, 0 zTXt, 1 iTXt, 2 compressed iTXt
        std::string key, text, language, translatedKey;
    };
    std::vector<PngText> pngText;
    // What the reader found but could not carry, for the warning line.
    std::vector<std::string> leftOut;
};

// The alpha channel is never served to the plug-in: its samples stay at the
// file's own scale (16-bit on 0..65535), so a read and a write keep them
// exactly. The colour channels are on the host's scale, which has half the
// 16-bit file values; fileSamples keeps the rest.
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
    // 16-bit images read from a file: every sample as the file held it. A
    // sample whose host value still reads from this one is written back as
    // it, so what the filter left alone keeps the bit the host scale lacks.
    std::vector<uint16_t> fileSamples;

    int32_t channels() const { return colorChannels + (hasAlpha ? 1 : 0); }
    int32_t bytesPerSample() const { return depth / 8; }
    int64_t rowBytes() const { return int64_t(width) * channels() * bytesPerSample(); }
};

// Reads a TIFF or PNG (chosen by content, not by name). False with a one-line
// message in error for a missing, unreadable, truncated, corrupt or
// unsupported file (bit depth 1 or 32-bit integer, palette, more than 4 colour
// channels, ...).
// An image whose pixels would need more than memoryBudget bytes, or more than
// the file's data can hold, is refused before its store is made; rows are
// decoded into the store as they arrive. The three-argument form budgets half
// of the machine's memory.
bool ReadImage(const std::string& path, HostImage& image, std::string& error);
bool ReadImage(const std::string& path, HostImage& image, std::string& error, uint64_t memoryBudget);

// Called before a run: sets image.format to the format the output's extension
// names (.tif, .tiff, .png in any case) and checks that it can hold the image.
// False with a message for an unknown extension or an image the format cannot
// hold (a PNG of CMYK, Lab or float samples). warning: empty, or one line
// saying which metadata the output will not carry.
bool PrepareOutput(const std::string& outputPath, HostImage& image, std::string& error, std::string& warning);

// Writes in image.format, carrying the metadata back. A write that fails for
// want of space says the disk is full. Atomic: written to a
// temporary file beside path and renamed over it only when complete, so an
// error never leaves a half-written file. False with a message on error.
bool WriteImage(const std::string& path, const HostImage& image, std::string& error);

// The same while the image is still being filtered: rowsFinal(n) blocks until
// the image's top n rows will not change any more and answers true, or
// answers false when the write is to be given up (nothing is then written,
// error says so). TIFF rows are converted and written as they become final;
// a PNG waits for the whole image.
using RowsFinal = std::function<bool(int32_t rows)>;
bool WriteImage(const std::string& path, const HostImage& image, std::string& error, const RowsFinal& rowsFinal);

// Reads an 8-bit grey selection (0 = not selected) of the given size.
bool ReadSelection(const std::string& path, int32_t width, int32_t height,
                   std::vector<uint8_t>& selection, std::string& error);
