// Reading TIFF through libtiff. Before the pixel store is made, every strip
// or tile the image needs must lie inside the file, and the file's data must
// be able to yield the declared size; rows are then decoded into the store
// as they arrive.
#include "ImageFileInternal.h"
#include "SampleConversion.h"
#include "TiffCommon.h"
#include "TiffMetadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace imagefile {
namespace {

// The most bytes one byte of a codec's stream can decode to, rounded up:
// PackBits 128 for 2, LZW at most 4096 bytes a 9-bit code, deflate 258 for
// 2 bits; the rest (JPEG, LZMA, ZSTD, ...) are given a generous bound, since
// rows decoded as they arrive keep a short stream from costing memory anyway.
uint64_t LargestExpansion(uint16_t compression) {
    // The result multiplies the file's strip or tile bytes into a ceiling on what they can decode
    // to: 1,000 bytes of LZW cannot give more than 4,096,000. ReadTiffFile hands it to
    // CheckDeclaredSize before the pixel store is reserved. A factor that is too low would refuse
    // good files, so round up when adding a codec.
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    // 258 bytes for 2 bits is 258 * 4 = 1032 for a whole byte.
    case COMPRESSION_DEFLATE: return 1032;
    default: return 1 << 16;
    }
}

// XMP, IPTC and the ASCII tags, as the file holds them.
void CarryTiffMetadata(TIFF* t, HostImage& image) {
    // The record is the same one ReadTiffFile has already given its compression and predictor, so
    // add to it here rather than replacing it.
    ImageMetadata& m = image.metadata;
    TiffMetadata& tiff = m.record<TiffMetadata>();
    uint32_t count = 0;
    void* data = nullptr;
    // The pointers TIFFGetField gives back belong to libtiff and die with the handle, so the bytes
    // are copied out while the file is open.
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &count, &data) && data && count > 0)
        m.xmp.assign(static_cast<const char*>(data), count);
    // The count is in units of IptcUnitBytes, not in bytes, so it is multiplied before the copy.
    // The writer divides by the same unit.
    if (TIFFGetField(t, TIFFTAG_RICHTIFFIPTC, &count, &data) && data && count > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        tiff.iptc.assign(bytes, bytes + size_t(count) * IptcUnitBytes(t));
    }
    // The GPS directory is not read, only reported: its offset would mean nothing in another file.
    // An offset of 0 counts as having none.
    uint64_t gps = 0;
    if (TIFFGetField(t, TIFFTAG_GPSIFD, &gps) && gps != 0) m.leftOut.push_back("the GPS directory");
    for (uint16_t tag : kTiffTextTags) {
        const char* text = nullptr;
        // Empty strings are skipped, so a tag that is present but blank is not written back.
        if (TIFFGetField(t, tag, &text) && text && *text) tiff.text.emplace_back(tag, text);
    }
}

// Gives the size of the piece that is byte-swapped, which for a rational is half the value;
// ReadExifDirectory multiplies by 2 to get the full size. 0 marks a type that is not carried, and
// the caller drops such an entry.
size_t TiffTypeBytes(uint16_t type) {
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT: return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT: return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL: return 4;  // two 4-byte halves, each swapped on its own
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8: return 8;
    default: return 0;
    }
}

