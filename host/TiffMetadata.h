// What only a TIFF carries, kept so that it is written back the same way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TiffMetadata {
    // How the file was stored. A compression libtiff cannot encode is written as none (1).
    uint16_t compression = 1;  // compression code
    uint16_t predictor = 1;    // predictor code (1 none, 2 horizontal, 3 float)
    uint16_t alphaKind = 2;    // extra-sample code of the alpha: 0 unspecified, 1 associated,
                               // 2 unassociated (what an image from elsewhere has)
    // The EXIF directory's entries, their values little-endian.
    struct Entry {
        uint16_t tag = 0, type = 0;
        uint64_t count = 0;
        std::vector<uint8_t> value;
    };
    std::vector<Entry> exif;
    std::vector<uint8_t> iptc;  // tag 33723, as stored
    std::vector<std::pair<uint16_t, std::string>>
        text;  // ASCII tags: description, make, model, ...
};
