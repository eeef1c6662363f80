// Writing TIFF through libtiff, over the caller's descriptor, so that a
// failed write keeps the system's reason (a full disk says so). The EXIF
// directory is written by this file after libtiff is done: libtiff can only
// write the EXIF tags it knows, in the value types it expects.
#include "ImageFileInternal.h"
#include "SampleConversion.h"
#include "TiffCommon.h"
#include "TiffMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace imagefile {
namespace {

// The state behind the callbacks below, handed to libtiff as its opaque handle. libtiff passes on
// only success or failure, so the errno is kept here for the final message. It must outlive the
// TIFF handle, because closing can still write.
struct Output {
    int fd;
    int failure;  // errno of the first failed write, 0 while none has
};

// An error is returned as -1 but not recorded, as failure is for writes.
tmsize_t OutputRead(thandle_t handle, void* data, tmsize_t size) {
    const ssize_t n = read(static_cast<Output*>(handle)->fd, data, size_t(size));
    return n < 0 ? -1 : tmsize_t(n);
}

// Answers with the full size or -1, so libtiff does not see a partial write.
tmsize_t OutputWrite(thandle_t handle, void* data, tmsize_t size) {
    Output* output = static_cast<Output*>(handle);
    return WriteAll(output->fd, data, size_t(size), output->failure) ? size : -1;
}

toff_t OutputSeek(thandle_t handle, toff_t offset, int whence) {
    const off_t at = lseek(static_cast<Output*>(handle)->fd, off_t(offset), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

// Reports success and leaves the descriptor open: AppendExifDirectory still writes through it
// after libtiff has closed.
int OutputClose(thandle_t) { return 0; }  // the descriptor is the caller's

toff_t OutputSize(thandle_t handle) {
    struct stat info;
    return fstat(static_cast<Output*>(handle)->fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

// 0 says that mapping is not available, and libtiff then uses the read and write callbacks.
int OutputMap(thandle_t, void**, toff_t*) { return 0; }
void OutputUnmap(thandle_t, void*, toff_t) {}

// Appends the low n bytes of v, lowest first: 0x0102 with n = 2 adds 02 01. n may be at most 8.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Writes at an absolute offset without moving the file position. A short write sets no errno, so
// it is reported as a full disk, the usual cause.
bool WriteAt(int fd, uint64_t at, const void* data, size_t n, std::string& detail) {
    const ssize_t written = pwrite(fd, data, n, off_t(at));
    if (written == ssize_t(n)) return true;
    detail = WriteErrorText(written < 0 ? errno : ENOSPC);
    return false;
}

// Appends the EXIF directory (entries sorted by tag, values little-endian)
// at the file's end and points the first directory's EXIF tag at it.
bool AppendExifDirectory(int fd, bool big, const std::vector<TiffMetadata::Entry>& entries,
                         std::string& detail) {
    // The same sizes as in ReadExifDirectory. big must be the choice the file was opened with, or
    // the entries would be laid out for the wrong format.
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    // The end is final only after libtiff has closed the file, so this must run after that.
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        detail = std::strerror(errno);
        return false;
    }
    // Rounds up to an even offset: 1001 becomes 1002 with one zero byte in between, and 1000
    // stays.
    const uint64_t start = (uint64_t(end) + 1) & ~uint64_t(1);  // directories start on a word
    std::vector<uint8_t> out;
    if (start != uint64_t(end)) out.push_back(0);
    // Values that do not fit their entry go right after the directory. With start 1002 and two
    // classic entries that is 1002 + 2 + 2 * 12 + 4 = 1032. It must be known before the entries
    // are built, since they hold these offsets.
    uint64_t valueAt = start + countBytes + entries.size() * entryBytes + inlineBytes;
    std::vector<uint8_t> values;
    PutLE(out, entries.size(), countBytes);
    for (const TiffMetadata::Entry& entry : entries) {
        PutLE(out, entry.tag, 2);
        PutLE(out, entry.type, 2);
        PutLE(out, entry.count, big ? 8 : 4);
        // A short value sits at the start of its field, with zeros behind it. The reader takes it
        // from the same place.
        if (entry.value.size() <= size_t(inlineBytes)) {
            out.insert(out.end(), entry.value.begin(), entry.value.end());
            out.insert(out.end(), size_t(inlineBytes) - entry.value.size(), 0);
        } else {
            PutLE(out, valueAt + values.size(), inlineBytes);
            values.insert(values.end(), entry.value.begin(), entry.value.end());
            // Keeps the next value on an even offset. valueAt is even because start and all the
            // sizes added to it are.
            if (values.size() % 2) values.push_back(0);
        }
    }
    PutLE(out, 0, inlineBytes);  // no next directory
    out.insert(out.end(), values.begin(), values.end());
    // Written from end, not start, because the buffer begins with the padding byte if there is
    // one.
    if (!WriteAt(fd, uint64_t(end), out.data(), out.size(), detail)) return false;

    // Find the EXIF tag in the first directory and give it the offset. The
    // descriptor may be open for writing only: read through a second one.
    const int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) {
        detail = std::string("cannot read back the written file: ") + std::strerror(errno);
        return false;
    }
    // Closes the second descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{reader};
    uint8_t header[16];
    // Reads 16 bytes for both formats. A classic header is only 8, but the file is longer than 16
    // once the directory has been appended.
    if (pread(reader, header, sizeof header, 0) < 16) {
        detail = "cannot read back the written header";
        return false;
    }
    // The first directory's offset is at byte 4 of a classic header and at byte 8 of a BigTIFF
    // one.
    const uint64_t first = big ? GetLE(header + 8, 8) : GetLE(header + 4, 4);
    uint8_t count[8];
    if (pread(reader, count, size_t(countBytes), off_t(first)) != countBytes) {
        detail = "cannot read back the written directory";
        return false;
    }
    const uint64_t n = GetLE(count, countBytes);
    for (uint64_t e = 0; e < n; ++e) {
        uint8_t entry[20];
        const uint64_t at = first + countBytes + e * entryBytes;
        // Leaving the loop on a short read ends in the error below, the same as not finding the
        // tag.
        if (pread(reader, entry, size_t(entryBytes), off_t(at)) != entryBytes) break;
        if (GetLE(entry, 2) != TIFFTAG_EXIFIFD) continue;
        std::vector<uint8_t> offset;
        PutLE(offset, start, inlineBytes);
        // Overwrites only the entry's value field, 8 or 12 bytes in, where WriteTiffFile had
        // libtiff store 0. Tag, type and count stay as they are.
        return WriteAt(fd, at + (big ? 12 : 8), offset.data(), offset.size(), detail);
    }
    detail = "the written directory has no EXIF tag";
    return false;
}

bool CodecTakesPredictor(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD: return true;
    default: return false;
    }
}

// The compression to write with: the file's own where libtiff encodes it for
// this layout, else none.
uint16_t WritableCompression(const HostImage& image) {
    const uint16_t compression = image.metadata.record<TiffMetadata>().compression;
    // libtiff can be built without some codecs, so knowing the code is not enough; the pixels are
    // then written uncompressed.
    if (compression != COMPRESSION_NONE && !TIFFIsCODECConfigured(compression))
        return COMPRESSION_NONE;
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LERC: return compression;
    case COMPRESSION_JPEG:
        // Lossy JPEG is kept for 8-bit grey, RGB and CMYK; deeper images and Lab fall back to no
        // compression.
        return image.depth == 8 && image.mode != ImageColorMode::Lab ? compression
                                                                     : COMPRESSION_NONE;
    case COMPRESSION_WEBP:
        return image.depth == 8 && image.mode == ImageColorMode::RGB && !image.separatePlanes
                   ? compression
                   : COMPRESSION_NONE;
    default: return COMPRESSION_NONE;
    }
}

// Takes the compression really being written, not the stored one. If that fell back to none, or
// has no predictor, the file's predictor is dropped with it. The floating-point predictor also
// needs 32-bit samples, which here are floats.
uint16_t WritablePredictor(const HostImage& image, uint16_t compression) {
    const uint16_t predictor = image.metadata.record<TiffMetadata>().predictor;
    if (!CodecTakesPredictor(compression)) return PREDICTOR_NONE;
    if (predictor == PREDICTOR_HORIZONTAL) return predictor;
    if (predictor == PREDICTOR_FLOATINGPOINT && image.depth == 32) return predictor;
    return PREDICTOR_NONE;
}

// Grey is min-is-black even if the file it came from was min-is-white. The return after the switch
// covers a value outside the enum.
uint16_t PhotometricOf(ImageColorMode mode) {
    switch (mode) {
    case ImageColorMode::Grey: return PHOTOMETRIC_MINISBLACK;
    case ImageColorMode::RGB: return PHOTOMETRIC_RGB;
    case ImageColorMode::CMYK: return PHOTOMETRIC_SEPARATED;
    case ImageColorMode::Lab: return PHOTOMETRIC_CIELAB;
    }
    return PHOTOMETRIC_MINISBLACK;
}

bool WriteTiffFile(int fd, const std::string& path, const HostImage& image, std::string& detail,
                   const RowsFinal& rowsFinal) {
    TiffDiagnostics diagnostics;
    // Classic TIFF addresses 4 GB; leave room for the directory and tags.
    const bool big = image.pixels.size() > (uint64_t(3) << 30);
    // Little-endian whatever the machine, so the EXIF directory added after libtiff is done
    // matches.
    Output output{fd, 0};
    // BigTIFF (the 8 in the mode) is chosen from the uncompressed size, before it is known how
    // well the image compresses; the line is at 3 GiB of pixels. The diagnostics and output are
    // declared first and so outlive this handle.
    TiffPtr tif(TIFFClientOpen(path.c_str(), big ? "w8l" : "wl", &output, OutputRead, OutputWrite,
                               OutputSeek, OutputClose, OutputSize, OutputMap, OutputUnmap));
    if (!tif) {
        detail = diagnostics.text(path);
        return false;
    }
    TIFF* t = tif.get();
    // The reason for a failed write: the system's where a write failed, else libtiff's.
    auto reason = [&] {
        return output.failure      ? WriteErrorText(output.failure)
               : diagnostics.any() ? diagnostics.text(path)
                                   : std::string("write error");
    };

    // An image from another format, or made in memory, has the record's defaults.
    const TiffMetadata& tiff = image.metadata.record<TiffMetadata>();
    const uint16_t samples = uint16_t(image.channels());
    const uint16_t compression = WritableCompression(image);
    const uint16_t predictor = WritablePredictor(image, compression);
    const bool separate = image.separatePlanes && samples > 1;
    // TIFFSetField takes variable arguments, so the compiler does not convert them. The casts give
    // each value the type libtiff will read for that tag; keep them when adding one.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
                 uint16_t(image.depth == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PhotometricOf(image.mode));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                 uint16_t(separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    if (image.mode == ImageColorMode::CMYK) TIFFSetField(t, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    if (image.hasAlpha) {
        const uint16_t kind = tiff.alphaKind;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    // The compression comes before the predictor, JPEG and WebP settings below, because libtiff
    // knows those tags only once their codec has been selected.
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);  // keep the loss of one more generation small
    if (compression == COMPRESSION_WEBP) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
    if (image.metadata.hasResolution) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, image.metadata.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, image.metadata.yResolution);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, image.metadata.resolutionUnit);
    }
    const ImageMetadata& m = image.metadata;
    if (!m.iccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(m.iccProfile.size()), m.iccProfile.data());
    if (!m.xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(m.xmp.size()), m.xmp.data());
    // The tag's count is in units, so the byte size is divided by the unit. Data shorter than one
    // unit, including none, is not written.
    if (const size_t unit = IptcUnitBytes(t); tiff.iptc.size() >= unit)
        TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, uint32_t(tiff.iptc.size() / unit), tiff.iptc.data());
    for (const auto& [tag, text] : tiff.text) TIFFSetField(t, tag, text.c_str());
    const bool withExif = !tiff.exif.empty();
    // Reserves the entry that AppendExifDirectory later looks for and fills in; without it that
    // function fails. The value must be 64 bits wide, which a plain 0 would not be.
    if (withExif)
        TIFFSetField(t, TIFFTAG_EXIFIFD,
                     uint64_t(0));  // pointed at the directory once it is written

    // Strips of about 256 KB; JPEG wants whole 8-row blocks.
    const size_t sampleBytes = size_t(image.bytesPerSample());
    const size_t planeRowBytes = size_t(image.width) * sampleBytes * (separate ? 1 : samples);
    // 8-bit interleaved RGB 4000 pixels wide has rows of 12,000 bytes, so 262,144 / 12,000 gives
    // 21 rows, and 24 for JPEG. A row above 256 KB gives 0, raised to 1. The image must have at
    // least one pixel, or the division and the clamp have no valid result.
    uint32_t rowsPerStrip =
        uint32_t(std::clamp<size_t>((256 * 1024) / planeRowBytes, 1, size_t(image.height)));
    if (compression == COMPRESSION_JPEG) rowsPerStrip = (rowsPerStrip + 7) / 8 * 8;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    // A batch of strips at a time in the file's convention, converted on all
    // cores: no second copy of the whole image.
    constexpr uint32_t kBatchStrips = 32;
    const size_t pixelBytes = sampleBytes * samples;
    const uint32_t height = uint32_t(image.height);
    const uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t batchStrips = std::min(kBatchStrips, stripsPerPlane);
    const size_t batchRows = std::min<size_t>(size_t(rowsPerStrip) * batchStrips, height);
    std::vector<uint8_t> file;
    std::vector<uint8_t> plane;
    try {
        // The buffer holds whole pixels even for separate planes. Interleaved, 32 strips are about
        // 8 MB; three separate planes need three times that, as a strip then covers more rows.
        file.resize(size_t(image.width) * pixelBytes * batchRows);
        if (separate) plane.resize(planeRowBytes * rowsPerStrip);
    } catch (const std::bad_alloc&) {
        detail = "not enough memory";
        return false;
    }
    const SampleLayout layout = LayoutOf(image, false);

    // With separate planes the whole image is walked once per plane, and each batch is copied and
    // converted anew each time. rowsFinal is therefore asked about the same rows again.
    for (int p = 0; p < (separate ? samples : 1); ++p)
        for (uint32_t first = 0; first < stripsPerPlane; first += batchStrips) {
            const uint32_t batchTop = first * rowsPerStrip;
            const size_t batchPixels =
                size_t(std::min<size_t>(batchRows, height - batchTop)) * image.width;
            // Asked before the batch is copied, with the number of rows that must be ready counted
            // from the top: with 21-row strips the first batch asks for 21 * 32 = 672, or the
            // height if that is less. A false answer ends the write.
            if (rowsFinal && !rowsFinal(int32_t(batchTop + batchPixels / image.width))) {
                detail = "the image was not finished";
                return false;
            }
            // The conversion works in place, so it is given a copy; the image is const and stays
            // in its own convention.
            std::memcpy(file.data(),
                        image.pixels.data() + size_t(batchTop) * image.width * pixelBytes,
                        batchPixels * pixelBytes);
            const size_t firstSample = size_t(batchTop) * image.width * samples;
            // fileSamples is passed along only for 16-bit images and when it has one entry per
            // sample, pixels using two bytes for each. Its offset is counted in samples, not
            // bytes.
            ConvertToFile(file.data(), batchPixels, layout,
                          image.fileSamples.size() == image.pixels.size() / 2 && image.depth == 16
                              ? image.fileSamples.data() + firstSample
                              : nullptr);
            for (uint32_t s = first; s < std::min(stripsPerPlane, first + batchStrips); ++s) {
                const uint32_t y0 = s * rowsPerStrip;
                const uint32_t rows = std::min(rowsPerStrip, height - y0);
                const size_t bytes = planeRowBytes * rows;
                // The buffer starts at the batch's first row, so the strip's row is taken relative
                // to batchTop.
                const uint8_t* source =
                    file.data() + size_t(y0 - batchTop) * image.width * pixelBytes;
                if (separate) {
                    uint8_t* dst = plane.data();
                    // Picks sample p out of each pixel and packs them into a strip of their own,
                    // the reverse of what place does in the reader.
                    const uint8_t* src = source + p * sampleBytes;
                    for (size_t i = 0; i < size_t(rows) * image.width;
                         ++i, dst += sampleBytes, src += pixelBytes)
                        std::memcpy(dst, src, sampleBytes);
                    source = plane.data();
                }
                const uint32_t strip = uint32_t(p) * stripsPerPlane + s;
                // libtiff takes a non-const buffer and may change it while encoding. The source is
                // one of the two work buffers here, not the image.
                if (TIFFWriteEncodedStrip(t, strip, const_cast<uint8_t*>(source), tmsize_t(bytes)) <
                    0) {
                    detail = reason();
                    return false;
                }
            }
            // Start writing the batch to the disk now, so that the sync before
            // the file replaces the target waits only for the last batches.
            sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    if (!TIFFWriteDirectory(t)) {
        detail = reason();
        return false;
    }
    // Closing flushes what libtiff still holds, so a failure may show only now; hence the test
    // comes after it. Closing must also come before the EXIF directory is appended, which needs
    // the file's final end.
    tif.reset();
    if (output.failure || diagnostics.any()) {
        detail = reason();
        return false;
    }
    if (withExif && !AppendExifDirectory(fd, big, tiff.exif, detail)) return false;
    return true;
}

}  // namespace

bool WriteTiff(int fd, const std::string& path, const HostImage& image, std::string& detail,
               const RowsFinal& rowsFinal) {
    return WriteTiffFile(fd, path, image, detail, rowsFinal);
}

}  // namespace imagefile
