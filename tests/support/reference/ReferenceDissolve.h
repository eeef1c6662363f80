// The engine as first written, stage by stage as its algorithms state them,
// kept unchanged as the oracle that the engine's faster passes are compared
// against. Not built into the plug-in.
// The defect filter engine: one class template over the pixel sample type
// (8-bit, 16-bit on the host's 0..32768 scale, 32-bit float). This is the
// reference implementation: faster paths are compared against it, so it
// follows the algorithms step by step and favours plain loops.
//
// Buffers of an engine (all of the size of the rectangle last prepared, with
// (0, 0) at its top-left pixel):
//   greyBuffer      written by Prepare, read by the median and contrast stage
//   medianBuffer    written and read by the median and contrast stage (CPU)
//   contrastBuffer  written by the median and contrast stage, read by MarkDefects
//   defectBuffer    written by MarkDefects and IgnoreSmallDefects, read by the
//                   write-outs and CorrectDefects
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "FilterBase.h"
#include "GPUUtilities.h"
#include "ZUVBuffer.h"

namespace reference {

// ---- Per-type traits ----
//
// MaxPixelValue is the top of the scale on which grey values, medians and the
// contrast threshold are expressed, and ContrastThreshold the smallest grey
// difference from the median that earns the neighbourhood comparison.
//
// The float engine uses the 8-bit scale: grey = mean(s ^ (1/1.8)) x 255, with
// Max 255 and a threshold of two levels. The contrast formula mixes the grey
// difference with Max, so grey, median, threshold and Max must share one
// scale; with the 8-bit scale a float image made from an 8-bit one
// (s = (v / 255) ^ 1.8) gives the defect flags of the 8-bit engine, and the
// OpenCL path receives the same values. The threshold sits just below 2.0:
// such an image's grey values are whole levels only up to float rounding, and
// a difference of exactly two levels that arrives as 1.9999 must still count,
// as it does in the 8-bit engine (at 2.0 a good part of the flags near the
// threshold came out differently).
template <typename T>
constexpr T MaxPixelValue();
template <>
constexpr uint8_t MaxPixelValue<uint8_t>() {
    return 255;
}
template <>
constexpr uint16_t MaxPixelValue<uint16_t>() {
    return 32768;
}
template <>
constexpr float MaxPixelValue<float>() {
    return 255.0f;
}

template <typename T>
constexpr float ContrastThreshold();
template <>
constexpr float ContrastThreshold<uint8_t>() {
    return 2.0f;
}
// Four 8-bit levels on the 0..32768 scale.
template <>
constexpr float ContrastThreshold<uint16_t>() {
    return 514.0f;
}
template <>
constexpr float ContrastThreshold<float>() {
    return 1.99f;
}

// ---- Small-defect removal ----

// One node of the label forest. No path compression and no union by rank:
// root() walks the chain every time.
struct LabelNode {
    explicit LabelNode(uint32_t label) : parent(this), label(label), count(0) {}
    LabelNode(const LabelNode&) = delete;  // parent may point at the node itself
    LabelNode& operator=(const LabelNode&) = delete;

    LabelNode* root() {
        LabelNode* node = this;
        while (node->parent != node) node = node->parent;
        return node;
    }

    LabelNode* parent;
    uint32_t label;  // the node's index in the node list
    uint32_t count;  // pixels counted here; after resolution a root holds its component's size
};

// ---- Correction ----

// Working state of one pixel during CorrectDefects.
struct Defect {
    uint8_t neighbourCount : 6;  // clean pixels in the 7 x 7 window (defective pixels only)
    uint8_t defective : 1;       // still holds a defect value
    uint8_t pending : 1;         // defective at the start of the sweep and not filled yet
};
static_assert(sizeof(Defect) == 1);

// Fill weights of the 7 x 7 window, indexed by (dy + 3) x 7 + (dx + 3): 9 on
// the inner ring, 4 on the middle ring, 1 on the outer ring, 0 at the centre.
extern const float weightedMask[49];

// ---- The engine ----

template <typename T>
class Dissolve final : public FilterBase {
public:
    Dissolve(int16_t colorSpace, int16_t numChannels);
    ~Dissolve() override;

