// Image files: TIFF and PNG in the host's conventions.
//
// Files to read are written here with libtiff and libpng directly, and what
// WriteImage produced is read back the same way, so the code under test never
// checks itself. The expected host values come from the reference conversions
// below, written from the conventions (16-bit 0..65535 <-> 0..32768 rounded
// to nearest, CMYK inverted, Lab a/b offset), not from the implementation.
#include "ImageFile.h"
#include "PngMetadata.h"
#include "TiffMetadata.h"

#include "CraftedFiles.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Fixture support

// A deterministic stream of numbers for sample values.
class Sequence {
public:
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same samples on each run and a
    // failure can be repeated. The multiplication spreads neighbouring seeds far apart.
    explicit Sequence(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    // Steps a linear congruential generator and drops the lowest 8 bits of its state, which repeat
    // with short periods when the modulus is a power of two. The result lies in 0..2^24 - 1, which
    // is enough for the modulo operations of the callers.
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

// ---------------------------------------------------------------------------
// Reference conventions

// Alpha is Kept: the host holds it as the file stores it.
enum class Kind { Plain, Inverted, SignedAB, Kept };

// Halves the scale, so two file values often share one host value: 1 gives 0.50001 and 2 gives
// 1.00002, and both round to 1. The step therefore cannot be undone from the host value alone,
// which is why ExpectedWritten needs the file's own samples.
uint16_t RefHost16(double v) { return uint16_t(std::lround(v * 32768.0 / 65535.0)); }
// The way back picks one file value for each host value: 1 gives 1.99997, so 2, and 16384 gives
// exactly 32767.5, which lround takes away from zero to 32768. RefHost16 of the result is the host
// value again.
uint16_t RefFile16(double h) { return uint16_t(std::lround(h * 65535.0 / 32768.0)); }
// a* = file / 256 = (host - 16384) / 128.
uint16_t RefHostAB16(double a) { return uint16_t(std::lround(16384 + a / 2.0)); }
// Returns a signed value. The clamp matters at the top: host 32768 gives 32768, one more than a
// signed 16-bit sample can hold, and becomes 32767. Host 0 gives -32768, which just fits.
double RefFileAB16(double h) {
    return std::clamp<double>(std::lround((h - 16384.0) * 2.0), -32768, 32767);
}

// Takes the file's number, already signed for a and b, to the number the host holds. Alpha leaves
// before the switch, so it is neither scaled nor inverted, even at 16 bits. Inversion happens on
// the file's scale before rounding: a 16-bit 65535 becomes 0 and then host 0. Floats have no
// signed branch, since float Lab is refused and left out of the cases.
double RefToHost(double v, int bits, Kind kind) {
    if (kind == Kind::Kept) return v;
    switch (bits) {
    case 8: return kind == Kind::Inverted ? 255 - v : kind == Kind::SignedAB ? v + 128 : v;
    case 16:
        return kind == Kind::Inverted   ? RefHost16(65535 - v)
               : kind == Kind::SignedAB ? RefHostAB16(v)
                                        : RefHost16(v);
    default: return kind == Kind::Inverted ? 1.0 - v : v;
    }
}

// Mirrors RefToHost. At 16 bits the inversion again takes place on the file's scale, after
// rounding: host 32768 becomes 65535 and is written as 0.
double RefToFile(double h, int bits, Kind kind) {
    if (kind == Kind::Kept) return h;
    switch (bits) {
    case 8: return kind == Kind::Inverted ? 255 - h : kind == Kind::SignedAB ? h - 128 : h;
    case 16:
        return kind == Kind::Inverted   ? 65535 - RefFile16(h)
               : kind == Kind::SignedAB ? RefFileAB16(h)
                                        : RefFile16(h);
    default: return kind == Kind::Inverted ? 1.0 - h : h;
    }
}

// Samples as doubles; packed to and from the bytes of a file or a HostImage.
// Signed channels (Lab a and b in a file) are stored two's complement.
std::vector<uint8_t> Pack(const std::vector<double>& values, int bits) {
    // The result is in native byte order, which is what a HostImage holds and what libtiff expects
    // from its caller. PNG files need big-endian samples and so get their bytes in WriteTestPng
    // instead.
    std::vector<uint8_t> bytes(values.size() * size_t(bits / 8));
    for (size_t i = 0; i < values.size(); ++i) {
        if (bits == 8) {
            // The cast goes through int because converting a negative double straight to an
            // unsigned type is undefined, while int to uint8_t wraps: -1 becomes 255 and -128
            // becomes 128.
            bytes[i] = uint8_t(int(values[i]));
        } else if (bits == 16) {
            const uint16_t v = uint16_t(int(values[i]));
            std::memcpy(&bytes[2 * i], &v, 2);
        } else {
            const float v = float(values[i]);
            std::memcpy(&bytes[4 * i], &v, 4);
        }
    }
    return bytes;
}

// Reverses Pack. Without kinds each sample is read as unsigned, which is right for host pixels,
// where a and b are already offset. With kinds, the a and b channels of file data are read as
// two's complement, and `channels` serves only to find a sample's channel.
std::vector<double> Unpack(const std::vector<uint8_t>& bytes, int bits, int channels,
                           const std::vector<Kind>& kinds = {}) {
    const size_t count = bytes.size() / size_t(bits / 8);
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) {
        // Samples are interleaved, so the index modulo the channel count is the channel: with 4
        // channels, sample 6 is channel 2 of pixel 1.
        const bool isSigned = !kinds.empty() && kinds[i % size_t(channels)] == Kind::SignedAB;
        if (bits == 8) {
            values[i] = isSigned ? double(int8_t(bytes[i])) : double(bytes[i]);
        } else if (bits == 16) {
            uint16_t v;
            std::memcpy(&v, &bytes[2 * i], 2);
            values[i] = isSigned ? double(int16_t(v)) : double(v);
        } else {
            float v;
            std::memcpy(&v, &bytes[4 * i], 4);
            values[i] = v;
        }
    }
    return values;
}

// File samples over a channel's whole range, its extremes first.
std::vector<double> MakeFileSamples(size_t pixels, int bits, const std::vector<Kind>& kinds,
                                    uint32_t seed) {
    // The samples depend on nothing but the arguments. Pixel 0 gets the lowest value in each
    // channel and pixel 1 the highest, so an image needs two pixels for both ends of the range to
    // be tested.
    Sequence sequence(seed);
    const size_t channels = kinds.size();
    std::vector<double> values(pixels * channels);
    for (size_t p = 0; p < pixels; ++p)
        for (size_t c = 0; c < channels; ++c) {
            const bool isSigned = kinds[c] == Kind::SignedAB;
            double lo = 0, hi = 0;
            if (bits == 8) {
                // Signed channels run from -128 to 127, plain ones from 0 to 255. The width of the
                // range is the same, so one formula serves both below.
                lo = isSigned ? -128 : 0;
                hi = lo + 255;
            } else if (bits == 16) {
                lo = isSigned ? -32768 : 0;
                hi = lo + 65535;
            } else {
                lo = -0.25;  // floats are nominally 0..1; out-of-range values must pass unchanged
                hi = 1.25;
            }
            // A float sample is -0.25 plus 0 to 1536 steps of 1/1024, which ends at 1.25. An
            // integer sample is the low end plus a remainder of 256 or 65536 values, so both ends
            // can also turn up by chance.
            double v;
            if (p == 0)
                v = lo;
            else if (p == 1)
                v = hi;
            else if (bits == 32)
                v = lo +
                    double(sequence.next() % 1537) / 1024.0;  // exact in float, and so is 1 - v
            else
                v = lo + double(sequence.next() % uint32_t(hi - lo + 1));
            values[p * channels + c] = v;
        }
    return values;
}

// `colour` must match the image the profile goes into: libpng rejects an RGB profile in a grey PNG
// and a grey profile in a colour one. The size is raised to at least 164 and rounded down to a
// multiple of 4.
std::vector<uint8_t> TestIcc(bool colour, size_t size = 512) {
    // A minimal profile that libpng accepts (it checks the header and the tag
    // table of iCCP; this libpng drops very short profiles as "too short"):
    // the header, one tag, the tag's bytes.
    std::vector<uint8_t> icc(std::max<size_t>(size, 164) / 4 * 4, 0);
    // An ICC profile begins with its own size in big-endian order, so this has to be the rounded
    // size and not the one asked for.
    const uint32_t length = uint32_t(icc.size());
    icc[0] = uint8_t(length >> 24);
    icc[1] = uint8_t(length >> 16);
    icc[2] = uint8_t(length >> 8);
    icc[3] = uint8_t(length);
    std::memcpy(&icc[4], "test", 4);
    icc[8] = 2;
    icc[9] = 0x10;
    std::memcpy(&icc[12], "mntr", 4);
    std::memcpy(&icc[16], colour ? "RGB " : "GRAY", 4);
    std::memcpy(&icc[20], "XYZ ", 4);
    std::memcpy(&icc[36], "acsp", 4);
    const uint8_t d50[12] = {0x00, 0x00, 0xf6, 0xd6, 0x00, 0x01,
                             0x00, 0x00, 0x00, 0x00, 0xd3, 0x2d};
    std::memcpy(&icc[68], d50, 12);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) icc[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // The table of tags follows the 128-byte header: a count of one at 128, then 12 bytes for the
    // tag's name, offset and size. The data therefore starts at 128 + 4 + 12 = 144 and takes the
    // rest, which is 368 bytes for a profile of 512.
    put32(128, 1);
    std::memcpy(&icc[132], "desc", 4);
    put32(136, 144);
    put32(140, length - 144);
    // Fills the tag with a changing pattern, so that a profile that comes back shifted or cut
    // compares unequal.
    for (size_t i = 144; i < icc.size(); ++i) icc[i] = uint8_t(i * 7);
    return icc;
}

// ---------------------------------------------------------------------------
// TIFF files written and read here with libtiff directly

struct TiffSpec {
    // Neither side is a multiple of the tile or strip size. With 16 x 16 tiles, 37 x 23 pixels
    // need 3 x 2 tiles, of which the right column covers 5 pixels and the bottom row 7. In strips
    // of 5 rows it takes 5 strips, the last with 3 rows. Partial blocks are thus part of each
    // default layout.
    uint32_t width = 37, height = 23;
    uint16_t bits = 8, sampleFormat = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    std::vector<uint16_t> extra;
    bool tiled = false;
    uint32_t rowsPerStrip = 5;
    bool bigEndian = false;
    // Zero means that the tag is not written at all, as do an empty `extra`, an empty `icc` and
    // the two false flags for resolution and colour map.
    uint16_t inkSet = 0;
    bool hasResolution = false;
    float xResolution = 0, yResolution = 0;
    uint16_t unit = RESUNIT_INCH;
    std::vector<uint8_t> icc;
    bool colormap = false;
};

// TIFF requires tile sides to be multiples of 16, so this is the smallest one allowed.
constexpr uint32_t kTile = 16;

// `data` holds interleaved samples in native order; bit depths below 8 take
// the packed rows as they are.
bool WriteTestTiff(const std::string& path, const TiffSpec& s, const std::vector<uint8_t>& data) {
    // The mode letter fixes the byte order of the file: b is big-endian and l little-endian.
    // libtiff swaps the samples itself where the machine's order differs, so the caller's data
    // stays native either way.
    TIFF* tif = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "wl");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // Has to come after the compression, since the predictor tag belongs to the codec and is
    // unknown to libtiff until the codec is chosen.
    if (s.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
    if (!s.extra.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(s.extra.size()), s.extra.data());
    if (s.inkSet) TIFFSetField(tif, TIFFTAG_INKSET, s.inkSet);
    // libtiff assumes 2 x 2 chroma subsampling for YCbCr by default. The buffers here hold three
    // full samples a pixel, which fits only 1 x 1.
    if (s.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(1), uint16_t(1));
    if (s.hasResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.unit);
    }
    if (!s.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
    if (s.colormap) {
        // A colour map has one entry for each possible sample, 256 at 8 bits. The same array of
        // zeros serves red, green and blue, because the file only has to be recognised as a
        // palette image.
        std::vector<uint16_t> map(size_t(1) << s.bits, 0);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }

    // A unit is what lies together in one place in the file: a whole pixel when the samples are
    // interleaved, a single sample when each channel has its own plane. The loops below are
    // written once in terms of units and planes.
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    const size_t planes = separate ? s.samples : 1;
    const size_t unitBits = size_t(s.bits) * (separate ? 1 : s.samples);
    // A depth below 8 would give zero bytes, so it counts as one here. Such rows are copied whole
    // further down and never go through copyUnit.
    const size_t sampleBytes = std::max(1, s.bits / 8);
    const size_t pixelBytes = sampleBytes * s.samples;
    // Rounds up to whole bytes: 37 pixels of 1 bit take 5 bytes. For depths of 8 and more the
    // division is exact.
    const size_t imageRowBytes = (size_t(s.width) * s.bits * s.samples + 7) / 8;
    // The unit (pixel or one plane sample) at (x, y) of plane p, into dst.
    auto copyUnit = [&](uint8_t* dst, size_t p, uint32_t x, uint32_t y) {
        const uint8_t* pixel = data.data() + y * imageRowBytes + x * pixelBytes;
        if (separate)
            std::memcpy(dst, pixel + p * sampleBytes, sampleBytes);
        else
            std::memcpy(dst, pixel, pixelBytes);
    };
    bool ok = true;
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        const size_t unitBytes = unitBits / 8;
        std::vector<uint8_t> tile(kTile * kTile * unitBytes);
        for (size_t p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < s.height; ty += kTile)
                for (uint32_t tx = 0; tx < s.width; tx += kTile) {
                    // The tile buffer is reused, so without this the padding of an edge tile would
                    // hold pixels of the tile before it.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = ty; y < std::min(s.height, ty + kTile); ++y)
                        for (uint32_t x = tx; x < std::min(s.width, tx + kTile); ++x)
                            copyUnit(&tile[((y - ty) * kTile + (x - tx)) * unitBytes], p, x, y);
                    // The plane is part of the tile's number: with separate planes, the tiles of
                    // plane 1 come after those of plane 0.
                    const uint32_t index = TIFFComputeTile(tif, tx, ty, 0, uint16_t(p));
                    // The first failure stops further writes, but the loops run on to TIFFClose,
                    // so the handle is released in that case too.
                    ok = ok &&
                         TIFFWriteEncodedTile(tif, index, tile.data(), tmsize_t(tile.size())) >= 0;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        const size_t planeRowBytes = (size_t(s.width) * unitBits + 7) / 8;
        // Rounds up, so that a short last strip counts: 23 rows at 5 a strip give 27 / 5 = 5.
        const uint32_t strips = (s.height + s.rowsPerStrip - 1) / s.rowsPerStrip;
        for (size_t p = 0; p < planes; ++p)
            for (uint32_t strip = 0; strip < strips; ++strip) {
                const uint32_t y0 = strip * s.rowsPerStrip,
                               y1 = std::min(s.height, y0 + s.rowsPerStrip);
                std::vector<uint8_t> buffer(planeRowBytes * (y1 - y0));
                for (uint32_t y = y0; y < y1; ++y) {
                    // Several pixels share a byte here, so copying unit by unit is impossible and
                    // each packed row is taken as it stands. The depths below 8 in this document
                    // are all written interleaved, where a plane's row is the image's row.
                    if (s.bits < 8) {
                        std::memcpy(&buffer[(y - y0) * planeRowBytes],
                                    data.data() + y * imageRowBytes, planeRowBytes);
                        continue;
                    }
                    for (uint32_t x = 0; x < s.width; ++x)
                        copyUnit(&buffer[(y - y0) * planeRowBytes + x * (unitBits / 8)], p, x, y);
                }
                // Separate planes number their strips one plane after the other: with 5 strips a
                // plane, strip 2 of plane 1 is strip 7 of the file.
                const uint32_t index = uint32_t(p) * strips + strip;
                ok = ok &&
                     TIFFWriteEncodedStrip(tif, index, buffer.data(), tmsize_t(buffer.size())) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

// The initial values are what a field keeps when the file lacks the tag, so they have to mean
// "absent": no predictor, no ink set, no extra samples, no profile.
struct TiffFile {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, sampleFormat = 0, photometric = 0, samples = 0, planar = 0;
    uint16_t compression = 0, predictor = PREDICTOR_NONE, inkSet = 0;
    std::vector<uint16_t> extra;
    bool hasResolution = false;
    float xResolution = 0, yResolution = 0;
    uint16_t unit = 0;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> data;  // interleaved, native order
};

// Reads a file by libtiff alone and undoes its plane layout, so that interleaved and separate
// files compare against the same list of samples. Tags with a default in the standard are read
// with the Defaulted call; for the others a missing tag leaves the field as it was.
bool ReadBackTiff(const std::string& path, TiffFile& f) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &f.sampleFormat);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &f.predictor);
    TIFFGetField(tif, TIFFTAG_INKSET, &f.inkSet);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // The array belongs to libtiff and goes away with the handle, so it is copied here, as the
    // profile is below.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        f.extra.assign(extra, extra + extraCount);
    f.hasResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xResolution) &&
                      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yResolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &f.unit);
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc))
        f.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);

    const size_t sampleBytes = f.bits / 8;
    const size_t pixelBytes = sampleBytes * f.samples;
    f.data.assign(size_t(f.width) * f.height * pixelBytes, 0);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    // Scanlines exist only in files made of strips, so a tiled file answers false. The tests read
    // tiled sources by ReadImage but come here only with files that WriteImage made, which ties
    // its output to strips.
    bool ok = !TIFFIsTiled(tif);
    const bool separate = f.planar == PLANARCONFIG_SEPARATE;
    // An interleaved file is a single pass whose lines hold whole pixels. A separate one is read
    // plane by plane, and each line scatters its samples to position p of each pixel in the row.
    for (uint16_t p = 0; ok && p < (separate ? f.samples : 1); ++p)
        for (uint32_t y = 0; ok && y < f.height; ++y) {
            ok = TIFFReadScanline(tif, line.data(), y, p) >= 0;
            uint8_t* row = f.data.data() + y * f.width * pixelBytes;
            if (!separate)
                std::memcpy(row, line.data(), f.width * pixelBytes);
            else
                for (uint32_t x = 0; x < f.width; ++x)
                    std::memcpy(row + x * pixelBytes + p * sampleBytes, &line[x * sampleBytes],
                                sampleBytes);
        }
    TIFFClose(tif);
    return ok;
}

