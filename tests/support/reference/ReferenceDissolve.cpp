#include "ReferenceDissolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

#include "ParallelRows.h"
#include "ZUVAssert.h"

namespace reference {

namespace {

constexpr int16_t kMaxChannels = 4;

constexpr const char* kSource = "ZUVDissolve";

// Colour-space codes of the host's colour services that change the grey rule.
constexpr int16_t kColorSpaceCMYK = 2;
constexpr int16_t kColorSpaceLab = 3;

// 1 / 1.8 as a 32-bit float: the float engine's grey is gamma-encoded so that
// its contrasts behave like those of an 8-bit image.
constexpr float kGreyExponent = 0.5555556f;

// Asked every this many columns by the median and contrast passes, and by the
// marking and write-out passes.
constexpr int32_t kMedianAbortColumns = 64;
constexpr int32_t kRowAbortColumns = 1024;

constexpr int32_t kMaxContrastRadius = 20;

// Correction: 7 x 7 window, 48 neighbour levels, at most 10 sweeps.
constexpr int32_t kWindowRadius = 3;
constexpr int32_t kLevels = 48;
constexpr int32_t kMaxSweeps = 10;

inline int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Address of the first sample of pixel (row, col) of an interleaved host buffer.
template <typename T>
inline T* PixelAt(void* data, int32_t rowBytes, int32_t colBytes, int32_t row, int32_t col) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(data) + int64_t(row) * rowBytes +
                                int64_t(col) * colBytes);
}

template <typename T>
inline const T* PixelAt(const void* data, int32_t rowBytes, int32_t colBytes, int32_t row,
                        int32_t col) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(data) + int64_t(row) * rowBytes +
                                      int64_t(col) * colBytes);
}

// Index of pass pixel (y, x) in an image-sized one-byte plane.
inline int64_t PlaneIndex(int32_t maskOffset, int32_t maskRowBytes, int32_t y, int32_t x) {
    return int64_t(maskOffset) + int64_t(y) * maskRowBytes + x;
}

}  // namespace

const int16_t maxChannels = kMaxChannels;

// clang-format off
const float weightedMask[49] = {
    1, 1, 1, 1, 1, 1, 1,
    1, 4, 4, 4, 4, 4, 1,
    1, 4, 9, 9, 9, 4, 1,
    1, 4, 9, 0, 9, 4, 1,
    1, 4, 9, 9, 9, 4, 1,
    1, 4, 4, 4, 4, 4, 1,
    1, 1, 1, 1, 1, 1, 1,
};
// clang-format on

// ---- Factory and life ----

std::unique_ptr<FilterBase> createFilter(int16_t colorSpace, int16_t numChannels, int32_t depth) {
    ZUV_ASSERT(numChannels <= maxChannels, kSource, "numChannels <= maxChannels");
    switch (depth) {
    case 16: return std::make_unique<Dissolve<uint16_t>>(colorSpace, numChannels);
    case 32: return std::make_unique<Dissolve<float>>(colorSpace, numChannels);
    default: return std::make_unique<Dissolve<uint8_t>>(colorSpace, numChannels);
    }
}

template <typename T>
Dissolve<T>::Dissolve(int16_t colorSpace, int16_t numChannels)
    : colorSpace(colorSpace),
      numChannels(numChannels),
      medianKernel(MedianSource, "median"),
      contrastKernel(ContrastSource, "contrast") {
    // The correction accumulates at most maxChannels samples a pixel.
    ZUV_ASSERT(numChannels <= maxChannels, kSource, "numChannels <= maxChannels");
    setCallbacks(nullptr, nullptr, nullptr);
}

template <typename T>
Dissolve<T>::~Dissolve() = default;

template <typename T>
void Dissolve<T>::setCallbacks(ShouldAbortCallback abortCallback,
                               ProgressStartCallback startCallback,
                               ProgressAdvanceCallback advanceCallback) {
    // An absent callback gets the default, so the passes can call all three
    // unconditionally.
    shouldAbort = abortCallback ? std::move(abortCallback) : [] { return false; };
    progressStart = startCallback ? std::move(startCallback) : [](int32_t) {};
    progressAdvance = advanceCallback ? std::move(advanceCallback) : [](int32_t) {};
}

