// TIFF and PNG reading and writing in the host's sample conventions.
//
// Conventions kept in memory (see ImageFile.h):
// - 16-bit colour samples are on 0..32768. File to host: (v * 32768 + 32767) / 65535,
//   host to file: (h * 65535 + 16384) / 32768; both round to nearest, so every
//   host value survives a write and a read unchanged.
// - Alpha is never served to the plug-in, so it stays as the file stores it
//   (16-bit on 0..65535) and survives a read and a write bit for bit.
// - CMYK: host 255 (32768) is no ink, the file's 0 is; inverted both ways.
//   A min-is-white grey TIFF is inverted the same way on reading and written
//   back as min-is-black.
// - CIELab, 8-bit: L as stored (0..255 for 0..100), a and b signed in the
//   file, offset by +128 in memory (128 neutral).
// - CIELab, 16-bit: L like any 16-bit sample (0..65535 -> 0..32768). a and b
//   are signed in the file (value / 256 = a*); in memory a* = (h - 16384) / 128,
//   that is h = (a + 32768) / 2 rounded up, 16384 neutral, 0 for -128 and
//   32768 for +128 (written as the file's largest value, 32767).
// - 32-bit float samples stay floats (nominally 0..1), grey and RGB only: the
//   host has no float CMYK or Lab mode, and the float engine cannot take them.
#include "ImageFile.h"

#include "AtomicFile.h"

#include <png.h>
#include <tiffio.h>
#include <tbb/parallel_for.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// Messages

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool Fail(std::string& error, const std::string& path, const std::string& what,
          const std::string& detail = {})
{
    error = path + ": " + what;
    if (!detail.empty())
        error += " (" + detail + ")";
    error = OneLine(error);
    return false;
}

// ---------------------------------------------------------------------------
// Sample conventions

inline uint16_t HostFromFile16(uint32_t v) { return uint16_t((v * 32768u + 32767u) / 65535u); }
inline uint16_t FileFromHost16(uint32_t h)
{
    h = std::min<uint32_t>(h, 32768u);
    return uint16_t((h * 65535u + 16384u) / 32768u);
}

// What a channel needs when it crosses between file and host.
enum class SampleKind {
    Plain,     // grey, RGB, Lab L
    AsStored,  // alpha: kept at the file's own scale
    Inverted,  // CMYK inks, min-is-white grey
    SignedAB,  // CIELab a and b
};

struct Layout {
    int32_t depth = 8;
    int32_t channels = 1;
    SampleKind kinds[5] = {};
};

Layout LayoutOf(const HostImage& image, bool minIsWhite)
{
    Layout layout;
    layout.depth = image.depth;
    layout.channels = image.channels();
    for (int c = 0; c < layout.channels; ++c) {
        SampleKind kind = SampleKind::AsStored;
        if (c < image.colorChannels) {
            kind = SampleKind::Plain;
            if (image.mode == ImageColorMode::CMYK || (image.mode == ImageColorMode::Grey && minIsWhite))
                kind = SampleKind::Inverted;
            else if (image.mode == ImageColorMode::Lab && c > 0)
                kind = SampleKind::SignedAB;
        }
        layout.kinds[c] = kind;
    }
    return layout;
}

enum class Direction { ToHost, ToFile };

// Applies map to channel c of interleaved samples of type T.
template <typename T, typename Map>
void MapChannel(uint8_t* data, int c, size_t pixels, size_t stride, Map map)
{
    T* p = reinterpret_cast<T*>(data) + c;
    for (size_t i = 0; i < pixels; ++i, p += stride)
        *p = T(map(*p));
}

