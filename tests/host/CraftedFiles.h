// Image files laid out byte by byte, for readers that must refuse them.
#pragma once

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// One directory entry. Values are held as 32 bits for both types, but a TIFF_SHORT entry writes
// only the low 16 bits of each.
struct CraftEntry {
    uint16_t tag, type;  // TIFF_SHORT or TIFF_LONG
    std::vector<uint32_t> values;
};

// A classic little-endian TIFF laid out by hand: the header, `data` from
// offset 8, the directory, then the arrays too long for their entries.
inline std::string CraftTiff(std::vector<CraftEntry> entries, const std::string& data) {
    // TIFF wants directory entries in ascending tag order; sorting here lets callers list them in
    // any order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.tag < b.tag; });
    // The length is given because the header contains a zero byte, at which a plain C string would
    // end.
    std::string bytes("II*\0", 4);
    auto put16 = [](std::string& out, uint32_t v) {
        out += char(v & 0xFF), out += char((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& out, uint32_t v) { put16(out, v & 0xFFFF), put16(out, v >> 16); };
    // The directory must start at an even offset: 5 bytes of data give 8 + 5 + 1 = 14, and the
    // same padding byte is added after the data below.
    const uint32_t directory = uint32_t(8 + data.size() + (data.size() % 2));
    put32(bytes, directory);
    bytes += data;
    if (data.size() % 2) bytes += '\0';
    std::string arrays;
    // Skips the 2-byte entry count, 12 bytes for each entry and the 4-byte link to the next
    // directory. Nine entries put the arrays 2 + 108 + 4 = 114 bytes after the directory's start.
    const uint32_t arraysAt = directory + 2 + uint32_t(entries.size()) * 12 + 4;
    put16(bytes, uint32_t(entries.size()));
    for (const CraftEntry& e : entries) {
        put16(bytes, e.tag), put16(bytes, e.type), put32(bytes, uint32_t(e.values.size()));
        std::string value;
        for (uint32_t v : e.values) e.type == TIFF_SHORT ? put16(value, v) : put32(value, v);
        // Up to four bytes of values sit in the entry itself, padded at the end. Three shorts take
        // six bytes, so the entry holds their offset instead.
        if (value.size() <= 4) {
            bytes += value + std::string(4 - value.size(), '\0');
        } else {
            put32(bytes, arraysAt + uint32_t(arrays.size()));
            arrays += value;
        }
    }
    // A zero link marks this as the last directory.
    put32(bytes, 0);
    return bytes + arrays;
}

// The entries of an uncompressed 8-bit image with the given strips.
inline std::vector<CraftEntry> StripImage(uint32_t width, uint32_t height, uint16_t photometric,
                                          uint16_t samples, uint32_t rowsPerStrip,
                                          std::vector<uint32_t> offsets,
                                          std::vector<uint32_t> counts,
                                          uint16_t compression = COMPRESSION_NONE) {
    // Offsets and counts are written as given, unchecked against the image or the data, so a
    // caller can declare strips that do not fit.
    std::vector<CraftEntry> entries = {
        {TIFFTAG_IMAGEWIDTH, TIFF_LONG, {width}},
        {TIFFTAG_IMAGELENGTH, TIFF_LONG, {height}},
        {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, std::vector<uint32_t>(samples, 8)},
        {TIFFTAG_COMPRESSION, TIFF_SHORT, {compression}},
        {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {photometric}},
        {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, {samples}},
        {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, {rowsPerStrip}},
        {TIFFTAG_STRIPOFFSETS, TIFF_LONG, std::move(offsets)},
    };
    // Empty counts leave the tag out altogether instead of writing an entry with no values.
    if (!counts.empty()) entries.push_back({TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, std::move(counts)});
    return entries;
}

// A PNG of the given header whose pixel data is a few bytes of zeros.
inline std::string PngDeclaring(uint32_t width, uint32_t height, uint8_t bitDepth,
                                uint8_t colorType) {
    auto chunk = [](const char* type, const std::string& payload) {
        std::string body = std::string(type, 4) + payload;
        std::string out;
        // The first pass writes the payload length and, with out at exactly four bytes, appends
        // the body. The second finds out filled and writes the CRC, which covers type and payload
        // but not the length. An empty IEND thus comes to 4 + 4 + 4 = 12 bytes.
        for (uint32_t v : {uint32_t(payload.size()), 0u}) {
            if (!out.empty())
                v = uint32_t(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
            for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
            if (out.size() == 4) out += body;
        }
        return out;
    };
    std::string header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += char((v >> shift) & 0xFF);
    header += char(bitDepth), header += char(colorType), header += std::string(3, '\0');
    // The amount stays at 16 bytes whatever size the header declares, so a large image is declared
    // without its data being made.
    uint8_t zeros[16] = {};
    uLongf packedSize = 64;
    Bytef packed[64];
    // packedSize goes in as the room available and comes back as the bytes used, which sets the
    // IDAT length below.
    compress(packed, &packedSize, zeros, sizeof zeros);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize)) +
           chunk("IEND", "");
}
