#include "ZUVDissolve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "ParallelRows.h"
#include "ZUVAssert.h"
#include "ZUVContrastWindow.h"
#include "ZUVDissolveInternal.h"
#include "ZUVMedianRow.h"

namespace {

using namespace dissolve;

// Colour-space codes of the host's colour services that change the grey rule.
constexpr int16_t kColorSpaceCMYK = 2;
constexpr int16_t kColorSpaceLab = 3;

// 1 / 1.8 as a 32-bit float: the float engine's grey is gamma-encoded so that
// its contrasts behave like those of an 8-bit image.
constexpr float kGreyExponent = 0.5555556f;

// Asked every this many columns by the median and contrast passes.
constexpr int32_t kMedianAbortColumns = 64;

// Rows a contrast band carries its window sums over (at most; tbb halves
// ranges down to half this). Loading a band costs 2R + 1 rows of sums.
constexpr int32_t kContrastBandRows = 64;

// The grey difference |g - m| of the contrast stage.
template <typename T>
inline float GreyDifference(T g, T m) {
    if constexpr (std::is_integral_v<T>)
        return float(std::abs(int32_t(g) - int32_t(m)));
    else
        return std::fabs(g - m);
}

// The first column at or after left that asks shouldAbort (columns from the
// pass's left edge that are multiples of kMedianAbortColumns).
inline int32_t FirstQuestionColumn(int32_t left) {
    return (left + kMedianAbortColumns - 1) / kMedianAbortColumns * kMedianAbortColumns;
}

// The contrast of grey difference d and roughness e on a scale topped by max,
// 0..1. std::clamp keeps a NaN, which MarkDefects then never flags.
inline float ContrastValue(float d, float e, float max) {
    return std::clamp((0.25f * d + (0.75f * e) * max) / max, 0.0f, 1.0f);
}

// The mean of N integer samples a pixel along a row, in the arithmetic of
// Greyscale, with the channel count known to the compiler.
template <typename T, int N>
void MeanRow(const uint8_t* pixels, int32_t colBytes, int32_t width, T* grey) {
    for (int32_t x = 0; x < width; ++x, pixels += colBytes) {
        const T* pixel = reinterpret_cast<const T*>(pixels);
        float sum = 0.0f;
        for (int32_t c = 0; c < N; ++c) sum += float(pixel[c]);
        grey[x] = T(sum / float(N));
    }
}

// A new buffer of the given size, or null when the host did not grant it whole.
template <typename B>
std::unique_ptr<ZUVBuffer<B>> GrantedBuffer(const VSize& size) {
    auto buffer = std::make_unique<ZUVBuffer<B>>(size);
    if (!buffer->granted()) return nullptr;
    return buffer;
}

}  // namespace