// ---------------------------------------------------------------------------
// PNG files written and read here with libpng directly

struct PngSpec {
    // Sides that are not multiples of 8 make some passes of an Adam7 interlaced image end in
    // partial blocks.
    uint32_t width = 29, height = 17;
    int bitDepth = 8, colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    bool hasPhys = false;
    uint32_t xPerUnit = 0, yPerUnit = 0;
    int physUnit = PNG_RESOLUTION_METER;
    std::vector<uint8_t> icc;
};

// Samples for each pixel as stored. A palette image falls to the default, since it holds one index
// a pixel.
int PngChannels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// `rows` are the file's own rows (16-bit big-endian, low depths packed).
bool WriteTestPngRows(const std::string& path, const PngSpec& s, std::vector<png_bytep>& rows) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point. The rows and their bytes belong to
    // the caller, so the jump skips no destructor, and both the structures and the file are
    // released before the false answer.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    // A palette image must have its palette set before the header is written. Two entries are
    // enough for the one index the refusal case uses.
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
    if (s.hasPhys) png_set_pHYs(png, info, s.xPerUnit, s.yPerUnit, s.physUnit);
    if (!s.icc.empty()) png_set_iCCP(png, info, "test", 0, s.icc.data(), png_uint_32(s.icc.size()));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the file only on closing, so a failed fclose counts as a failed
    // write.
    return fclose(file) == 0;
}

// `samples` are read only for depths of 8 and 16. At a lower depth the rows stay zero, so a caller
// may pass an empty list, as the 2-bit refusal case does.
bool WriteTestPng(const std::string& path, const PngSpec& s, const std::vector<double>& samples) {
    const size_t channels = size_t(PngChannels(s.colorType));
    const size_t rowBytes = (size_t(s.width) * channels * s.bitDepth + 7) / 8;
    std::vector<uint8_t> bytes(rowBytes * s.height, 0);
    if (s.bitDepth >= 8)
        for (size_t i = 0; i < samples.size(); ++i) {
            const uint32_t v = uint32_t(samples[i]);
            if (s.bitDepth == 8) {
                bytes[i] = uint8_t(v);
            } else {
                // PNG stores 16-bit samples with the high byte first: 4660, which is 0x1234,
                // becomes 0x12 and then 0x34. No swap is requested from libpng, so the rows must
                // already be in this order.
                bytes[2 * i] = uint8_t(v >> 8);
                bytes[2 * i + 1] = uint8_t(v);
            }
        }
    std::vector<png_bytep> rows(s.height);
    for (uint32_t y = 0; y < s.height; ++y) rows[y] = bytes.data() + y * rowBytes;
    return WriteTestPngRows(path, s, rows);
}

struct PngFile {
    PngSpec spec;
    std::vector<double> samples;
};

// Takes the buffers from its caller rather than making them here, because an error jumps back to
// setjmp and would pass over the destructors of vectors made after it. In the caller they are
// destroyed normally on either result.
bool ReadBackPngInto(FILE* file, PngFile& f, std::vector<uint8_t>& bytes,
                     std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &f.spec.width, &f.spec.height, &f.spec.bitDepth, &f.spec.colorType,
                 &interlace, nullptr, nullptr);
    f.spec.interlaced = interlace != PNG_INTERLACE_NONE;
    // The call returns zero when the chunk is absent and then leaves the values as they were, so
    // hasPhys tells whether they mean anything.
    f.spec.hasPhys =
        png_get_pHYs(png, info, &f.spec.xPerUnit, &f.spec.yPerUnit, &f.spec.physUnit) != 0;
    png_charp name;
    int compression;
    png_bytep icc;
    png_uint_32 iccSize;
    if (png_get_iCCP(png, info, &name, &compression, &icc, &iccSize))
        f.spec.icc.assign(icc, icc + iccSize);
    // Must come before png_read_update_info. It makes png_read_image run all the passes of an
    // interlaced file, so the rows come out complete whichever way the file was stored.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Asked for after the update, since the row size has to reflect the settings made above.
    const size_t rowBytes = png_get_rowbytes(png, info);
    bytes.resize(rowBytes * f.spec.height);
    rows.resize(f.spec.height);
    for (uint32_t y = 0; y < f.spec.height; ++y) rows[y] = bytes.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Closes the file whether or not the decoding worked, then turns the raw rows into numbers. The
// samples are assembled by hand for depths of 8 and 16, the two that the PNG tests read back.
bool ReadBackPng(const std::string& path, PngFile& f) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows;
    const bool ok = ReadBackPngInto(file, f, bytes, rows);
    fclose(file);
    if (!ok) return false;
    const size_t count = size_t(f.spec.width) * f.spec.height * PngChannels(f.spec.colorType);
    f.samples.resize(count);
    // At 16 bits two bytes make a sample, high byte first, so 0x12 and 0x34 give 4660 on a machine
    // of either byte order.
    for (size_t i = 0; i < count; ++i)
        f.samples[i] = f.spec.bitDepth == 16 ? double((bytes[2 * i] << 8) | bytes[2 * i + 1])
                                             : double(bytes[i]);
    return true;
}

// ---------------------------------------------------------------------------
// TIFF round trips over depth x mode x planar configuration x alpha x layout

enum class TiffMode { Grey, GreyMinIsWhite, RGB, CMYK, Lab };
// Associated alpha means that the colours are already multiplied by it. The expected samples are
// the same for both kinds; only the tag value tells them apart, and it has to survive the round
// trip.
enum class Alpha { None, Unassociated, Associated };

// One row of the matrix. The compression and byte order are not loops of their own but are dealt
// out over the other combinations by AllTiffCases.
struct TiffCase {
    int bits;
    TiffMode mode;
    bool separate;
    Alpha alpha;
    bool tiled;
    uint16_t compression;
    bool bigEndian;
};

const char* ModeText(TiffMode mode) {
    switch (mode) {
    case TiffMode::Grey: return "grey";
    case TiffMode::GreyMinIsWhite: return "greyMinIsWhite";
    case TiffMode::RGB: return "rgb";
    case TiffMode::CMYK: return "cmyk";
    case TiffMode::Lab: return "lab";
    }
    return "";
}

const char* CompressionText(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return "none";
    case COMPRESSION_LZW: return "lzw";
    case COMPRESSION_ADOBE_DEFLATE: return "deflate";
    case COMPRESSION_PACKBITS: return "packbits";
    case COMPRESSION_ZSTD: return "zstd";
    default: return "other";
    }
}

// Builds the test's name from the parts of the case, as in
// u8_grey_contig_alpha_strips_deflate_bigEndian. gtest requires names to be unique and made of
// letters, digits and underscores. The layout parts alone already tell the cases apart.
std::string NameOf(const TiffCase& c) {
    std::string name =
        (c.bits == 32 ? "f32_" : "u" + std::to_string(c.bits) + "_") + ModeText(c.mode);
    name += c.separate ? "_separate" : "_contig";
    name += c.alpha == Alpha::None ? "" : c.alpha == Alpha::Associated ? "_assocAlpha" : "_alpha";
    name += c.tiled ? "_tiles_" : "_strips_";
    name += CompressionText(c.compression);
    if (c.bigEndian) name += "_bigEndian";
    return name;
}

// gtest finds this by the argument's type and uses it in failure messages; without it, it would
// print the raw bytes of the struct.
void PrintTo(const TiffCase& c, std::ostream* os) { *os << NameOf(c); }
std::string TiffCaseName(const testing::TestParamInfo<TiffCase>& info) {
    return NameOf(info.param);
}

std::vector<TiffCase> AllTiffCases() {
    const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                     COMPRESSION_PACKBITS, COMPRESSION_ZSTD};
    std::vector<TiffCase> cases;
    // Counts only the cases that are kept, so the skipped float modes leave no gap in the rotation
    // of codecs and byte orders.
    int index = 0;
    for (int bits : {8, 16, 32})
        for (TiffMode mode : {TiffMode::Grey, TiffMode::GreyMinIsWhite, TiffMode::RGB,
                              TiffMode::CMYK, TiffMode::Lab})
            for (bool separate : {false, true})
                for (Alpha alpha : {Alpha::None, Alpha::Unassociated, Alpha::Associated})
                    for (bool tiled : {false, true}) {
                        // Without this skip the fixture would expect these files to round-trip,
                        // while ReadImage is expected to refuse them.
                        if (bits == 32 && (mode == TiffMode::CMYK || mode == TiffMode::Lab))
                            continue;  // refused: see the refusal table
                        // The codec changes with each case and the byte order with each third one,
                        // so the two rotate against the layouts without multiplying the number of
                        // tests. Case 2, 8-bit grey with unassociated alpha in strips, gets
                        // Deflate and big-endian order.
                        const uint16_t compression = compressions[index % 5];
                        // libtiff 4.5 writes the floating-point predictor wrongly into
                        // big-endian files (it swaps the bytes twice), so no such case here.
                        const bool floatPredictor =
                            bits == 32 && (compression == COMPRESSION_LZW ||
                                           compression == COMPRESSION_ADOBE_DEFLATE);
                        cases.push_back({bits, mode, separate, alpha, tiled, compression,
                                         index % 3 == 2 && !floatPredictor});
                        ++index;
                    }
    return cases;
}

// Ties a TIFF photometric value to the mode the host should report and to the conversion of each
// colour channel. Alpha is not in the list, because it depends on the case and not on the mode.
struct TiffModeInfo {
    uint16_t photometric;
    ImageColorMode mode;
    std::vector<Kind> colourKinds;
};