    void setCallbacks(ShouldAbortCallback shouldAbort, ProgressStartCallback progressStart,
                      ProgressAdvanceCallback progressAdvance) override;
    void Prepare(const void* data, int32_t rowBytes, int32_t colBytes, const VRect& rect) override;
    void VisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes, const uint8_t* mask,
                            int32_t maskRowBytes, const VRect& rect) const override;
    void CalculateMedianAndContrastDifference(const FilterSettings& settings, const VRect& region,
                                              const uint8_t* mask, int32_t maskRowBytes,
                                              const VRect& tile, int32_t maskOffset,
                                              const VPoint& origin) const override;
    void MarkDefects(const uint8_t* mask, const uint8_t* selection, int32_t selectionRowBytes,
                     const VSize& size, int32_t maskOffset, int32_t detectionIntensity,
                     const uint8_t* intensityPlane, const uint8_t* brushPlane, int32_t maskRowBytes,
                     const VPoint& origin) const override;
    void IgnoreSmallDefects(const VSize& size, int32_t tileSize,
                            const VPoint& origin) const override;
    void WriteOutData(const void* in, int32_t inRowBytes, int32_t inColBytes, void* out,
                      int32_t outRowBytes, int32_t outColBytes, const VSize& size,
                      int32_t maskOffset, const uint8_t* brushPlane,
                      int32_t maskRowBytes) const override;
    void WriteOutDefects(uint8_t* out, int32_t outRowBytes, const VSize& size, int32_t maskOffset,
                         const uint8_t* brushPlane, int32_t maskRowBytes,
                         const VPoint& origin) const override;
    void CorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, const VSize& size,
                        const VPoint& origin) const override;
    bool BufferRefused() const override { return bufferRefused; }

    // The two back ends of the median and contrast stage.
    //
    // OpenCL: true when the call is handled (computed, cancelled, or an empty
    // region with nothing to compute); false when the CPU path must run.
    bool GPUMedianAndContrastDifference(const VRect& region, const FilterSettings& settings,
                                        const VRect& tile, const VPoint& origin) const;
    // CPU: size is the tile's size. The tile's position in the planes comes
    // from maskOffset and maskRowBytes; when maskRowBytes is not positive (no
    // mask plane, and the final run's row length is not known yet) it is
    // taken from tilePosition, the tile's top-left as the OpenCL path does.
    void CPUMedianAndContrastDifference(const VRect& region, const uint8_t* mask,
                                        int32_t maskRowBytes, const FilterSettings& settings,
                                        const VSize& size, int32_t maskOffset, const VPoint& origin,
                                        const VPoint& tilePosition) const;

    // The grey value of one pixel of numChannels samples.
    T Greyscale(const T* pixel) const;

    // Read access to the buffers, in buffer coordinates (for tests and tools).
    VSize preparedSize() const;
    T greyAt(int32_t row, int32_t col) const { return *greyBuffer->rowPointer(row, {0, col}); }
    T medianAt(int32_t row, int32_t col) const { return *medianBuffer->rowPointer(row, {0, col}); }
    float contrastAt(int32_t row, int32_t col) const {
        return *contrastBuffer->rowPointer(row, {0, col});
    }
    bool defectAt(int32_t row, int32_t col) const {
        return *defectBuffer->rowPointer(row, {0, col});
    }

private:
    // What one median and contrast pass works on: the pass's size (edge
    // clamping) and where its top-left pixel lies in the buffers.
    struct Pass {
        VSize size;
        VPoint origin;
    };

    void ConvertToGreyScale(const void* data, int32_t rowBytes, int32_t colBytes,
                            const VSize& size) const;
    T Median(int32_t y, int32_t x, int32_t radius, const Pass& pass) const;
    float ContrastDifference(int32_t y, int32_t x, int32_t radius, const FilterSettings& settings,
                             const Pass& pass) const;
    // False when the engine has no usable buffers: no Prepare yet, or the
    // host refused one since the last successful Prepare.
    bool Usable() const { return !bufferRefused && greyBuffer != nullptr; }

    int16_t colorSpace;
    int16_t numChannels;
    ShouldAbortCallback shouldAbort;
    ProgressStartCallback progressStart;
    ProgressAdvanceCallback progressAdvance;
    GPUKernel medianKernel;
    GPUKernel contrastKernel;
    std::unique_ptr<ZUVBuffer<T>> greyBuffer;
    std::unique_ptr<ZUVBuffer<T>> medianBuffer;
    std::unique_ptr<ZUVBuffer<float>> contrastBuffer;
    std::unique_ptr<ZUVBuffer<bool>> defectBuffer;
    // Set when the host did not grant a buffer whole; the operations are
    // const toward the caller but must remember this until the next Prepare.
    mutable bool bufferRefused = false;
};

extern template class Dissolve<uint8_t>;
extern template class Dissolve<uint16_t>;
extern template class Dissolve<float>;

}  // namespace reference
