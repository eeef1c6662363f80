// The formats zuvo-host reads and writes. A new format defines its entry in
// its own file and is added here.
#include "ImageFormat.h"

namespace imagefile {

extern const ImageFormat kTiffFormat;  // TiffFormat.cpp
extern const ImageFormat kPngFormat;   // PngFormat.cpp

std::span<const ImageFormat* const> Formats() {
    static const ImageFormat* const formats[] = {&kTiffFormat, &kPngFormat};
    return formats;
}

const ImageFormat* FindFormat(ImageFileFormat id) {
    for (const ImageFormat* format : Formats())
        if (format->id == id) return format;
    return nullptr;
}

}  // namespace imagefile