// The EXIF directory, read from the file's bytes entry by entry (libtiff's
// own reading of it cannot be written back as it stood). What cannot be
// read or carried is named in leftOut; the pixels are never refused for it.
void ReadExifDirectory(TIFF* t, HostImage& image) {
    uint64_t offset = 0;
    // No EXIF tag, or one that points at 0, means there is nothing to carry and nothing to report.
    if (!TIFFGetField(t, TIFFTAG_EXIFIFD, &offset) || offset == 0) return;
    // The directory is read through libtiff's own descriptor, but with pread, which leaves the
    // file position libtiff relies on where it was.
    const int fd = TIFFFileno(t);
    const bool big = TIFFIsBigTIFF(t);
    // TIFFIsByteSwapped tells whether the file's order differs from the machine's, not which order
    // it is. Comparing it with the machine's order gives the file's: swapped on a little-endian
    // machine, or unswapped on a big-endian one, both mean big-endian.
    const bool swap =
        TIFFIsByteSwapped(t) != (std::endian::native == std::endian::big);  // file is big-endian
    struct stat info;
    if (fstat(fd, &info) != 0) return image.metadata.leftOut.push_back("EXIF (unreadable)");
    const uint64_t fileSize = uint64_t(info.st_size);
    // Reads exactly n bytes at an absolute offset, or fails. The range is tested as n <= fileSize
    // - at, after at <= fileSize, because at + n could wrap around for an offset taken from a
    // corrupt file.
    auto get = [&](uint64_t at, void* dst, size_t n) {
        return at <= fileSize && n <= fileSize - at && pread(fd, dst, n, off_t(at)) == ssize_t(n);
    };
    // Builds an integer of n bytes in the file's order, whatever the machine's. The bytes 01 02 in
    // a big-endian file give p[1] = 02 as the low byte and p[0] = 01 shifted by 8, so 0x0102; in a
    // little-endian file they give 0x0201.
    auto number = [&](const uint8_t* p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(p[swap ? n - 1 - i : i]) << (8 * i);
        return v;
    };
    // An entry is tag (2), type (2), count and value field. Classic TIFF uses 4 bytes for each of
    // the last two, 12 in total; BigTIFF uses 8, 20 in total. The value field's size also decides
    // which values are stored in place.
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    uint8_t raw[20];
    if (!get(offset, raw, size_t(countBytes)))
        return image.metadata.leftOut.push_back("EXIF (its directory lies outside the file)");
    const uint64_t entries = number(raw, countBytes);
    // The limit of 4096 is tested before the product, which therefore cannot overflow. It also
    // keeps a corrupt count from driving a long loop.
    if (entries == 0 || entries > 4096 || entries * entryBytes > fileSize)
        return image.metadata.leftOut.push_back("EXIF (its directory is corrupt)");

    // Entries gather here and reach the record only after the whole directory has been walked, so
    // a directory that breaks off midway leaves no partial EXIF behind.
    std::vector<TiffMetadata::Entry> carried;
    // One flag per reason, so that many dropped entries give a single line in leftOut.
    bool droppedDirectory = false, droppedUnreadable = false;
    for (uint64_t e = 0; e < entries; ++e) {
        if (!get(offset + countBytes + e * entryBytes, raw, size_t(entryBytes)))
            return image.metadata.leftOut.push_back("EXIF (its directory is corrupt)");
        TiffMetadata::Entry entry;
        entry.tag = uint16_t(number(raw, 2));
        entry.type = uint16_t(number(raw + 2, 2));
        entry.count = big ? number(raw + 4, 8) : number(raw + 4, 4);
        // The value field comes after tag, type and count: 2 + 2 + 4 = 8 bytes in, or 2 + 2 + 8 =
        // 12 in a BigTIFF.
        const uint8_t* field = raw + (big ? 12 : 8);
        const size_t unitBytes = TiffTypeBytes(entry.type);
        // The count of a rational is in pairs, so a count of 1 is 4 * 2 = 8 bytes.
        const size_t units = entry.type == TIFF_RATIONAL || entry.type == TIFF_SRATIONAL ? 2 : 1;
        // Pointers to further directories (interoperability, ...) would point nowhere once moved.
        if (entry.type == TIFF_IFD || entry.type == TIFF_IFD8 || entry.tag == 40965) {
            droppedDirectory = true;
            continue;
        }
        // A value takes at least one byte, so a count above the file's size cannot be true. The
        // test also bounds the product below, which is at most 8 times the count.
        if (unitBytes == 0 || entry.count > fileSize) {
            droppedUnreadable = true;
            continue;
        }
        const uint64_t bytes = entry.count * unitBytes * units;
        // A count that passes the test can still ask for more memory than there is. That costs
        // this entry, not the image.
        try {
            entry.value.resize(size_t(bytes));
        } catch (const std::bad_alloc&) {
            droppedUnreadable = true;
            continue;
        }
        // A value that fits the value field is stored in it, from its first byte; otherwise the
        // field holds the offset of the value. Three SHORTs are 6 bytes: behind an offset in
        // classic TIFF (4-byte field), in place in BigTIFF (8-byte field).
        if (bytes <= uint64_t(inlineBytes))
            std::memcpy(entry.value.data(), field, size_t(bytes));
        else if (!get(number(field, inlineBytes), entry.value.data(), size_t(bytes))) {
            droppedUnreadable = true;
            continue;
        }
        // Entries are kept little-endian, as the writer's files are, so values from a big-endian
        // file are reversed unit by unit. A rational has its two halves reversed separately;
        // reversing all 8 bytes would exchange numerator and denominator. Single bytes and text
        // need no change.
        if (swap && unitBytes > 1)
            for (size_t i = 0; i + unitBytes <= entry.value.size(); i += unitBytes)
                std::reverse(entry.value.begin() + std::ptrdiff_t(i),
                             entry.value.begin() + std::ptrdiff_t(i + unitBytes));
        carried.push_back(std::move(entry));
    }
    // Sorted by tag, as a directory must be.
    std::stable_sort(carried.begin(), carried.end(),
                     [](const auto& a, const auto& b) { return a.tag < b.tag; });
    // An empty list is stored too, and the writer then adds no EXIF directory.
    image.metadata.record<TiffMetadata>().exif = std::move(carried);
    if (droppedDirectory) image.metadata.leftOut.push_back("the EXIF interoperability directory");
    if (droppedUnreadable) image.metadata.leftOut.push_back("unreadable EXIF entries");
}

