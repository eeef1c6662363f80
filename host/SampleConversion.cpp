// The conventions, both ways:
// - 16-bit colour samples are on 0..32768. File to host: (v * 32768 + 32767) / 65535,
//   host to file: (h * 65535 + 16384) / 32768; both round to nearest, so every
//   host value survives a write and a read unchanged. Half the file values
//   have no host value of their own; the file's samples kept beside the
//   pixels give those back wherever the host value did not change.
// - Alpha is never served to the plug-in, so it stays as the file stores it
//   (16-bit on 0..65535) and survives a read and a write bit for bit.
// - CMYK: host 255 (32768) is no ink, the file's 0 is; inverted both ways.
//   A min-is-white grey TIFF is inverted the same way on reading and written
//   back as min-is-black.
// - CIELab, 8-bit: L as stored (0..255 for 0..100), a and b signed in the
//   file, offset by +128 in memory (128 neutral).
// - CIELab, 16-bit: L like any 16-bit sample (0..65535 -> 0..32768). a and b
//   are signed in the file (value / 256 = a*); in memory a* = (h - 16384) / 128,
//   that is h = (a + 32768) / 2 rounded up, 16384 neutral, 0 for -128 and
//   32768 for +128 (written as the file's largest value, 32767).
// - 32-bit float samples stay floats (nominally 0..1), grey and RGB only.
#include "SampleConversion.h"

#include <tbb/parallel_for.h>

#include <algorithm>

namespace imagefile {
namespace {

inline uint32_t HostFromFile16(uint32_t v) { return (v * 32768u + 32767u) / 65535u; }
inline uint32_t FileFromHost16(uint32_t h) {
    h = std::min<uint32_t>(h, 32768u);
    return (h * 65535u + 16384u) / 32768u;
}

// Calls f(toHost, toFile) with the 16-bit maps of a kind.
template <typename F>
void With16BitMaps(SampleKind kind, F f) {
    switch (kind) {
    case SampleKind::Plain: f(HostFromFile16, FileFromHost16); break;
    case SampleKind::AsStored: f([](uint32_t v) { return v; }, [](uint32_t h) { return h; }); break;
    case SampleKind::Inverted:
        f([](uint32_t v) { return HostFromFile16(65535u - v); },
          [](uint32_t h) { return 65535u - FileFromHost16(h); });
        break;
    case SampleKind::SignedAB:
        f([](uint32_t v) { return ((v ^ 0x8000u) + 1u) >> 1; },
          [](uint32_t h) { return std::min<uint32_t>(2u * h, 65535u) ^ 0x8000u; });
        break;
    }
}

// Applies map to channel c of interleaved samples of type T.
template <typename T, typename Map>
void MapChannel(uint8_t* data, int c, size_t pixels, size_t stride, Map map) {
    T* p = reinterpret_cast<T*>(data) + c;
    for (size_t i = 0; i < pixels; ++i, p += stride) *p = T(map(*p));
}

// 16-bit samples whose channels are all of one kind (grey, RGB, CMYK): one
// loop over every sample of the block, which the compiler vectorises, where
// a loop per channel strides over the pixels.
bool ConvertUniform16(uint8_t* data, size_t pixels, const SampleLayout& layout, bool toHost,
                      const uint16_t* kept) {
    const SampleKind kind = layout.kinds[0];
    for (int c = 1; c < layout.channels; ++c)
        if (layout.kinds[c] != kind) return false;
    uint16_t* p = reinterpret_cast<uint16_t*>(data);
    const size_t count = pixels * size_t(layout.channels);
    With16BitMaps(kind, [&](auto toHostMap, auto toFileMap) {
        if (toHost)
            for (size_t i = 0; i < count; ++i) p[i] = uint16_t(toHostMap(p[i]));
        else if (!kept)
            for (size_t i = 0; i < count; ++i) p[i] = uint16_t(toFileMap(p[i]));
        else
            for (size_t i = 0; i < count; ++i)
                p[i] = uint16_t(toHostMap(kept[i]) == p[i] ? kept[i] : toFileMap(p[i]));
    });
    return true;
}

// 8-bit and float maps are their own inverse; only 16-bit samples differ by direction.
void ConvertBlock(uint8_t* data, size_t pixels, const SampleLayout& layout, bool toHost,
                  const uint16_t* kept) {
    if (layout.depth == 16 && ConvertUniform16(data, pixels, layout, toHost, kept)) return;
    const size_t stride = size_t(layout.channels);
    for (int c = 0; c < layout.channels; ++c) {
        const SampleKind kind = layout.kinds[c];
        if (layout.depth == 8) {
            if (kind == SampleKind::Inverted)
                MapChannel<uint8_t>(data, c, pixels, stride, [](uint32_t v) { return 255 - v; });
            else if (kind == SampleKind::SignedAB)
                MapChannel<uint8_t>(data, c, pixels, stride, [](uint32_t v) { return v ^ 0x80; });
        } else if (layout.depth == 16) {
            With16BitMaps(kind, [&](auto toHostMap, auto toFileMap) {
                if (toHost) return MapChannel<uint16_t>(data, c, pixels, stride, toHostMap);
                uint16_t* p = reinterpret_cast<uint16_t*>(data) + c;
                if (!kept) return MapChannel<uint16_t>(data, c, pixels, stride, toFileMap);
                const uint16_t* k = kept + c;
                for (size_t i = 0; i < pixels; ++i, p += stride, k += stride)
                    *p = uint16_t(toHostMap(*k) == *p ? *k : toFileMap(*p));
            });
        } else if (kind == SampleKind::Inverted) {
            MapChannel<float>(data, c, pixels, stride, [](float v) { return 1.0f - v; });
        }
    }
}

// The conversions touch every sample of a large image: spread over the cores
// in blocks of whole pixels.
void Convert(uint8_t* data, size_t pixels, const SampleLayout& layout, bool toHost,
             const uint16_t* kept) {
    constexpr size_t kBlockPixels = 1 << 15;
    if (pixels <= kBlockPixels) return ConvertBlock(data, pixels, layout, toHost, kept);
    const size_t pixelBytes = size_t(layout.channels) * size_t(layout.depth / 8);
    const size_t blocks = (pixels + kBlockPixels - 1) / kBlockPixels;
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        const size_t first = b * kBlockPixels;
        ConvertBlock(data + first * pixelBytes, std::min(kBlockPixels, pixels - first), layout,
                     toHost, kept ? kept + first * size_t(layout.channels) : nullptr);
    });
}

}  // namespace

SampleLayout LayoutOf(const HostImage& image, bool minIsWhite) {
    SampleLayout layout;
    layout.depth = image.depth;
    layout.channels = image.channels();
    for (int c = 0; c < layout.channels; ++c) {
        SampleKind kind = SampleKind::AsStored;
        if (c < image.colorChannels) {
            kind = SampleKind::Plain;
            if (image.mode == ImageColorMode::CMYK ||
                (image.mode == ImageColorMode::Grey && minIsWhite))
                kind = SampleKind::Inverted;
            else if (image.mode == ImageColorMode::Lab && c > 0)
                kind = SampleKind::SignedAB;
        }
        layout.kinds[c] = kind;
    }
    return layout;
}

void ConvertToHost(uint8_t* data, size_t pixels, const SampleLayout& layout) {
    Convert(data, pixels, layout, true, nullptr);
}

void ConvertToFile(uint8_t* data, size_t pixels, const SampleLayout& layout,
                   const uint16_t* fileSamples) {
    Convert(data, pixels, layout, false, layout.depth == 16 ? fileSamples : nullptr);
}

}  // namespace imagefile