// Min-is-white grey differs from ordinary grey only in its photometric value and its inverted
// kind; the host mode is the same. CMYK is inverted in its four channels, so a file's 0, no ink,
// is the host's maximum.
TiffModeInfo InfoOf(TiffMode mode) {
    switch (mode) {
    case TiffMode::Grey: return {PHOTOMETRIC_MINISBLACK, ImageColorMode::Grey, {Kind::Plain}};
    case TiffMode::GreyMinIsWhite:
        return {PHOTOMETRIC_MINISWHITE, ImageColorMode::Grey, {Kind::Inverted}};
    case TiffMode::RGB:
        return {PHOTOMETRIC_RGB, ImageColorMode::RGB, {Kind::Plain, Kind::Plain, Kind::Plain}};
    case TiffMode::CMYK:
        return {PHOTOMETRIC_SEPARATED,
                ImageColorMode::CMYK,
                {Kind::Inverted, Kind::Inverted, Kind::Inverted, Kind::Inverted}};
    case TiffMode::Lab:
        return {
            PHOTOMETRIC_CIELAB, ImageColorMode::Lab, {Kind::Plain, Kind::SignedAB, Kind::SignedAB}};
    }
    return {};
}

// The kinds repeat with each pixel, so their number must be the number of channels in the file,
// alpha included.
std::vector<double> ToHostValues(const std::vector<double>& file, int bits,
                                 const std::vector<Kind>& kinds) {
    std::vector<double> host(file.size());
    for (size_t i = 0; i < file.size(); ++i)
        host[i] = RefToHost(file[i], bits, kinds[i % kinds.size()]);
    return host;
}

// Changes every third host sample, as a filter that corrects would.
std::vector<double> ChangeSomeSamples(HostImage& image, const std::vector<double>& host) {
    // Returns the changed values and also stores them in the image. Counting flat samples moves
    // through the channels when there are 4 of them: samples 0, 3, 6 and 9 are channels 0, 3, 2
    // and 1. With 3 channels only the first one changes, and the others show what an untouched
    // sample does.
    std::vector<double> changed = host;
    // The sums wrap at 32769 and 256, which keeps results within the host's range. Neither 12345
    // nor 77 is a multiple of its modulus, so an integer sample never maps to itself. A 16-bit
    // alpha of 65535 becomes 77880 modulo 32769, which is 12342.
    for (size_t i = 0; i < changed.size(); i += 3)
        changed[i] = image.depth == 16  ? double((uint32_t(host[i]) + 12345u) % 32769u)
                     : image.depth == 8 ? double((uint32_t(host[i]) + 77u) % 256u)
                                        : host[i] * 0.5;
    image.pixels = Pack(changed, image.depth);
    return changed;
}

// What a write must hold: a 16-bit sample whose host value is still the one
// read keeps the file's own value (inverted where a min-is-white grey comes
// back min-is-black); every other sample is its host value's file value.
std::vector<double> ExpectedWritten(const std::vector<double>& file,
                                    const std::vector<double>& hostRead,
                                    const std::vector<double>& hostNow, int bits,
                                    const std::vector<Kind>& readKinds,
                                    const std::vector<Kind>& writtenKinds) {
    // File values 1 and 2 both read as host value 1. Converting back would write 2 for both, so an
    // untouched 1 would be lost; the rule makes it stay 1. Once the host value changes, the file's
    // own value no longer counts and the plain conversion applies.
    std::vector<double> expected(file.size());
    for (size_t i = 0; i < file.size(); ++i) {
        const size_t k = i % readKinds.size();
        // Only 16-bit samples lose anything on reading. The 8-bit and float conversions are exact
        // both ways, so they need no memory of the file. A changed sample that happens to end on
        // the value read would count as unchanged too.
        if (bits == 16 && hostNow[i] == hostRead[i])
            expected[i] = readKinds[k] == Kind::Inverted && writtenKinds[k] == Kind::Plain
                              ? 65535 - file[i]
                              : file[i];
        else
            expected[i] = RefToFile(hostNow[i], bits, writtenKinds[k]);
    }
    return expected;
}

// Adds nothing to the base class; it names the suite and fixes the parameter type for TEST_P.
class TiffRoundTrip : public testing::TestWithParam<TiffCase> {};

// Takes one layout through three stages: read it and compare with the reference values, write it
// unchanged and inspect the result with libtiff, then write it with some samples changed. The
// second read checks that the writer's output is understood by the reader as well.
TEST_P(TiffRoundTrip, ReadsConvertsAndWritesBack) {
    const TiffCase& c = GetParam();
    const TiffModeInfo mode = InfoOf(c.mode);
    // Alpha is added as the last channel, matching the sample order in the file; its kind keeps it
    // out of the colour conversions.
    std::vector<Kind> kinds = mode.colourKinds;
    if (c.alpha != Alpha::None) kinds.push_back(Kind::Kept);
    const int channels = int(kinds.size());

    TiffSpec spec;
    spec.bits = uint16_t(c.bits);
    spec.sampleFormat = c.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    spec.photometric = mode.photometric;
    spec.samples = uint16_t(channels);
    spec.planar = c.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    spec.compression = c.compression;
    // A predictor is set where the codec takes one, in the form that suits the sample type. The
    // checks on the written file then show that it is carried along with the codec.
    if (c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE)
        spec.predictor = c.bits == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL;
    if (c.alpha != Alpha::None)
        spec.extra = {uint16_t(c.alpha == Alpha::Associated ? EXTRASAMPLE_ASSOCALPHA
                                                            : EXTRASAMPLE_UNASSALPHA)};
    spec.tiled = c.tiled;
    spec.bigEndian = c.bigEndian;
    if (c.mode == TiffMode::CMYK) spec.inkSet = INKSET_CMYK;
    // The two resolutions differ, so a reader or writer that swaps them fails.
    spec.hasResolution = true;
    spec.xResolution = 300;
    spec.yResolution = 150;
    spec.icc = TestIcc(true, 600);

    const size_t pixels = size_t(spec.width) * spec.height;
    // The seed depends on depth and channel count, so files of different shapes do not share one
    // stream of values.
    const std::vector<double> fileValues =
        MakeFileSamples(pixels, c.bits, kinds, uint32_t(c.bits * 131 + channels));
    const std::vector<double> hostValues = ToHostValues(fileValues, c.bits, kinds);

    TempDir folder;
    const std::string in = folder.file("in.tif"), out = folder.file("out.tif");
    ASSERT_TRUE(WriteTestTiff(in, spec, Pack(fileValues, c.bits)));

    HostImage image;
    std::string error;
    ASSERT_TRUE(ReadImage(in, image, error)) << error;
    EXPECT_EQ(image.width, int32_t(spec.width));
    EXPECT_EQ(image.height, int32_t(spec.height));
    EXPECT_EQ(image.depth, c.bits);
    EXPECT_EQ(image.mode, mode.mode);
    EXPECT_EQ(image.colorChannels, int(mode.colourKinds.size()));
    EXPECT_EQ(image.hasAlpha, c.alpha != Alpha::None);
    EXPECT_EQ(image.format, ImageFileFormat::TIFF);
    // With one channel, separate and interleaved files hold the same bytes in the same order, so
    // the flag is expected only when there are planes to separate.
    EXPECT_EQ(image.separatePlanes, c.separate && channels > 1);
    EXPECT_EQ(image.metadata.record<TiffMetadata>().compression, c.compression);
    EXPECT_TRUE(image.metadata.hasResolution);
    EXPECT_EQ(image.metadata.xResolution, 300);
    EXPECT_EQ(image.metadata.yResolution, 150);
    EXPECT_EQ(image.metadata.resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(image.metadata.iccProfile, spec.icc);
    ASSERT_EQ(image.pixels.size(), pixels * channels * size_t(c.bits / 8));
    // No kinds are passed, because the host's samples are unsigned throughout, the offset a and b
    // among them.
    EXPECT_EQ(Unpack(image.pixels, c.bits, channels), hostValues);

    ASSERT_TRUE(WriteImage(out, image, error)) << error;
    TiffFile written;
    ASSERT_TRUE(ReadBackTiff(out, written));
    EXPECT_EQ(written.bits, c.bits);
    EXPECT_EQ(written.sampleFormat, spec.sampleFormat);
    EXPECT_EQ(written.samples, channels);
    // Min-is-white comes back as min-is-black, with the samples inverted to match.
    const uint16_t writtenPhotometric =
        c.mode == TiffMode::GreyMinIsWhite ? uint16_t(PHOTOMETRIC_MINISBLACK) : mode.photometric;
    EXPECT_EQ(written.photometric, writtenPhotometric);
    EXPECT_EQ(written.extra, spec.extra);
    // A single channel is expected to come back as contiguous even when the source was tagged as
    // separate.
    EXPECT_EQ(written.planar, channels > 1 ? spec.planar : uint16_t(PLANARCONFIG_CONTIG));
    EXPECT_EQ(written.compression, c.compression);
    EXPECT_EQ(written.predictor,
              spec.predictor == PREDICTOR_NONE ? uint16_t(PREDICTOR_NONE) : spec.predictor);
    if (c.mode == TiffMode::CMYK) {
        EXPECT_EQ(written.inkSet, INKSET_CMYK);
    }
    EXPECT_TRUE(written.hasResolution);
    EXPECT_EQ(written.xResolution, 300);
    EXPECT_EQ(written.yResolution, 150);
    EXPECT_EQ(written.unit, RESUNIT_INCH);
    EXPECT_EQ(written.icc, spec.icc);
    // Grey has one colour channel, so only entry 0 changes; an alpha after it stays Kept.
    std::vector<Kind> writtenKinds = kinds;
    if (c.mode == TiffMode::GreyMinIsWhite) writtenKinds[0] = Kind::Plain;
    // The host values are passed as both read and current, which says that nothing was changed: at
    // 16 bits the file's own samples are expected exactly, apart from the inversion of
    // min-is-white grey.
    EXPECT_EQ(Unpack(written.data, c.bits, channels, writtenKinds),
              ExpectedWritten(fileValues, hostValues, hostValues, c.bits, kinds, writtenKinds));

    HostImage again;
    ASSERT_TRUE(ReadImage(out, again, error)) << error;
    // Holds for min-is-white too. The first file is inverted on reading, the second was inverted
    // on writing and reads plainly, and the host sees the same pixels.
    EXPECT_EQ(again.pixels, image.pixels);
    EXPECT_EQ(again.mode, image.mode);
    EXPECT_EQ(again.hasAlpha, image.hasAlpha);
    EXPECT_EQ(again.metadata.record<TiffMetadata>().alphaKind,
              image.metadata.record<TiffMetadata>().alphaKind);

    // This write goes to a path that already holds the earlier result, and the image still knows
    // the file's own samples. Changed samples must be converted and the rest must not.
    const std::vector<double> changed = ChangeSomeSamples(image, hostValues);
    ASSERT_TRUE(WriteImage(out, image, error)) << error;
    ASSERT_TRUE(ReadBackTiff(out, written));
    EXPECT_EQ(Unpack(written.data, c.bits, channels, writtenKinds),
              ExpectedWritten(fileValues, hostValues, changed, c.bits, kinds, writtenKinds));
}

// The generator yields 156 cases: 5 modes x 2 planar layouts x 3 alphas x 2 block layouts at 8 and
// at 16 bits, which is 60 each, and 36 at 32 bits, where two modes are left out.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffRoundTrip, testing::ValuesIn(AllTiffCases()), TiffCaseName);

// ---------------------------------------------------------------------------
// PNG round trips over depth x colour type x interlacing

struct PngCase {
    int bitDepth;
    int colorType;
    bool interlaced;
};

std::string NameOf(const PngCase& c) {
    const char* type = c.colorType == PNG_COLOR_TYPE_GRAY         ? "grey"
                       : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? "greyAlpha"
                       : c.colorType == PNG_COLOR_TYPE_RGB        ? "rgb"
                                                                  : "rgba";
    return "u" + std::to_string(c.bitDepth) + "_" + type + (c.interlaced ? "_interlaced" : "");
}

void PrintTo(const PngCase& c, std::ostream* os) { *os << NameOf(c); }
std::string PngCaseName(const testing::TestParamInfo<PngCase>& info) { return NameOf(info.param); }

// Two depths, four colour types and both interlace settings give 16 cases. Palette and lower
// depths are missing because the reader refuses them.
std::vector<PngCase> AllPngCases() {
    std::vector<PngCase> cases;
    for (int depth : {8, 16})
        for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                         PNG_COLOR_TYPE_RGB_ALPHA})
            for (bool interlaced : {false, true}) cases.push_back({depth, type, interlaced});
    return cases;
}

class PngRoundTrip : public testing::TestWithParam<PngCase> {};

