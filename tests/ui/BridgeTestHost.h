// A small in-process host for the bridge tests: one image in the host's own
// convention, a filter rectangle anywhere in it, advanceState serving the
// requested rectangle and planes (rows padded, so strides matter), an
// optional selection and a buffer suite from the heap. Installed as the
// current host record for its lifetime; one at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HostFilterInterface.h"
#include "ZUVPlugin.h"
#include "ZUVSuites.h"

class BridgeTestHost {
public:
    // sampleBytes 1, 2 or 4 (depth 8, 16, 32); channels interleaved.
    BridgeTestHost(int32_t imageWidth, int32_t imageHeight, int16_t imageMode, int16_t planes,
                   int32_t depth, VRect filterRect)
        : imageWidth(imageWidth), imageHeight(imageHeight), planes(planes),
          sampleBytes(depth / 8),
          pixels(size_t(imageWidth) * imageHeight * planes * (depth / 8)) {
        record.imageMode = imageMode;
        record.planes = planes;
        record.depth = depth;
        record.advanceState = &BridgeTestHost::advanceState;
        record.sSPBasic = &basic;
        record.bigDocumentData = &big;
        big.PluginUsing32BitCoordinates = 1;
        big.filterRect32 = {filterRect.top, filterRect.left, filterRect.bottom, filterRect.right};
        current = this;
        ZUVPlugin::gFilterRecord = &record;
        ZUVSuites::SetBasicSuite(&basic);
    }
    ~BridgeTestHost() {
        ZUVSuites::ReleaseAll();
        ZUVSuites::SetBasicSuite(nullptr);
        ZUVPlugin::gFilterRecord = nullptr;
        current = nullptr;
    }
    BridgeTestHost(const BridgeTestHost&) = delete;
    BridgeTestHost& operator=(const BridgeTestHost&) = delete;

    // The sample of channel c at image pixel (x, y).
    uint8_t* sample(int32_t x, int32_t y, int32_t c) {
        return pixels.data() + ((size_t(y) * imageWidth + x) * planes + c) * sampleBytes;
    }
    template <typename T>
    void set(int32_t x, int32_t y, int32_t c, T v) {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
        std::memcpy(sample(x, y, c), &v, sizeof v);
    }
    // An image-sized selection; 0 = not selected.
    void select(std::vector<uint8_t> imageSizedMask) {
        selection = std::move(imageSizedMask);
        record.haveMask = 1;
    }

    FilterRecord record{};
    BigDocumentStruct big{};
    int32_t imageWidth, imageHeight;
    int16_t planes;
    int32_t sampleBytes;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> selection;
    OSErr advanceResult = noErr;
    int advanceCalls = 0;
    static constexpr int32_t kRowPadding = 12;

private:
    static OSErr advanceState() {
        BridgeTestHost& h = *current;
        ++h.advanceCalls;
        if (h.advanceResult != noErr) return h.advanceResult;
        const VRect32 in = h.big.inRect32;
        const int32_t n = h.record.inHiPlane - h.record.inLoPlane + 1;
        const int32_t w = in.right - in.left, rows = in.bottom - in.top;
        h.record.inColumnBytes = n * h.sampleBytes;
        h.record.inRowBytes = w * h.record.inColumnBytes + kRowPadding;
        h.inBuffer.assign(size_t(h.record.inRowBytes) * rows, 0xee);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < w; ++x)
                std::memcpy(h.inBuffer.data() + size_t(y) * h.record.inRowBytes +
                                size_t(x) * h.record.inColumnBytes,
                            h.sample(in.left + x, in.top + y, h.record.inLoPlane),
                            size_t(n) * h.sampleBytes);
        h.record.inData = h.inBuffer.data();
        // The final run's output tile, once the run has asked for tiles.
        if (h.record.outTileWidth > 0) {
            const VRect32 out = h.big.outRect32;
            const int32_t outPlanes = h.record.outHiPlane - h.record.outLoPlane + 1;
            h.record.outColumnBytes = outPlanes * h.sampleBytes;
            h.record.outRowBytes = (out.right - out.left) * h.record.outColumnBytes + kRowPadding;
            h.outBuffer.assign(size_t(h.record.outRowBytes) * (out.bottom - out.top), 0xcd);
            h.record.outData = h.outBuffer.data();
        }
        if (!h.selection.empty()) {
            const VRect32 m = h.big.maskRect32;
            const int32_t mw = m.right - m.left;
            h.record.maskRowBytes = mw + kRowPadding;
            h.maskBuffer.assign(size_t(h.record.maskRowBytes) * (m.bottom - m.top), 0);
            for (int32_t y = m.top; y < m.bottom; ++y)
                std::memcpy(h.maskBuffer.data() + size_t(y - m.top) * h.record.maskRowBytes,
                            h.selection.data() + size_t(y) * h.imageWidth + m.left, size_t(mw));
            h.record.maskData = h.maskBuffer.data();
        }
        return noErr;
    }

    static Ptr bufferNew(uint32_t* size, uint32_t) { return static_cast<Ptr>(std::malloc(*size)); }
    static void bufferDispose(Ptr* buffer) {
        std::free(*buffer);
        *buffer = nullptr;
    }
    static uint32_t bufferSpace() { return 1u << 30; }
    static int32_t acquire(const char* name, int32_t, const void** suite) {
        if (std::strcmp(name, kPSBufferSuite) != 0) return -1;
        *suite = &bufferSuite;
        return 0;
    }
    static int32_t release(const char*, int32_t) { return 0; }

    static inline BridgeTestHost* current = nullptr;
    static inline PSBufferSuite1 bufferSuite{&bufferNew, &bufferDispose, nullptr, &bufferSpace};
    SPBasicSuite basic{&acquire, &release};
    std::vector<uint8_t> inBuffer;
    std::vector<uint8_t> maskBuffer;

public:
    // The last output tile advanceState served (rows outRowBytes apart).
    std::vector<uint8_t> outBuffer;
};
