// What the PNG reader and writer share. libpng reports errors by longjmp:
// each phase that calls libpng sets its own jump target and holds no object
// with a destructor, so the jump skips no C++ cleanup.
#pragma once

#include "ImageFile.h"

#include <png.h>

#include <cstdio>
#include <string>

namespace imagefile {

// The format's entry points (PngFormat.cpp registers them).
bool ReadPng(const std::string& path, HostImage& image, std::string& error, uint64_t memoryBudget);
bool WritePng(int fd, const std::string& path, const HostImage& image, std::string& detail,
              const RowsFinal& rowsFinal);

struct PngContext {
    char message[256] = {};
};

inline void PngError(png_structp png, png_const_charp text) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    if (context && context->message[0] == 0)
        snprintf(context->message, sizeof context->message, "%s", text);
    png_longjmp(png, 1);
}

inline void PngWarning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
};

// The key of the iTXt chunk that holds an XMP packet.
inline constexpr const char* kXmpKey = "XML:com.adobe.xmp";

}  // namespace imagefile