template <typename T>
VSize Dissolve<T>::preparedSize() const {
    if (!greyBuffer) return {0, 0};
    return {greyBuffer->width, greyBuffer->height};
}

// ---- Prepare and grey conversion ----

template <typename T>
void Dissolve<T>::Prepare(const void* data, int32_t rowBytes, int32_t colBytes, const VRect& rect) {
    const VSize size = RectSize(rect);

    // All four new buffers exist before the old ones go, so a refusal by the
    // host leaves the previous rectangle's state as it was.
    auto grey = std::make_unique<ZUVBuffer<T>>(size);
    if (!grey->granted()) {
        bufferRefused = true;
        return;
    }
    auto contrast = std::make_unique<ZUVBuffer<float>>(size);
    if (!contrast->granted()) {
        bufferRefused = true;
        return;
    }
    auto median = std::make_unique<ZUVBuffer<T>>(size);
    if (!median->granted()) {
        bufferRefused = true;
        return;
    }
    auto defect = std::make_unique<ZUVBuffer<bool>>(size);
    if (!defect->granted()) {
        bufferRefused = true;
        return;
    }
    greyBuffer = std::move(grey);
    contrastBuffer = std::move(contrast);
    medianBuffer = std::move(median);
    defectBuffer = std::move(defect);
    bufferRefused = false;

    if (shouldAbort()) return;
    ConvertToGreyScale(data, rowBytes, colBytes, size);
}

template <typename T>
void Dissolve<T>::ConvertToGreyScale(const void* data, int32_t rowBytes, int32_t colBytes,
                                     const VSize& size) const {
    parallelRows(size.height, [&](int32_t row) {
        if (shouldAbort()) return;
        T* greyRow = greyBuffer->rowPointer(row, VPointZero);
        for (int32_t x = 0; x < size.width; ++x)
            greyRow[x] = Greyscale(PixelAt<T>(data, rowBytes, colBytes, row, x));
    });
}

template <typename T>
T Dissolve<T>::Greyscale(const T* pixel) const {
    if (colorSpace == kColorSpaceCMYK) {
        ZUV_ASSERT(numChannels == 4, kSource, "numChannels == 4");
        if constexpr (std::is_integral_v<T>) {
            const float max = float(MaxPixelValue<T>());
            const float c = float(pixel[0]) / max;
            const float m = float(pixel[1]) / max;
            const float y = float(pixel[2]) / max;
            const float k = float(pixel[3]) / max;
            const float g = k * (c + m + y) / 3.0f;
            if (g < 0.0f) return 0;
            if (g > 1.0f) return MaxPixelValue<T>();
            return T(g * max);
        } else {
            // The host layer makes float engines only for RGB and grey.
            ZUVAssertFailed(kSource, "std::is_integral<T>::value");
        }
    }
    if (colorSpace == kColorSpaceLab) return pixel[0];  // lightness

    float sum = 0.0f;
    if constexpr (std::is_integral_v<T>) {
        // Every sample counts, a fourth (alpha) sample of an RGB pixel too.
        for (int32_t c = 0; c < numChannels; ++c) sum += float(pixel[c]);
        return T(sum / float(numChannels));
    } else {
        for (int32_t c = 0; c < numChannels; ++c) sum += std::pow(pixel[c], kGreyExponent);
        return sum / float(numChannels) * MaxPixelValue<float>();
    }
}

// ---- Median and contrast difference ----

template <typename T>
void Dissolve<T>::CalculateMedianAndContrastDifference(const FilterSettings& settings,
                                                       const VRect& region, const uint8_t* mask,
                                                       int32_t maskRowBytes, const VRect& tile,
                                                       int32_t maskOffset,
                                                       const VPoint& origin) const {
    if (!Usable()) return;
    if (GPUMedianAndContrastDifference(region, settings, tile, origin)) return;
    CPUMedianAndContrastDifference(region, mask, maskRowBytes, settings, RectSize(tile), maskOffset,
                                   origin, RectOrigin(tile));
}