// Follows the same stages as the TIFF round trip. One list of kinds serves for reading and
// writing, since no PNG colour type here changes its polarity on the way.
TEST_P(PngRoundTrip, ReadsConvertsAndWritesBack) {
    const PngCase& c = GetParam();
    const int channels = PngChannels(c.colorType);
    const bool colour = (c.colorType & PNG_COLOR_MASK_COLOR) != 0;
    std::vector<Kind> kinds(size_t(channels), Kind::Plain);
    // PNG stores alpha as the last sample of a pixel, so it is the last entry that is exempt from
    // scaling.
    if (c.colorType & PNG_COLOR_MASK_ALPHA) kinds.back() = Kind::Kept;

    PngSpec spec;
    spec.bitDepth = c.bitDepth;
    spec.colorType = c.colorType;
    spec.interlaced = c.interlaced;
    spec.hasPhys = true;
    spec.xPerUnit = 2835;
    spec.yPerUnit = 5670;
    // The profile's colour space follows the colour type, as libpng would otherwise drop the
    // profile and the comparison below would fail for the wrong reason.
    spec.icc = TestIcc(colour);
    const size_t pixels = size_t(spec.width) * spec.height;
    const std::vector<double> fileValues =
        MakeFileSamples(pixels, c.bitDepth, kinds, uint32_t(channels * 7 + c.bitDepth));

    TempDir folder;
    const std::string in = folder.file("in.png"), out = folder.file("out.png");
    ASSERT_TRUE(WriteTestPng(in, spec, fileValues));

    HostImage image;
    std::string error;
    ASSERT_TRUE(ReadImage(in, image, error)) << error;
    EXPECT_EQ(image.format, ImageFileFormat::PNG);
    EXPECT_EQ(image.width, int32_t(spec.width));
    EXPECT_EQ(image.height, int32_t(spec.height));
    EXPECT_EQ(image.depth, c.bitDepth);
    EXPECT_EQ(image.mode, colour ? ImageColorMode::RGB : ImageColorMode::Grey);
    EXPECT_EQ(image.colorChannels, colour ? 3 : 1);
    EXPECT_EQ(image.hasAlpha, (c.colorType & PNG_COLOR_MASK_ALPHA) != 0);
    EXPECT_TRUE(image.metadata.hasResolution);
    // PNG counts pixels per metre and the host's metadata per centimetre, so 2835 reads as 28.35.
    // That has no exact float, hence the tolerant comparison.
    EXPECT_EQ(image.metadata.resolutionUnit, RESUNIT_CENTIMETER);
    EXPECT_FLOAT_EQ(image.metadata.xResolution, 28.35f);
    EXPECT_FLOAT_EQ(image.metadata.yResolution, 56.70f);
    EXPECT_EQ(image.metadata.iccProfile, spec.icc);
    EXPECT_EQ(Unpack(image.pixels, c.bitDepth, channels),
              ToHostValues(fileValues, c.bitDepth, kinds));

    ASSERT_TRUE(WriteImage(out, image, error)) << error;
    PngFile written;
    ASSERT_TRUE(ReadBackPng(out, written));
    EXPECT_EQ(written.spec.bitDepth, c.bitDepth);
    EXPECT_EQ(written.spec.colorType, c.colorType);
    EXPECT_TRUE(written.spec.hasPhys);
    // The integers have to return exactly, so the writer must round 28.35 x 100 to the nearest
    // whole number rather than cut it off.
    EXPECT_EQ(written.spec.xPerUnit, 2835u);
    EXPECT_EQ(written.spec.yPerUnit, 5670u);
    EXPECT_EQ(written.spec.physUnit, PNG_RESOLUTION_METER);
    EXPECT_EQ(written.spec.icc, spec.icc);
    const std::vector<double> hostValues = ToHostValues(fileValues, c.bitDepth, kinds);
    EXPECT_EQ(written.samples,
              ExpectedWritten(fileValues, hostValues, hostValues, c.bitDepth, kinds, kinds));

    HostImage again;
    ASSERT_TRUE(ReadImage(out, again, error)) << error;
    EXPECT_EQ(again.pixels, image.pixels);

    const std::vector<double> changed = ChangeSomeSamples(image, hostValues);
    ASSERT_TRUE(WriteImage(out, image, error)) << error;
    ASSERT_TRUE(ReadBackPng(out, written));
    EXPECT_EQ(written.samples,
              ExpectedWritten(fileValues, hostValues, changed, c.bitDepth, kinds, kinds));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngRoundTrip, testing::ValuesIn(AllPngCases()), PngCaseName);

// ---------------------------------------------------------------------------
// The 16-bit scale over every value, both ways

TEST(Scale16, EveryFileValueReadsRoundedAndEveryHostValueSurvivesAWrite) {
    TempDir folder;
    std::string error;

    // Every file value 0..65535, in a 256 x 256 grey TIFF and a 256 x 256 grey PNG.
    std::vector<double> all(65536);
    // 256 x 256 is 65536, so each file value fills exactly one pixel and the index of a sample is
    // also its value.
    for (size_t v = 0; v < all.size(); ++v) all[v] = double(v);
    TiffSpec tiffSpec;
    tiffSpec.width = tiffSpec.height = 256;
    tiffSpec.bits = 16;
    tiffSpec.rowsPerStrip = 64;
    PngSpec pngSpec;
    pngSpec.width = pngSpec.height = 256;
    pngSpec.bitDepth = 16;
    ASSERT_TRUE(WriteTestTiff(folder.file("all.tif"), tiffSpec, Pack(all, 16)));
    ASSERT_TRUE(WriteTestPng(folder.file("all.png"), pngSpec, all));
    for (const char* name : {"all.tif", "all.png"}) {
        HostImage image;
        ASSERT_TRUE(ReadImage(folder.file(name), image, error)) << error;
        const std::vector<double> host = Unpack(image.pixels, 16, 1);
        // ASSERT stops at the first wrong value instead of reporting thousands that share one
        // cause.
        for (size_t v = 0; v < all.size(); ++v)
            ASSERT_EQ(host[v], RefHost16(double(v))) << name << " file value " << v;
        // The ends are also given as plain numbers, so they do not rest on the reference function
        // alone.
        EXPECT_EQ(host.front(), 0);
        EXPECT_EQ(host.back(), 32768);
    }

    // Every host value 0..32768 in one row: written, read back unchanged.
    HostImage row;
    // This image is built in memory and was not read from a file, so there are no file samples to
    // fall back on and the writer has to convert each value.
    row.width = 32769;
    row.height = 1;
    row.depth = 16;
    row.mode = ImageColorMode::Grey;
    row.colorChannels = 1;
    std::vector<double> hostValues(32769);
    for (size_t h = 0; h < hostValues.size(); ++h) hostValues[h] = double(h);
    row.pixels = Pack(hostValues, 16);
    for (ImageFileFormat format : {ImageFileFormat::TIFF, ImageFileFormat::PNG}) {
        const std::string path =
            folder.file(format == ImageFileFormat::TIFF ? "row.tif" : "row.png");
        row.format = format;
        ASSERT_TRUE(WriteImage(path, row, error)) << error;
        std::vector<double> fileValues;
        if (format == ImageFileFormat::TIFF) {
            TiffFile written;
            ASSERT_TRUE(ReadBackTiff(path, written));
            fileValues = Unpack(written.data, 16, 1);
        } else {
            PngFile written;
            ASSERT_TRUE(ReadBackPng(path, written));
            fileValues = written.samples;
        }
        for (size_t h = 0; h < hostValues.size(); ++h)
            ASSERT_EQ(fileValues[h], RefFile16(double(h))) << "host value " << h;
        EXPECT_EQ(fileValues.back(), 65535);
        HostImage back;
        ASSERT_TRUE(ReadImage(path, back, error)) << error;
        // Host values survive because the file scale is about twice as fine: 1 is written as 2 and
        // reads as 1, and 16384 is written as 32768 and reads as 16384.
        ASSERT_EQ(back.pixels, row.pixels);
    }
}

// Every 16-bit file value in every channel of every kind comes back bit for
// bit through a read and a write that change nothing.
TEST(Scale16, EveryFileValueOfEveryChannelKindComesBackBitForBit) {
    // One kind of file for each row. `photometric` counts only for TIFF and `colorType` only for
    // PNG, and the unused one is 0.
    struct Case {
        const char* name;
        bool png;
        uint16_t photometric;  // TIFF only
        int colorType;         // PNG only
        int channels;
        bool alpha;
    };
    const Case cases[] = {
        {"tiffGrey", false, PHOTOMETRIC_MINISBLACK, 0, 1, false},
        {"tiffGreyAlpha", false, PHOTOMETRIC_MINISBLACK, 0, 2, true},
        {"tiffMinIsWhite", false, PHOTOMETRIC_MINISWHITE, 0, 1, false},
        {"tiffRgb", false, PHOTOMETRIC_RGB, 0, 3, false},
        {"tiffRgbAlpha", false, PHOTOMETRIC_RGB, 0, 4, true},
        {"tiffCmyk", false, PHOTOMETRIC_SEPARATED, 0, 4, false},
        {"tiffCmykAlpha", false, PHOTOMETRIC_SEPARATED, 0, 5, true},
        {"tiffLab", false, PHOTOMETRIC_CIELAB, 0, 3, false},
        {"tiffLabAlpha", false, PHOTOMETRIC_CIELAB, 0, 4, true},
        {"pngGrey", true, 0, PNG_COLOR_TYPE_GRAY, 1, false},
        {"pngGreyAlpha", true, 0, PNG_COLOR_TYPE_GRAY_ALPHA, 2, true},
        {"pngRgb", true, 0, PNG_COLOR_TYPE_RGB, 3, false},
        {"pngRgbAlpha", true, 0, PNG_COLOR_TYPE_RGB_ALPHA, 4, true},
    };
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 256 x 256 pixels: each channel runs through all 65536 values, each from its own start.
        std::vector<double> values(size_t(65536) * c.channels);
        // Channel ch starts at ch x 7919, so channel 4 starts at 31676. The channels of a pixel
        // therefore differ from one another, and samples that change places are noticed.
        for (size_t p = 0; p < 65536; ++p)
            for (int ch = 0; ch < c.channels; ++ch)
                values[p * c.channels + ch] = double((p + size_t(ch) * 7919) % 65536);
        const std::string in = folder.file(std::string(c.name) + (c.png ? ".png" : ".tif"));
        const std::string out =
            folder.file(std::string(c.name) + "-out" + (c.png ? ".png" : ".tif"));
        if (c.png) {
            PngSpec spec;
            spec.width = spec.height = 256;
            spec.bitDepth = 16;
            spec.colorType = c.colorType;
            ASSERT_TRUE(WriteTestPng(in, spec, values));
        } else {
            TiffSpec spec;
            spec.width = spec.height = 256;
            spec.bits = 16;
            spec.rowsPerStrip = 64;
            spec.photometric = c.photometric;
            spec.samples = uint16_t(c.channels);
            if (c.alpha) spec.extra = {uint16_t(EXTRASAMPLE_UNASSALPHA)};
            if (c.photometric == PHOTOMETRIC_SEPARATED) spec.inkSet = INKSET_CMYK;
            ASSERT_TRUE(WriteTestTiff(in, spec, Pack(values, 16)));
        }
        HostImage image;
        std::string error;
        ASSERT_TRUE(ReadImage(in, image, error)) << error;
        // The image goes back exactly as it was read. A writer that only converted host values
        // would fail here, since at most 32769 of them stand for 65536 file values in a colour
        // channel.
        ASSERT_TRUE(WriteImage(out, image, error)) << error;
        std::vector<double> written;
        if (c.png) {
            PngFile file;
            ASSERT_TRUE(ReadBackPng(out, file));
            written = file.samples;
        } else {
            TiffFile file;
            ASSERT_TRUE(ReadBackTiff(out, file));
            written = Unpack(file.data, 16, c.channels);
        }
        std::vector<double> expected = values;
        if (!c.png && c.photometric == PHOTOMETRIC_MINISWHITE)  // comes back min-is-black
            for (double& v : expected) v = 65535 - v;
        ASSERT_EQ(written.size(), expected.size());
        // Differences are counted and checked once: a five-channel image has 327680 samples, and a
        // message for each would bury the result.
        size_t differing = 0;
        for (size_t i = 0; i < written.size(); ++i) differing += written[i] != expected[i];
        EXPECT_EQ(differing, 0u);
    }
}

// ---------------------------------------------------------------------------
// The conventions spelled out on known values

struct ConventionCase {
    // Both lists are flat runs of interleaved samples and have equal length; the test works out
    // the number of pixels from the channel count.
    const char* name;
    uint16_t photometric;
    int bits;
    std::vector<uint16_t> extra;
    std::vector<double> file;  // one pixel a row of the table: file samples ...
    std::vector<double> host;  // ... and what the host sees
};

TEST(Conventions, KnownValuesReadAsTheHostExpects) {
    // The expected numbers are written out, so they check the convention without the reference
    // functions. In lab16, the a* or b* value 32767 gives 16384 + 16383.5, which rounds to 32768,
    // and -2 gives 16383. In rgb16Alpha, 1001 gives 500.508, so 501, while the alphas 65535 and 1
    // pass unscaled.
    const ConventionCase cases[] = {
        {"grey16",
         PHOTOMETRIC_MINISBLACK,
         16,
         {},
         {0, 1, 2, 32768, 65534, 65535},
         {0, 1, 1, 16384, 32767, 32768}},
        {"minIsWhite8", PHOTOMETRIC_MINISWHITE, 8, {}, {0, 255, 10}, {255, 0, 245}},
        {"minIsWhite16", PHOTOMETRIC_MINISWHITE, 16, {}, {0, 65535}, {32768, 0}},
        {"cmyk8", PHOTOMETRIC_SEPARATED, 8, {}, {0, 255, 10, 200}, {255, 0, 245, 55}},
        {"cmyk16", PHOTOMETRIC_SEPARATED, 16, {}, {0, 65535, 0, 65535}, {32768, 0, 32768, 0}},
        {"cmyk8Alpha",
         PHOTOMETRIC_SEPARATED,
         8,
         {EXTRASAMPLE_UNASSALPHA},
         {0, 0, 0, 0, 200},
         {255, 255, 255, 255, 200}},
        {"lab8",
         PHOTOMETRIC_CIELAB,
         8,
         {},
         {255, -128, 127, 100, 0, -1},
         {255, 0, 255, 100, 128, 127}},
        {"lab16",
         PHOTOMETRIC_CIELAB,
         16,
         {},
         {65535, 0, -32768, 0, 32767, -2},
         {32768, 16384, 0, 0, 32768, 16383}},
        {"rgb16Alpha",
         PHOTOMETRIC_RGB,
         16,
         {EXTRASAMPLE_ASSOCALPHA},
         {65535, 0, 0, 65535, 1001, 1001, 1001, 1},
         {32768, 0, 0, 65535, 501, 501, 501, 1}},
    };
    TempDir folder;
    for (const ConventionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Derived from the photometric value so that the table need not repeat it: 4 for
        // separated, 3 for RGB and Lab, 1 for the grey kinds. Any extra sample is added on top.
        const int colour =
            c.photometric == PHOTOMETRIC_SEPARATED                                      ? 4
            : (c.photometric == PHOTOMETRIC_RGB || c.photometric == PHOTOMETRIC_CIELAB) ? 3
                                                                                        : 1;
        const int channels = colour + int(c.extra.size());
        TiffSpec spec;
        spec.bits = uint16_t(c.bits);
        spec.photometric = c.photometric;
        spec.samples = uint16_t(channels);
        spec.extra = c.extra;
        // All samples go into one row: the four of cmyk8 make 1 pixel, the six of lab16 make 2. A
        // list must hold whole pixels.
        spec.width = uint32_t(c.file.size() / size_t(channels));
        spec.height = 1;
        const std::string path = folder.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTestTiff(path, spec, Pack(c.file, c.bits)));
        HostImage image;
        std::string error;
        ASSERT_TRUE(ReadImage(path, image, error)) << error;
        EXPECT_EQ(Unpack(image.pixels, c.bits, channels), c.host);
    }
}