// Converts interleaved samples in place, one channel at a time. Only 16-bit
// samples differ by direction; the 8-bit and float maps are their own inverse.
void ConvertBlock(uint8_t* data, size_t pixels, const Layout& layout, Direction direction)
{
    const size_t stride = size_t(layout.channels);
    const bool toHost = direction == Direction::ToHost;
    for (int c = 0; c < layout.channels; ++c) {
        const SampleKind kind = layout.kinds[c];
        if (layout.depth == 8) {
            if (kind == SampleKind::Inverted)
                MapChannel<uint8_t>(data, c, pixels, stride, [](uint32_t v) { return 255 - v; });
            else if (kind == SampleKind::SignedAB)
                MapChannel<uint8_t>(data, c, pixels, stride, [](uint32_t v) { return v ^ 0x80; });
        } else if (layout.depth == 16) {
            if (kind == SampleKind::Plain && toHost)
                MapChannel<uint16_t>(data, c, pixels, stride, [](uint32_t v) { return HostFromFile16(v); });
            else if (kind == SampleKind::Plain)
                MapChannel<uint16_t>(data, c, pixels, stride, [](uint32_t h) { return FileFromHost16(h); });
            else if (kind == SampleKind::Inverted && toHost)
                MapChannel<uint16_t>(data, c, pixels, stride, [](uint32_t v) { return HostFromFile16(65535u - v); });
            else if (kind == SampleKind::Inverted)
                MapChannel<uint16_t>(data, c, pixels, stride, [](uint32_t h) { return 65535u - FileFromHost16(h); });
            else if (kind == SampleKind::SignedAB && toHost)
                MapChannel<uint16_t>(data, c, pixels, stride, [](uint32_t v) { return ((v ^ 0x8000u) + 1u) >> 1; });
            else if (kind == SampleKind::SignedAB)
                MapChannel<uint16_t>(data, c, pixels, stride,
                                     [](uint32_t h) { return std::min<uint32_t>(2u * h, 65535u) ^ 0x8000u; });
        } else if (kind == SampleKind::Inverted) {
            MapChannel<float>(data, c, pixels, stride, [](float v) { return 1.0f - v; });
        }
    }
}

// The conversions touch every sample of a large image: spread over the cores
// in blocks of whole pixels.
void Convert(uint8_t* data, size_t pixels, const Layout& layout, Direction direction)
{
    constexpr size_t kBlockPixels = 1 << 15;
    if (pixels <= kBlockPixels)
        return ConvertBlock(data, pixels, layout, direction);
    const size_t pixelBytes = size_t(layout.channels) * size_t(layout.depth / 8);
    const size_t blocks = (pixels + kBlockPixels - 1) / kBlockPixels;
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        const size_t first = b * kBlockPixels;
        ConvertBlock(data + first * pixelBytes, std::min(kBlockPixels, pixels - first), layout, direction);
    });
}

int32_t ColorChannelsOf(ImageColorMode mode)
{
    switch (mode) {
    case ImageColorMode::Grey: return 1;
    case ImageColorMode::RGB: return 3;
    case ImageColorMode::Lab: return 3;
    case ImageColorMode::CMYK: return 4;
    }
    return 0;
}

const char* ModeName(ImageColorMode mode)
{
    switch (mode) {
    case ImageColorMode::Grey: return "grey";
    case ImageColorMode::RGB: return "RGB";
    case ImageColorMode::Lab: return "Lab";
    case ImageColorMode::CMYK: return "CMYK";
    }
    return "unknown";
}