template <typename T>
bool Dissolve<T>::GPUMedianAndContrastDifference(const VRect& region,
                                                 const FilterSettings& settings, const VRect& tile,
                                                 const VPoint& origin) const {
    // Nothing to compute on either path (for example a mask whose bounds only
    // touch the tile).
    if (RectWidth(region) <= 0 || RectHeight(region) <= 0) return true;
    if (!medianKernel || !contrastKernel) return false;

    GPUStageRequest request;
    request.region = region;
    request.tile = tile;
    request.origin = origin;
    request.darkDefects = settings.darkDefects;
    request.brightDefects = settings.brightDefects;
    request.tileSize = settings.tileSize;
    request.threshold = ContrastThreshold<T>();
    request.maxPixelValue = float(MaxPixelValue<T>());
    request.readGrey = [this](int32_t row, int32_t col, int32_t count, float* out) {
        const T* grey = greyBuffer->rowPointer(row, {0, col});
        for (int32_t i = 0; i < count; ++i) out[i] = float(grey[i]);
    };
    request.contrastAt = [this](int32_t row, int32_t col) {
        return contrastBuffer->rowPointer(row, {0, col});
    };
    request.shouldAbort = shouldAbort;
    request.progressAdvance = progressAdvance;
    return GPURunMedianAndContrast(medianKernel, contrastKernel, request);
}

template <typename T>
void Dissolve<T>::CPUMedianAndContrastDifference(const VRect& region, const uint8_t* mask,
                                                 int32_t maskRowBytes,
                                                 const FilterSettings& settings, const VSize& size,
                                                 int32_t maskOffset, const VPoint& origin,
                                                 const VPoint& tilePosition) const {
    if (!Usable()) return;
    const int32_t radius = settings.tileSize;
    const int32_t contrastRadius = std::min(kMaxContrastRadius, settings.tileSize);

    // Where the pass's top-left pixel lies in the planes' coordinates, in
    // which region is given.
    int32_t h = tilePosition.h;
    int32_t v = tilePosition.v;
    if (maskRowBytes > 0) {
        h = maskOffset % maskRowBytes;
        v = maskOffset / maskRowBytes;
    }
    const VRect passRect{0, 0, size.height, size.width};
    const Pass pass{size, origin};

    // Medians also for a radius around the region, so that the contrast
    // windows of the region's border pixels see real medians.
    const VRect medianRect =
        IntersectRect(OffsetRect(ShrinkRect(region, -radius, -radius), -h, -v), passRect);
    parallelRows(RectHeight(medianRect), [&](int32_t i) {
        const int32_t y = medianRect.top + i;
        progressAdvance(1);
        const T* greyRow = greyBuffer->rowPointer(y, origin);
        T* medianRow = medianBuffer->rowPointer(y, origin);
        for (int32_t x = medianRect.left; x < medianRect.right; ++x) {
            if (x % kMedianAbortColumns == 0 && shouldAbort()) return;
            const bool inside =
                mask == nullptr || mask[PlaneIndex(maskOffset, maskRowBytes, y, x)] != 0;
            medianRow[x] = inside ? Median(y, x, radius, pass) : greyRow[x];
        }
    });

    // The contrast windows read medians of neighbouring rows: only after the
    // whole median pass.
    const VRect contrastRect = IntersectRect(OffsetRect(region, -h, -v), passRect);
    parallelRows(RectHeight(contrastRect), [&](int32_t i) {
        const int32_t y = contrastRect.top + i;
        progressAdvance(1);
        float* contrastRow = contrastBuffer->rowPointer(y, origin);
        for (int32_t x = contrastRect.left; x < contrastRect.right; ++x) {
            if (x % kMedianAbortColumns == 0 && shouldAbort()) return;
            const bool fullyInside =
                mask == nullptr || mask[PlaneIndex(maskOffset, maskRowBytes, y, x)] == 255;
            contrastRow[x] =
                fullyInside ? ContrastDifference(y, x, contrastRadius, settings, pass) : 0.0f;
        }
    });
}

