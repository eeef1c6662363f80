// Reading PNG through libpng. The declared size is checked against the
// memory budget and against what the file's compressed data can yield
// before the store is made; rows are decoded into the store as they arrive.
#include "ImageFileInternal.h"
#include "PngCommon.h"
#include "PngMetadata.h"

#include <tiffio.h>  // resolution unit codes

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace imagefile {
namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

// libpng allocates each chunk at its declared length before it reads the
// chunk's data, so a few bytes declaring a 2 GB text chunk cost 2 GB. Every
// chunk must fit in what is left of the file: walk the chunk headers first.
bool ChunksFitInFile(FILE* file, uint64_t fileSize) {
    uint64_t position = 8;  // past the signature
    while (position + 12 <= fileSize) {
        unsigned char header[8];
        if (fseeko(file, off_t(position), SEEK_SET) != 0 || fread(header, 1, 8, file) != 8)
            return false;
        // Chunk lengths are big-endian. Widening them to 64 bits first keeps the sums below from
        // overflowing.
        const uint64_t length = (uint64_t(header[0]) << 24) | (uint64_t(header[1]) << 16) |
                                (uint64_t(header[2]) << 8) | uint64_t(header[3]);
        // The 12 bytes are length, type and CRC. The loop condition guarantees they remain, so the
        // subtraction cannot wrap: in a 1000-byte file a chunk at position 33 may declare at most
        // 1000 - 33 - 12 = 955 bytes.
        if (length > fileSize - position - 12) return false;
        position += 12 + length;
        // Bytes appended after IEND are not chunks, so the walk stops here. A file that ends
        // without IEND passes this check and fails later, when libpng runs out of data.
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    }
    // libpng reads from the current position and expects the signature first, so the walk has to
    // rewind.
    return fseeko(file, 0, SEEK_SET) == 0;
}

// libpng reports an error by jumping back to the latest setjmp, which is valid only while the
// function that called it is still running. Each stage of the read therefore sets its own and
// turns the jump into false. Keep objects with destructors out of these functions: a jump past
// them is undefined behaviour, so the caller owns the vectors.
bool PngReadHeader(png_structp png, png_infop info, FILE* file, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType,
                 &header.interlace, nullptr, nullptr);
    return true;
}

// The transformations must be requested before png_read_update_info, which works out the row size
// they lead to.
bool PngStartRows(png_structp png, png_infop info, bool swap16, size_t rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (swap16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The caller spaces its row pointers by rowBytes, so a longer libpng row would run into the
    // next one or past the store. The error jumps to the setjmp above and comes back as false.
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");
    return true;
}

// libpng continues from the row where the last call stopped, so bands must be asked for from top
// to bottom without gaps.
bool PngReadRows(png_structp png, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_rows(png, rows, nullptr, count);
    return true;
}

// Runs all the interlace passes, so it needs a pointer for every row of the image.
bool PngReadAll(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// Reading to the end catches a file cut after its pixel data, and gives the
// chunks that follow it.
bool PngReadEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, info);
    return true;
}

// Runs straight after the header stage, because the chunks it asks for must precede the pixel
// data.
void CarryPngMetadata(png_structp png, png_infop info, ImageMetadata& m) {
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit)) {
        m.hasResolution = true;
        if (unit == PNG_RESOLUTION_METER) {
            m.resolutionUnit = RESUNIT_CENTIMETER;
            // PNG counts pixels per metre: 11811 becomes 118.11 per centimetre, which the writer
            // multiplies and rounds back to 11811.
            m.xResolution = float(double(xPerUnit) / 100.0);
            m.yResolution = float(double(yPerUnit) / 100.0);
        } else {
            // Without a unit the two numbers only give the pixel's aspect ratio, so they are kept
            // unscaled.
            m.resolutionUnit = RESUNIT_NONE;
            m.xResolution = float(xPerUnit);
            m.yResolution = float(yPerUnit);
        }
    }
    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep iccData = nullptr;
    png_uint_32 iccSize = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &iccData, &iccSize) && iccData &&
        iccSize > 0)
        m.iccProfile.assign(iccData, iccData + iccSize);
    PngMetadata& own = m.record<PngMetadata>();
    own.hasSrgb = png_get_sRGB(png, info, &own.srgbIntent) != 0;
    png_fixed_point gamma = 0;
    if ((own.hasGamma = png_get_gAMA_fixed(png, info, &gamma) != 0)) own.gamma = gamma;
    png_fixed_point c[8];
    if ((own.hasChromaticities = png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4],
                                                    &c[5], &c[6], &c[7]) != 0))
        std::copy(c, c + 8, own.chromaticities);
}

// Text and eXIf may come before or after the pixels: gathered once the end is read.
void CarryPngChunks(png_structp png, png_infop info, ImageMetadata& m) {
    PngMetadata& own = m.record<PngMetadata>();
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const png_text& t = texts[i];
        // libpng keeps the length of an iTXt text in a field of its own and leaves text_length at
        // 0. The comparison covers both iTXt codes, plain and compressed.
        const size_t length =
            t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.itxt_length : t.text_length;
        std::string text(t.text ? t.text : "", t.text ? length : 0);
        // Only an iTXt chunk counts as the XMP packet; a tEXt chunk with the same key stays an
        // ordinary text. If there are several packets, the last one wins.
        if (t.compression >= PNG_ITXT_COMPRESSION_NONE && std::strcmp(t.key, kXmpKey) == 0) {
            m.xmp = std::move(text);
            continue;
        }
        PngMetadata::Text carried;
        carried.compression = t.compression;
        carried.key = t.key;
        carried.text = std::move(text);
        if (t.compression >= PNG_ITXT_COMPRESSION_NONE) {
            carried.language = t.lang ? t.lang : "";
            carried.translatedKey = t.lang_key ? t.lang_key : "";
        }
        own.text.push_back(std::move(carried));
    }
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    // The data belongs to libpng and goes away with the read struct, hence the copy.
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif && exifSize > 0)
        own.exif.assign(exif, exif + exifSize);
}