// Allocates the pixel store; false when the size does not fit in memory.
bool AllocatePixels(HostImage& image)
{
    const uint64_t bytes = uint64_t(image.width) * uint64_t(image.height) * uint64_t(image.channels())
                           * uint64_t(image.bytesPerSample());
    if (bytes > uint64_t(PTRDIFF_MAX))
        return false;
    try {
        image.pixels.assign(size_t(bytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// libtiff diagnostics: libtiff must print nothing itself; the first error of
// the current call is kept for the message.

thread_local std::string* tiffErrorSink = nullptr;

void TiffErrorHandler(const char* module, const char* format, va_list args)
{
    if (!tiffErrorSink || !tiffErrorSink->empty())
        return;
    char buffer[512];
    vsnprintf(buffer, sizeof buffer, format, args);
    *tiffErrorSink = buffer;
}

void TiffWarningHandler(const char*, const char*, va_list) {}

class TiffDiagnostics {
public:
    TiffDiagnostics()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            TIFFSetErrorHandler(TiffErrorHandler);
            TIFFSetWarningHandler(TiffWarningHandler);
        });
        previous_ = tiffErrorSink;
        tiffErrorSink = &text_;
    }
    ~TiffDiagnostics() { tiffErrorSink = previous_; }
    TiffDiagnostics(const TiffDiagnostics&) = delete;
    TiffDiagnostics& operator=(const TiffDiagnostics&) = delete;

    // The first error, without the file name libtiff puts in front of some.
    std::string text(const std::string& path) const
    {
        const std::string prefix = path + ": ";
        return text_.rfind(prefix, 0) == 0 ? text_.substr(prefix.size()) : text_;
    }
    bool any() const { return !text_.empty(); }

private:
    std::string text_;
    std::string* previous_ = nullptr;
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

const char* PhotometricName(uint16_t photometric)
{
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

// ---------------------------------------------------------------------------
// TIFF reading

bool ReadTiff(const std::string& path, HostImage& out, std::string& error)
{
    TiffDiagnostics diagnostics;
    const char* corrupt = "file is truncated or corrupt";
    // "m": no memory mapping, so a file shortened under us is a read error, not a signal.
    TiffPtr tif(TIFFOpen(path.c_str(), "rm"));
    if (!tif)
        return Fail(error, path, corrupt, diagnostics.text(path));
    TIFF* t = tif.get();

    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        return Fail(error, path, corrupt, "no image size");
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // Not "defaulted": for a codec without a predictor libtiff would answer from another codec's state.
    if (!TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor))
        predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        return Fail(error, path, corrupt, "no photometric interpretation");

    if (width == 0 || height == 0)
        return Fail(error, path, "image has no pixels");
    if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
        return Fail(error, path, "image is too large");
    if (bits != 8 && bits != 16 && bits != 32)
        return Fail(error, path, "unsupported bit depth " + std::to_string(bits));
    if (photometric == PHOTOMETRIC_PALETTE)
        return Fail(error, path, "palette images are not supported");
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32)
            return Fail(error, path, "unsupported floating-point bit depth " + std::to_string(bits));
    } else if (sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID) {
        if (bits == 32)
            return Fail(error, path, "32-bit integer samples are not supported");
    } else if (sampleFormat == SAMPLEFORMAT_INT) {
        return Fail(error, path, bits == 32 ? "32-bit integer samples are not supported"
                                            : "signed integer samples are not supported");
    } else {
        return Fail(error, path, "unsupported sample format " + std::to_string(sampleFormat));
    }
    const bool isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;

    if (extraCount > 1)
        return Fail(error, path,
                    "more than one extra sample is not supported (" + std::to_string(extraCount) + ")");
    if (extraCount >= samples)
        return Fail(error, path, corrupt, "extra samples leave no colour channel");
    const int colorChannels = samples - extraCount;
    if (colorChannels > 4)
        return Fail(error, path,
                    "more than 4 colour channels are not supported (" + std::to_string(colorChannels) + ")");

    HostImage image;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.depth = bits;
    image.colorChannels = colorChannels;
    image.hasAlpha = extraCount == 1;
    image.format = ImageFileFormat::TIFF;
    image.separatePlanes = planar == PLANARCONFIG_SEPARATE && samples > 1;
    image.metadata.compression = compression;
    image.metadata.predictor = predictor;
    if (image.hasAlpha)
        image.metadata.alphaKind = extraTypes[0];

    bool minIsWhite = false;
    int expectedChannels = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
        minIsWhite = true;
        [[fallthrough]];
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
            TIFFGetField(t, TIFFTAG_NUMBEROFINKS, &inks);
            if (inks > 4)
                return Fail(error, path,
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
        return Fail(error, path, std::string(PhotometricName(photometric))
                                     + " images are not supported (only CIELab)");
    default: {
        const char* name = PhotometricName(photometric);
        return Fail(error, path, name ? std::string(name) + " images are not supported"
                                      : "photometric interpretation " + std::to_string(photometric)
                                            + " is not supported");
    }
    }
    if (colorChannels != expectedChannels)
        return Fail(error, path, std::string(ModeName(image.mode)) + " image with "
                                     + std::to_string(colorChannels) + " colour channels is not supported");
    if (isFloat && (image.mode == ImageColorMode::CMYK || image.mode == ImageColorMode::Lab))
        return Fail(error, path, std::string("32-bit float ") + ModeName(image.mode)
                                     + " images are not supported");

    float xRes = 0, yRes = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xRes) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yRes)) {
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

    if (!AllocatePixels(image))
        return Fail(error, path, "not enough memory for a " + std::to_string(width) + " x "
                                     + std::to_string(height) + " image");

    // Decode in the file's own sample values, interleaved, native byte order.
    const size_t sampleBytes = size_t(bits / 8);
    const size_t pixelBytes = sampleBytes * size_t(samples);
    const size_t imageRowBytes = pixelBytes * width;
    const int planes = image.separatePlanes ? samples : 1;
    const size_t unitBytes = image.separatePlanes ? sampleBytes : pixelBytes;  // one sample of a plane
    uint8_t* const pixels = image.pixels.data();

    // Copies `count` units of a plane's row into the interleaved image.
    auto place = [&](int plane, uint32_t y, uint32_t x, const uint8_t* src, uint32_t count) {
        uint8_t* dst = pixels + y * imageRowBytes + x * pixelBytes;
        if (!image.separatePlanes) {
            std::memcpy(dst, src, count * pixelBytes);
            return;
        }
        dst += plane * sampleBytes;
        for (uint32_t i = 0; i < count; ++i, dst += pixelBytes, src += sampleBytes)
            std::memcpy(dst, src, sampleBytes);
    };

    std::vector<uint8_t> buffer;
    try {
        if (TIFFIsTiled(t)) {
            uint32_t tileWidth = 0, tileHeight = 0;
            if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight)
                || tileWidth == 0 || tileHeight == 0)
                return Fail(error, path, corrupt, "bad tile size");
            const tmsize_t tileBytes = TIFFTileSize(t);
            const size_t tileRowBytes = size_t(tileWidth) * unitBytes;
            if (tileBytes <= 0 || size_t(tileBytes) < tileRowBytes * tileHeight)
                return Fail(error, path, corrupt, diagnostics.text(path));
            buffer.resize(size_t(tileBytes));
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t ty = 0; ty < height; ty += tileHeight)
                    for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                        const uint32_t tile = TIFFComputeTile(t, tx, ty, 0, uint16_t(plane));
                        if (TIFFReadEncodedTile(t, tile, buffer.data(), tileBytes) != tileBytes)
                            return Fail(error, path, corrupt, diagnostics.text(path));
                        const uint32_t rows = std::min(tileHeight, height - ty);
                        const uint32_t cols = std::min(tileWidth, width - tx);
                        for (uint32_t r = 0; r < rows; ++r)
                            place(plane, ty + r, tx, buffer.data() + r * tileRowBytes, cols);
                    }
        } else {
            uint32_t rowsPerStrip = height;
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
            const size_t planeRowBytes = size_t(width) * unitBytes;
            const uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
            if (uint64_t(stripsPerPlane) * planes > TIFFNumberOfStrips(t))
                return Fail(error, path, corrupt, "missing strips");
            buffer.resize(planeRowBytes * rowsPerStrip);
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t s = 0; s < stripsPerPlane; ++s) {
                    const uint32_t y0 = s * rowsPerStrip;
                    const uint32_t rows = std::min(rowsPerStrip, height - y0);
                    const tmsize_t want = tmsize_t(planeRowBytes * rows);
                    const uint32_t strip = uint32_t(plane) * stripsPerPlane + s;
                    if (TIFFReadEncodedStrip(t, strip, buffer.data(), want) != want)
                        return Fail(error, path, corrupt, diagnostics.text(path));
                    for (uint32_t r = 0; r < rows; ++r)
                        place(plane, y0 + r, 0, buffer.data() + r * planeRowBytes, width);
                }
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, path, "not enough memory to decode the image");
    }

    Convert(pixels, size_t(width) * height, LayoutOf(image, minIsWhite), Direction::ToHost);
    out = std::move(image);
    return true;
}