// The fifth smallest of nine grey samples on a 3 x 3 grid `radius` apart;
// near the pass's edges the nearest edge pixel is sampled again.
template <typename T>
T Dissolve<T>::Median(int32_t y, int32_t x, int32_t radius, const Pass& pass) const {
    const int32_t radiusStep = radius;
    ZUV_ASSERT(radiusStep != 0 && radius % radiusStep == 0, kSource, "radius % radiusStep == 0");
    const int32_t maxNeighbors = (2 * radius / radiusStep + 1) * (2 * radius / radiusStep + 1);

    T values[9];
    int32_t count = 0;
    for (int32_t dy = -radius; dy <= radius; dy += radiusStep) {
        const int32_t row = Clamp(y + dy, 0, pass.size.height - 1);
        const T* greyRow = greyBuffer->rowPointer(row, pass.origin);
        for (int32_t dx = -radius; dx <= radius; dx += radiusStep) {
            const int32_t col = Clamp(x + dx, 0, pass.size.width - 1);
            ZUV_ASSERT(count < maxNeighbors, kSource, "count < maxNeighbors");
            values[count++] = greyRow[col];
        }
    }
    if (count < 2) return greyBuffer->rowPointer(y, pass.origin)[x];

    // Partial selection sort up to the middle; on ties the first position
    // stays the candidate.
    const int32_t half = count / 2;
    for (int32_t i = 0; i <= half; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < count; ++j)
            if (values[j] < values[smallest]) smallest = j;
        if (smallest != i) std::swap(values[i], values[smallest]);
    }
    return values[half];
}

// How strongly pixel (y, x) stands out from its median, 0..1: a quarter of
// the grey difference, plus, when the difference reaches the threshold, how
// much rougher the grey window is than the median window (an isolated spot
// raises the grey deviation but not the median one).
template <typename T>
float Dissolve<T>::ContrastDifference(int32_t y, int32_t x, int32_t radius,
                                      const FilterSettings& settings, const Pass& pass) const {
    ZUV_ASSERT(radius > 0, kSource, "radius > 0");
    const T g = greyBuffer->rowPointer(y, pass.origin)[x];
    const T m = medianBuffer->rowPointer(y, pass.origin)[x];

    if (settings.darkDefects && !settings.brightDefects && m <= g) return 0.0f;
    if (settings.brightDefects && !settings.darkDefects && m >= g) return 0.0f;

    float d;
    if constexpr (std::is_integral_v<T>)
        d = float(std::abs(int32_t(g) - int32_t(m)));
    else
        d = std::fabs(g - m);

    float e = 0.0f;
    if (d >= ContrastThreshold<T>()) {
        // Welford's running mean and sum of squared deviations, in 32-bit
        // float, over a window clamped into the pass: always (2R + 1)^2 samples.
        float meanGrey = 0.0f, m2Grey = 0.0f;
        float meanMedian = 0.0f, m2Median = 0.0f;
        int32_t n = 0;
        for (int32_t dy = -radius; dy <= radius; ++dy) {
            const int32_t row = Clamp(y + dy, 0, pass.size.height - 1);
            const T* greyRow = greyBuffer->rowPointer(row, pass.origin);
            const T* medianRow = medianBuffer->rowPointer(row, pass.origin);
            for (int32_t dx = -radius; dx <= radius; ++dx) {
                const int32_t col = Clamp(x + dx, 0, pass.size.width - 1);
                ++n;
                const float s = float(greyRow[col]);
                const float delta = s - meanGrey;
                meanGrey = meanGrey + delta / float(n);
                m2Grey = m2Grey + delta * (s - meanGrey);
                const float sm = float(medianRow[col]);
                const float deltaMedian = sm - meanMedian;
                meanMedian = meanMedian + deltaMedian / float(n);
                m2Median = m2Median + deltaMedian * (sm - meanMedian);
            }
        }
        const float varGrey = m2Grey / float(n);
        const float varMedian = m2Median / float(n);
        const float sdDifference = std::sqrt(varGrey) - std::sqrt(varMedian);
        e = sdDifference * sdDifference / (varGrey + varMedian + 1.0f);
    }

    const float max = float(MaxPixelValue<T>());
    // std::clamp keeps a NaN, which MarkDefects then never flags.
    return std::clamp((0.25f * d + (0.75f * e) * max) / max, 0.0f, 1.0f);
}

// ---- Defect marking ----