// ---------------------------------------------------------------------------
// Metadata carried through a read and a write

struct MetadataCase {
    // What goes in and what should come back are kept apart, because PNG cannot store each unit
    // and may return a different one from the one given.
    const char* name;
    ImageFileFormat format;
    ImageMetadata in;
    bool expectResolution;
    float expectX, expectY;
    uint16_t expectUnit;
};

// Leaves the remaining metadata at its defaults, so a case differs from another only in its
// resolution and profile.
ImageMetadata Meta(bool resolution, float x, float y, uint16_t unit,
                   std::vector<uint8_t> icc = {}) {
    ImageMetadata m;
    m.hasResolution = resolution;
    m.xResolution = x;
    m.yResolution = y;
    m.resolutionUnit = unit;
    m.iccProfile = std::move(icc);
    return m;
}

// A 4 x 2 grey TIFF with XMP, IPTC, text tags and an EXIF directory, written by libtiff.
bool WriteTiffWithMetadata(const std::string& path, bool bigEndian) {
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!t) return false;
    // The EXIF directory is written first because the main directory has to store its offset,
    // which is known only once it is in the file.
    TIFFCreateEXIFDirectory(t);
    TIFFSetField(t, EXIFTAG_EXPOSURETIME, 0.004f);
    const uint16_t iso[2] = {400, 800};
    TIFFSetField(t, EXIFTAG_ISOSPEEDRATINGS, 2, iso);
    TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, "2024:01:02 03:04:05");
    // The length is passed explicitly: the text holds three NUL bytes, 5 + 3 + 4 = 12 in all, and
    // a string length would stop at 5.
    TIFFSetField(t, EXIFTAG_USERCOMMENT, 12, "ASCII\0\0\0hey!");
    uint64_t exif = 0;
    // Delivers the offset of the directory just written. The comma expression closes the handle on
    // failure and still returns false.
    if (!TIFFWriteCustomDirectory(t, &exif)) return TIFFClose(t), false;
    // Drops the EXIF fields from memory and starts an ordinary directory; the image tags set next
    // would otherwise meet the EXIF directory's field list.
    TIFFFreeDirectory(t);
    TIFFCreateDirectory(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    TIFFSetField(t, TIFFTAG_EXIFIFD, exif);
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.data());
    // An IPTC record of 8 bytes, counted in the unit this libtiff uses for the tag.
    const uint8_t iptc[8] = {0x1c, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00};
    const TIFFField* iptcField = TIFFFieldWithTag(t, TIFFTAG_RICHTIFFIPTC);
    // The count is in units of the field's type, so the 8 bytes are passed as 2 when libtiff
    // treats the tag as 32-bit numbers and as 8 when it treats it as bytes.
    const uint32_t iptcUnit = TIFFFieldDataType(iptcField) == TIFF_LONG ? 4 : 1;
    TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, 8 / iptcUnit, iptc);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "dusty slide");
    TIFFSetField(t, TIFFTAG_MAKE, "a scanner");
    TIFFSetField(t, TIFFTAG_ARTIST, "someone");
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two rows of 4 bytes form the single strip, and libtiff returns the number of bytes written,
    // so anything but 8 is a failure.
    const bool ok = TIFFWriteEncodedStrip(t, 0, pixels, 8) == 8;
    TIFFClose(t);
    return ok;
}

// Copies of what a file holds, independent of the libtiff handle. A tag that is missing leaves its
// field empty or zero.
struct TiffMetadataRead {
    std::string xmp, description, make, artist, dateTimeOriginal, userComment;
    std::vector<uint8_t> iptc;
    float exposure = 0;
    std::vector<uint16_t> iso;
};

// Answers false only when the file cannot be opened. Missing tags are not an error here; they show
// up as empty fields in the comparisons of the caller.
bool ReadTiffMetadata(const std::string& path, TiffMetadataRead& m) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &count, &data))
        m.xmp.assign(static_cast<const char*>(data), count);
    if (TIFFGetField(t, TIFFTAG_RICHTIFFIPTC, &count, &data)) {
        // Turns the count back into bytes by the same rule as the writer, so that the records
        // compare as bytes whichever type libtiff gives the tag.
        const uint32_t unit =
            TIFFFieldDataType(TIFFFieldWithTag(t, TIFFTAG_RICHTIFFIPTC)) == TIFF_LONG ? 4 : 1;
        m.iptc.assign(static_cast<const uint8_t*>(data),
                      static_cast<const uint8_t*>(data) + count * unit);
    }
    const std::pair<uint32_t, std::string*> texts[] = {{TIFFTAG_IMAGEDESCRIPTION, &m.description},
                                                       {TIFFTAG_MAKE, &m.make},
                                                       {TIFFTAG_ARTIST, &m.artist}};
    for (const auto& [tag, target] : texts) {
        const char* text = nullptr;
        if (TIFFGetField(t, tag, &text)) *target = text;
    }
    uint64_t exif = 0;
    // Comes last because reading the EXIF directory replaces the current one: the main directory's
    // tags can no longer be fetched after it.
    if (TIFFGetField(t, TIFFTAG_EXIFIFD, &exif) && TIFFReadEXIFDirectory(t, exif)) {
        TIFFGetField(t, EXIFTAG_EXPOSURETIME, &m.exposure);
        uint16_t n = 0;
        uint16_t* iso = nullptr;
        if (TIFFGetField(t, EXIFTAG_ISOSPEEDRATINGS, &n, &iso)) m.iso.assign(iso, iso + n);
        const char* date = nullptr;
        if (TIFFGetField(t, EXIFTAG_DATETIMEORIGINAL, &date)) m.dateTimeOriginal = date;
        if (TIFFGetField(t, EXIFTAG_USERCOMMENT, &count, &data))
            m.userComment.assign(static_cast<const char*>(data), count);
    }
    TIFFClose(t);
    return true;
}

TEST(Metadata, TiffExifXmpIptcAndTextTagsAreCarriedInEitherByteOrder) {
    // Reads the fixture and the copy with the same helper and compares the two. Both byte orders
    // matter because directory entries and multi-byte values have to be understood in the order of
    // the source file.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        TempDir folder;
        const std::string in = folder.file("in.tif"), out = folder.file("out.tif");
        ASSERT_TRUE(WriteTiffWithMetadata(in, bigEndian));
        TiffMetadataRead original, carried;
        ASSERT_TRUE(ReadTiffMetadata(in, original));
        // If the fixture lacked a tag, both sides would be empty and compare equal. This check,
        // and the one on the size of the IPTC record, rule that out.
        ASSERT_EQ(original.iso.size(), 2u);  // the fixture holds what it should

        HostImage image;
        std::string error;
        ASSERT_TRUE(ReadImage(in, image, error)) << error;
        EXPECT_TRUE(image.metadata.leftOut.empty());
        ASSERT_TRUE(WriteImage(out, image, error)) << error;
        ASSERT_TRUE(ReadTiffMetadata(out, carried));
        EXPECT_EQ(carried.xmp, original.xmp);
        EXPECT_EQ(original.iptc.size(), 8u);
        EXPECT_EQ(carried.iptc, original.iptc);
        EXPECT_EQ(carried.description, "dusty slide");
        EXPECT_EQ(carried.make, "a scanner");
        EXPECT_EQ(carried.artist, "someone");
        EXPECT_FLOAT_EQ(carried.exposure, 0.004f);
        EXPECT_EQ(carried.iso, (std::vector<uint16_t>{400, 800}));
        EXPECT_EQ(carried.dateTimeOriginal, "2024:01:02 03:04:05");
        // The explicit length keeps the embedded NUL bytes in the expected string; without it the
        // comparison would be against five characters.
        EXPECT_EQ(carried.userComment, std::string("ASCII\0\0\0hey!", 12));
        HostImage back;
        ASSERT_TRUE(ReadImage(out, back, error)) << error;
        EXPECT_EQ(back.pixels, image.pixels);
    }
}

TEST(Metadata, WhatCannotBeCarriedIsNamedOnceAndThePixelsStillRead) {
    TempDir folder;
    const std::string in = folder.file("in.tif");
    // An 8 x 1 image in one strip. The 8 data bytes start at offset 8, straight after the TIFF
    // header.
    std::vector<CraftEntry> entries = StripImage(8, 1, PHOTOMETRIC_MINISBLACK, 1, 1, {8}, {8});
    // The offset points far beyond this small file, so the directory cannot be read. It must cost
    // the EXIF data alone and not the image.
    entries.push_back({TIFFTAG_EXIFIFD, TIFF_LONG, {1000000}});
    entries.push_back({TIFFTAG_GPSIFD, TIFF_LONG, {8}});
    WriteText(in, CraftTiff(entries, "abcdefgh"));
    HostImage image;
    std::string error, warning;
    ASSERT_TRUE(ReadImage(in, image, error)) << error;
    EXPECT_EQ(std::string(image.pixels.begin(), image.pixels.end()), "abcdefgh");
    // The losses are collected while reading and reported here, when an output is chosen. They
    // come back as a warning with a true result, since the image can still be written.
    ASSERT_TRUE(PrepareOutput(folder.file("out.tif"), image, error, warning)) << error;
    EXPECT_EQ(
        warning,
        folder.file("out.tif") +
            ": metadata left out: the GPS directory, EXIF (its directory lies outside the file)");
}

