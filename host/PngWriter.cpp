// Writing PNG through libpng, straight to the caller's descriptor, so that a
// failed write keeps the system's reason (a full disk says so).
#include "ImageFileInternal.h"
#include "PngCommon.h"
#include "PngMetadata.h"
#include "SampleConversion.h"

#include <tiffio.h>  // resolution unit codes

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace imagefile {
namespace {

struct Output {
    int fd;
    int failure;  // errno of the first failed write, 0 while none has
};

// WriteAll fills in failure before png_error jumps back to PngWriteAll, so WritePng can still
// report the system's reason.
void OutputWrite(png_structp png, png_bytep data, size_t size) {
    Output* output = static_cast<Output*>(png_get_io_ptr(png));
    if (!WriteAll(output->fd, data, size, output->failure)) png_error(png, "write error");
}

// Nothing is buffered here. The empty function is still needed: given null, libpng would fall back
// on its own flush, which takes the io pointer for a FILE.
void OutputFlush(png_structp) {}

// The text chunks as libpng takes them; pointers into metadata, which outlives the write.
std::vector<png_text> TextChunks(const ImageMetadata& m) {
    std::vector<png_text> texts;
    auto add = [&](int compression, const std::string& key, const std::string& text,
                   const std::string* language, const std::string* translatedKey) {
        png_text t{};
        t.compression = compression;
        t.key = const_cast<char*>(key.c_str());
        t.text = const_cast<char*>(text.c_str());
        t.text_length = text.size();
        // Only iTXt has a language and a translated key; the other kinds leave both pointers null.
        if (compression >= PNG_ITXT_COMPRESSION_NONE) {
            t.lang = const_cast<char*>(language->c_str());
            t.lang_key = const_cast<char*>(translatedKey->c_str());
        }
        texts.push_back(t);
    };
    // The png_text entries keep bare pointers, so these strings are static: locals would be gone
    // once the function returns.
    static const std::string none;
    static const std::string xmpKey = kXmpKey;
    // The reader keeps the XMP packet out of the text list, so it is written once, from here.
    if (!m.xmp.empty()) add(PNG_ITXT_COMPRESSION_NONE, xmpKey, m.xmp, &none, &none);
    for (const PngMetadata::Text& t : m.record<PngMetadata>().text)
        add(t.compression, t.key, t.text, &t.language, &t.translatedKey);
    return texts;
}

// As in the reader, a libpng error jumps to this setjmp, so the function holds only plain locals
// and borrows its vectors from WritePng. All metadata must be set before png_write_info, which
// writes the chunks that go ahead of the pixels.
bool PngWriteAll(png_structp png, png_infop info, const PngHeader& header, const HostImage& image,
                 std::vector<png_text>* texts, png_bytepp rows, bool swap16) {
    if (setjmp(png_jmpbuf(png))) return false;
    const ImageMetadata* metadata = &image.metadata;
    const PngMetadata* own =
        &metadata->record<PngMetadata>();  // defaults for an image from elsewhere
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
            // An inch is 0.0254 m: 300 per inch is 11811.02 per metre, stored as 11811.
            png_set_pHYs(png, info, png_uint_32(x / 0.0254 + 0.5), png_uint_32(y / 0.0254 + 0.5),
                         PNG_RESOLUTION_METER);
            break;
        // With no known unit the values are only rounded, which keeps their ratio to the nearest
        // whole numbers.
        default:
            png_set_pHYs(png, info, png_uint_32(x + 0.5), png_uint_32(y + 0.5),
                         PNG_RESOLUTION_UNKNOWN);
            break;
        }
    }
    if (!metadata->iccProfile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     metadata->iccProfile.data(), png_uint_32(metadata->iccProfile.size()));
    if (own->hasSrgb) png_set_sRGB(png, info, own->srgbIntent);
    if (own->hasGamma) png_set_gAMA_fixed(png, info, own->gamma);
    if (own->hasChromaticities) {
        const int32_t* c = own->chromaticities;
        png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (!own->exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(own->exif.size()),
                       const_cast<png_bytep>(own->exif.data()));
    if (!texts->empty()) png_set_text(png, info, texts->data(), int(texts->size()));
    png_write_info(png, info);
    // The rows are in the machine's byte order and PNG wants the high byte first. libpng takes
    // this request after the info is written and before the first row.
    if (swap16) png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);  // with the info, libpng writes eXIf a second time
    return true;
}

}  // namespace

bool WritePng(int fd, const std::string&, const HostImage& image, std::string& detail,
              const RowsFinal& rowsFinal) {
    // libpng compresses the rows as one stream: the whole image first.
    if (rowsFinal && !rowsFinal(image.height)) {
        detail = "the image was not finished";
        return false;
    }
    std::vector<uint8_t> data;
    std::vector<png_bytep> rows;
    std::vector<png_text> texts;
    try {
        // The conversion works in place and image is const, so it gets a copy, at the cost of a
        // second store of the same size.
        data = image.pixels;
        rows.resize(size_t(image.height));
        texts = TextChunks(image.metadata);
    } catch (const std::bad_alloc&) {
        detail = "not enough memory";
        return false;
    }
    // The file's samples are used only if there is one for every 16-bit sample in pixels. They
    // matter because file values 3 and 4 both read as host 2, which converts back to 4: with the
    // kept sample an unchanged 3 is written as 3.
    const bool kept = image.depth == 16 && image.fileSamples.size() == image.pixels.size() / 2;
    ConvertToFile(data.data(), size_t(image.width) * image.height, LayoutOf(image, false),
                  kept ? image.fileSamples.data() : nullptr);
    const size_t rowBytes = size_t(image.rowBytes());
    for (int32_t y = 0; y < image.height; ++y) rows[size_t(y)] = data.data() + size_t(y) * rowBytes;

    PngContext context;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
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
    Output output{fd, 0};
    png_set_write_fn(png, &output, OutputWrite, OutputFlush);

    PngHeader header;
    header.width = png_uint_32(image.width);
    header.height = png_uint_32(image.height);
    header.bitDepth = image.depth;
    // The two bits add up to PNG's colour types: 0 grey, 2 RGB, 4 grey with alpha, 6 RGB with
    // alpha.
    header.colorType = (image.mode == ImageColorMode::RGB ? PNG_COLOR_MASK_COLOR : 0) |
                       (image.hasAlpha ? PNG_COLOR_MASK_ALPHA : 0);
    const bool swap16 = image.depth == 16 && std::endian::native == std::endian::little;
    if (!PngWriteAll(png, info, header, image, &texts, rows.data(), swap16)) {
        // The system's error comes first, since libpng's message would then say only that a write
        // failed; its own message serves for errors that began inside libpng.
        detail = output.failure       ? WriteErrorText(output.failure)
                 : context.message[0] ? context.message
                                      : "write error";
        return false;
    }
    return true;
}

}  // namespace imagefile
