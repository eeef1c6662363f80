/*
 * Supplies a createFilter whose engine does no detection but notes the arguments of the processing
 * stages in the global gSpy. Prepare opens a new tile, and the stages after it are logged under
 * that tile's number. A test can name a tile and a stage in gSpy; once that stage is logged, the
 * engine reports a refused buffer and stops changing pixels, though it goes on logging. Calls from
 * successive engines pile up in the same log, so it has to be reset between tests.
 */
#include "SpyEngine.h"

#include <cstring>

const int16_t maxChannels = 4;
SpyLog gSpy;

// Returns copies in call order. Their pointers do not keep the buffers alive, so after a run they
// are good for comparing addresses, not for reading.
std::vector<SpyCall> SpyLog::of(SpyStage stage) const {
    std::vector<SpyCall> out;
    for (const SpyCall& c : calls)
        if (c.stage == stage) out.push_back(c);
    return out;
}

namespace {

class SpyEngine final : public FilterBase {
public:
    SpyEngine(int32_t pixelBytes) : pixelBytes_(pixelBytes) { ++gSpy.created; }
    ~SpyEngine() override { ++gSpy.destroyed; }

    void setCallbacks(ShouldAbortCallback, ProgressStartCallback,
                      ProgressAdvanceCallback) override {}

    void Prepare(const void* data, int32_t, int32_t, const VRect& rect) override {
        // Raised before logging, so Prepare's own entry already carries the new number; the first
        // tile is 0.
        ++tile_;
        log({.stage = SpyStage::Prepare, .rect = rect, .data = data});
    }
    void VisualizeSelection(void*, int32_t, int32_t, const uint8_t*, int32_t,
                            const VRect&) const override {}
    void CalculateMedianAndContrastDifference(const FilterSettings& settings, const VRect& region,
                                              const uint8_t* mask, int32_t maskRowBytes,
                                              const VRect& tile, int32_t maskOffset,
                                              const VPoint& origin) const override {
        log({.stage = SpyStage::Calculate,
             .rect = region,
             .tileRect = tile,
             .offset = maskOffset,
             .origin = origin,
             .mask = mask,
             .stride = maskRowBytes,
             .settings = settings});
    }
    void MarkDefects(const uint8_t* mask, const uint8_t* selection, int32_t selectionRowBytes,
                     const VSize& size, int32_t maskOffset, int32_t detectionIntensity,
                     const uint8_t* intensityPlane, const uint8_t* brushPlane, int32_t maskRowBytes,
                     const VPoint& origin) const override {
        log({.stage = SpyStage::Mark,
             .size = size,
             .offset = maskOffset,
             .origin = origin,
             .mask = mask,
             .stride = maskRowBytes,
             .selection = selection,
             .selectionRowBytes = selectionRowBytes,
             .intensity = intensityPlane,
             .brush = brushPlane,
             .detectionIntensity = detectionIntensity});
    }
    void IgnoreSmallDefects(const VSize& size, int32_t tileSize,
                            const VPoint& origin) const override {
        log({.stage = SpyStage::IgnoreSmall, .size = size, .origin = origin, .tileSize = tileSize});
    }
    void WriteOutData(const void* in, int32_t inRowBytes, int32_t inColBytes, void* out,
                      int32_t outRowBytes, int32_t outColBytes, const VSize& size,
                      int32_t maskOffset, const uint8_t* brushPlane,
                      int32_t maskRowBytes) const override {
        log({.stage = SpyStage::WriteOut,
             .size = size,
             .offset = maskOffset,
             .stride = maskRowBytes,
             .brush = brushPlane});
        // Logging comes first, so a refusal set for this very stage already leaves the tile's
        // output unwritten, as does one from an earlier stage.
        if (refused_) return;
        // Input and output have their own row and column steps. With 3-byte pixels at a column
        // step of 4, the fourth output byte is left alone.
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x)
                std::memcpy(static_cast<char*>(out) + y * outRowBytes + x * outColBytes,
                            static_cast<const char*>(in) + y * inRowBytes + x * inColBytes,
                            size_t(pixelBytes_));
    }
    void WriteOutDefects(uint8_t*, int32_t, const VSize&, int32_t, const uint8_t*, int32_t,
                         const VPoint&) const override {}
    void CorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, const VSize& size,
                        const VPoint& origin) const override {
        // A refusal here comes after the pixels were changed, so the tile's
        // output is not its input unless the caller restores it.
        if (!refused_)
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x)
                    for (int32_t b = 0; b < pixelBytes_; ++b)
                        static_cast<uint8_t*>(data)[y * rowBytes + x * colBytes + b] ^= 0xFF;
        log({.stage = SpyStage::Correct, .size = size, .origin = origin, .data = data});
    }
    bool BufferRefused() const override { return refused_; }

private:
    // Records the call on the current tile; fields the stage has no use for
    // keep their defaults.
    void log(SpyCall c) const {
        c.tile = tile_;
        gSpy.calls.push_back(c);
        // The default refuseTile of -1 never matches: refuseStage is then Prepare, which logs only
        // after raising tile_ to 0 or more. Nothing clears refused_, so a refusal lasts for the
        // engine's life.
        if (gSpy.refuseTile == tile_ && gSpy.refuseStage == c.stage) refused_ = true;
    }

    int32_t pixelBytes_;
    int tile_ = -1;
    // Mutable because the const stages set it through log.
    mutable bool refused_ = false;
};

}  // namespace

std::unique_ptr<FilterBase> createFilter(int16_t colorSpace, int16_t numChannels, int32_t depth) {
    gSpy.colorSpace = colorSpace;
    gSpy.channels = numChannels;
    gSpy.depth = depth;
    // Bytes per sample: three channels at depth 16 give 6 bytes per pixel. Depths other than 16
    // and 32 count as one byte.
    const int32_t sample = depth == 16 ? 2 : depth == 32 ? 4 : 1;
    return std::make_unique<SpyEngine>(numChannels * sample);
}