TEST(Metadata, PngColourTextAndExifChunksAreCarried) {
    TempDir folder;
    const std::string in = folder.file("in.png"), out = folder.file("out.png");
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const std::vector<uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    {
        FILE* file = fopen(in.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 4, 1, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // libpng's fixed-point calls count in units of 1/100000, so 45455 is a gamma of 0.45455.
        // Whole numbers let the values be compared exactly after the round trip.
        png_set_gAMA_fixed(png, info, 45455);
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
        png_text texts[4] = {};
        const char* keys[4] = {"Title", "Comment", "Description", "XML:com.adobe.xmp"};
        const char* values[4] = {"a slide", "long comment, compressed", "translated", xmp.c_str()};
        // The four settings cover three chunk types: plain tEXt, compressed zTXt and the
        // international iTXt, used twice. The writer has to keep the type as well as the text.
        const int compressions[4] = {PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt,
                                     PNG_ITXT_COMPRESSION_NONE, PNG_ITXT_COMPRESSION_NONE};
        for (int i = 0; i < 4; ++i) {
            texts[i].compression = compressions[i];
            texts[i].key = const_cast<char*>(keys[i]);
            texts[i].text = const_cast<char*>(values[i]);
            texts[i].text_length = strlen(values[i]);
            // Only the third text has a language and a translated keyword. The others get empty
            // strings, so the check can tell kept fields from invented ones.
            texts[i].lang = const_cast<char*>(i == 2 ? "de" : "");
            texts[i].lang_key = const_cast<char*>(i == 2 ? "Beschreibung" : "");
        }
        png_set_text(png, info, texts, 4);
        png_write_info(png, info);
        uint8_t row[8] = {0, 1, 0, 3, 0xff, 0xfd, 0x80, 0x01};
        png_write_row(png, row);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        fclose(file);
    }
    HostImage image;
    std::string error;
    ASSERT_TRUE(ReadImage(in, image, error)) << error;
    ASSERT_TRUE(WriteImage(out, image, error)) << error;

    FILE* file = fopen(out.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // Reads the file through to its end, so that chunks placed after the image data are in `info`
    // as well.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_fixed_point gamma = 0, c[8] = {};
    EXPECT_TRUE(png_get_gAMA_fixed(png, info, &gamma));
    EXPECT_EQ(gamma, 45455);
    EXPECT_TRUE(
        png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]));
    EXPECT_EQ(std::vector<int>(c, c + 8),
              (std::vector<int>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
    int intent = -1;
    EXPECT_TRUE(png_get_sRGB(png, info, &intent));
    EXPECT_EQ(intent, PNG_sRGB_INTENT_PERCEPTUAL);
    png_uint_32 exifSize = 0;
    png_bytep exifData = nullptr;
    ASSERT_TRUE(png_get_eXIf_1(png, info, &exifSize, &exifData));
    EXPECT_EQ(std::vector<uint8_t>(exifData, exifData + exifSize), exif);
    const std::string bytes = ReadText(out);
    // Looks in the raw bytes, because libpng hands out a single EXIF block and would not show a
    // second chunk.
    const size_t firstExif = bytes.find("eXIf");
    EXPECT_EQ(bytes.find("eXIf", firstExif + 1), std::string::npos) << "one eXIf chunk only";
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    // Joins the compression, text, language and translated keyword with bars, so one string
    // comparison covers them all. The numbers are libpng's: -1 for tEXt, 0 for zTXt and 1 for
    // uncompressed iTXt, as in 1|translated|de|Beschreibung.
    std::map<std::string, std::string> found;
    for (int i = 0; i < count; ++i)
        found[texts[i].key] = std::to_string(texts[i].compression) + "|" + texts[i].text + "|" +
                              (texts[i].lang ? texts[i].lang : "") + "|" +
                              (texts[i].lang_key ? texts[i].lang_key : "");
    EXPECT_EQ(found["Title"], "-1|a slide||");
    EXPECT_EQ(found["Comment"], "0|long comment, compressed||");
    EXPECT_EQ(found["Description"], "1|translated|de|Beschreibung");
    EXPECT_EQ(found["XML:com.adobe.xmp"], "1|" + xmp + "||");
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
}

TEST(Metadata, ResolutionAndProfileSurviveAWriteAndARead) {
    // Resolutions without a unit say only how the two axes relate, so 3 and 2 must return as they
    // are. In pngFromInch, 300 / 2.54 is 118.1102 per centimetre; PNG holds 11811 per metre, which
    // reads back as 118.11.
    const MetadataCase cases[] = {
        {"tiffNothing", ImageFileFormat::TIFF, Meta(false, 0, 0, 0), false, 0, 0, 0},
        {"tiffInch", ImageFileFormat::TIFF, Meta(true, 72, 96, RESUNIT_INCH, TestIcc(true, 3000)),
         true, 72, 96, RESUNIT_INCH},
        {"tiffCentimetreFraction", ImageFileFormat::TIFF,
         Meta(true, 118.11f, 47.25f, RESUNIT_CENTIMETER), true, 118.11f, 47.25f,
         RESUNIT_CENTIMETER},
        {"tiffNoUnit", ImageFileFormat::TIFF, Meta(true, 1, 2, RESUNIT_NONE), true, 1, 2,
         RESUNIT_NONE},
        {"pngNothing", ImageFileFormat::PNG, Meta(false, 0, 0, 0), false, 0, 0, 0},
        {"pngMetre", ImageFileFormat::PNG,
         Meta(true, 39.37f, 39.37f, RESUNIT_CENTIMETER, TestIcc(true, 500)), true, 39.37f, 39.37f,
         RESUNIT_CENTIMETER},
        {"pngAspectOnly", ImageFileFormat::PNG, Meta(true, 3, 2, RESUNIT_NONE), true, 3, 2,
         RESUNIT_NONE},
        // PNG has no inches: 300 dpi becomes 11811 per metre.
        {"pngFromInch", ImageFileFormat::PNG, Meta(true, 300, 300, RESUNIT_INCH), true, 118.11f,
         118.11f, RESUNIT_CENTIMETER},
    };
    TempDir folder;
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostImage image;
        image.width = 3;
        image.height = 2;
        image.format = c.format;
        image.metadata = c.in;
        // The pixels do not matter here. The buffer only has to have the size that the image's
        // dimensions call for, or the write would be refused.
        image.pixels.assign(size_t(image.rowBytes()) * 2, 77);
        // The name has no extension. WriteImage takes the format from the image, and ReadImage
        // finds it from the content.
        const std::string path = folder.file(c.name);
        std::string error;
        ASSERT_TRUE(WriteImage(path, image, error)) << error;
        HostImage back;
        ASSERT_TRUE(ReadImage(path, back, error)) << error;
        EXPECT_EQ(back.metadata.hasResolution, c.expectResolution);
        if (c.expectResolution) {
            EXPECT_FLOAT_EQ(back.metadata.xResolution, c.expectX);
            EXPECT_FLOAT_EQ(back.metadata.yResolution, c.expectY);
            EXPECT_EQ(back.metadata.resolutionUnit, c.expectUnit);
        }
        EXPECT_EQ(back.metadata.iccProfile, c.in.iccProfile);
        if (c.format == ImageFileFormat::PNG && c.expectResolution) {
            PngFile written;
            ASSERT_TRUE(ReadBackPng(path, written));
            // PNG knows two units, metres and none. Both inches and centimetres must end up as
            // metres, and a plain aspect ratio must not gain a unit.
            EXPECT_EQ(written.spec.physUnit, c.in.resolutionUnit == RESUNIT_NONE
                                                 ? PNG_RESOLUTION_UNKNOWN
                                                 : PNG_RESOLUTION_METER);
        }
    }
}

// ---------------------------------------------------------------------------
// Compression written back where libtiff can encode it

struct CompressionCase {
    // The first four values go into the image and the next two are what libtiff should find in the
    // file. `tolerance` is the largest difference allowed for a host sample; 0 demands equality.
    const char* name;
    uint16_t compression;
    uint16_t predictor;
    int depth;
    ImageColorMode mode;
    uint16_t expectCompression;
    uint16_t expectPredictor;
    int tolerance;  // lossy codecs
};

TEST(Compression, WrittenBackWithTheFilesOwnOrNone) {
    // The rows fall into two groups. In the first, codec and predictor return unchanged. In the
    // second the request does not fit the samples and the writer falls back: an unusable codec
    // becomes none, while in the last row PackBits stays and only the predictor, which it does not
    // support, is dropped.
    const CompressionCase cases[] = {
        {"deflateLegacy", COMPRESSION_DEFLATE, PREDICTOR_HORIZONTAL, 16, ImageColorMode::RGB,
         COMPRESSION_DEFLATE, PREDICTOR_HORIZONTAL, 0},
        {"lzma", COMPRESSION_LZMA, PREDICTOR_NONE, 8, ImageColorMode::CMYK, COMPRESSION_LZMA,
         PREDICTOR_NONE, 0},
        {"lerc", COMPRESSION_LERC, PREDICTOR_NONE, 16, ImageColorMode::Lab, COMPRESSION_LERC,
         PREDICTOR_NONE, 0},
        {"floatPredictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 32,
         ImageColorMode::Grey, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 0},
        {"webpLossless", COMPRESSION_WEBP, PREDICTOR_NONE, 8, ImageColorMode::RGB, COMPRESSION_WEBP,
         PREDICTOR_NONE, 0},
        {"jpeg", COMPRESSION_JPEG, PREDICTOR_NONE, 8, ImageColorMode::RGB, COMPRESSION_JPEG,
         PREDICTOR_NONE, 40},
        // Nothing to encode with: written without compression.
        {"jpeg16", COMPRESSION_JPEG, PREDICTOR_NONE, 16, ImageColorMode::RGB, COMPRESSION_NONE,
         PREDICTOR_NONE, 0},
        {"oldJpeg", COMPRESSION_OJPEG, PREDICTOR_NONE, 8, ImageColorMode::RGB, COMPRESSION_NONE,
         PREDICTOR_NONE, 0},
        {"faxOnGrey", COMPRESSION_CCITTFAX4, PREDICTOR_NONE, 8, ImageColorMode::Grey,
         COMPRESSION_NONE, PREDICTOR_NONE, 0},
        {"unknown", 12345, PREDICTOR_NONE, 8, ImageColorMode::Grey, COMPRESSION_NONE,
         PREDICTOR_NONE, 0},
        {"predictorWithoutCodec", COMPRESSION_PACKBITS, PREDICTOR_HORIZONTAL, 8,
         ImageColorMode::Grey, COMPRESSION_PACKBITS, PREDICTOR_NONE, 0},
    };
    TempDir folder;
    for (const CompressionCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostImage image;
        image.width = 40;
        image.height = 20;
        image.depth = c.depth;
        image.mode = c.mode;
        image.colorChannels = c.mode == ImageColorMode::Grey   ? 1
                              : c.mode == ImageColorMode::CMYK ? 4
                                                               : 3;
        // The image was not read from a TIFF, so the codec is planted in its TIFF record, where a
        // read would have put it.
        image.metadata.record<TiffMetadata>().compression = c.compression;
        image.metadata.record<TiffMetadata>().predictor = c.predictor;
        const size_t samples = size_t(image.width) * image.height * image.colorChannels;
        std::vector<double> values(samples);
        for (size_t i = 0; i < samples; ++i) {
            // The value depends on the column alone, running from 0 to 39/40 in each row, and all
            // channels of a pixel share it. Smooth content keeps the loss of the JPEG case within
            // its tolerance.
            const double t = double((i / image.colorChannels) % size_t(image.width)) /
                             image.width;  // smooth ramps
            values[i] = c.depth == 32   ? t
                        : c.depth == 16 ? std::floor(t * 32768)
                                        : std::floor(t * 255);
        }
        image.pixels = Pack(values, c.depth);
        // A float sample loses digits when packed, 1/40 for example, so the comparison uses the
        // values as the image really holds them.
        values = Unpack(image.pixels, c.depth, image.colorChannels);  // as stored
        const std::string path = folder.file(std::string(c.name) + ".tif");
        std::string error;
        ASSERT_TRUE(WriteImage(path, image, error)) << error;
        TiffFile written;
        ASSERT_TRUE(ReadBackTiff(path, written));
        EXPECT_EQ(written.compression, c.expectCompression);
        EXPECT_EQ(written.predictor, c.expectPredictor);
        HostImage back;
        ASSERT_TRUE(ReadImage(path, back, error)) << error;
        const std::vector<double> backValues = Unpack(back.pixels, c.depth, image.colorChannels);
        ASSERT_EQ(backValues.size(), values.size());
        // Finds the largest difference over all samples, so one check serves both exact and lossy
        // codecs.
        double worst = 0;
        for (size_t i = 0; i < values.size(); ++i)
            worst = std::max(worst, std::abs(backValues[i] - values[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

// ---------------------------------------------------------------------------
// Refusals: a false answer with one clear line, and nothing printed by the libraries

struct RefusalCase {
    // `make` is given the path and has to leave there the file to be refused. `message` is a part
    // of the expected error and need not be the whole line.
    const char* name;
    std::function<void(const std::string& path)> make;  // writes the file (or not)
    const char* message;
};

// The pixels are zeros, since these files are refused for their tags. An ASSERT that fails here
// leaves only this helper, so the test has to ask for fatal failures after calling `make`.
void MakeTiff(const std::string& path, const TiffSpec& spec) {
    // Packed rows round up to whole bytes: a 1-bit row of 37 pixels needs 5.
    const size_t rowBytes = (size_t(spec.width) * spec.bits * spec.samples + 7) / 8;
    ASSERT_TRUE(WriteTestTiff(path, spec, std::vector<uint8_t>(rowBytes * spec.height, 0)));
}

TiffSpec Spec(uint16_t bits, uint16_t photometric, uint16_t samples,
              uint16_t format = SAMPLEFORMAT_UINT) {
    TiffSpec s;
    s.bits = bits;
    s.photometric = photometric;
    s.samples = samples;
    s.sampleFormat = format;
    return s;
}

// Writes a good file and returns its bytes for the caller to damage. The codec matters to TIFF
// only; for PNG the callers pass 0.
std::string ValidFile(const std::string& path, ImageFileFormat format, uint16_t compression) {
    HostImage image;
    image.width = 64;
    image.height = 64;
    image.format = format;
    image.metadata.record<TiffMetadata>().compression = compression;
    image.pixels.resize(size_t(image.rowBytes()) * 64);
    Sequence sequence(5);
    // Noise hardly compresses, so the file stays long enough for a cut or an overwrite to hit
    // pixel data.
    for (uint8_t& v : image.pixels) v = uint8_t(sequence.next());
    std::string error;
    // EXPECT and not ASSERT, because the latter returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(WriteImage(path, image, error)) << error;
    return ReadText(path);
}

// A 64 x 64 grey TIFF whose directory is intact but whose one strip stops
// a quarter of the way in: the file was cut after the directory.
std::string TiffWithShortStrip() {
    // The directory promises 64 x 64 = 4096 bytes for the strip, and the data holds 64 x 16 =
    // 1024.
    return CraftTiff(StripImage(64, 64, PHOTOMETRIC_MINISBLACK, 1, 64, {8}, {64 * 64}),
                     std::string(64 * 16, '\x40'));
}

// The rows go from sample formats and colour models the host does not take, over damaged files and
// directories that promise more than the file holds, to paths that lead to no image at all.
const RefusalCase kRefusals[] = {
    {"bitDepth1", [](auto& p) { MakeTiff(p, Spec(1, PHOTOMETRIC_MINISWHITE, 1)); },
     "unsupported bit depth 1"},
    {"bitDepth4", [](auto& p) { MakeTiff(p, Spec(4, PHOTOMETRIC_MINISBLACK, 1)); },
     "unsupported bit depth 4"},
    {"integer32", [](auto& p) { MakeTiff(p, Spec(32, PHOTOMETRIC_MINISBLACK, 1)); },
     "32-bit integer samples are not supported"},
    {"signed16",
     [](auto& p) { MakeTiff(p, Spec(16, PHOTOMETRIC_MINISBLACK, 1, SAMPLEFORMAT_INT)); },
     "signed integer samples are not supported"},
    {"halfFloat",
     [](auto& p) { MakeTiff(p, Spec(16, PHOTOMETRIC_MINISBLACK, 1, SAMPLEFORMAT_IEEEFP)); },
     "unsupported floating-point bit depth 16"},
    {"paletteTiff",
     [](auto& p) {
         TiffSpec s = Spec(8, PHOTOMETRIC_PALETTE, 1);
         // With a colour map the file is a complete palette image, so the refusal concerns the
         // palette and not a missing tag.
         s.colormap = true;
         MakeTiff(p, s);
     },
     "palette images are not supported"},
    {"palettePng",
     [](auto& p) {
         PngSpec s;
         s.colorType = PNG_COLOR_TYPE_PALETTE;
         ASSERT_TRUE(WriteTestPng(p, s, std::vector<double>(size_t(s.width) * s.height, 1)));
     },
     "palette images are not supported"},
    {"grey2BitPng",
     [](auto& p) {
         PngSpec s;
         s.bitDepth = 2;
         ASSERT_TRUE(WriteTestPng(p, s, {}));
     },
     "unsupported bit depth 2"},
    {"fiveColourChannels",
     [](auto& p) {
         TiffSpec s = Spec(8, PHOTOMETRIC_SEPARATED, 5);
         // Marks the five samples as five inks. None is declared as an extra sample, so all of
         // them count as colour.
         s.inkSet = INKSET_MULTIINK;
         MakeTiff(p, s);
     },
     "more than 4 colour channels are not supported (5)"},
    {"twoExtraSamples",
     [](auto& p) {
         TiffSpec s = Spec(8, PHOTOMETRIC_RGB, 5);
         // Three colours and two extra samples make up the 5 samples; the limit on extra samples
         // is what must be reported.
         s.extra = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
         MakeTiff(p, s);
     },
     "more than one extra sample is not supported (2)"},
    {"rgbWithoutThreeChannels", [](auto& p) { MakeTiff(p, Spec(8, PHOTOMETRIC_RGB, 2)); },
     "RGB image with 2 colour channels is not supported"},
    {"ycbcr", [](auto& p) { MakeTiff(p, Spec(8, PHOTOMETRIC_YCBCR, 3)); },
     "YCbCr images are not supported"},
    {"iccLab", [](auto& p) { MakeTiff(p, Spec(8, PHOTOMETRIC_ICCLAB, 3)); },
     "ICC Lab images are not supported"},
    {"floatCmyk",
     [](auto& p) { MakeTiff(p, Spec(32, PHOTOMETRIC_SEPARATED, 4, SAMPLEFORMAT_IEEEFP)); },
     "32-bit float CMYK images are not supported"},
    {"floatLab", [](auto& p) { MakeTiff(p, Spec(32, PHOTOMETRIC_CIELAB, 3, SAMPLEFORMAT_IEEEFP)); },
     "32-bit float Lab images are not supported"},
    {"truncatedTiff",
     [](auto& p) {
         const std::string bytes = ValidFile(p, ImageFileFormat::TIFF, COMPRESSION_NONE);
         WriteText(p, bytes.substr(0, bytes.size() / 2));
     },
     "file is truncated or corrupt"},
    {"tiffStripCutShort", [](auto& p) { WriteText(p, TiffWithShortStrip()); },
     "file is truncated or corrupt"},
    {"corruptDeflateData",
     [](auto& p) {
         std::string bytes = ValidFile(p, ImageFileFormat::TIFF, COMPRESSION_ADOBE_DEFLATE);
         // The first 16 bytes stay, which keeps the TIFF header readable, and the damage runs to
         // the middle of the file. The failure has to come from decoding and not from an unknown
         // format.
         for (size_t i = 16; i < bytes.size() / 2; ++i) bytes[i] = char(0xA5 ^ i);
         WriteText(p, bytes);
     },
     "file is truncated or corrupt"},
    {"truncatedPng",
     [](auto& p) {
         const std::string bytes = ValidFile(p, ImageFileFormat::PNG, 0);
         WriteText(p, bytes.substr(0, bytes.size() / 2));
     },
     "file is truncated or corrupt"},
    {"pngWithoutEnd",
     [](auto& p) {
         const std::string bytes = ValidFile(p, ImageFileFormat::PNG, 0);
         // Removes the closing IEND chunk, which is 12 bytes: length, type and checksum of 4 bytes
         // each, with no data. The pixels are complete, yet the file must count as cut short.
         WriteText(p, bytes.substr(0, bytes.size() - 12));
     },
     "file is truncated or corrupt"},
    {"tiffMagicThenGarbage",
     [](auto& p) { WriteText(p, std::string("II*\0", 4) + std::string(100, '\x7f')); },
     "file is truncated or corrupt"},
    // Files whose directory names pixels the file does not hold.
    {"tiffStripListShort",  // 8 strips needed, 2 listed
     [](auto& p) {
         // 64 rows at 8 a strip need 8 strips. The two listed ones are sound, at 8 to 71 and 72 to
         // 135, so only the length of the list is wrong.
         WriteText(p, CraftTiff(StripImage(8, 64, PHOTOMETRIC_MINISBLACK, 1, 8, {8, 72}, {64, 64}),
                                std::string(128, 'x')));
     },
     "file is truncated or corrupt"},
    {"tiffStripOutsideTheFile",
     [](auto& p) {
         WriteText(p,
                   CraftTiff(StripImage(8, 8, PHOTOMETRIC_MINISBLACK, 1, 8, {100000}, {64}), ""));
     },
     "strip 0 lies outside the file"},
    {"tiffStripEmpty",
     [](auto& p) {
         // 16 rows make two strips. The second has an offset but a byte count of 0, and the
         // message must name it by its index.
         WriteText(p, CraftTiff(StripImage(8, 16, PHOTOMETRIC_MINISBLACK, 1, 8, {8, 72}, {64, 0}),
                                std::string(64, 'x')));
     },
     "strip 1 is missing or empty"},
    {"tiffStripAtTheHeader",
     [](auto& p) {
         // Offset 0 is where the header lies, so no strip can start there, and the entry is
         // treated as missing.
         WriteText(p, CraftTiff(StripImage(8, 8, PHOTOMETRIC_MINISBLACK, 1, 8, {0}, {64}),
                                std::string(64, 'x')));
     },
     "strip 0 is missing or empty"},
    {"tiffTileMissing",
     [](auto& p) {
         // 32 x 16 pixels take two tiles of 256 bytes. The first is present and the second has
         // offset 0, although its byte count looks right.
         WriteText(p, CraftTiff({{TIFFTAG_IMAGEWIDTH, TIFF_LONG, {32}},
                                 {TIFFTAG_IMAGELENGTH, TIFF_LONG, {16}},
                                 {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, {8}},
                                 {TIFFTAG_COMPRESSION, TIFF_SHORT, {COMPRESSION_NONE}},
                                 {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {PHOTOMETRIC_MINISBLACK}},
                                 {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, {1}},
                                 {TIFFTAG_TILEWIDTH, TIFF_LONG, {16}},
                                 {TIFFTAG_TILELENGTH, TIFF_LONG, {16}},
                                 {TIFFTAG_TILEOFFSETS, TIFF_LONG, {8, 0}},
                                 {TIFFTAG_TILEBYTECOUNTS, TIFF_LONG, {256, 256}}},
                                std::string(256, 't')));
     },
     "tile 1 is missing or empty"},
    {"tiffCmykFromItsDirectory",  // 3.2 MB declared, no byte counts, a small file
     [](auto& p) {
         WriteText(p, CraftTiff(StripImage(8, 100000, PHOTOMETRIC_SEPARATED, 4, 100000, {8}, {}),
                                std::string(32, 'x')));
     },
     "file is truncated or corrupt"},
    {"tiffDeclaresEightGigabytes",
     [](auto& p) {
         // 65536 x 32768 x 4 bytes is 8 GB, declared for one strip of 100 bytes. Deflate expands
         // by a factor of about 1000 at best, so the size can be refused from the directory
         // without decoding.
         WriteText(p, CraftTiff(StripImage(65536, 32768, PHOTOMETRIC_RGB, 4, 32768, {8}, {100},
                                           COMPRESSION_ADOBE_DEFLATE),
                                std::string(100, 'x')));
     },
     "cannot hold a 65536 x 32768 image"},
    {"pngDeclaresHugeImage",
     [](auto& p) { WriteText(p, PngDeclaring(30000, 30000, 8, PNG_COLOR_TYPE_RGB_ALPHA)); },
     "cannot hold a 30000 x 30000 image"},
    {"pngChunkLongerThanTheFile",  // a 2 GB text chunk declared in a few bytes
     [](auto& p) {
         std::string png = PngDeclaring(8, 8, 8, PNG_COLOR_TYPE_RGB);
         // The chunk goes in after the 8-byte signature and the 25-byte header chunk. Its first
         // four bytes declare 0x7e000025 bytes of data, about 2.1 billion. The length of 12 takes
         // in the literal's terminating NUL, which ends the keyword.
         png.insert(8 + 25, std::string("\x7e\x00\x00\x25tEXtkey", 12));
         WriteText(p, png);
     },
     "a chunk runs past the end of the file"},
    {"garbage", [](auto& p) { WriteText(p, "this is not an image at all\n"); },
     "unknown file format (neither TIFF nor PNG)"},
    {"empty", [](auto& p) { WriteText(p, ""); }, "file is empty"},
    {"missing", [](auto&) {}, "cannot open file: No such file or directory"},
    {"directory", [](auto& p) { fs::create_directory(p); }, "is a directory, not an image file"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

// Holds each refusal to the same contract: a false result, an untouched image, one line that
// starts with the path, and no output from the libraries.
TEST_P(Refusal, AnswersFalseWithOneLineNamingThePath) {
    TempDir folder;
    // The extension fits neither format, so the reader has only the content to go by.
    const std::string path = folder.file(std::string(GetParam().name) + ".img");
    GetParam().make(path);
    // A fatal failure inside `make` does not end this test by itself. Without the check, a fixture
    // that was not written would be judged as a refusal.
    if (HasFatalFailure()) return;

    HostImage image;
    image.width = 123;  // untouched on failure
    std::string error;
    // libtiff and libpng print errors to stderr unless told otherwise, so the stream is captured
    // to show that the message arrives through `error` alone.
    testing::internal::CaptureStderr();
    const bool ok = ReadImage(path, image, error);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(image.width, 123);
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // line begins with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Files, Refusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Content, not the name, decides the format

TEST(Sniffing, ContentDecidesNotTheName) {
    TempDir folder;
    HostImage image;
    image.width = 4;
    image.height = 4;
    image.pixels.assign(size_t(image.rowBytes()) * 4, 50);
    std::string error;
    // The names contradict the formats on purpose: TIFF data goes under .png and PNG data under
    // .tif. WriteImage must follow image.format, and ReadImage the first bytes.
    image.format = ImageFileFormat::TIFF;
    ASSERT_TRUE(WriteImage(folder.file("tiff.png"), image, error)) << error;
    image.format = ImageFileFormat::PNG;
    ASSERT_TRUE(WriteImage(folder.file("png.tif"), image, error)) << error;

    HostImage back;
    ASSERT_TRUE(ReadImage(folder.file("tiff.png"), back, error)) << error;
    EXPECT_EQ(back.format, ImageFileFormat::TIFF);
    ASSERT_TRUE(ReadImage(folder.file("png.tif"), back, error)) << error;
    EXPECT_EQ(back.format, ImageFileFormat::PNG);
    EXPECT_EQ(back.pixels, image.pixels);
}

// ---------------------------------------------------------------------------
// Atomic writes: the target is replaced whole or left as it was

struct FailedWriteCase {
    const char* name;
    // Called twice by the test and so has to return the same path each time. It may also change
    // the folder, as the read-only case does.
    std::function<std::string(const TempDir&)> target;  // the path to write to
    std::function<void(HostImage&)> change;             // makes the image unwritable, or not
    bool limitFileSize;                                 // fail in the middle of writing
    bool needsNonRoot;
    const char* message;
};

// 200 x 200 pixels of 3 bytes, 120000 in all. That is well above the 8192-byte limit of the cases
// that stop midway and above the 64 KB disk of the full-disk test.
HostImage WritableImage() {
    HostImage image;
    image.width = 200;
    image.height = 200;
    image.pixels.assign(size_t(image.rowBytes()) * 200, 0);
    Sequence sequence(11);
    for (uint8_t& v : image.pixels)
        v = uint8_t(sequence.next());  // noise: compresses badly, so the file is large
    return image;
}

// 255 bytes is the usual limit for a file name. 300 + 4 goes over it outright; 251 + 4 meets it
// exactly, so the target can exist but a longer temporary name beside it cannot.
const FailedWriteCase kFailedWrites[] = {
    {"readOnlyFolder",
     [](const TempDir& f) {
         // Without write permission no temporary can be created in the folder, while the execute
         // bit still lets the path be resolved.
         fs::permissions(f.path(), fs::perms::owner_read | fs::perms::owner_exec);
         return f.file("target.tif");
     },
     [](HostImage&) {}, false, true,
     "cannot create a temporary file beside it (Permission denied)"},
    {"nameTooLong", [](const TempDir& f) { return f.file(std::string(300, 'n') + ".tif"); },
     [](HostImage&) {}, false, false,
     "cannot create a temporary file beside it (File name too long)"},
    {"nameAtTheLimit",  // the target's own name fits, the temporary's does not
     [](const TempDir& f) { return f.file(std::string(251, 'n') + ".tif"); }, [](HostImage&) {},
     false, false, "cannot create a temporary file beside it (File name too long)"},
    {"missingFolder", [](const TempDir& f) { return f.file("no-such-folder/target.tif"); },
     [](HostImage&) {}, false, false,
     "cannot create a temporary file beside it (No such file or directory)"},
    {"tiffStoppedMidway", [](const TempDir& f) { return f.file("target.tif"); }, [](HostImage&) {},
     true, false, "cannot write"},
    {"pngStoppedMidway", [](const TempDir& f) { return f.file("target.png"); },
     [](HostImage& i) { i.format = ImageFileFormat::PNG; }, true, false, "cannot write"},
    {"pngCmyk", [](const TempDir& f) { return f.file("target.png"); },
     [](HostImage& i) {
         // The pixels are resized to four channels, so that the size check passes and the colour
         // mode is what gets refused. The float case does the same for its depth.
         i.format = ImageFileFormat::PNG;
         i.mode = ImageColorMode::CMYK;
         i.colorChannels = 4;
         i.pixels.resize(size_t(i.rowBytes()) * i.height);
     },
     false, false, "cannot write: PNG cannot hold CMYK images"},
    {"pngFloat", [](const TempDir& f) { return f.file("target.png"); },
     [](HostImage& i) {
         i.format = ImageFileFormat::PNG;
         i.depth = 32;
         i.pixels.resize(size_t(i.rowBytes()) * i.height);
     },
     false, false, "cannot write: PNG cannot hold 32-bit float samples"},
    {"formatNotRegistered", [](const TempDir& f) { return f.file("target.png"); },
     [](HostImage& i) { i.format = ImageFileFormat(99); }, false, false,
     "cannot write: unknown file format"},
    {"pixelsTooShort", [](const TempDir& f) { return f.file("target.tif"); },
     [](HostImage& i) { i.pixels.resize(i.pixels.size() - 1); }, false, false,
     "cannot write: pixel data has 119999 bytes, the image needs 120000"},
};

void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }

class FailedWrite : public testing::TestWithParam<FailedWriteCase> {};

// Prepares a target with known contents where one can exist, makes the write fail, and then
// compares both the contents and the list of names in the folder.
TEST_P(FailedWrite, LeavesTheTargetAsItWasAndNoTemporary) {
    const FailedWriteCase& c = GetParam();
    if (c.needsNonRoot && geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    TempDir folder;
    const std::string previous = "previous contents";
    // The target exists beforehand wherever its folder does.
    const std::string probe = c.target(folder);
    const bool folderExists = fs::exists(fs::path(probe).parent_path());
    fs::permissions(folder.path(), fs::perms::owner_all, fs::perm_options::add);
    // A longer name cannot exist on the file system, so there is nothing to write beforehand and
    // nothing to compare at the end.
    const bool targetFits = fs::path(probe).filename().string().size() <= 255;
    if (folderExists && targetFits) WriteText(probe, previous);
    const std::string target = c.target(folder);
    // Taken after the old contents are in place and just before the write, so a forgotten
    // temporary shows as an extra name.
    const std::set<std::string> before = folder.names();

    HostImage image = WritableImage();
    c.change(image);
    std::string error;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    sighandler_t savedSignal = SIG_DFL;
    if (c.limitFileSize) {
        // Exceeding the size limit raises SIGXFSZ, which would end the process. Once it is
        // ignored, the write call fails with an error, and that is what the code under test has to
        // handle.
        savedSignal = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    const bool ok = WriteImage(target, image, error);
    if (c.limitFileSize) {
        // The limit applies to the whole process, so it is lifted at once; the checks and the
        // later tests write files too.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedSignal);
    }
    // Gives back the permission that the read-only case removed.
    fs::permissions(folder.path(), fs::perms::owner_all, fs::perm_options::add);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind(target + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Equal lists mean that no temporary was left behind and that a target which did not exist was
    // not created.
    EXPECT_EQ(folder.names(), before);
    if (folderExists && targetFits) {
        EXPECT_EQ(ReadText(target), previous);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedWrite, testing::ValuesIn(kFailedWrites),
                         [](const testing::TestParamInfo<FailedWriteCase>& info) {
                             return std::string(info.param.name);
                         });

// A write that finds the disk full says so. The disk is a 64 KB tmpfs in a
// user and mount namespace of a child process, where no privilege is needed.
TEST(FailedWrite, AFullDiskSaysSo) {
    for (ImageFileFormat format : {ImageFileFormat::TIFF, ImageFileFormat::PNG}) {
        SCOPED_TRACE(format == ImageFileFormat::TIFF ? "TIFF" : "PNG");
        TempDir folder;
        // The child cannot report through gtest, whose results live in its own copy of memory, so
        // it sends one text through this pipe.
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        // The namespaces and the mount are made in the child alone, so the test process keeps its
        // own view of the file system.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            auto answer = [&](const std::string& text) {
                (void)!write(channel[1], text.data(), text.size());
                // Ends the child without running destructors, so its copy of the TempDir does not
                // delete the folder the parent still owns, and gtest does not go on in two
                // processes.
                _exit(0);
            };
            // Asked for before unshare, because inside the new user namespace the ids are unmapped
            // until the files below are written.
            const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) answer("skip");
            // Our own ids inside too, so that files on the new tmpfs have an owner.
            WriteText("/proc/self/setgroups", "deny");
            WriteText("/proc/self/uid_map", uid + " " + uid + " 1");
            WriteText("/proc/self/gid_map", gid + " " + gid + " 1");
            // Mounts over the test's own folder, in the child's mount namespace, so the parent
            // does not see it and it disappears with the child.
            if (mount("none", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) answer("skip");
            HostImage image = WritableImage();  // 120 KB of noise
            image.format = format;
            std::string error;
            answer(WriteImage(folder.file(format == ImageFileFormat::TIFF ? "o.tif" : "o.png"),
                              image, error)
                       ? "written"
                       : error);
        }
        // The parent must close its copy of the writing end, or the read loop would never see the
        // end of the data.
        close(channel[1]);
        std::string reply;
        char buffer[512];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
            reply.append(buffer, size_t(n));
        close(channel[0]);
        // Collects the child so that no zombie is left, and does so before a skip can leave the
        // test.
        waitpid(child, nullptr, 0);
        if (reply == "skip") GTEST_SKIP() << "no user namespaces here";
        EXPECT_NE(reply.find(": cannot write (the disk is full)"), std::string::npos)
            << "[" << reply << "]";
    }
}

TEST(ReadBudget, AnImageBeyondTheMemoryBudgetIsRefusedBeforeItsStoreIsMade) {
    TempDir folder;
    const std::string path = folder.file("in.tif");
    ValidFile(path, ImageFileFormat::TIFF, COMPRESSION_NONE);  // 64 x 64 RGB, 12 KB
    HostImage image;
    std::string error;
    // The image needs 64 x 64 x 3 = 12288 bytes, so this budget is one byte short. The message
    // rounds 12287 down to 11 KB, which keeps the two numbers apart.
    EXPECT_FALSE(ReadImage(path, image, error, 12287));
    EXPECT_EQ(error, path + ": a 64 x 64 image needs 12 KB, more than the memory budget of 11 KB");
    // The limit includes its own value: a budget of exactly 12288 bytes is enough.
    EXPECT_TRUE(ReadImage(path, image, error, 12288)) << error;
}

struct OutputCase {
    // `chosen` is the format the image must have after the call. In the rows that fail it equals
    // `source`, which means that a refused output leaves the image's format alone.
    const char* name;
    const char* output;
    ImageFileFormat source;
    ImageColorMode mode;
    int depth;
    std::function<void(ImageMetadata&)> metadata;
    bool ok;
    ImageFileFormat chosen;
    const char* message;  // the error, or the warning after "metadata left out: "; "" for none
};

// The extension decides the format, in either case of letters, and the image then has to fit it.
// The rows without metadata expect no warning, and those with it name what the other format cannot
// carry.
const OutputCase kOutputs[] = {
    {"pngToTif",
     "o.tif",
     ImageFileFormat::PNG,
     ImageColorMode::RGB,
     8,
     {},
     true,
     ImageFileFormat::TIFF,
     ""},
    {"tifToPngUpperCase",
     "o.PNG",
     ImageFileFormat::TIFF,
     ImageColorMode::Grey,
     16,
     {},
     true,
     ImageFileFormat::PNG,
     ""},
    {"tiffLongName",
     "o.tiff",
     ImageFileFormat::TIFF,
     ImageColorMode::CMYK,
     8,
     {},
     true,
     ImageFileFormat::TIFF,
     ""},
    {"unknownExtension",
     "o.jpg",
     ImageFileFormat::TIFF,
     ImageColorMode::RGB,
     8,
     {},
     false,
     ImageFileFormat::TIFF,
     "unknown output format: name it .tif, .tiff or .png"},
    {"noExtension",
     "output",
     ImageFileFormat::PNG,
     ImageColorMode::RGB,
     8,
     {},
     false,
     ImageFileFormat::PNG,
     "unknown output format: name it .tif, .tiff or .png"},
    {"cmykToPng",
     "o.png",
     ImageFileFormat::TIFF,
     ImageColorMode::CMYK,
     8,
     {},
     false,
     ImageFileFormat::TIFF,
     "cannot write: PNG cannot hold CMYK images"},
    {"labToPng",
     "o.png",
     ImageFileFormat::TIFF,
     ImageColorMode::Lab,
     16,
     {},
     false,
     ImageFileFormat::TIFF,
     "cannot write: PNG cannot hold Lab images"},
    {"floatToPng",
     "o.png",
     ImageFileFormat::TIFF,
     ImageColorMode::RGB,
     32,
     {},
     false,
     ImageFileFormat::TIFF,
     "cannot write: PNG cannot hold 32-bit float samples"},
    {"tiffMetadataToPng", "o.png", ImageFileFormat::TIFF, ImageColorMode::RGB, 8,
     [](ImageMetadata& m) {
         // Gives the image one item of each TIFF-only kind. The XMP text sits in the shared
         // metadata, which both formats can hold, so it must not be named in the warning.
         m.record<TiffMetadata>().exif.push_back({});
         m.record<TiffMetadata>().iptc = {1};
         m.record<TiffMetadata>().text.emplace_back(uint16_t(TIFFTAG_MAKE), "x");
         m.xmp = "carried";
     },
     true, ImageFileFormat::PNG, "EXIF, IPTC, TIFF text tags"},
    {"pngMetadataToTiff", "o.tif", ImageFileFormat::PNG, ImageColorMode::Grey, 8,
     [](ImageMetadata& m) {
         // The reverse direction. The gamma flag alone is enough for the colour chunks to be
         // named, and one empty text entry for the text chunks.
         m.record<PngMetadata>().exif = {1};
         m.record<PngMetadata>().hasGamma = true;
         m.record<PngMetadata>().text.push_back({});
     },
     true, ImageFileFormat::TIFF, "EXIF, PNG colour chunks, PNG text chunks"},
    {"sameFormatKeepsAll", "o.png", ImageFileFormat::PNG, ImageColorMode::Grey, 8,
     [](ImageMetadata& m) { m.record<PngMetadata>().exif = {1}; }, true, ImageFileFormat::PNG, ""},
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class Output : public testing::TestWithParam<OutputCase> {};

TEST_P(Output, FormatFollowsTheNameAndWhatCannotBeHeldIsSaid) {
    const OutputCase& c = GetParam();
    HostImage image;
    image.width = image.height = 2;
    image.format = c.source;
    image.mode = c.mode;
    image.depth = c.depth;
    image.colorChannels = c.mode == ImageColorMode::Grey   ? 1
                          : c.mode == ImageColorMode::CMYK ? 4
                                                           : 3;
    image.pixels.resize(size_t(image.rowBytes()) * 2);
    // Rows without metadata hold an empty std::function, and calling one would throw.
    if (c.metadata) c.metadata(image.metadata);
    std::string error, warning;
    EXPECT_EQ(PrepareOutput(c.output, image, error, warning), c.ok);
    // Checked on success and on failure alike, since a refusal must not leave the image half
    // switched to another format.
    EXPECT_EQ(image.format, c.chosen);
    if (!c.ok) {
        EXPECT_EQ(error, std::string(c.output) + ": " + c.message);
    } else if (*c.message) {
        EXPECT_EQ(warning, std::string(c.output) + ": metadata left out: " + c.message);
    } else {
        EXPECT_EQ(warning, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Output, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(AtomicWrite, ReplacesTheTargetKeepingItsPermissionsAndLeavesNothingElse) {
    TempDir folder;
    const std::string target = folder.file("target.tif");
    WriteText(target, "previous contents");
    // Mode 0640 is unlike what a new file usually gets, so a replacement that takes default or
    // temporary-file permissions is noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const HostImage image = WritableImage();
    std::string error;
    ASSERT_TRUE(WriteImage(target, image, error)) << error;
    // The set holds the target alone, so the temporary was renamed or removed.
    EXPECT_EQ(folder.names(), std::set<std::string>{"target.tif"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    HostImage back;
    ASSERT_TRUE(ReadImage(target, back, error)) << error;
    EXPECT_EQ(back.pixels, image.pixels);
}

// ---------------------------------------------------------------------------
// Selections

struct SelectionCase {
    const char* name;
    std::function<void(const std::string&)> make;  // a 20 x 10 file unless the row says otherwise
    // The size handed to ReadSelection, which need not be the size of the file; wrongSize relies
    // on the difference.
    int32_t width, height;                         // the image's size
    const char* message;                           // null: accepted
};

// 37 is odd, so the values repeat only after 256 steps and the 200 samples of a 20 x 10 mask are
// all different. A shifted or flipped mask cannot compare equal.
std::vector<double> SelectionValues(size_t count) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = double((i * 37) % 256);
    return values;
}

// Fills as many samples as the colour type needs, 200 for grey and 600 for RGB, so the rows that
// must be refused are still sound files.
void MakeSelectionPng(const std::string& path, int bitDepth, int colorType) {
    PngSpec s;
    s.width = 20;
    s.height = 10;
    s.bitDepth = bitDepth;
    s.colorType = colorType;
    ASSERT_TRUE(WriteTestPng(path, s, SelectionValues(200 * size_t(PngChannels(colorType)))));
}

const SelectionCase kSelections[] = {
    {"greyPng", [](auto& p) { MakeSelectionPng(p, 8, PNG_COLOR_TYPE_GRAY); }, 20, 10, nullptr},
    {"greyTiff",
     [](auto& p) {
         // The other defaults of TiffSpec are already 8-bit grey without alpha, so only the size
         // is set.
         TiffSpec s;
         s.width = 20;
         s.height = 10;
         ASSERT_TRUE(WriteTestTiff(p, s, Pack(SelectionValues(200), 8)));
     },
     20, 10, nullptr},
    {"wrongSize", [](auto& p) { MakeSelectionPng(p, 8, PNG_COLOR_TYPE_GRAY); }, 640, 480,
     "selection is 20 x 10, the image is 640 x 480"},
    {"rgb", [](auto& p) { MakeSelectionPng(p, 8, PNG_COLOR_TYPE_RGB); }, 20, 10,
     "a selection must be an 8-bit grey image without alpha, this is 8-bit RGB"},
    {"grey16", [](auto& p) { MakeSelectionPng(p, 16, PNG_COLOR_TYPE_GRAY); }, 20, 10,
     "a selection must be an 8-bit grey image without alpha, this is 16-bit grey"},
    {"greyAlpha", [](auto& p) { MakeSelectionPng(p, 8, PNG_COLOR_TYPE_GRAY_ALPHA); }, 20, 10,
     "this is 8-bit grey with alpha"},
    {"missing", [](auto&) {}, 20, 10, "cannot open file"},
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class Selection : public testing::TestWithParam<SelectionCase> {};

// A null message marks the rows that must be accepted. For them the bytes must equal the file's
// samples, with no scaling and no inversion; the others must fail with a line that begins with the
// path.
TEST_P(Selection, AcceptsOnlyAnEightBitGreyPlaneOfTheImagesSize) {
    const SelectionCase& c = GetParam();
    TempDir folder;
    // The name has no extension, so a selection too is recognised by its content.
    const std::string path = folder.file("mask");
    c.make(path);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> selection;
    std::string error;
    const bool ok = ReadSelection(path, c.width, c.height, selection, error);
    if (!c.message) {
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(Unpack(selection, 8, 1), SelectionValues(200));
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Files, Selection, testing::ValuesIn(kSelections),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
