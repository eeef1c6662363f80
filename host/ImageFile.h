// Image files for zuvo-host, each format behind one interface (ImageFormat.h).
//
// In memory an image is kept in the host's own convention, the one the
// plug-in sees: interleaved samples, 16-bit colour samples on 0..32768, CMYK
// with 255 (or 32768) meaning no ink, CIELab with a and b offset to unsigned.
// Converting to and from the file's own convention happens here only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ImageColorMode { Grey, RGB, CMYK, Lab };
// The formats the host reads and writes; each has its entry in the registry.
enum class ImageFileFormat { TIFF, PNG };

// What every format carries, and a record of what only the file's own
// format carries.
struct ImageMetadata {
    bool hasResolution = false;
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;  // 1 none, 2 inch, 3 cm (a file's per-metre values read per cm)
    std::vector<uint8_t> iccProfile;  // empty when the file has none
    std::string xmp;                  // the XMP packet, empty when the file has none
    // The record of the metadata only the image's own format holds
    // (TiffMetadata, PngMetadata, ... beside each format's code): written back
    // by an output of that format, named in the warning by one of another.
    // Empty for an image made in memory.
    std::any formatRecord;
    // What the reader found but could not carry, for the warning line.
    std::vector<std::string> leftOut;

    // The record of Record's format, to fill: an empty one replaces another
    // format's record, or none.
    template <class Record>
    Record& record() {
        if (Record* held = std::any_cast<Record>(&formatRecord)) return *held;
        return formatRecord.emplace<Record>();
    }
    // The record of Record's format, to read: an empty one, all defaults,
    // when the metadata holds another format's or none.
    template <class Record>
    const Record& record() const {
        static const Record empty;
        const Record* held = std::any_cast<Record>(&formatRecord);
        return held ? *held : empty;
    }
};

// The alpha channel is never served to the plug-in: its samples stay at the
// file's own scale (16-bit on 0..65535), so a read and a write keep them
// exactly. The colour channels are on the host's scale, which has half the
// 16-bit file values; fileSamples keeps the rest.
struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 8;  // bits a sample: 8, 16 or 32 (float)
    ImageColorMode mode = ImageColorMode::RGB;
    int32_t colorChannels = 3;  // 1 grey, 3 RGB or Lab, 4 CMYK
    bool hasAlpha = false;      // one more channel after the colour ones, never filtered
    ImageFileFormat format = ImageFileFormat::TIFF;
    bool separatePlanes = false;  // the TIFF stored its planes separately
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

// Reads an image of any registered format, chosen by content, not by name.
// False with a one-line message in error for a missing, unreadable,
// truncated, corrupt or unsupported file (bit depth 1 or 32-bit integer,
// palette, more than 4 colour channels, ...).
// An image whose pixels would need more than memoryBudget bytes, or more than
// the file's data can hold, is refused before its store is made; rows are
// decoded into the store as they arrive. The three-argument form budgets half
// of the machine's memory.
bool ReadImage(const std::string& path, HostImage& image, std::string& error);
bool ReadImage(const std::string& path, HostImage& image, std::string& error,
               uint64_t memoryBudget);

// Called before a run: sets image.format to the format whose extension ends
// the output's name (in any case) and checks that it can hold the image.
// False with a message for an unknown extension or an image the format cannot
// hold (a PNG of CMYK, Lab or float samples, say). warning: empty, or one line
// saying which metadata the output will not carry.
bool PrepareOutput(const std::string& outputPath, HostImage& image, std::string& error,
                   std::string& warning);

// Writes in image.format, carrying the metadata back; a format that is not
// registered is refused. A write that fails for want of space says the disk
// is full. Atomic: written to a temporary file beside path and renamed over
// it only when complete, so an error never leaves a half-written file. False
// with a message on error.
bool WriteImage(const std::string& path, const HostImage& image, std::string& error);

// The same while the image is still being filtered: rowsFinal(n) blocks until
// the image's top n rows will not change any more and answers true, or
// answers false when the write is to be given up (nothing is then written,
// error says so). TIFF rows are converted and written as they become final;
// a PNG waits for the whole image.
using RowsFinal = std::function<bool(int32_t rows)>;
bool WriteImage(const std::string& path, const HostImage& image, std::string& error,
                const RowsFinal& rowsFinal);

// Reads an 8-bit grey selection (0 = not selected) of the given size.
bool ReadSelection(const std::string& path, int32_t width, int32_t height,
                   std::vector<uint8_t>& selection, std::string& error);
