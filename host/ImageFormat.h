// One file format as ImageFile.cpp sees it, and the registry of them. A
// format is one entry: its own files define it, an ImageFileFormat value
// names it and ImageFormatRegistry.cpp lists it; ImageFile.cpp only loops
// over the list.
#pragma once

#include "ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imagefile {

struct ImageFormat {
    ImageFileFormat id;
    const char* name;                         // in messages: "TIFF"
    std::span<const char* const> extensions;  // lower case with the dot, the usual one first
    // What a file of the format can hold; the host's own limits are checked apart.
    std::span<const ImageColorMode> modes;
    std::span<const int32_t> depths;  // bits a sample
    bool alpha;
    // Whether a file's first bytes (count of them, at most kHeadBytes) are of this format.
    bool (*recognises)(const uint8_t* head, size_t count);
    bool (*read)(const std::string& path, HostImage& image, std::string& error,
                 uint64_t memoryBudget);
    // Writes to an open descriptor; detail is the reason on failure. A format
    // that can write rows as they become final asks rowsFinal (when given)
    // before each batch; one that cannot waits for the whole image first.
    bool (*write)(int fd, const std::string& path, const HostImage& image, std::string& detail,
                  const RowsFinal& rowsFinal);
    // Names what the metadata's record of this format holds, for an output
    // of another format, which leaves it out.
    void (*lostElsewhere)(const ImageMetadata& metadata, std::vector<std::string>& lost);
};

// Bytes of a file's start that recognising its format looks at.
inline constexpr size_t kHeadBytes = 16;

// Every format, in the order messages list them and files are recognised.
std::span<const ImageFormat* const> Formats();

// The format of that id, null for none registered.
const ImageFormat* FindFormat(ImageFileFormat id);

}  // namespace imagefile
