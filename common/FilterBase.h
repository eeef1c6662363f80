// The defect filter engine's interface. One engine works on one rectangle of
// interleaved host pixels at a time; see each operation for what it reads and
// writes. Callbacks are called from worker threads, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "RectUtilities.h"
#include "ZUVShared.h"

using ShouldAbortCallback = std::function<bool()>;
using ProgressStartCallback = std::function<void(int32_t total)>;
using ProgressAdvanceCallback = std::function<void(int32_t count)>;

extern const int16_t maxChannels;  // 4

class FilterBase {
public:
    virtual ~FilterBase() = default;

    // 1. Replaces the stored callbacks.
    virtual void setCallbacks(ShouldAbortCallback shouldAbort, ProgressStartCallback progressStart,
                              ProgressAdvanceCallback progressAdvance) = 0;
    // 2. Makes the buffers for rect's size and fills the grey image from data
    //    (data points at rect's top-left pixel; rect gives only the size).
    virtual void Prepare(const void* data, int32_t rowBytes, int32_t colBytes, const VRect& rect) = 0;
    // 3. Halves the samples of pixels whose selection byte is 0 (preview only).
    virtual void VisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes,
                                    const uint8_t* mask, int32_t maskRowBytes,
                                    const VRect& rect) const = 0;
    // 4. Fills the median and contrast buffers over region.
    virtual void CalculateMedianAndContrastDifference(const FilterSettings& settings,
                                                      const VRect& region, const uint8_t* mask,
                                                      int32_t maskRowBytes, const VRect& tile,
                                                      int32_t maskOffset,
                                                      const VPoint& origin) const = 0;
    // 5. Sets the defect flags of the pass from the contrast buffer.
    virtual void MarkDefects(const uint8_t* mask, const uint8_t* selection,
                             int32_t selectionRowBytes, const VSize& size, int32_t maskOffset,
                             int32_t detectionIntensity, const uint8_t* intensityPlane,
                             const uint8_t* brushPlane, int32_t maskRowBytes,
                             const VPoint& origin) const = 0;
    // 6. Clears connected defect areas too small for the tile size.
    virtual void IgnoreSmallDefects(const VSize& size, int32_t tileSize,
                                    const VPoint& origin) const = 0;
    // 7. Copies pixels from in to out, except where the brush-area byte is 255.
    virtual void WriteOutData(const void* in, int32_t inRowBytes, int32_t inColBytes, void* out,
                              int32_t outRowBytes, int32_t outColBytes, const VSize& size,
                              int32_t maskOffset, const uint8_t* brushPlane,
                              int32_t maskRowBytes) const = 0;
    // 8. Writes the flags as bytes 255 / 0, except where the brush-area byte is 255.
    virtual void WriteOutDefects(uint8_t* out, int32_t outRowBytes, const VSize& size,
                                 int32_t maskOffset, const uint8_t* brushPlane,
                                 int32_t maskRowBytes, const VPoint& origin) const = 0;
    // 9. Fills flagged pixels of data in place from their clean neighbours.
    virtual void CorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, const VSize& size,
                                const VPoint& origin) const = 0;

    // True when the last Prepare, or an operation after it, gave up because the
    // host's buffer suite did not grant a buffer whole. The operation that gave
    // up left its outputs untouched, and every later one does nothing until the
    // next successful Prepare.
    virtual bool BufferRefused() const = 0;
};

// depth 16: 16-bit engine, 32: float engine, anything else: 8-bit engine.
std::unique_ptr<FilterBase> createFilter(int16_t colorSpace, int16_t numChannels, int32_t depth);
