#include "SpyEngine.h"

#include <cstring>

const int16_t maxChannels = 4;
SpyLog gSpy;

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

    void setCallbacks(ShouldAbortCallback, ProgressStartCallback, ProgressAdvanceCallback) override {}

    void Prepare(const void* data, int32_t, int32_t, const VRect& rect) override {
        ++tile_;
        SpyCall c = call(SpyStage::Prepare);
        c.rect = rect;
        c.data = data;
        log(c);
    }
    void VisualizeSelection(void*, int32_t, int32_t, const uint8_t*, int32_t,
                            const VRect&) const override {}
    void CalculateMedianAndContrastDifference(const FilterSettings& settings, const VRect& region,
                                              const uint8_t* mask, int32_t maskRowBytes,
                                              const VRect& tile, int32_t maskOffset,
                                              const VPoint& origin) const override {
        SpyCall c = call(SpyStage::Calculate);
        c.settings = settings;
        c.rect = region;
        c.mask = mask;
        c.stride = maskRowBytes;
        c.tileRect = tile;
        c.offset = maskOffset;
        c.origin = origin;
        log(c);
    }
    void MarkDefects(const uint8_t* mask, const uint8_t* selection, int32_t selectionRowBytes,
                     const VSize& size, int32_t maskOffset, int32_t detectionIntensity,
                     const uint8_t* intensityPlane, const uint8_t* brushPlane, int32_t maskRowBytes,
                     const VPoint& origin) const override {
        SpyCall c = call(SpyStage::Mark);
        c.mask = mask;
        c.selection = selection;
        c.selectionRowBytes = selectionRowBytes;
        c.size = size;
        c.offset = maskOffset;
        c.detectionIntensity = detectionIntensity;
        c.intensity = intensityPlane;
        c.brush = brushPlane;
        c.stride = maskRowBytes;
        c.origin = origin;
        log(c);
    }
    void IgnoreSmallDefects(const VSize& size, int32_t tileSize, const VPoint& origin) const override {
        SpyCall c = call(SpyStage::IgnoreSmall);
        c.size = size;
        c.tileSize = tileSize;
        c.origin = origin;
        log(c);
    }
    void WriteOutData(const void* in, int32_t inRowBytes, int32_t inColBytes, void* out,
                      int32_t outRowBytes, int32_t outColBytes, const VSize& size,
                      int32_t maskOffset, const uint8_t* brushPlane,
                      int32_t maskRowBytes) const override {
        SpyCall c = call(SpyStage::WriteOut);
        c.size = size;
        c.offset = maskOffset;
        c.brush = brushPlane;
        c.stride = maskRowBytes;
        log(c);
        if (refused_) return;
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
        SpyCall c = call(SpyStage::Correct);
        c.size = size;
        c.origin = origin;
        c.data = data;
        // A refusal here comes after the pixels were changed, so the tile's
        // output is not its input unless the caller restores it.
        if (!refused_)
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x)
                    for (int32_t b = 0; b < pixelBytes_; ++b)
                        static_cast<uint8_t*>(data)[y * rowBytes + x * colBytes + b] ^= 0xFF;
        log(c);
    }
    bool BufferRefused() const override { return refused_; }

private:
    SpyCall call(SpyStage stage) const { return SpyCall{stage, tile_}; }
    void log(const SpyCall& c) const {
        gSpy.calls.push_back(c);
        if (gSpy.refuseTile == tile_ && gSpy.refuseStage == c.stage) refused_ = true;
    }

    int32_t pixelBytes_;
    int tile_ = -1;
    mutable bool refused_ = false;
};

}  // namespace

std::unique_ptr<FilterBase> createFilter(int16_t colorSpace, int16_t numChannels, int32_t depth) {
    gSpy.colorSpace = colorSpace;
    gSpy.channels = numChannels;
    gSpy.depth = depth;
    const int32_t sample = depth == 16 ? 2 : depth == 32 ? 4 : 1;
    return std::make_unique<SpyEngine>(numChannels * sample);
}