// ---------------------------------------------------------------------------
// PNG: libpng reports errors by longjmp. Each phase that calls libpng sets
// its own jump target and holds no object with a destructor, so the jump
// skips no C++ cleanup.

struct PngContext {
    char message[256] = {};
};

void PngError(png_structp png, png_const_charp text)
{
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    if (context && context->message[0] == 0)
        snprintf(context->message, sizeof context->message, "%s", text);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
};

bool PngReadHeader(png_structp png, png_infop info, FILE* file, PngHeader& header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType,
                 &header.interlace, nullptr, nullptr);
    return true;
}

bool PngReadRows(png_structp png, png_infop info, png_bytepp rows, bool swap16, size_t rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (swap16)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected row size");
    png_read_image(png, rows);
    // Reading to the end catches a file cut after its pixel data.
    png_read_end(png, nullptr);
    return true;
}

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

bool ReadPng(const std::string& path, HostImage& out, std::string& error)
{
    const char* corrupt = "file is truncated or corrupt";
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    if (!file)
        return Fail(error, path, std::string("cannot open file: ") + std::strerror(errno));

    PngContext context;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
    if (!png)
        return Fail(error, path, "not enough memory to read the file");
    png_infop info = png_create_info_struct(png);
    struct Destroy {
        png_structp* png;
        png_infop* info;
        ~Destroy() { png_destroy_read_struct(png, info, nullptr); }
    } destroy{&png, &info};
    if (!info)
        return Fail(error, path, "not enough memory to read the file");

    PngHeader header;
    if (!PngReadHeader(png, info, file.get(), header))
        return Fail(error, path, corrupt, context.message);
    if (header.colorType == PNG_COLOR_TYPE_PALETTE)
        return Fail(error, path, "palette images are not supported");
    if (header.bitDepth != 8 && header.bitDepth != 16)
        return Fail(error, path, "unsupported bit depth " + std::to_string(header.bitDepth));
    if (header.width > uint32_t(INT32_MAX) || header.height > uint32_t(INT32_MAX))
        return Fail(error, path, "image is too large");

    HostImage image;
    image.width = int32_t(header.width);
    image.height = int32_t(header.height);
    image.depth = header.bitDepth;
    image.format = ImageFileFormat::PNG;
    image.mode = (header.colorType & PNG_COLOR_MASK_COLOR) ? ImageColorMode::RGB : ImageColorMode::Grey;
    image.colorChannels = ColorChannelsOf(image.mode);
    image.hasAlpha = (header.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    image.metadata.alphaKind = EXTRASAMPLE_UNASSALPHA;

    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit)) {
        image.metadata.hasResolution = true;
        if (unit == PNG_RESOLUTION_METER) {
            image.metadata.resolutionUnit = RESUNIT_CENTIMETER;
            image.metadata.xResolution = float(double(xPerUnit) / 100.0);
            image.metadata.yResolution = float(double(yPerUnit) / 100.0);
        } else {
            image.metadata.resolutionUnit = RESUNIT_NONE;
            image.metadata.xResolution = float(xPerUnit);
            image.metadata.yResolution = float(yPerUnit);
        }
    }
    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep iccData = nullptr;
    png_uint_32 iccSize = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &iccData, &iccSize) && iccData && iccSize > 0)
        image.metadata.iccProfile.assign(iccData, iccData + iccSize);

    if (!AllocatePixels(image))
        return Fail(error, path, "not enough memory for a " + std::to_string(header.width) + " x "
                                     + std::to_string(header.height) + " image");
    std::vector<png_bytep> rows;
    try {
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        return Fail(error, path, "not enough memory to decode the image");
    }
    const size_t rowBytes = size_t(image.rowBytes());
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = image.pixels.data() + y * rowBytes;
    const bool swap16 = image.depth == 16 && std::endian::native == std::endian::little;
    if (!PngReadRows(png, info, rows.data(), swap16, rowBytes))
        return Fail(error, path, corrupt, context.message);

    Convert(image.pixels.data(), size_t(image.width) * image.height, LayoutOf(image, false), Direction::ToHost);
    out = std::move(image);
    return true;
}

