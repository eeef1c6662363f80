// Image files through the host's public readers. Built twice, as the TIFF and
// the PNG harness: each skips bytes that are not its format, so that the
// mutations stay where the reader is.
#include <cstring>

#include "FuzzInput.h"
#include "ImageFile.h"

namespace {

bool OfFormat(const uint8_t* data, size_t size) {
#if defined(FUZZ_TIFF)
    return size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
#else
    return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!OfFormat(data, size)) return -1;  // not kept in the corpus
    static FuzzInput input;
    const std::string& path = input.hold(data, size);
    HostImage image;
    std::string error;
    if (!ReadImage(path, image, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            __builtin_trap();  // one clear line
        return 0;
    }
    if (image.pixels.size() != size_t(image.rowBytes()) * size_t(image.height)) __builtin_trap();
    // The same file as a selection: refused unless 8-bit grey, read otherwise.
    std::vector<uint8_t> selection;
    if (ReadSelection(path, image.width, image.height, selection, error) &&
        selection.size() != size_t(image.width) * size_t(image.height))
        __builtin_trap();
    return 0;
}
