// A small in-process host for the bridge tests: one image in the host's own
// convention, a filter rectangle anywhere in it, advanceState serving the
// requested rectangle and planes (rows padded, so strides matter), an
// optional selection and a buffer suite from the heap with a memory budget
// (unlimited unless set) that refuses what does not fit, as zuvo-host's does.
// Output rectangles asked for are written back into output (the image as the
// host would keep it after a run) at the next advanceState or commitOutput.
// Installed as the current host record for its lifetime; one at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "HostFilterInterface.h"
#include "ZUVPlugin.h"
#include "ZUVSuites.h"

class BridgeTestHost {
public:
    // sampleBytes 1, 2 or 4 (depth 8, 16, 32); channels interleaved.
    BridgeTestHost(int32_t imageWidth, int32_t imageHeight, int16_t imageMode, int16_t planes,
                   int32_t depth, VRect filterRect)
        : imageWidth(imageWidth),
          imageHeight(imageHeight),
          planes(planes),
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
    // The output tile served last goes into output (the input image until a
    // run writes it).
    void commitOutput() {
        if (output.empty()) output = pixels;
        const VRect32 o = pendingOut;
        const int32_t n = record.outHiPlane - record.outLoPlane + 1;
        for (int32_t y = o.top; y < o.bottom; ++y)
            for (int32_t x = o.left; x < o.right; ++x)
                std::memcpy(
                    output.data() +
                        ((size_t(y) * imageWidth + x) * planes + record.outLoPlane) * sampleBytes,
                    outBuffer.data() + size_t(y - o.top) * record.outRowBytes +
                        size_t(x - o.left) * record.outColumnBytes,
                    size_t(n) * sampleBytes);
        pendingOut = {};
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
    std::vector<uint8_t> output;  // empty until an output tile is committed
    OSErr advanceResult = noErr;
    int advanceCalls = 0;
    // The buffer suite's budget, what of it is in use and the most that was.
    uint64_t memoryBudget = UINT64_MAX;
    uint64_t memoryUsed = 0;
    uint64_t memoryPeak = 0;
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
        h.commitOutput();
        const VRect32 out = h.big.outRect32;
        if (out.right > out.left && out.bottom > out.top) {
            h.record.outColumnBytes =
                (h.record.outHiPlane - h.record.outLoPlane + 1) * h.sampleBytes;
            h.record.outRowBytes = (out.right - out.left) * h.record.outColumnBytes + kRowPadding;
            h.outBuffer.assign(size_t(h.record.outRowBytes) * (out.bottom - out.top), 0xee);
            h.record.outData = h.outBuffer.data();
            h.pendingOut = out;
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

    static Ptr bufferNew(uint32_t* size, uint32_t) {
        std::lock_guard<std::mutex> lock(current->memoryMutex);
        if (*size > current->memoryBudget - current->memoryUsed) {
            *size = 0;
            return nullptr;
        }
        Ptr buffer = static_cast<Ptr>(std::malloc(*size));
        current->sizes[buffer] = *size;
        current->memoryUsed += *size;
        current->memoryPeak = std::max(current->memoryPeak, current->memoryUsed);
        return buffer;
    }
    static void bufferDispose(Ptr* buffer) {
        if (current) {
            std::lock_guard<std::mutex> lock(current->memoryMutex);
            current->memoryUsed -= current->sizes[*buffer];
            current->sizes.erase(*buffer);
        }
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
    std::vector<uint8_t> outBuffer;
    VRect32 pendingOut{};
    std::mutex memoryMutex;  // the engine asks for buffers from its workers
    std::map<const void*, uint32_t> sizes;
};