// ---------------------------------------------------------------------------
// Sniffing

enum class Sniffed { TIFF, PNG, Unknown, Empty };

Sniffed SniffBytes(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return Sniffed::Empty;
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (count >= 8 && std::memcmp(bytes, pngSignature, 8) == 0)
        return Sniffed::PNG;
    if (count >= 4) {
        // Classic (42) and big (43) TIFF in either byte order.
        if (bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0)
            return Sniffed::TIFF;
        if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43))
            return Sniffed::TIFF;
    }
    return Sniffed::Unknown;
}

// ---------------------------------------------------------------------------
// TIFF writing

bool CodecTakesPredictor(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        return true;
    default:
        return false;
    }
}

// The compression to write with: the file's own where libtiff encodes it for
// this layout, else none.
uint16_t WritableCompression(const HostImage& image)
{
    const uint16_t compression = image.metadata.compression;
    if (compression != COMPRESSION_NONE && !TIFFIsCODECConfigured(compression))
        return COMPRESSION_NONE;
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LERC:
        return compression;
    case COMPRESSION_JPEG:
        return image.depth == 8 && image.mode != ImageColorMode::Lab ? compression : COMPRESSION_NONE;
    case COMPRESSION_WEBP:
        return image.depth == 8 && image.mode == ImageColorMode::RGB && !image.separatePlanes
                       ? compression
                       : COMPRESSION_NONE;
    default:
        return COMPRESSION_NONE;
    }
}

