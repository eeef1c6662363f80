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
    virtual void Prepare(const void* data, int32_t rowBytes, int32_t colBytes,
                         const VRect& rect) = 0;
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
    // 5. Sets the defect flags of the pass from the contrast buffer. Without
    //    an intensity plane every pixel reads kNeutralIntensity, as under the
    //    dialog's untouched plane, so a run without one (a replay, a run
    //    given options) gives the image the dialog showed.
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

// The intensity plane's neutral byte: the detection intensity alone decides.
inline constexpr uint8_t kNeutralIntensity = 128;

// Components of at most this many flagged pixels are cleared by
// IgnoreSmallDefects (the product and quotient in 32-bit float).
inline constexpr uint32_t MinDefectSize(int32_t tileSize) {
    const uint32_t n = uint32_t(2 * tileSize + 1);
    return n - uint32_t(float(n) * 80.0f / 100.0f);
}

// CorrectDefects fills a flagged pixel from the clean pixels of the window of
// this radius around it, over at most kMaxSweeps sweeps.
inline constexpr int32_t kWindowRadius = 3;
inline constexpr int32_t kMaxSweeps = 10;
// How far the correction reaches: a corrected pixel depends on the flags and
// pixels up to this far away, and a flag changes pixels up to this far away.
inline constexpr int32_t kCorrectionReach = kMaxSweeps * kWindowRadius;

// The contrast window's radius is the tile size up to this; the OpenCL device
// and the CPU path use the same.
inline constexpr int32_t kMaxContrastRadius = 20;

// The rectangle whose input pixels decide the corrected pixels of changed,
// for a run of Prepare through CorrectDefects over a pass that holds it (the
// pass's own edges aside, where every stage clamps). Each stage reads around
// what the next one needs:
//   CorrectDefects        kCorrectionReach
//   IgnoreSmallDefects    telling a component of minDefectSize pixels from a
//                         larger one takes the pixels up to minDefectSize away
//   MarkDefects           the pixel itself
//   contrast              its window, min(kMaxContrastRadius, tileSize)
//   median                its 3 x 3 grid, tileSize
// The grey conversion reads the pixel itself. Computed in 64 bits and held
// to the 32-bit range.
inline constexpr VRect NeededRect(const VRect& changed, int32_t tileSize) {
    const int64_t t = tileSize > 0 ? tileSize : 0;
    const int64_t reach = kCorrectionReach + int64_t(MinDefectSize(tileSize)) +
                          (t < kMaxContrastRadius ? t : kMaxContrastRadius) + t;
    const auto held = [](int64_t v) {
        return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    return {held(changed.top - reach), held(changed.left - reach), held(changed.bottom + reach),
            held(changed.right + reach)};
}

// depth 16: 16-bit engine, 32: float engine, anything else: 8-bit engine.
std::unique_ptr<FilterBase> createFilter(int16_t colorSpace, int16_t numChannels, int32_t depth);