template <typename T>
void Dissolve<T>::MarkDefects(const uint8_t* mask, const uint8_t* selection,
                              int32_t selectionRowBytes, const VSize& size, int32_t maskOffset,
                              int32_t detectionIntensity, const uint8_t* intensityPlane,
                              const uint8_t* brushPlane, int32_t maskRowBytes,
                              const VPoint& origin) const {
    if (!Usable()) return;
    const float t = float(detectionIntensity) / float(kMaxDetectionIntensity);

    parallelRows(size.height, [&](int32_t y) {
        const float* contrastRow = contrastBuffer->rowPointer(y, origin);
        bool* defectRow = defectBuffer->rowPointer(y, origin);
        const uint8_t* selectionRow =
            selection != nullptr ? selection + int64_t(y) * selectionRowBytes : nullptr;
        for (int32_t x = 0; x < size.width; ++x) {
            if (x % kRowAbortColumns == 0 && shouldAbort()) return;
            const int64_t i = PlaneIndex(maskOffset, maskRowBytes, y, x);
            if ((selectionRow != nullptr && selectionRow[x] == 0) ||
                (mask != nullptr && mask[i] != 255) ||
                (brushPlane != nullptr && brushPlane[i] == 255)) {
                defectRow[x] = false;
                continue;
            }
            // The intensity map moves the local threshold from 0 (byte 0, no
            // detection) through t (neutral) to 1 (byte 255, any contrast).
            // Without a map every pixel reads the neutral byte.
            const uint8_t b = intensityPlane != nullptr ? intensityPlane[i] : kNeutralIntensity;
            const float a = float(b) / 255.0f * 2.0f - 1.0f;
            const float localThreshold = a < 0.0f ? a * t + t : a * (1.0f - t) + t;
            // A contrast that is not a number compares false.
            defectRow[x] = contrastRow[x] > 1.0f - localThreshold;
        }
    });
}

// ---- Small-defect removal ----

template <typename T>
void Dissolve<T>::IgnoreSmallDefects(const VSize& size, int32_t tileSize,
                                     const VPoint& origin) const {
    if (!Usable()) return;
    ZUVBuffer<uint32_t> labels(size);
    if (!labels.granted()) {
        bufferRefused = true;
        return;
    }
    // A deque keeps the nodes in place as it grows: parents are pointers.
    std::deque<LabelNode> nodes;
    nodes.emplace_back(0u);  // background

    // Labelling scan in raster order: labels and unions depend on the pixels
    // scanned before, so this runs on the calling thread.
    for (int32_t y = 0; y < size.height; ++y) {
        const bool* defectRow = defectBuffer->rowPointer(y, origin);
        uint32_t* labelRow = labels.rowPointer(y, VPointZero);
        const uint32_t* upRow = y > 0 ? labels.rowPointer(y - 1, VPointZero) : nullptr;
        for (int32_t x = 0; x < size.width; ++x) {
            if (!defectRow[x]) {
                labelRow[x] = 0;
                continue;
            }
            uint32_t neighbours[4];
            int32_t count = 0;
            const auto collect = [&](uint32_t label) {
                if (label != 0) neighbours[count++] = label;
            };
            if (x > 0) collect(labelRow[x - 1]);
            if (y > 0) {
                collect(upRow[x]);
                if (x > 0) collect(upRow[x - 1]);
                if (x + 1 < size.width) collect(upRow[x + 1]);
            }

            uint32_t label;
            if (count == 0) {
                label = uint32_t(nodes.size());
                nodes.emplace_back(label);
            } else {
                label = *std::min_element(neighbours, neighbours + count);
                for (int32_t k = 0; k < count; ++k)
                    if (neighbours[k] != label)
                        nodes[neighbours[k]].root()->parent = nodes[label].root();
            }
            labelRow[x] = label;
            nodes[label].count += 1;
        }
    }

    // Resolution: every root collects the counts of its component's nodes.
    std::vector<uint32_t> labelMap(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
        LabelNode* root = nodes[k].root();
        labelMap[k] = root->label;
        if (root != &nodes[k]) root->count += nodes[k].count;
    }

    const uint32_t n = uint32_t(2 * tileSize + 1);
    const uint32_t minDefectSize = n - uint32_t(float(n) * 80.0f / 100.0f);

    parallelRows(size.height, [&](int32_t y) {
        bool* defectRow = defectBuffer->rowPointer(y, origin);
        const uint32_t* labelRow = labels.rowPointer(y, VPointZero);
        for (int32_t x = 0; x < size.width; ++x)
            if (defectRow[x] && nodes[labelMap[labelRow[x]]].count <= minDefectSize)
                defectRow[x] = false;
    });
}

