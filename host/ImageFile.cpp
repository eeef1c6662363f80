// Reading and writing images: the format is recognised from the content on
// reading and named by the output's extension on writing. The formats are
// the registry's (ImageFormat.h); each one's code lives beside this file.
#include "ImageFile.h"

#include "AtomicFile.h"
#include "HugePages.h"
#include "ImageFileInternal.h"
#include "ImageFormat.h"
#include "SampleConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

namespace imagefile {

namespace {

// Each line break or tab becomes one space, so system text put into a message cannot split it; the
// trailing spaces this may create are then cut, and a text of blanks alone ends up empty.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A size for a message, in the largest unit that keeps ten or more of it;
// a need rounds up, a limit down, so a refusal never reads "1 MB, more than 1 MB".
std::string SizeText(uint64_t bytes, bool roundUp) {
    for (auto [shift, unit] : {std::pair{30, " GB"}, std::pair{20, " MB"}, std::pair{10, " KB"}})
        if (bytes >= (uint64_t(10) << shift)) {
            // Adding one unit less one byte before the shift rounds up. 12000001 bytes lie between
            // 10 MB and 10 GB, so they read "12 MB" as a need and "11 MB" as a limit; below 10 KB
            // the exact byte count is given.
            const uint64_t whole = (bytes + (roundUp ? (uint64_t(1) << shift) - 1 : 0)) >> shift;
            return std::to_string(whole) + unit;
        }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool Fail(std::string& error, const std::string& path, const std::string& what,
          const std::string& detail) {
    error = path + ": " + what;
    if (!detail.empty()) error += " (" + detail + ")";
    // The path and the detail are flattened along with the rest, since a file name may itself hold
    // a line break. The constant false lets a caller set the message and leave with a single
    // return statement.
    error = OneLine(error);
    return false;
}

int32_t ColorChannelsOf(ImageColorMode mode) {
    switch (mode) {
    case ImageColorMode::Grey: return 1;
    case ImageColorMode::RGB: return 3;
    case ImageColorMode::Lab: return 3;
    case ImageColorMode::CMYK: return 4;
    }
    // Reached only by a value outside the enumerators. With no default case, compilers that warn
    // about unhandled enumerators point here when a mode is added.
    return 0;
}

const char* ModeName(ImageColorMode mode) {
    switch (mode) {
    case ImageColorMode::Grey: return "grey";
    case ImageColorMode::RGB: return "RGB";
    case ImageColorMode::Lab: return "Lab";
    case ImageColorMode::CMYK: return "CMYK";
    }
    return "unknown";
}

std::string WriteErrorText(int code) {
    if (code == ENOSPC) return "the disk is full";
    if (code == EDQUOT) return "the disk quota is used up";
    return std::strerror(code);
}

bool WriteAll(int fd, const void* data, size_t size, int& failure) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        // An interrupted call has written nothing, so the same bytes are offered again. A short
        // write is no error either: the loop moves on by n and offers the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // An earlier code is kept, so failure must start at 0, and one variable can serve a
            // series of calls and still name the first cause.
            if (!failure) failure = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

uint64_t StoreBytes(uint64_t width, uint64_t height, uint64_t channels, uint64_t bits) {
    const uint64_t samples =
        width * height * channels;  // each factor < 2^31 and channels <= 5: no overflow
    // The second term is the uint16_t copy in fileSamples. A 4000 x 3000 RGB image has 36000000
    // samples: 36000000 bytes at 8 bits, but 72000000 + 72000000 = 144000000 at 16.
    return samples * (bits / 8) + (bits == 16 ? samples * 2 : 0);
}

bool CheckDeclaredSize(const std::string& path, const HostImage& image, uint64_t memoryBudget,
                       uint64_t rawBytes, uint64_t dataBytes, uint64_t maxRatio,
                       std::string& error) {
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    // The image's width, height, mode channels, alpha flag and depth must be set from the file's
    // header before this call; nothing is allocated yet. With a maxRatio of 100, for instance,
    // 1000 bytes of data can account for at most 100000 raw bytes, and a header that declares more
    // is refused.
    const uint64_t needed = StoreBytes(uint64_t(image.width), uint64_t(image.height),
                                       uint64_t(image.channels()), uint64_t(image.depth));
    // dataBytes * maxRatio cannot overflow: files are far below 2^44 bytes and ratios below 2^17.
    if (rawBytes > dataBytes * maxRatio)
        return Fail(
            error, path, "file is truncated or corrupt",
            "its " + std::to_string(dataBytes) + " bytes of data cannot hold a " + size + " image");
    if (needed > memoryBudget || needed > uint64_t(PTRDIFF_MAX))
        return Fail(error, path,
                    "a " + size + " image needs " + SizeText(needed, true) +
                        ", more than the memory budget of " + SizeText(memoryBudget, false));
    return true;
}

bool ReserveStore(HostImage& image, std::string& error, const std::string& path) {
    const size_t samples = size_t(image.width) * size_t(image.height) * size_t(image.channels());
    try {
        // Only capacity is set and size() stays as it was, so the rows still have to be added by
        // resizing. The advice follows the reservation because it needs the block's address, and
        // holds for that block only: growing past the capacity would move the pixels elsewhere.
        image.pixels.reserve(samples * size_t(image.bytesPerSample()));
        AdviseHugePages(image.pixels.data(), image.pixels.capacity());
        if (image.depth == 16) {
            // Capacity here counts 16-bit samples while the advice takes bytes, hence the factor
            // of 2 below.
            image.fileSamples.reserve(samples);
            AdviseHugePages(image.fileSamples.data(), image.fileSamples.capacity() * 2);
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, path,
                    "not enough memory for a " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " image");
    }
    return true;
}

// Works in place on rows already in image.pixels, and must run once for each row: a second pass
// would take host values for file samples and convert them again.
void FinishRows(HostImage& image, int32_t first, int32_t rows, bool minIsWhite) {
    const size_t perRow = size_t(image.width) * size_t(image.channels());
    uint8_t* data = image.pixels.data() + size_t(first) * size_t(image.rowBytes());
    if (image.depth == 16) {
        const uint16_t* samples = reinterpret_cast<const uint16_t*>(data);
        const size_t start = size_t(first) * perRow, count = size_t(rows) * perRow;
        // Grows only, so a batch never cuts off samples kept by another. Within the capacity
        // ReserveStore set aside, the resize does not reallocate.
        if (image.fileSamples.size() < start + count) image.fileSamples.resize(start + count);
        uint16_t* kept = image.fileSamples.data() + start;
        // The copy has to come before ConvertToHost overwrites the rows. For min-is-white files
        // the first sample of each pixel is then inverted, 1000 becoming 64535; stepping by
        // channels() leaves an alpha sample as the file held it.
        std::memcpy(kept, samples, count * 2);
        // Written back as min-is-black: keep the value it will be written as.
        if (minIsWhite)
            for (size_t i = 0; i < count; i += size_t(image.channels()))
                kept[i] = uint16_t(65535u - kept[i]);
    }
    ConvertToHost(data, size_t(rows) * size_t(image.width), LayoutOf(image, minIsWhite));
}

}  // namespace imagefile

using namespace imagefile;

namespace {

uint64_t HalfTheMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 for a value it cannot tell; the budget is then 1 GB. Otherwise 4194304
    // pages of 4096 bytes, which is 16 GB, give a budget of 8 GB.
    if (pages <= 0 || pageSize <= 0) return uint64_t(1) << 30;
    return uint64_t(pages) * uint64_t(pageSize) / 2;
}

// The items joined by ", ", the last one by last: "a, b or c".
std::string JoinedList(const std::vector<std::string>& items, const char* last) {
    // The first item is tested before the last, so a single item stands bare. Two items are joined
    // by last alone, and passing ", " as last gives a plain comma list.
    std::string list;
    for (size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return list;
}

template <class T>
bool Holds(std::span<const T> values, T value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A message for an image that cannot be written as asked, or empty.
std::string CheckWritable(const HostImage& image, const ImageFormat* format) {
    // The order of the checks matters: format is dereferenced further down, and the sizes must be
    // known positive before they are cast to unsigned and multiplied.
    if (!format) return "unknown file format";
    if (image.width <= 0 || image.height <= 0) return "image has no pixels";
    if (image.depth != 8 && image.depth != 16 && image.depth != 32)
        return "unsupported bit depth " + std::to_string(image.depth);
    if (image.colorChannels != ColorChannelsOf(image.mode))
        return std::string(ModeName(image.mode)) + " image with " +
               std::to_string(image.colorChannels) + " colour channels";
    const uint64_t expected = uint64_t(image.width) * uint64_t(image.height) *
                              uint64_t(image.channels()) * uint64_t(image.bytesPerSample());
    // The size must match exactly, a larger buffer being refused too. A 100 x 50 RGB image with
    // alpha at 16 bits needs 100 * 50 * 4 * 2 = 40000 bytes.
    if (uint64_t(image.pixels.size()) != expected)
        return "pixel data has " + std::to_string(image.pixels.size()) +
               " bytes, the image needs " + std::to_string(expected);
    // A limit of the host itself, applied before the format's own lists, so a format that lists
    // both 32 bits and CMYK still does not get such an image.
    if (image.depth == 32 && image.mode != ImageColorMode::Grey &&
        image.mode != ImageColorMode::RGB)
        return std::string("32-bit float ") + ModeName(image.mode) + " images are not supported";
    const std::string cannot = std::string(format->name) + " cannot hold ";
    if (!Holds(format->modes, image.mode)) return cannot + ModeName(image.mode) + " images";
    if (!Holds(format->depths, image.depth))
        return cannot +
               (image.depth == 32 ? std::string("32-bit float")
                                  : std::to_string(image.depth) + "-bit") +
               " samples";
    if (image.hasAlpha && !format->alpha) return cannot + "an alpha channel";
    return {};
}

// Only the name's characters are lowered, so suffix must be lower case already: "A.PNG" ends with
// ".png". The length test keeps the iterator from going before the name's start, and the cast
// keeps tolower from a negative char, which is undefined.
bool EndsWith(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (name.size() < n) return false;
    return std::equal(name.end() - std::ptrdiff_t(n), name.end(), suffix, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

const ImageFormat* FormatNamedBy(const std::string& path) {
    for (const ImageFormat* format : Formats())
        for (const char* extension : format->extensions)
            if (EndsWith(path, extension)) return format;
    return nullptr;
}

}  // namespace

bool ReadImage(const std::string& path, HostImage& image, std::string& error) {
    return ReadImage(path, image, error, HalfTheMemory());
}

bool ReadImage(const std::string& path, HostImage& image, std::string& error,
               uint64_t memoryBudget) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, path, std::string("cannot open file: ") + std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // Saved first, because close may change errno before the message is made.
        const int code = errno;
        close(fd);
        return Fail(error, path, std::string("cannot open file: ") + std::strerror(code));
    }
    // Opening a directory for reading succeeds on Linux and only the read would fail, so it is
    // caught here with a clearer message.
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        return Fail(error, path, "is a directory, not an image file");
    }
    uint8_t head[kHeadBytes];
    ssize_t count = 0;
    do {
        count = read(fd, head, sizeof head);
    } while (count < 0 && errno == EINTR);
    const int code = errno;
    // The descriptor serves only to look at the head; the format's reader is given the path
    // instead.
    close(fd);
    if (count < 0)
        return Fail(error, path, std::string("cannot read file: ") + std::strerror(code));
    if (count == 0) return Fail(error, path, "file is empty");

    std::vector<std::string> names;
    for (const ImageFormat* format : Formats()) {
        // The first format that recognises the head decides: if its reader then fails, that error
        // is final and no other format is tried. A file shorter than kHeadBytes passes its real
        // count, so recognisers must check it before comparing.
        if (format->recognises(head, size_t(count)))
            return format->read(path, image, error, memoryBudget);
        names.push_back(format->name);
    }
    return Fail(error, path, "unknown file format (neither " + JoinedList(names, " nor ") + ")");
}

bool PrepareOutput(const std::string& outputPath, HostImage& image, std::string& error,
                   std::string& warning) {
    warning.clear();
    const ImageFormat* format = FormatNamedBy(outputPath);
    if (!format) {
        std::vector<std::string> extensions;
        for (const ImageFormat* known : Formats())
            extensions.insert(extensions.end(), known->extensions.begin(), known->extensions.end());
        return Fail(error, outputPath,
                    "unknown output format: name it " + JoinedList(extensions, " or "));
    }
    // Needed twice: to put the image back as it was when the output is refused, and to find the
    // format whose record may be lost.
    const ImageFileFormat source = image.format;
    image.format = format->id;
    if (const std::string problem = CheckWritable(image, format); !problem.empty()) {
        image.format = source;
        return Fail(error, outputPath, "cannot write: " + problem);
    }
    // A copy, since the source format adds its own items to the list; the image's metadata stays
    // unchanged. A PNG with EXIF bound for TIFF gets "EXIF" added here, while PNG to PNG adds
    // nothing.
    std::vector<std::string> lost = image.metadata.leftOut;
    // What only the source's format holds stays behind in a file of another.
    if (const ImageFormat* own = FindFormat(source); own && own != format)
        own->lostElsewhere(image.metadata, lost);
    if (!lost.empty())
        warning = OneLine(outputPath + ": metadata left out: " + JoinedList(lost, ", "));
    return true;
}

bool WriteImage(const std::string& path, const HostImage& image, std::string& error) {
    // An empty RowsFinal says the image is already final, so a writer has nothing to wait for.
    return WriteImage(path, image, error, {});
}

bool WriteImage(const std::string& path, const HostImage& image, std::string& error,
                const RowsFinal& rowsFinal) {
    // The format comes from image.format, not from the name in path, so PrepareOutput has to run
    // first when the extension is to decide. The image is checked again here because it may have
    // changed since, or never been through PrepareOutput.
    const ImageFormat* format = FindFormat(image.format);
    if (const std::string problem = CheckWritable(image, format); !problem.empty())
        return Fail(error, path, "cannot write: " + problem);

    AtomicFile temporary;
    std::string detail;
    if (!temporary.create(path, detail))
        return Fail(error, path, "cannot create a temporary file beside it", detail);
    // Writing over an image keeps its permissions.
    struct stat existing;
    // The mask drops the file type bits, so a mode of 0100644 becomes 0644. This is done before
    // the commit, so the new file does not appear under path first and change its mode afterwards.
    // When nothing exists there, the temporary file's own mode stays.
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        fchmod(temporary.fd(), existing.st_mode & 07777);
    if (!format->write(temporary.fd(), path, image, detail, rowsFinal))
        return Fail(error, path, "cannot write", detail);
    // Reached only after the whole image was written; every earlier return leaves without a
    // commit. The reason arrives as text rather than as an errno, so a full disk is told by
    // comparing it with the system's wording and then put in plain words.
    if (!temporary.commit(path, detail))
        return Fail(error, path, "cannot write",
                    detail == std::strerror(ENOSPC) ? WriteErrorText(ENOSPC) : detail);
    return true;
}