// Names the kinds of image that are refused, for the error message. Null means there is no name
// here, and the caller prints the number instead.
const char* PhotometricName(uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_ICCLAB: return "ICC Lab";
    case PHOTOMETRIC_ITULAB: return "ITU Lab";
    case PHOTOMETRIC_CFA: return "colour filter array";
    case PHOTOMETRIC_LOGL: return "LogL";
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    default: return nullptr;
    }
}

bool ReadTiffFile(const std::string& path, HostImage& out, std::string& error,
                  uint64_t memoryBudget) {
    // Declared before the handle, so that it is there when the open fails and outlives the handle
    // when both are destroyed.
    TiffDiagnostics diagnostics;
    const char* corrupt = "file is truncated or corrupt";
    // "m": no memory mapping, so a file shortened under us is a read error, not a signal.
    TiffPtr tif(TIFFOpen(path.c_str(), "rm"));
    if (!tif) return Fail(error, path, corrupt, diagnostics.text(path));
    TIFF* t = tif.get();

    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE,
             predictor = PREDICTOR_NONE;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        return Fail(error, path, corrupt, "no image size");
    // For these tags the TIFF default is a valid answer when the file has none: 1 bit, 1 sample,
    // unsigned, interleaved, uncompressed. The 1-bit default is then refused by the depth test
    // below.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // Not "defaulted": for a codec without a predictor libtiff would answer from another codec's
    // state.
    if (!TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor)) predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // Photometric has no default in TIFF, and guessing it could invert or miscolour the image, so
    // a file without it is refused.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        return Fail(error, path, corrupt, "no photometric interpretation");

    if (width == 0 || height == 0) return Fail(error, path, "image has no pixels");
    // The image keeps its size in int32_t, and the row arithmetic further down relies on this
    // limit as well.
    if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
        return Fail(error, path, "image is too large");
    if (bits != 8 && bits != 16 && bits != 32)
        return Fail(error, path, "unsupported bit depth " + std::to_string(bits));
    if (photometric == PHOTOMETRIC_PALETTE)
        return Fail(error, path, "palette images are not supported");
    // Each accepted depth has one meaning: 8 and 16 bits are unsigned integers, 32 bits is float.
    // The writer depends on this, choosing the sample format from the depth alone. Samples of
    // undefined format (VOID) are read as unsigned.
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32)
            return Fail(error, path,
                        "unsupported floating-point bit depth " + std::to_string(bits));
    } else if (sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID) {
        if (bits == 32) return Fail(error, path, "32-bit integer samples are not supported");
    } else if (sampleFormat == SAMPLEFORMAT_INT) {
        return Fail(error, path,
                    bits == 32 ? "32-bit integer samples are not supported"
                               : "signed integer samples are not supported");
    } else {
        return Fail(error, path, "unsupported sample format " + std::to_string(sampleFormat));
    }
    const bool isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;

    if (extraCount > 1)
        return Fail(
            error, path,
            "more than one extra sample is not supported (" + std::to_string(extraCount) + ")");
    // Tested before the subtraction: one sample that is also declared extra would leave 1 - 1 = 0
    // colour channels.
    if (extraCount >= samples)
        return Fail(error, path, corrupt, "extra samples leave no colour channel");
    const int colorChannels = samples - extraCount;
    if (colorChannels > 4)
        return Fail(error, path,
                    "more than 4 colour channels are not supported (" +
                        std::to_string(colorChannels) + ")");

    HostImage image;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.depth = bits;
    image.colorChannels = colorChannels;
    image.hasAlpha = extraCount == 1;
    image.format = ImageFileFormat::TIFF;
    // With a single sample both layouts are the same bytes, so such a file takes the simpler
    // interleaved path.
    image.separatePlanes = planar == PLANARCONFIG_SEPARATE && samples > 1;
    TiffMetadata& stored = image.metadata.record<TiffMetadata>();
    stored.compression = compression;
    stored.predictor = predictor;
    // The type array belongs to libtiff and is set only when there are extra samples, which
    // hasAlpha has just confirmed.
    if (image.hasAlpha) stored.alphaKind = extraTypes[0];

    // Both grey conventions become mode Grey; the flag goes to FinishRows with the decoded rows.
    // The image does not keep it, and the writer stores grey as min-is-black.
    bool minIsWhite = false;
    int expectedChannels = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: minIsWhite = true; [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK:
        image.mode = ImageColorMode::Grey;
        expectedChannels = 1;
        break;
    case PHOTOMETRIC_RGB:
        image.mode = ImageColorMode::RGB;
        expectedChannels = 3;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
        if (inkSet != INKSET_CMYK) {
            // libtiff turns every sample past the fourth into an extra sample;
            // the inks the file declares say what it really holds.
            uint16_t inks = samples;
            // If the file does not give its number of inks, the sample count stands in for it,
            // since inks keeps its value when the lookup fails. This branch only picks the clearer
            // message; a set other than CMYK is refused just below either way.
            TIFFGetField(t, TIFFTAG_NUMBEROFINKS, &inks);
            if (inks > 4)
                return Fail(
                    error, path,
                    "more than 4 colour channels are not supported (" + std::to_string(inks) + ")");
        }
        if (inkSet != INKSET_CMYK || colorChannels != 4)
            return Fail(error, path, "only CMYK separations (4 inks) are supported");
        image.mode = ImageColorMode::CMYK;
        expectedChannels = 4;
        break;
    }
    case PHOTOMETRIC_CIELAB:
        image.mode = ImageColorMode::Lab;
        expectedChannels = 3;
        break;
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return Fail(
            error, path,
            std::string(PhotometricName(photometric)) + " images are not supported (only CIELab)");
    default: {
        const char* name = PhotometricName(photometric);
        return Fail(error, path,
                    name ? std::string(name) + " images are not supported"
                         : "photometric interpretation " + std::to_string(photometric) +
                               " is not supported");
    }
    }
    // The photometric value and the channel count are separate tags and may disagree. RGB with 2
    // colour channels stops here, so the code below can rely on the mode to tell the layout.
    if (colorChannels != expectedChannels)
        return Fail(error, path,
                    std::string(ModeName(image.mode)) + " image with " +
                        std::to_string(colorChannels) + " colour channels is not supported");
    if (isFloat && (image.mode == ImageColorMode::CMYK || image.mode == ImageColorMode::Lab))
        return Fail(
            error, path,
            std::string("32-bit float ") + ModeName(image.mode) + " images are not supported");

    float xRes = 0, yRes = 0;
    // Both directions are needed; a file with only one is treated as having no resolution. A
    // missing unit means inches.
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xRes) &&
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yRes)) {
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        image.metadata.hasResolution = true;
        image.metadata.xResolution = xRes;
        image.metadata.yResolution = yRes;
        image.metadata.resolutionUnit = unit;
    }
    uint32_t iccSize = 0;
    void* iccData = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &iccData) && iccData && iccSize > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(iccData);
        image.metadata.iccProfile.assign(bytes, bytes + iccSize);
    }

    CarryTiffMetadata(t, image);

    // From here on a unit is what one pixel takes in one plane. For 16-bit RGB with alpha, 100
    // pixels wide, pixelBytes is 8 and imageRowBytes 800. Stored as separate planes, planes is 4,
    // unitBytes 2 and planeRowBytes 200; interleaved, planes is 1 and both row sizes are 800.
    const int planes = image.separatePlanes ? samples : 1;
    const size_t sampleBytes = size_t(bits / 8);
    const size_t pixelBytes = sampleBytes * size_t(samples);
    const size_t imageRowBytes = pixelBytes * width;
    const size_t unitBytes =
        image.separatePlanes ? sampleBytes : pixelBytes;  // one sample of a plane
    const size_t planeRowBytes = size_t(width) * unitBytes;
    const bool tiled = TIFFIsTiled(t);
    uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = height;
    uint64_t striles = 0;
    if (tiled) {
        if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth) ||
            !TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0)
            return Fail(error, path, corrupt, "bad tile size");
        // Tiles across times tiles down, both rounded up, once per plane. 1000 x 600 pixels in 256
        // x 256 tiles give 4 * 3 = 12, or 36 for three separate planes. The sums are made in 64
        // bits because a tile side near the 32-bit limit would wrap.
        striles = uint64_t((width + uint64_t(tileWidth) - 1) / tileWidth) *
                  ((height + uint64_t(tileHeight) - 1) / tileHeight) * planes;
        if (striles > TIFFNumberOfTiles(t)) return Fail(error, path, corrupt, "missing tiles");
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A file without this tag gets libtiff's default, the largest 32-bit number, meaning one
        // strip for the whole image; the clamp turns that into the height. It also turns 0 into 1,
        // which would otherwise be a division by zero.
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
        // 1000 rows in strips of 300 give 4 strips, the last with 100 rows.
        striles = uint64_t((height + uint64_t(rowsPerStrip) - 1) / rowsPerStrip) * planes;
        if (striles > TIFFNumberOfStrips(t)) return Fail(error, path, corrupt, "missing strips");
    }

    // A strip or tile that is absent (offset or size 0, as a short offset
    // list leaves them), or reaches past the file's end, refuses the file:
    // libtiff would otherwise decode whatever bytes it lands on.
    struct stat info;
    if (fstat(TIFFFileno(t), &info) != 0)
        return Fail(error, path, corrupt, "cannot tell the file's size");
    const uint64_t fileSize = uint64_t(info.st_size);
    // Image data cannot start inside the file header, which is 8 bytes long, or 16 in BigTIFF. An
    // offset of 0 is caught by the same test.
    const uint64_t headerBytes = TIFFIsBigTIFF(t) ? 16 : 8;
    const char* unit = tiled ? "tile " : "strip ";
    // Each needs a byte at least: spares walking millions of absent ones.
    if (striles > fileSize)
        return Fail(error, path, corrupt,
                    "more " + std::string(tiled ? "tiles" : "strips") + " than the file has bytes");
    uint64_t dataBytes = 0;
    for (uint64_t s = 0; s < striles; ++s) {
        const uint64_t offset = TIFFGetStrileOffset(t, uint32_t(s));
        const uint64_t bytes = TIFFGetStrileByteCount(t, uint32_t(s));
        if (offset < headerBytes || bytes == 0)
            return Fail(error, path, corrupt, unit + std::to_string(s) + " is missing or empty");
        // Written as a subtraction, as offset + bytes could wrap around and look small.
        if (offset > fileSize || bytes > fileSize - offset)
            return Fail(error, path, corrupt, unit + std::to_string(s) + " lies outside the file");
        dataBytes += bytes;
    }
    const uint64_t rawBytes = uint64_t(planeRowBytes) * height * planes;
    // Strips may share the same bytes, so their sum can exceed the file; the smaller of the two is
    // what the codec really has to work from. The check runs first, so that a small file declaring
    // a huge image is refused before memory is set aside for it.
    if (!CheckDeclaredSize(path, image, memoryBudget, rawBytes, std::min(dataBytes, fileSize),
                           LargestExpansion(compression), error) ||
        !ReserveStore(image, error, path))
        return false;

    // Copies `count` units of a plane's row into the interleaved image.
    auto place = [&](int plane, uint32_t y, uint32_t x, const uint8_t* src, uint32_t count) {
        // y and x are positions in the whole image. Interleaved data is copied as one run; for
        // separate planes every sample goes to its own slot, one pixel apart, starting plane *
        // sampleBytes into the pixel. Plane 2 of 16-bit RGB starts at byte 4.
        uint8_t* dst = image.pixels.data() + y * imageRowBytes + x * pixelBytes;
        if (!image.separatePlanes) {
            std::memcpy(dst, src, count * pixelBytes);
            return;
        }
        dst += plane * sampleBytes;
        for (uint32_t i = 0; i < count; ++i, dst += pixelBytes, src += sampleBytes)
            std::memcpy(dst, src, sampleBytes);
    };
    // Interleaved rows are converted as each band arrives; separate planes
    // fill every row once per plane, so they are converted at the end.
    auto grow = [&](uint32_t rows) { image.pixels.resize(size_t(rows) * imageRowBytes); };
    // The first plane already touches every row, so the full height must exist before decoding
    // starts.
    if (image.separatePlanes) grow(height);

    std::vector<uint8_t> buffer;
    try {
        if (tiled) {
            const tmsize_t tileBytes = TIFFTileSize(t);
            const size_t tileRowBytes = size_t(tileWidth) * unitBytes;
            // The rows are taken from the buffer at a stride worked out here, so the size libtiff
            // reports must cover that stride times the tile height. Otherwise the copies would run
            // past the buffer.
            if (tileBytes <= 0 || size_t(tileBytes) < tileRowBytes * tileHeight)
                return Fail(error, path, corrupt, diagnostics.text(path));
            buffer.resize(size_t(tileBytes));
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t ty = 0; ty < height; ty += tileHeight) {
                    // Tiles at the right and bottom edges are stored at full size, padded. At
                    // height 600 with 256-row tiles, the last row of tiles starts at 512 and only
                    // 88 of its rows are copied.
                    const uint32_t rows = std::min(tileHeight, height - ty);
                    if (!image.separatePlanes) grow(ty + rows);
                    for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                        const uint32_t tile = TIFFComputeTile(t, tx, ty, 0, uint16_t(plane));
                        // A tile that decodes to fewer bytes than a full one fails the file; the
                        // buffer would still hold the rest of the previous tile.
                        if (TIFFReadEncodedTile(t, tile, buffer.data(), tileBytes) != tileBytes)
                            return Fail(error, path, corrupt, diagnostics.text(path));
                        const uint32_t cols = std::min(tileWidth, width - tx);
                        for (uint32_t r = 0; r < rows; ++r)
                            place(plane, ty + r, tx, buffer.data() + r * tileRowBytes, cols);
                    }
                    // Rows are complete only after the last tile across, so the conversion waits
                    // for the end of the tile row.
                    if (!image.separatePlanes)
                        FinishRows(image, int32_t(ty), int32_t(rows), minIsWhite);
                }
        } else {
            // Cannot wrap in 32 bits: both numbers are at most INT32_MAX, rowsPerStrip having been
            // clamped to the height.
            const uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
            if (image.separatePlanes) buffer.resize(planeRowBytes * rowsPerStrip);
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t s = 0; s < stripsPerPlane; ++s) {
                    const uint32_t y0 = s * rowsPerStrip;
                    const uint32_t rows = std::min(rowsPerStrip, height - y0);
                    const tmsize_t want = tmsize_t(planeRowBytes * rows);
                    // Strips are numbered plane by plane. With 4 strips per plane, strip 1 of
                    // plane 2 is number 2 * 4 + 1 = 9. WriteTiffFile numbers them the same way.
                    const uint32_t strip = uint32_t(plane) * stripsPerPlane + s;
                    uint8_t* target = buffer.data();
                    if (!image.separatePlanes) {
                        grow(y0 + rows);
                        // Interleaved strips decode straight into the image with no copy between.
                        // The pointer is taken after grow, when these rows exist and the store has
                        // its current address.
                        target = image.pixels.data() + size_t(y0) * imageRowBytes;
                    }
                    // The last strip asks only for the rows that remain, so a full-sized request
                    // cannot write past the image. Fewer bytes than asked for is an error.
                    if (TIFFReadEncodedStrip(t, strip, target, want) != want)
                        return Fail(error, path, corrupt, diagnostics.text(path));
                    if (image.separatePlanes)
                        for (uint32_t r = 0; r < rows; ++r)
                            place(plane, y0 + r, 0, buffer.data() + r * planeRowBytes, width);
                    else
                        FinishRows(image, int32_t(y0), int32_t(rows), minIsWhite);
                }
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, path, "not enough memory to decode the image");
    }
    if (image.separatePlanes) FinishRows(image, 0, int32_t(height), minIsWhite);

    // Read last, since it can add notes but not fail the image. The caller's image is assigned
    // only after this, so a file refused earlier leaves it as it was.
    ReadExifDirectory(t, image);
    out = std::move(image);
    return true;
}

}  // namespace

bool ReadTiff(const std::string& path, HostImage& image, std::string& error,
              uint64_t memoryBudget) {
    return ReadTiffFile(path, image, error, memoryBudget);
}

}  // namespace imagefile