uint16_t WritablePredictor(const HostImage& image, uint16_t compression)
{
    const uint16_t predictor = image.metadata.predictor;
    if (!CodecTakesPredictor(compression))
        return PREDICTOR_NONE;
    if (predictor == PREDICTOR_HORIZONTAL)
        return predictor;
    if (predictor == PREDICTOR_FLOATINGPOINT && image.depth == 32)
        return predictor;
    return PREDICTOR_NONE;
}

uint16_t PhotometricOf(ImageColorMode mode)
{
    switch (mode) {
    case ImageColorMode::Grey: return PHOTOMETRIC_MINISBLACK;
    case ImageColorMode::RGB: return PHOTOMETRIC_RGB;
    case ImageColorMode::CMYK: return PHOTOMETRIC_SEPARATED;
    case ImageColorMode::Lab: return PHOTOMETRIC_CIELAB;
    }
    return PHOTOMETRIC_MINISBLACK;
}

bool WriteTiff(int fd, const std::string& path, const HostImage& image, std::string& detail)
{
    TiffDiagnostics diagnostics;
    // Classic TIFF addresses 4 GB; leave room for the directory and tags.
    const bool big = image.pixels.size() > (uint64_t(3) << 30);
    // libtiff owns the descriptor it is given and closes it; ours stays open for fsync.
    const int tiffFd = dup(fd);
    if (tiffFd < 0) {
        detail = std::strerror(errno);
        return false;
    }
    TiffPtr tif(TIFFFdOpen(tiffFd, path.c_str(), big ? "w8" : "w"));
    if (!tif) {
        close(tiffFd);
        detail = diagnostics.text(path);
        return false;
    }
    TIFF* t = tif.get();

    const uint16_t samples = uint16_t(image.channels());
    const uint16_t compression = WritableCompression(image);
    const uint16_t predictor = WritablePredictor(image, compression);
    const bool separate = image.separatePlanes && samples > 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(image.depth == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PhotometricOf(image.mode));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    if (image.mode == ImageColorMode::CMYK)
        TIFFSetField(t, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    if (image.hasAlpha) {
        const uint16_t kind = image.metadata.alphaKind;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);  // keep the loss of one more generation small
    if (compression == COMPRESSION_WEBP)
        TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
    if (image.metadata.hasResolution) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, image.metadata.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, image.metadata.yResolution);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, image.metadata.resolutionUnit);
    }
    if (!image.metadata.iccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(image.metadata.iccProfile.size()),
                     image.metadata.iccProfile.data());

    // Strips of about 256 KB; JPEG wants whole 8-row blocks.
    const size_t sampleBytes = size_t(image.bytesPerSample());
    const size_t planeRowBytes = size_t(image.width) * sampleBytes * (separate ? 1 : samples);
    uint32_t rowsPerStrip = uint32_t(std::clamp<size_t>((256 * 1024) / planeRowBytes, 1, size_t(image.height)));
    if (compression == COMPRESSION_JPEG)
        rowsPerStrip = (rowsPerStrip + 7) / 8 * 8;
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
        file.resize(size_t(image.width) * pixelBytes * batchRows);
        if (separate)
            plane.resize(planeRowBytes * rowsPerStrip);
    } catch (const std::bad_alloc&) {
        detail = "not enough memory";
        return false;
    }
    const Layout layout = LayoutOf(image, false);

    for (int p = 0; p < (separate ? samples : 1); ++p)
        for (uint32_t first = 0; first < stripsPerPlane; first += batchStrips) {
            const uint32_t batchTop = first * rowsPerStrip;
            const size_t batchPixels = size_t(std::min<size_t>(batchRows, height - batchTop)) * image.width;
            std::memcpy(file.data(), image.pixels.data() + size_t(batchTop) * image.width * pixelBytes,
                        batchPixels * pixelBytes);
            Convert(file.data(), batchPixels, layout, Direction::ToFile);
            for (uint32_t s = first; s < std::min(stripsPerPlane, first + batchStrips); ++s) {
                const uint32_t y0 = s * rowsPerStrip;
                const uint32_t rows = std::min(rowsPerStrip, height - y0);
                const size_t bytes = planeRowBytes * rows;
                const uint8_t* source = file.data() + size_t(y0 - batchTop) * image.width * pixelBytes;
                if (separate) {
                    uint8_t* dst = plane.data();
                    const uint8_t* src = source + p * sampleBytes;
                    for (size_t i = 0; i < size_t(rows) * image.width; ++i, dst += sampleBytes, src += pixelBytes)
                        std::memcpy(dst, src, sampleBytes);
                    source = plane.data();
                }
                const uint32_t strip = uint32_t(p) * stripsPerPlane + s;
                if (TIFFWriteEncodedStrip(t, strip, const_cast<uint8_t*>(source), tmsize_t(bytes)) < 0) {
                    detail = diagnostics.any() ? diagnostics.text(path) : "write error";
                    return false;
                }
            }
        }
    if (!TIFFWriteDirectory(t)) {
        detail = diagnostics.any() ? diagnostics.text(path) : "write error";
        return false;
    }
    tif.reset();
    if (diagnostics.any()) {
        detail = diagnostics.text(path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// PNG writing

bool PngWriteAll(png_structp png, png_infop info, FILE* file, const PngHeader& header,
                 const ImageMetadata* metadata, png_bytepp rows, bool swap16)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, header.width, header.height, header.bitDepth, header.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (metadata->hasResolution) {
        const double x = metadata->xResolution, y = metadata->yResolution;
        switch (metadata->resolutionUnit) {
        case RESUNIT_CENTIMETER:
            png_set_pHYs(png, info, png_uint_32(x * 100.0 + 0.5), png_uint_32(y * 100.0 + 0.5),
                         PNG_RESOLUTION_METER);
            break;
        case RESUNIT_INCH:
            png_set_pHYs(png, info, png_uint_32(x / 0.0254 + 0.5), png_uint_32(y / 0.0254 + 0.5),
                         PNG_RESOLUTION_METER);
            break;
        default:
            png_set_pHYs(png, info, png_uint_32(x + 0.5), png_uint_32(y + 0.5), PNG_RESOLUTION_UNKNOWN);
            break;
        }
    }
    if (!metadata->iccProfile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata->iccProfile.data(),
                     png_uint_32(metadata->iccProfile.size()));
    png_write_info(png, info);
    if (swap16)
        png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

bool WritePng(int fd, const HostImage& image, std::string& detail)
{
    const int dupFd = dup(fd);
    if (dupFd < 0) {
        detail = std::strerror(errno);
        return false;
    }
    FILE* file = fdopen(dupFd, "wb");
    if (!file) {
        detail = std::strerror(errno);
        close(dupFd);
        return false;
    }
    std::unique_ptr<FILE, FileCloser> closer(file);

    std::vector<uint8_t> data;
    std::vector<png_bytep> rows;
    try {
        data = image.pixels;
        rows.resize(size_t(image.height));
    } catch (const std::bad_alloc&) {
        detail = "not enough memory";
        return false;
    }
    Convert(data.data(), size_t(image.width) * image.height, LayoutOf(image, false), Direction::ToFile);
    const size_t rowBytes = size_t(image.rowBytes());
    for (int32_t y = 0; y < image.height; ++y)
        rows[size_t(y)] = data.data() + size_t(y) * rowBytes;

    PngContext context;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
    if (!png) {
        detail = "not enough memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    struct Destroy {
        png_structp* png;
        png_infop* info;
        ~Destroy() { png_destroy_write_struct(png, info); }
    } destroy{&png, &info};
    if (!info) {
        detail = "not enough memory";
        return false;
    }

    PngHeader header;
    header.width = png_uint_32(image.width);
    header.height = png_uint_32(image.height);
    header.bitDepth = image.depth;
    header.colorType = (image.mode == ImageColorMode::RGB ? PNG_COLOR_MASK_COLOR : 0)
                       | (image.hasAlpha ? PNG_COLOR_MASK_ALPHA : 0);
    const bool swap16 = image.depth == 16 && std::endian::native == std::endian::little;
    if (!PngWriteAll(png, info, file, header, &image.metadata, rows.data(), swap16)) {
        detail = context.message[0] ? context.message : "write error";
        return false;
    }
    if (fflush(file) != 0) {
        detail = std::strerror(errno);
        return false;
    }
    closer.reset();
    return true;
}

// A message for an image that cannot be written as asked, or empty.
std::string CheckWritable(const HostImage& image)
{
    if (image.width <= 0 || image.height <= 0)
        return "image has no pixels";
    if (image.depth != 8 && image.depth != 16 && image.depth != 32)
        return "unsupported bit depth " + std::to_string(image.depth);
    if (image.colorChannels != ColorChannelsOf(image.mode))
        return std::string(ModeName(image.mode)) + " image with " + std::to_string(image.colorChannels)
               + " colour channels";
    const uint64_t expected = uint64_t(image.width) * uint64_t(image.height) * uint64_t(image.channels())
                              * uint64_t(image.bytesPerSample());
    if (uint64_t(image.pixels.size()) != expected)
        return "pixel data has " + std::to_string(image.pixels.size()) + " bytes, the image needs "
               + std::to_string(expected);
    if (image.depth == 32 && image.mode != ImageColorMode::Grey && image.mode != ImageColorMode::RGB)
        return std::string("32-bit float ") + ModeName(image.mode) + " images are not supported";
    if (image.format == ImageFileFormat::PNG) {
        if (image.mode != ImageColorMode::Grey && image.mode != ImageColorMode::RGB)
            return std::string("PNG cannot hold ") + ModeName(image.mode) + " images";
        if (image.depth == 32)
            return "PNG cannot hold 32-bit float samples";
    }
    return {};
}

}  // namespace

bool ReadImage(const std::string& path, HostImage& image, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, path, std::string("cannot open file: ") + std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int code = errno;
        close(fd);
        return Fail(error, path, std::string("cannot open file: ") + std::strerror(code));
    }
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        return Fail(error, path, "is a directory, not an image file");
    }
    uint8_t head[8];
    ssize_t count = 0;
    do {
        count = read(fd, head, sizeof head);
    } while (count < 0 && errno == EINTR);
    const int code = errno;
    close(fd);
    if (count < 0)
        return Fail(error, path, std::string("cannot read file: ") + std::strerror(code));

    switch (SniffBytes(head, size_t(count))) {
    case Sniffed::TIFF: return ReadTiff(path, image, error);
    case Sniffed::PNG: return ReadPng(path, image, error);
    case Sniffed::Empty: return Fail(error, path, "file is empty");
    case Sniffed::Unknown: break;
    }
    return Fail(error, path, "unknown file format (neither TIFF nor PNG)");
}