// Everything is built in a local image that is moved to out only after the last step, so a failure
// leaves out as it was.
bool ReadPngFile(const std::string& path, HostImage& out, std::string& error,
                 uint64_t memoryBudget) {
    const char* corrupt = "file is truncated or corrupt";
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    if (!file) return Fail(error, path, std::string("cannot open file: ") + std::strerror(errno));
    struct stat fileInfo;
    if (fstat(fileno(file.get()), &fileInfo) != 0)
        return Fail(error, path, std::string("cannot read file: ") + std::strerror(errno));

    if (!ChunksFitInFile(file.get(), uint64_t(fileInfo.st_size)))
        return Fail(error, path, corrupt, "a chunk runs past the end of the file");

    PngContext context;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
    if (!png) return Fail(error, path, "not enough memory to read the file");
    png_infop info = png_create_info_struct(png);
    // Set up before info is checked, so that png is released even when info could not be made.
    // Being declared after file, it also runs before the file is closed.
    struct Destroy {
        png_structp* png;
        png_infop* info;
        ~Destroy() { png_destroy_read_struct(png, info, nullptr); }
    } destroy{&png, &info};
    if (!info) return Fail(error, path, "not enough memory to read the file");

    PngHeader header;
    if (!PngReadHeader(png, info, file.get(), header))
        return Fail(error, path, corrupt, context.message);
    // Byte order is the only thing libpng is asked to change, so palette indices and samples
    // packed below 8 bits are refused here.
    if (header.colorType == PNG_COLOR_TYPE_PALETTE)
        return Fail(error, path, "palette images are not supported");
    if (header.bitDepth != 8 && header.bitDepth != 16)
        return Fail(error, path, "unsupported bit depth " + std::to_string(header.bitDepth));
    // Width and height are stored as int32_t; the casts below rely on this check.
    if (header.width > uint32_t(INT32_MAX) || header.height > uint32_t(INT32_MAX))
        return Fail(error, path, "image is too large");

    HostImage image;
    image.width = int32_t(header.width);
    image.height = int32_t(header.height);
    image.depth = header.bitDepth;
    image.format = ImageFileFormat::PNG;
    image.mode =
        (header.colorType & PNG_COLOR_MASK_COLOR) ? ImageColorMode::RGB : ImageColorMode::Grey;
    image.colorChannels = ColorChannelsOf(image.mode);
    image.hasAlpha = (header.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    CarryPngMetadata(png, info, image.metadata);

    // Each row is a filter byte and its samples; deflate yields at most 1032
    // bytes a byte of stream, and the stream is inside the file.
    const size_t rowBytes = size_t(image.rowBytes());
    // For example, 100 x 50 pixels of 8-bit RGB make (300 + 1) * 50 = 15050 bytes, which need at
    // least 15 bytes of stream. An interlaced file has no fewer filter bytes, so the figure holds
    // as a lower bound there too.
    const uint64_t rawBytes = (uint64_t(rowBytes) + 1) * header.height;
    if (!CheckDeclaredSize(path, image, memoryBudget, rawBytes, uint64_t(fileInfo.st_size), 1032,
                           error) ||
        !ReserveStore(image, error, path))
        return false;

    // PNG stores 16-bit samples with the high byte first, so only a little-endian machine swaps.
    const bool swap16 = image.depth == 16 && std::endian::native == std::endian::little;
    if (!PngStartRows(png, info, swap16, rowBytes))
        return Fail(error, path, corrupt, context.message);
    try {
        if (header.interlace == PNG_INTERLACE_NONE) {
            constexpr png_uint_32 kBand = 64;
            png_bytep rows[kBand];
            // A height of 150 gives bands of 64, 64 and 22 rows. The height limit above keeps y
            // from wrapping when it steps past the end.
            for (png_uint_32 y = 0; y < header.height; y += kBand) {
                const png_uint_32 count = std::min(kBand, header.height - y);
                // Resize before taking the row pointers, since growing the store could move it.
                image.pixels.resize(size_t(y + count) * rowBytes);
                for (png_uint_32 r = 0; r < count; ++r)
                    rows[r] = image.pixels.data() + size_t(y + r) * rowBytes;
                if (!PngReadRows(png, rows, count))
                    return Fail(error, path, corrupt, context.message);
                FinishRows(image, int32_t(y), int32_t(count), false);
            }
        } else {
            // Every pass touches every row: the whole store at once.
            image.pixels.resize(size_t(header.height) * rowBytes);
            std::vector<png_bytep> rows(header.height);
            for (png_uint_32 y = 0; y < header.height; ++y)
                rows[y] = image.pixels.data() + size_t(y) * rowBytes;
            if (!PngReadAll(png, rows.data())) return Fail(error, path, corrupt, context.message);
            // No row is complete until the last pass, so the rows are finished once, after all of
            // them.
            FinishRows(image, 0, image.height, false);
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, path, "not enough memory to decode the image");
    }
    // An error here rejects the whole file, although its pixels have already been decoded.
    if (!PngReadEnd(png, info)) return Fail(error, path, corrupt, context.message);
    CarryPngChunks(png, info, image.metadata);
    out = std::move(image);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, HostImage& image, std::string& error, uint64_t memoryBudget) {
    return ReadPngFile(path, image, error, memoryBudget);
}

}  // namespace imagefile