const int16_t maxChannels = kMaxChannels;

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
    abortAsked = abortCallback != nullptr;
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

    // The tiles of a run reuse the buffers of the tile before when they hold
    // this one: fresh memory from the host is mapped and zeroed by the
    // system at every tile, which costs more than the grey conversion.
    if (Usable() && greyBuffer->holds(size) && contrastBuffer->holds(size) &&
        medianBuffer->holds(size) && defectBuffer->holds(size)) {
        greyBuffer->reshape(size);
        contrastBuffer->reshape(size);
        medianBuffer->reshape(size);
        defectBuffer->reshape(size);
        if (shouldAbort()) return;
        ConvertToGreyScale(data, rowBytes, colBytes, size);
        return;
    }

    // All four new buffers exist before the old ones go, so a refusal by the
    // host leaves the previous rectangle's state as it was. After a refusal
    // the later buffers are not asked for.
    auto grey = GrantedBuffer<T>(size);
    auto contrast = grey ? GrantedBuffer<float>(size) : nullptr;
    auto median = contrast ? GrantedBuffer<T>(size) : nullptr;
    auto defect = median ? GrantedBuffer<bool>(size) : nullptr;
    if (!defect) {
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
    using MeanRowFunction = void (*)(const uint8_t*, int32_t, int32_t, T*);
    MeanRowFunction meanRow = nullptr;
    if constexpr (std::is_integral_v<T>) {
        if (colorSpace != kColorSpaceCMYK && colorSpace != kColorSpaceLab) {
            constexpr MeanRowFunction kMeanRows[] = {MeanRow<T, 1>, MeanRow<T, 2>, MeanRow<T, 3>,
                                                     MeanRow<T, 4>};
            if (numChannels >= 1 && numChannels <= 4) meanRow = kMeanRows[numChannels - 1];
        }
    }
    parallelRows(size.height, [&](int32_t row) {
        if (shouldAbort()) return;
        T* greyRow = greyBuffer->rowPointer(row, VPointZero);
        if (meanRow) {
            meanRow(static_cast<const uint8_t*>(data) + int64_t(row) * rowBytes, colBytes,
                    size.width, greyRow);
            return;
        }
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
    const int32_t medianLeft = medianRect.left, medianRight = medianRect.right;
    const auto maskRowOf = [&](int32_t y) {
        return mask != nullptr ? mask + PlaneIndex(maskOffset, maskRowBytes, y, 0) : nullptr;
    };
    // Rows in chunks, each with its own column scratch. The medians of a row
    // come in runs between the columns that ask shouldAbort. A row asks only
    // at those columns, also after an earlier row has stopped: the columns
    // before its first question are written, as they are pixel by pixel.
    // Those come from the per-pixel median (the same value), and the row asks
    // its first question before sorting its columns, so a cancelled pass
    // ends after the questions alone.
    const int32_t firstQuestion = FirstQuestionColumn(medianLeft);
    parallelFor(tbb::blocked_range<int32_t>(0, RectHeight(medianRect)),
                [&](const tbb::blocked_range<int32_t>& rows) {
                    std::optional<MedianRow<T>> sorter;  // made by the first row that sorts
                    for (int32_t i = rows.begin(); i != rows.end(); ++i) {
                        const int32_t y = medianRect.top + i;
                        progressAdvance(1);
                        const T* greyRow = greyBuffer->rowPointer(y, origin);
                        T* medianRow = medianBuffer->rowPointer(y, origin);
                        const uint8_t* maskRow = maskRowOf(y);
                        const auto pixelMedian = [&](int32_t x) {
                            return maskRow == nullptr || maskRow[x] != 0
                                       ? Median(y, x, radius, pass)
                                       : greyRow[x];
                        };
                        if (radius < 1) {
                            // Not a tile size the settings allow: the per-pixel median
                            // checks its own invariants.
                            for (int32_t x = medianLeft; x < medianRight; ++x) {
                                if (x % kMedianAbortColumns == 0 && shouldAbort()) break;
                                medianRow[x] = pixelMedian(x);
                            }
                            continue;
                        }
                        int32_t x = medianLeft;
                        if (firstQuestion < medianRight) {
                            for (; x < firstQuestion; ++x) medianRow[x] = pixelMedian(x);
                            if (shouldAbort()) continue;
                        }
                        if (!sorter) sorter.emplace(radius, size.width, medianLeft, medianRight);
                        sorter->sortColumns(
                            greyBuffer->rowPointer(std::max(y - radius, 0), origin), greyRow,
                            greyBuffer->rowPointer(std::min(y + radius, size.height - 1), origin));
                        while (x < medianRight) {
                            if (x != firstQuestion && x % kMedianAbortColumns == 0 && shouldAbort())
                                break;
                            const int32_t end = std::min(
                                medianRight, (x / kMedianAbortColumns + 1) * kMedianAbortColumns);
                            sorter->medians(x, end - x, medianRow + x);
                            if constexpr (std::is_floating_point_v<T>)
                                for (int32_t k = x; k < end; ++k)
                                    if (sorter->hasNaN(k))
                                        medianRow[k] = Median(y, k, radius, pass);
                            if (maskRow != nullptr)
                                for (int32_t k = x; k < end; ++k)
                                    if (maskRow[k] == 0) medianRow[k] = greyRow[k];
                            x = end;
                        }
                    }
                });

    // The contrast windows read medians of neighbouring rows: only after the
    // whole median pass.
    const VRect contrastRect = IntersectRect(OffsetRect(region, -h, -v), passRect);
    const int32_t contrastLeft = contrastRect.left, contrastRight = contrastRect.right;
    const float threshold = ContrastThreshold<T>();
    const float max = float(MaxPixelValue<T>());
    const bool onlyDark = settings.darkDefects && !settings.brightDefects;
    const bool onlyBright = settings.brightDefects && !settings.darkDefects;
    const auto rowsAt = [&](int32_t row) {
        return std::pair<const T*, const T*>(greyBuffer->rowPointer(row, origin),
                                             medianBuffer->rowPointer(row, origin));
    };
    // Bands of rows, each carrying its window sums from row to row; the sums
    // are loaded afresh at a band's first row, so bands are kept long. A row
    // that stopped on shouldAbort leaves its sums part-way, so the band's
    // next row loads them afresh. A row asks only at its columns, as above,
    // but it asks its first question before the (costly) fresh load: when
    // that column is the row's first, straight away; otherwise after the
    // columns before it, computed from a window over those columns alone
    // (exact integer sums give the same values; floats keep the full load).
    const int32_t firstContrastQuestion = FirstQuestionColumn(contrastLeft);
    const bool asksFirst = firstContrastQuestion < contrastRight;
    parallelFor(
        tbb::blocked_range<int32_t>(0, RectHeight(contrastRect), kContrastBandRows),
        [&](const tbb::blocked_range<int32_t>& rows) {
            // Made by the first row that goes past its first question: a
            // cancelled band allocates nothing.
            std::optional<ContrastWindow<T>> window;
            std::unique_ptr<ContrastWindow<T>> head;  // the columns before the first question
            bool loaded = false;
            const auto contrastAt = [&](const ContrastWindow<T>& sums, int32_t y, int32_t x,
                                        const T* greyRow, const T* medianRow,
                                        const uint8_t* maskRow) {
                if (maskRow != nullptr && maskRow[x] != 255) return 0.0f;
                const T g = greyRow[x];
                const T m = medianRow[x];
                if ((onlyDark && m <= g) || (onlyBright && m >= g)) return 0.0f;
                const float d = GreyDifference(g, m);
                float e = 0.0f;
                if (d >= threshold && !sums.roughness(x, e))
                    return ContrastDifference(y, x, contrastRadius, settings, pass);
                return ContrastValue(d, e, max);
            };
            for (int32_t i = rows.begin(); i != rows.end(); ++i) {
                const int32_t y = contrastRect.top + i;
                progressAdvance(1);
                float* contrastRow = contrastBuffer->rowPointer(y, origin);
                const uint8_t* maskRow = maskRowOf(y);
                if (contrastRadius < 1) {
                    for (int32_t x = contrastLeft; x < contrastRight; ++x) {
                        if (x % kMedianAbortColumns == 0 && shouldAbort()) break;
                        contrastRow[x] =
                            maskRow == nullptr || maskRow[x] == 255
                                ? ContrastDifference(y, x, contrastRadius, settings, pass)
                                : 0.0f;
                    }
                    continue;
                }
                const T* greyRow = greyBuffer->rowPointer(y, origin);
                const T* medianRow = medianBuffer->rowPointer(y, origin);
                int32_t x = contrastLeft;
                bool asked = false;
                if (!loaded && asksFirst &&
                    (firstContrastQuestion == contrastLeft || !std::is_floating_point_v<T>)) {
                    if (firstContrastQuestion > contrastLeft) {
                        if (!head)
                            head = std::make_unique<ContrastWindow<T>>(
                                contrastRadius, size, contrastLeft, firstContrastQuestion);
                        head->load(y, rowsAt);
                        head->sumRow();
                        for (; x < firstContrastQuestion; ++x)
                            contrastRow[x] = contrastAt(*head, y, x, greyRow, medianRow, maskRow);
                    }
                    asked = true;
                    if (shouldAbort()) continue;  // loaded stays false
                }
                if (!window) window.emplace(contrastRadius, size, contrastLeft, contrastRight);
                if (loaded)
                    window->step(y, rowsAt);
                else
                    window->load(y, rowsAt);
                loaded = true;
                window->sumRow();
                for (; x < contrastRight; ++x) {
                    if (x % kMedianAbortColumns == 0 && !(asked && x == firstContrastQuestion) &&
                        shouldAbort()) {
                        loaded = false;
                        break;
                    }
                    contrastRow[x] = contrastAt(*window, y, x, greyRow, medianRow, maskRow);
                }
            }
        },
        tbb::simple_partitioner());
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
        const int32_t row = std::clamp(y + dy, 0, pass.size.height - 1);
        const T* greyRow = greyBuffer->rowPointer(row, pass.origin);
        for (int32_t dx = -radius; dx <= radius; dx += radiusStep) {
            const int32_t col = std::clamp(x + dx, 0, pass.size.width - 1);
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

    const float d = GreyDifference(g, m);

    float e = 0.0f;
    if (d >= ContrastThreshold<T>()) {
        // Welford's running mean and sum of squared deviations, in 32-bit
        // float, over a window clamped into the pass: always (2R + 1)^2 samples.
        float meanGrey = 0.0f, m2Grey = 0.0f;
        float meanMedian = 0.0f, m2Median = 0.0f;
        int32_t n = 0;
        for (int32_t dy = -radius; dy <= radius; ++dy) {
            const int32_t row = std::clamp(y + dy, 0, pass.size.height - 1);
            const T* greyRow = greyBuffer->rowPointer(row, pass.origin);
            const T* medianRow = medianBuffer->rowPointer(row, pass.origin);
            for (int32_t dx = -radius; dx <= radius; ++dx) {
                const int32_t col = std::clamp(x + dx, 0, pass.size.width - 1);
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

    return ContrastValue(d, e, float(MaxPixelValue<T>()));
}

template class Dissolve<uint8_t>;
template class Dissolve<uint16_t>;
template class Dissolve<float>;