bool WriteImage(const std::string& path, const HostImage& image, std::string& error)
{
    if (const std::string problem = CheckWritable(image); !problem.empty())
        return Fail(error, path, "cannot write: " + problem);

    AtomicFile temporary;
    std::string detail;
    if (!temporary.create(path, detail))
        return Fail(error, path, "cannot create a temporary file beside it", detail);
    // Writing over an image keeps its permissions.
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        fchmod(temporary.fd(), existing.st_mode & 07777);
    const bool written = image.format == ImageFileFormat::TIFF ? WriteTiff(temporary.fd(), path, image, detail)
                                                               : WritePng(temporary.fd(), image, detail);
    if (!written)
        return Fail(error, path, "cannot write", detail);
    if (!temporary.commit(path, detail))
        return Fail(error, path, "cannot write", detail);
    return true;
}

bool ReadSelection(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>& selection,
                   std::string& error)
{
    HostImage mask;
    if (!ReadImage(path, mask, error))
        return false;
    if (mask.depth != 8 || mask.mode != ImageColorMode::Grey || mask.hasAlpha)
        return Fail(error, path, "a selection must be an 8-bit grey image without alpha, this is "
                                     + std::to_string(mask.depth) + "-bit " + ModeName(mask.mode)
                                     + (mask.hasAlpha ? " with alpha" : ""));
    if (mask.width != width || mask.height != height)
        return Fail(error, path, "selection is " + std::to_string(mask.width) + " x "
                                     + std::to_string(mask.height) + ", the image is "
                                     + std::to_string(width) + " x " + std::to_string(height));
    selection = std::move(mask.pixels);
    return true;
}
