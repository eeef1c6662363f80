// What the TIFF reader and writer share.
#pragma once

#include "ImageFile.h"

#include <tiffio.h>

#include <memory>
#include <string>

namespace imagefile {

// The format's entry points (TiffFormat.cpp registers them).
bool ReadTiff(const std::string& path, HostImage& image, std::string& error, uint64_t memoryBudget);
bool WriteTiff(int fd, const std::string& path, const HostImage& image, std::string& detail,
               const RowsFinal& rowsFinal);

// libtiff must print nothing itself: while one of these lives, the first
// error libtiff reports on this thread is kept for the message.
class TiffDiagnostics {
public:
    TiffDiagnostics();
    ~TiffDiagnostics();
    TiffDiagnostics(const TiffDiagnostics&) = delete;
    TiffDiagnostics& operator=(const TiffDiagnostics&) = delete;

    // The first error, without the file name libtiff puts in front of some.
    std::string text(const std::string& path) const;
    bool any() const { return !text_.empty(); }

private:
    std::string text_;
    std::string* previous_ = nullptr;
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The ASCII tags carried from file to file.
inline constexpr uint16_t kTiffTextTags[] = {
    TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
    TIFFTAG_PAGENAME,     TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
    TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT,
};

// Bytes a unit of the IPTC tag's count: libtiff versions hold it as bytes or as 32-bit words.
inline size_t IptcUnitBytes(TIFF* t) {
    const TIFFField* field = TIFFFieldWithTag(t, TIFFTAG_RICHTIFFIPTC);
    return field && TIFFFieldDataType(field) == TIFF_LONG ? 4 : 1;
}

}  // namespace imagefile
