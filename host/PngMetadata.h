// What only a PNG carries: eXIf, the colour chunks and the text chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngMetadata {
    std::vector<uint8_t> exif;
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasGamma = false;
    int32_t gamma = 0;  // gAMA in units of 1/100000
    bool hasChromaticities = false;
    int32_t chromaticities[8] = {};  // cHRM: white x, y, red x, y, green x, y, blue x, y (1/100000)
    struct Text {
        int compression = -1;  // libpng's code: -1 tEXt, 0 zTXt, 1 iTXt, 2 compressed iTXt
        std::string key, text, language, translatedKey;
    };
    std::vector<Text> text;  // all but the XMP packet, which every format carries
};
