// A selection is an 8-bit grey image of the image's size, 0 meaning not selected.
#include "ImageFile.h"
#include "ImageFileInternal.h"

using imagefile::Fail;

// The file is decoded into a local image and checked there, so selection keeps its old contents on
// any failure.
bool ReadSelection(const std::string& path, int32_t width, int32_t height,
                   std::vector<uint8_t>& selection, std::string& error) {
    HostImage mask;
    if (!ReadImage(path, mask, error)) return false;
    // Nothing is converted: a 16-bit or RGB mask is refused.
    if (mask.depth != 8 || mask.mode != ImageColorMode::Grey || mask.hasAlpha)
        return Fail(error, path,
                    "a selection must be an 8-bit grey image without alpha, this is " +
                        std::to_string(mask.depth) + "-bit " + imagefile::ModeName(mask.mode) +
                        (mask.hasAlpha ? " with alpha" : ""));
    // The caller receives bare bytes without dimensions, so a mask of another size would be
    // applied to the wrong pixels.
    if (mask.width != width || mask.height != height)
        return Fail(error, path,
                    "selection is " + std::to_string(mask.width) + " x " +
                        std::to_string(mask.height) + ", the image is " + std::to_string(width) +
                        " x " + std::to_string(height));
    selection = std::move(mask.pixels);
    return true;
}