// ---- Write-out ----

template <typename T>
void Dissolve<T>::WriteOutData(const void* in, int32_t inRowBytes, int32_t inColBytes, void* out,
                               int32_t outRowBytes, int32_t outColBytes, const VSize& size,
                               int32_t maskOffset, const uint8_t* brushPlane,
                               int32_t maskRowBytes) const {
    if (!Usable()) return;
    parallelRows(size.height, [&](int32_t y) {
        progressAdvance(1);
        for (int32_t x = 0; x < size.width; ++x) {
            if (x % kRowAbortColumns == 0 && shouldAbort()) return;
            // Brush-area byte 255: the earlier result around a new stroke stays.
            if (brushPlane != nullptr &&
                brushPlane[PlaneIndex(maskOffset, maskRowBytes, y, x)] == 255)
                continue;
            const T* source = PixelAt<T>(in, inRowBytes, inColBytes, y, x);
            T* target = PixelAt<T>(out, outRowBytes, outColBytes, y, x);
            for (int32_t c = 0; c < numChannels; ++c) target[c] = source[c];
        }
    });
}

template <typename T>
void Dissolve<T>::WriteOutDefects(uint8_t* out, int32_t outRowBytes, const VSize& size,
                                  int32_t maskOffset, const uint8_t* brushPlane,
                                  int32_t maskRowBytes, const VPoint& origin) const {
    if (!Usable()) return;
    parallelRows(size.height, [&](int32_t y) {
        progressAdvance(1);
        const bool* defectRow = defectBuffer->rowPointer(y, origin);
        uint8_t* outRow = out + int64_t(y) * outRowBytes;
        for (int32_t x = 0; x < size.width; ++x) {
            if (x % kRowAbortColumns == 0 && shouldAbort()) return;
            if (brushPlane != nullptr &&
                brushPlane[PlaneIndex(maskOffset, maskRowBytes, y, x)] == 255)
                continue;
            outRow[x] = defectRow[x] ? 255 : 0;
        }
    });
}

// ---- Correction ----

// Fills every flagged pixel from the clean pixels of its 7 x 7 window, best
// supported pixels first, over sweeps that each reach three pixels further
// into a defect. Within a sweep the sources are the pixels clean at its start;
// filled pixels become sources at the commit that ends the sweep.
//
// The Defect bytes are read across rows while their own rows update them, so
// they are relaxed atomics (plain byte moves on the targets we build for).
template <typename T>
void Dissolve<T>::CorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, const VSize& size,
                                 const VPoint& origin) const {
    if (!Usable()) return;
    const int32_t width = size.width;
    const int32_t height = size.height;
    const int64_t pixelCount = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
    std::unique_ptr<std::atomic<Defect>[]> defects(new std::atomic<Defect>[size_t(pixelCount)]);
    const auto defectAt = [&](int32_t y, int32_t x) -> std::atomic<Defect>& {
        return defects[size_t(int64_t(y) * width + x)];
    };
    const auto load = [&](int32_t y, int32_t x) {
        return defectAt(y, x).load(std::memory_order_relaxed);
    };
    const auto store = [&](int32_t y, int32_t x, Defect value) {
        defectAt(y, x).store(value, std::memory_order_relaxed);
    };
    // Calls visit(dy, dx, row, col) for every clean pixel of the window of the
    // defective pixel (y, x) that lies inside the pass, in window order.
    const auto forEachCleanNeighbour = [&](int32_t y, int32_t x, const auto& visit) {
        const Defect defectPixel = load(y, x);
        ZUV_ASSERT(defectPixel.defective, kSource, "(*defectPixel).defective");
        for (int32_t dy = -kWindowRadius; dy <= kWindowRadius; ++dy) {
            const int32_t row = y + dy;
            if (row < 0 || row >= height) continue;
            for (int32_t dx = -kWindowRadius; dx <= kWindowRadius; ++dx) {
                const int32_t col = x + dx;
                if (col < 0 || col >= width) continue;
                if (!load(row, col).defective) visit(dy, dx, row, col);
            }
        }
    };

    parallelRows(height, [&](int32_t y) {
        const bool* defectRow = defectBuffer->rowPointer(y, origin);
        for (int32_t x = 0; x < width; ++x) {
            Defect initial{};
            initial.defective = defectRow[x] ? 1 : 0;
            store(y, x, initial);
        }
    });

    std::atomic<int32_t> pendingCount{0};
    int32_t sweeps = 0;
    do {
        pendingCount = 0;

        // Count pass: clean neighbours of every defective pixel.
        parallelRows(height, [&](int32_t y) {
            if (shouldAbort()) return;
            int32_t defectiveInRow = 0;
            for (int32_t x = 0; x < width; ++x) {
                Defect pixel = load(y, x);
                int32_t clean = 0;
                if (pixel.defective) {
                    forEachCleanNeighbour(y, x,
                                          [&](int32_t, int32_t, int32_t, int32_t) { ++clean; });
                    ++defectiveInRow;
                }
                pixel.neighbourCount = uint8_t(clean);
                pixel.pending = pixel.defective;
                store(y, x, pixel);
            }
            pendingCount.fetch_add(defectiveInRow);
        });

        progressStart(kLevels);
        for (int32_t level = kLevels; level >= 1; --level) {
            progressAdvance(1);
            parallelRows(height, [&](int32_t y) {
                if (shouldAbort()) return;
                int32_t filled = 0;
                for (int32_t x = 0; x < width; ++x) {
                    Defect pixel = load(y, x);
                    // A pixel is filled once a sweep; pending also keeps an
                    // interrupted sweep from filling a pixel that was cleaned.
                    if (!pixel.pending || pixel.neighbourCount != level) continue;
                    float sums[kMaxChannels] = {};
                    float weightSum = 0.0f;
                    forEachCleanNeighbour(
                        y, x, [&](int32_t dy, int32_t dx, int32_t row, int32_t col) {
                            const float w =
                                weightedMask[(dy + kWindowRadius) * 7 + (dx + kWindowRadius)];
                            weightSum += w;
                            const T* source = PixelAt<T>(data, rowBytes, colBytes, row, col);
                            for (int32_t c = 0; c < numChannels; ++c)
                                sums[c] += w * float(source[c]);
                        });
                    T* target = PixelAt<T>(data, rowBytes, colBytes, y, x);
                    for (int32_t c = 0; c < numChannels; ++c) target[c] = T(sums[c] / weightSum);
                    pixel.pending = 0;
                    store(y, x, pixel);
                    ++filled;
                }
                pendingCount.fetch_sub(filled);
            });
        }

        // Commit: the filled pixels become clean sources for the next sweep.
        parallelRows(height, [&](int32_t y) {
            if (shouldAbort()) return;
            for (int32_t x = 0; x < width; ++x) {
                Defect pixel = load(y, x);
                pixel.defective = pixel.pending;
                store(y, x, pixel);
            }
        });
        ++sweeps;
    } while (pendingCount > 0 && sweeps < kMaxSweeps);
}

// ---- Selection dimming (preview) ----

template <typename T>
void Dissolve<T>::VisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes,
                                     const uint8_t* mask, int32_t maskRowBytes,
                                     const VRect& rect) const {
    if (!Usable() || mask == nullptr) return;
    const VSize size = RectSize(rect);
    parallelRows(size.height, [&](int32_t y) {
        if (shouldAbort()) return;
        const uint8_t* maskRow = mask + int64_t(y) * maskRowBytes;
        for (int32_t x = 0; x < size.width; ++x) {
            if (maskRow[x] != 0) continue;
            T* pixel = PixelAt<T>(data, rowBytes, colBytes, y, x);
            for (int32_t c = 0; c < numChannels; ++c) {
                if constexpr (std::is_integral_v<T>)
                    pixel[c] = T(double(pixel[c]) * 0.5);
                else
                    pixel[c] = pixel[c] * 0.5f;
            }
        }
    });
}

template class Dissolve<uint8_t>;
template class Dissolve<uint16_t>;
template class Dissolve<float>;

}  // namespace reference
