// The engine's marking, small-defect removal, write-out, correction and
// selection-dimming stages. They compute exactly what the plain step-by-step
// passes of the engine as first written compute (the tests compare them byte
// for byte), but are shaped for whole-image previews of 24 megapixels: work
// goes to the pixels that need it instead of sweeping every pixel again and
// again.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tbb/combinable.h>

#include "ParallelRows.h"
#include "ZUVAssert.h"
#include "ZUVDissolve.h"
#include "ZUVDissolveInternal.h"
#include "ZUVShared.h"

namespace {

using namespace dissolve;

// Asked every this many columns by the marking and write-out passes.
constexpr int32_t kRowAbortColumns = 1024;

// Correction: 7 x 7 window (kWindowRadius), 48 neighbour levels.
constexpr int32_t kWindow = 2 * kWindowRadius + 1;
constexpr int32_t kLevels = 48;

// Fill weights of the 7 x 7 window, indexed by (dy + 3) x 7 + (dx + 3): 9 on
// the inner ring, 4 on the middle ring, 1 on the outer ring, 0 at the centre.
// clang-format off
constexpr float kWeightedMask[kWindow * kWindow] = {
    1, 1, 1, 1, 1, 1, 1,
    1, 4, 4, 4, 4, 4, 1,
    1, 4, 9, 9, 9, 4, 1,
    1, 4, 9, 0, 9, 4, 1,
    1, 4, 9, 9, 9, 4, 1,
    1, 4, 4, 4, 4, 4, 1,
    1, 1, 1, 1, 1, 1, 1,
};
// clang-format on

// Flag bytes are 0 or 1; reading them as bytes lets eight be tested at once.
inline const uint8_t* FlagBytes(const bool* flags) {
    return reinterpret_cast<const uint8_t*>(flags);
}

// First column at or after x whose byte is not 0 (width when none).
inline int32_t NextSet(const uint8_t* row, int32_t x, int32_t width) {
    while (x < width && (x & 7) != 0) {
        if (row[x] != 0) return x;
        ++x;
    }
    while (x + 8 <= width) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word != 0) break;
        x += 8;
    }
    while (x < width && row[x] == 0) ++x;
    return x;
}

inline int32_t NextClear(const uint8_t* row, int32_t x, int32_t width) {
    while (x < width && row[x] != 0) ++x;
    return x;
}

// The rows of a tile-sized pass whose work is a few thousand pixels at most
// run on the calling thread: waking the workers would cost more than the
// work. The rows still run one by one, each asking its own questions.
constexpr size_t kSerialPixels = 4096;
constexpr int32_t kSerialRows = 1024;

template <typename Function>
void rowsByWork(int32_t count, size_t pixels, const Function& fn) {
    if (pixels > kSerialPixels || count > kSerialRows) return parallelRows(count, fn);
    for (int32_t row = 0; row < count; ++row) fn(row);
}

// ---- Small-defect removal: runs of flagged pixels ----

// A horizontal run of flagged pixels, columns [start, end) of one row. The
// runs are the nodes of a union-find forest over the pass's 8-connected
// components; parent is an index into the run list.
struct Run {
    uint32_t start;
    uint32_t end;
    uint32_t parent;
    uint32_t count;  // pixels of the run; after resolution a root holds its component's
};
static_assert(sizeof(Run) == 4 * sizeof(uint32_t));

inline uint32_t FindRoot(Run* runs, uint32_t i) {
    // Path halving: each step points a node at its grandparent.
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;
        i = runs[i].parent;
    }
    return i;
}

inline void Unite(Run* runs, uint32_t a, uint32_t b) {
    a = FindRoot(runs, a);
    b = FindRoot(runs, b);
    if (a == b) return;
    // The smaller index becomes the root; any rule gives the same components.
    if (a < b)
        runs[b].parent = a;
    else
        runs[a].parent = b;
}

// ---- Correction ----

// A listed pixel is its column (a uint32) and a state byte: the clean pixels
// of its window counted at the start of the sweep (its level, 0..48) and
// whether it is still to be filled in this sweep. Five bytes a defective pixel.
constexpr uint8_t kPendingBit = 0x80;
constexpr uint8_t kLevelMask = 0x7f;

inline int32_t LevelOf(uint8_t state) { return state & kLevelMask; }

// Orders one row's listed pixels by level, highest first, in place (an
// American-flag sort over the level histogram). The order within a level is
// free: within a sweep the fills read only pixels clean at its start, which
// no fill writes.
inline void SortRowByLevel(uint32_t* columns, uint8_t* states, uint32_t count,
                           const uint32_t* histogram) {
    uint32_t head[kLevels + 1], tail[kLevels + 1];
    uint32_t position = 0;
    for (int32_t bucket = 0; bucket <= kLevels; ++bucket) {
        head[bucket] = position;
        position += histogram[kLevels - bucket];
        tail[bucket] = position;
    }
    ZUV_ASSERT(position == count, kSource, "position == count");
    for (int32_t bucket = 0; bucket <= kLevels; ++bucket) {
        while (head[bucket] < tail[bucket]) {
            const uint32_t i = head[bucket];
            const int32_t target = kLevels - LevelOf(states[i]);
            if (target == bucket) {
                ++head[bucket];
                continue;
            }
            const uint32_t j = head[target]++;
            std::swap(columns[i], columns[j]);
            std::swap(states[i], states[j]);
        }
    }
}

}  // namespace

// ---- Defect marking ----

template <typename T>
void Dissolve<T>::MarkDefects(const uint8_t* mask, const uint8_t* selection,
                              int32_t selectionRowBytes, const VSize& size, int32_t maskOffset,
                              int32_t detectionIntensity, const uint8_t* intensityPlane,
                              const uint8_t* brushPlane, int32_t maskRowBytes,
                              const VPoint& origin) const {
    if (!Usable()) return;
    const float t = float(detectionIntensity) / float(kMaxDetectionIntensity);

    // The contrast a pixel must exceed, for every intensity-map byte: the
    // same float arithmetic a pixel at a time would do, done 256 times.
    // Without a map every pixel reads the neutral byte.
    float limits[256];
    for (int32_t b = 0; b < 256; ++b) {
        const float a = float(b) / 255.0f * 2.0f - 1.0f;
        limits[b] = 1.0f - (a < 0.0f ? a * t + t : a * (1.0f - t) + t);
    }
    const float neutralLimit = limits[kNeutralIntensity];

    parallelRows(size.height, [&](int32_t y) {
        const float* contrastRow = contrastBuffer->rowPointer(y, origin);
        bool* defectRow = defectBuffer->rowPointer(y, origin);
        const uint8_t* selectionRow =
            selection != nullptr ? selection + int64_t(y) * selectionRowBytes : nullptr;
        const int64_t rowIndex = PlaneIndex(maskOffset, maskRowBytes, y, 0);
        const uint8_t* maskRow = mask != nullptr ? mask + rowIndex : nullptr;
        const uint8_t* brushRow = brushPlane != nullptr ? brushPlane + rowIndex : nullptr;
        const uint8_t* intensityRow =
            intensityPlane != nullptr ? intensityPlane + rowIndex : nullptr;
        for (int32_t chunk = 0; chunk < size.width; chunk += kRowAbortColumns) {
            if (shouldAbort()) return;
            const int32_t end = std::min(size.width, chunk + kRowAbortColumns);
            for (int32_t x = chunk; x < end; ++x) {
                const bool excluded = (selectionRow != nullptr && selectionRow[x] == 0) ||
                                      (maskRow != nullptr && maskRow[x] != 255) ||
                                      (brushRow != nullptr && brushRow[x] == 255);
                if (excluded) {
                    defectRow[x] = false;
                    continue;
                }
                const float limit =
                    intensityRow != nullptr ? limits[intensityRow[x]] : neutralLimit;
                // A contrast that is not a number compares false.
                defectRow[x] = contrastRow[x] > limit;
            }
        }
    });
}

// ---- Small-defect removal ----

// The components are those of the pixel-by-pixel labelling: 8-connected
// areas of flagged pixels within the pass. They are found on runs of flagged
// pixels: two runs of neighbouring rows touch when their column ranges,
// widened by one on each side, overlap.
template <typename T>
void Dissolve<T>::IgnoreSmallDefects(const VSize& size, int32_t tileSize,
                                     const VPoint& origin) const {
    if (!Usable()) return;
    const int32_t width = size.width;
    const int32_t height = size.height;
    if (width <= 0 || height <= 0) return;

    // Runs per row, then where each row's runs start in the run list.
    std::vector<uint32_t> firstRun(size_t(height) + 1, 0);
    parallelRows(height, [&](int32_t y) {
        const uint8_t* row = FlagBytes(defectBuffer->rowPointer(y, origin));
        uint32_t runs = 0;
        for (int32_t x = NextSet(row, 0, width); x < width;
             x = NextSet(row, NextClear(row, x, width), width))
            ++runs;
        firstRun[size_t(y) + 1] = runs;
    });
    for (int32_t y = 0; y < height; ++y) firstRun[size_t(y) + 1] += firstRun[size_t(y)];
    const uint32_t runCount = firstRun[size_t(height)];
    if (runCount == 0) return;

    // The working storage comes from the buffer suite like every engine
    // buffer; a refusal leaves the flags as they are.
    ZUVBuffer<uint32_t> storage({int32_t(sizeof(Run) / sizeof(uint32_t)), int32_t(runCount)});
    if (!storage.granted()) {
        bufferRefused = true;
        return;
    }
    Run* runs = reinterpret_cast<Run*>(storage.data);

    parallelRows(height, [&](int32_t y) {
        const uint8_t* row = FlagBytes(defectBuffer->rowPointer(y, origin));
        uint32_t i = firstRun[size_t(y)];
        for (int32_t x = NextSet(row, 0, width); x < width;) {
            const int32_t end = NextClear(row, x, width);
            runs[i] = Run{uint32_t(x), uint32_t(end), i, uint32_t(end - x)};
            ++i;
            x = NextSet(row, end, width);
        }
    });

    // Unions between the runs of each row and those of the row above: a
    // merge of two sorted, disjoint run lists.
    for (int32_t y = 1; y < height; ++y) {
        uint32_t up = firstRun[size_t(y) - 1];
        const uint32_t upEnd = firstRun[size_t(y)];
        const uint32_t here = firstRun[size_t(y)];
        const uint32_t hereEnd = firstRun[size_t(y) + 1];
        for (uint32_t i = here; i < hereEnd && up < upEnd; ++i) {
            // Runs above that end left of this run's widened range cannot
            // touch it nor any later run of this row.
            while (up < upEnd && runs[up].end < runs[i].start) ++up;
            uint32_t j = up;
            while (j < upEnd && runs[j].start <= runs[i].end) {
                Unite(runs, i, j);
                ++j;
            }
            // The last run above that touched may also touch the next run here.
            if (j > up) up = j - 1;
        }
    }

    // Resolution: every run points at its root, roots sum their components.
    for (uint32_t i = 0; i < runCount; ++i) {
        const uint32_t root = FindRoot(runs, i);
        runs[i].parent = root;
        if (root != i) runs[root].count += runs[i].count;
    }

    const uint32_t minDefectSize = MinDefectSize(tileSize);

    parallelRows(height, [&](int32_t y) {
        bool* defectRow = defectBuffer->rowPointer(y, origin);
        for (uint32_t i = firstRun[size_t(y)]; i < firstRun[size_t(y) + 1]; ++i)
            if (runs[runs[i].parent].count <= minDefectSize)
                std::fill(defectRow + runs[i].start, defectRow + runs[i].end, false);
    });
}

// ---- Write-out ----

template <typename T>
void Dissolve<T>::WriteOutData(const void* in, int32_t inRowBytes, int32_t inColBytes, void* out,
                               int32_t outRowBytes, int32_t outColBytes, const VSize& size,
                               int32_t maskOffset, const uint8_t* brushPlane,
                               int32_t maskRowBytes) const {
    if (!Usable()) return;
    const int32_t pixelBytes = int32_t(numChannels * sizeof(T));
    // Packed pixels on both sides: a chunk of a row is one block copy.
    const bool packed = inColBytes == pixelBytes && outColBytes == pixelBytes;
    // Three 8-bit samples in four-byte pixels on both sides (the dialog's
    // working copy): whole pixels are merged as words, the target's fourth
    // byte written back as it was.
    const bool threeInFour =
        sizeof(T) == 1 && pixelBytes == 3 && inColBytes == 4 && outColBytes == 4;
    uint32_t sampleBytes = 0;
    std::memcpy(&sampleBytes, std::array<uint8_t, 4>{0xff, 0xff, 0xff, 0}.data(), 4);
    const int32_t channels = numChannels;
    parallelRows(size.height, [&](int32_t y) {
        progressAdvance(1);
        const uint8_t* brushRow = brushPlane != nullptr
                                      ? brushPlane + PlaneIndex(maskOffset, maskRowBytes, y, 0)
                                      : nullptr;
        for (int32_t chunk = 0; chunk < size.width; chunk += kRowAbortColumns) {
            if (shouldAbort()) return;
            const int32_t end = std::min(size.width, chunk + kRowAbortColumns);
            // A chunk without brush-area byte 255 copies like one without a plane.
            const bool keepsNone =
                brushRow == nullptr ||
                std::memchr(brushRow + chunk, 255, size_t(end - chunk)) == nullptr;
            if (keepsNone && packed) {
                std::memcpy(PixelAt<T>(out, outRowBytes, outColBytes, y, chunk),
                            PixelAt<T>(in, inRowBytes, inColBytes, y, chunk),
                            size_t(end - chunk) * size_t(pixelBytes));
                continue;
            }
            if (keepsNone && threeInFour) {
                const uint8_t* __restrict source = PixelAt<uint8_t>(in, inRowBytes, 4, y, chunk);
                uint8_t* __restrict target = PixelAt<uint8_t>(out, outRowBytes, 4, y, chunk);
                for (int32_t x = 0; x < end - chunk; ++x) {
                    uint32_t from, to;
                    std::memcpy(&from, source + 4 * x, 4);
                    std::memcpy(&to, target + 4 * x, 4);
                    to = (from & sampleBytes) | (to & ~sampleBytes);
                    std::memcpy(target + 4 * x, &to, 4);
                }
                continue;
            }
            for (int32_t x = chunk; x < end; ++x) {
                // Brush-area byte 255: the earlier result around a new stroke stays.
                if (brushRow != nullptr && brushRow[x] == 255) continue;
                const T* source = PixelAt<T>(in, inRowBytes, inColBytes, y, x);
                T* target = PixelAt<T>(out, outRowBytes, outColBytes, y, x);
                for (int32_t c = 0; c < channels; ++c) target[c] = source[c];
            }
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
        const uint8_t* flags = FlagBytes(defectBuffer->rowPointer(y, origin));
        const uint8_t* brushRow = brushPlane != nullptr
                                      ? brushPlane + PlaneIndex(maskOffset, maskRowBytes, y, 0)
                                      : nullptr;
        uint8_t* outRow = out + int64_t(y) * outRowBytes;
        for (int32_t chunk = 0; chunk < size.width; chunk += kRowAbortColumns) {
            if (shouldAbort()) return;
            const int32_t end = std::min(size.width, chunk + kRowAbortColumns);
            if (brushRow == nullptr ||
                std::memchr(brushRow + chunk, 255, size_t(end - chunk)) == nullptr) {
                // Flag 1 becomes 255, 0 stays 0.
                for (int32_t x = chunk; x < end; ++x) outRow[x] = uint8_t(0u - flags[x]);
            } else {
                for (int32_t x = chunk; x < end; ++x)
                    if (brushRow[x] != 255) outRow[x] = flags[x] != 0 ? 255 : 0;
            }
        }
    });
}

// ---- Correction ----

// Fills every flagged pixel from the clean pixels of its 7 x 7 window, best
// supported pixels first, over sweeps that each reach three pixels further
// into a defect. Within a sweep the sources are the pixels clean at its start;
// filled pixels become sources at the commit that ends the sweep.
//
// Only the defective pixels are visited: every row keeps a list of its own,
// which its count pass orders by level, so each level's fill pass touches
// just its own pixels instead of scanning the whole pass. All per-sweep work
// is done by the rows themselves after their shouldAbort question (a row's
// list is even built at its first count pass), so a cancelled correction
// ends after the questions alone. The passes still ask shouldAbort at the
// start of every row and report the 48 levels of a sweep.
// The clean/defective state lives in a plane with a three-pixel border of
// "defective" around the pass, so window walks need no edge tests: pixels
// outside the pass are never sources, as they never are in the window.
template <typename T>
void Dissolve<T>::CorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, const VSize& size,
                                 const VPoint& origin) const {
    if (!Usable()) return;
    const int32_t width = std::max(size.width, 0);
    const int32_t height = std::max(size.height, 0);
    const int32_t stride = width + 2 * kWindowRadius;
    const size_t planeSize = size_t(stride) * size_t(height + 2 * kWindowRadius);

    // Storage that cannot be had ends the correction with the pixels as they
    // are, as a refused engine buffer does; nothing may throw out of here
    // (a preview runs this on a worker thread).
    std::unique_ptr<uint8_t[]> defective;  // 1 = defective (or outside the pass), 0 = clean
    std::vector<uint64_t> rowStart;        // first list slot of each row
    std::vector<uint32_t> rowCount;        // pixels now in each row's list
    std::vector<uint8_t> rowListed;        // the row's list has been built
    try {
        defective = std::make_unique_for_overwrite<uint8_t[]>(planeSize);
        rowStart.assign(size_t(height) + 1, 0);
        rowCount.assign(size_t(height), 0);
        rowListed.assign(size_t(height), 0);
    } catch (const std::bad_alloc&) {
        bufferRefused = true;
        return;
    }
    const auto planeAt = [&](int32_t y, int32_t x) {
        return defective.get() + (int64_t(y) + kWindowRadius) * stride + (x + kWindowRadius);
    };
    // Offsets of the 48 window pixels in the plane and their weights, in
    // window order (rows outer, columns inner), the centre left out: its
    // weight is 0 and it is never clean while being filled.
    int64_t planeOffsets[kLevels];
    int32_t windowRows[kLevels], windowCols[kLevels];
    float weights[kLevels];
    {
        int32_t k = 0;
        for (int32_t dy = -kWindowRadius; dy <= kWindowRadius; ++dy)
            for (int32_t dx = -kWindowRadius; dx <= kWindowRadius; ++dx) {
                if (dy == 0 && dx == 0) continue;
                planeOffsets[k] = int64_t(dy) * stride + dx;
                windowRows[k] = dy;
                windowCols[k] = dx;
                weights[k] = kWeightedMask[(dy + kWindowRadius) * kWindow + (dx + kWindowRadius)];
                ++k;
            }
    }

    // Initial pass: the plane from the flags, and the list slots every row
    // reserves for its defective pixels.
    std::memset(defective.get(), 1, size_t(stride) * kWindowRadius);
    std::memset(defective.get() + planeSize - size_t(stride) * kWindowRadius, 1,
                size_t(stride) * kWindowRadius);
    parallelRows(height, [&](int32_t y) {
        const uint8_t* flags = FlagBytes(defectBuffer->rowPointer(y, origin));
        uint8_t* planeRow = planeAt(y, 0);
        std::memset(planeRow - kWindowRadius, 1, kWindowRadius);
        std::memset(planeRow + width, 1, kWindowRadius);
        uint32_t count = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t flag = flags[x] != 0 ? 1 : 0;
            planeRow[x] = flag;
            count += flag;
        }
        rowStart[size_t(y) + 1] = count;
    });
    for (int32_t y = 0; y < height; ++y) rowStart[size_t(y) + 1] += rowStart[size_t(y)];
    const uint64_t slots = rowStart[size_t(height)];
    std::unique_ptr<uint32_t[]> columns;
    std::unique_ptr<uint8_t[]> states;
    try {
        columns = std::make_unique_for_overwrite<uint32_t[]>(size_t(slots));
        states = std::make_unique_for_overwrite<uint8_t[]>(size_t(slots));
    } catch (const std::bad_alloc&) {
        bufferRefused = true;
        return;
    }
    const auto reserved = [&](int32_t y) {
        return uint32_t(rowStart[size_t(y) + 1] - rowStart[size_t(y)]);
    };
    // Pixels in all lists (built or not), to size the passes' work.
    std::atomic<uint64_t> listed{slots};

    const auto fill = [&](int32_t y, int32_t x) {
        const uint8_t* centre = planeAt(y, x);
        float sums[kMaxChannels] = {};
        float weightSum = 0.0f;
        for (int32_t k = 0; k < kLevels; ++k) {
            if (centre[planeOffsets[k]] != 0) continue;
            const float w = weights[k];
            weightSum += w;
            const T* source =
                PixelAt<T>(data, rowBytes, colBytes, y + windowRows[k], x + windowCols[k]);
            for (int32_t c = 0; c < numChannels; ++c) sums[c] += w * float(source[c]);
        }
        T* target = PixelAt<T>(data, rowBytes, colBytes, y, x);
        for (int32_t c = 0; c < numChannels; ++c) target[c] = T(sums[c] / weightSum);
    };

    using LevelTally = std::array<uint32_t, kLevels + 1>;
    std::atomic<int32_t> pendingCount{0};
    int32_t sweeps = 0;
    do {
        pendingCount = 0;

        // Count pass: clean neighbours of every defective pixel, then the
        // row's list in level order. A row that does not get past its
        // question keeps the levels and order of its last count.
        tbb::combinable<LevelTally> tallies([] { return LevelTally{}; });
        std::atomic<bool> countSkipped{false};
        rowsByWork(height, size_t(listed.load()), [&](int32_t y) {
            if (shouldAbort()) {
                countSkipped.store(true, std::memory_order_relaxed);
                return;
            }
            const uint8_t* planeRow = planeAt(y, 0);
            uint32_t* rowColumns = columns.get() + rowStart[size_t(y)];
            uint8_t* rowStates = states.get() + rowStart[size_t(y)];
            if (!rowListed[size_t(y)]) {
                uint32_t* next = rowColumns;
                for (int32_t x = NextSet(planeRow, 0, width); x < width;
                     x = NextSet(planeRow, x + 1, width))
                    *next++ = uint32_t(x);
                rowCount[size_t(y)] = reserved(y);
                rowListed[size_t(y)] = 1;
            }
            const uint32_t count = rowCount[size_t(y)];
            if (count == 0) return;
            uint32_t histogram[kLevels + 1] = {};
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* centre = planeRow + rowColumns[i];
                ZUV_ASSERT(*centre != 0, kSource, "(*defectPixel).defective");
                int32_t clean = 0;
                for (int32_t k = 0; k < kLevels; ++k) clean += centre[planeOffsets[k]] == 0;
                rowStates[i] = uint8_t(kPendingBit | clean);
                ++histogram[clean];
            }
            SortRowByLevel(rowColumns, rowStates, count, histogram);
            LevelTally& tally = tallies.local();
            for (int32_t level = 0; level <= kLevels; ++level)
                tally[size_t(level)] += histogram[level];
            pendingCount.fetch_add(int32_t(count));
        });
        // Pixels per level, to size each fill pass; after a skipped row
        // (its levels are older) every level is sized by the whole list.
        LevelTally levelPixels{};
        tallies.combine_each([&](const LevelTally& tally) {
            for (size_t level = 0; level < levelPixels.size(); ++level)
                levelPixels[level] += tally[level];
        });
        const bool levelsKnown = !countSkipped.load();

        // Without a cancel question of the caller's, asking at every row
        // answers nothing: a fill pass with little work then visits only the
        // rows with listed pixels, on this thread, instead of waking the
        // workers for every row of a tall tile 48 times a sweep.
        std::vector<int32_t> activeRows;
        if (!abortAsked)
            for (int32_t y = 0; y < height; ++y)
                if (rowCount[size_t(y)] > 0) activeRows.push_back(y);

        progressStart(kLevels);
        for (int32_t level = kLevels; level >= 1; --level) {
            progressAdvance(1);
            const size_t work = levelsKnown ? levelPixels[size_t(level)] : size_t(listed.load());
            const auto fillRow = [&](int32_t y) {
                if (shouldAbort()) return;
                if (work == 0) return;
                const uint32_t count = rowCount[size_t(y)];
                if (count == 0) return;
                const uint32_t* rowColumns = columns.get() + rowStart[size_t(y)];
                uint8_t* rowStates = states.get() + rowStart[size_t(y)];
                // The row's pixels of this level: a range of its list.
                uint8_t* const statesEnd = rowStates + count;
                uint8_t* p = std::partition_point(rowStates, statesEnd, [level](uint8_t state) {
                    return LevelOf(state) > level;
                });
                int32_t filled = 0;
                for (; p != statesEnd && LevelOf(*p) == level; ++p) {
                    // A pixel is filled once a sweep; pending also keeps an
                    // interrupted sweep from filling a pixel that was cleaned.
                    if ((*p & kPendingBit) == 0) continue;
                    fill(y, int32_t(rowColumns[p - rowStates]));
                    *p = uint8_t(level);
                    ++filled;
                }
                if (filled > 0) pendingCount.fetch_sub(filled);
            };
            if (!abortAsked && work <= kSerialPixels) {
                if (work > 0)
                    for (const int32_t y : activeRows) fillRow(y);
                continue;
            }
            rowsByWork(height, work, fillRow);
        }

        // Commit: the filled pixels become clean sources for the next sweep
        // and leave their row's list (which keeps its level order).
        rowsByWork(height, size_t(listed.load()), [&](int32_t y) {
            if (shouldAbort()) return;
            uint8_t* planeRow = planeAt(y, 0);
            if (!rowListed[size_t(y)]) {
                // Never counted, so nothing of it is pending: all its pixels
                // turn clean, as the per-pixel state of the first engine does.
                std::memset(planeRow, 0, size_t(width));
                rowListed[size_t(y)] = 1;
                listed.fetch_sub(reserved(y));
                return;
            }
            const uint32_t count = rowCount[size_t(y)];
            uint32_t* rowColumns = columns.get() + rowStart[size_t(y)];
            uint8_t* rowStates = states.get() + rowStart[size_t(y)];
            uint32_t kept = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if ((rowStates[i] & kPendingBit) == 0) {
                    planeRow[rowColumns[i]] = 0;
                    continue;
                }
                rowColumns[kept] = rowColumns[i];
                rowStates[kept] = rowStates[i];
                ++kept;
            }
            rowCount[size_t(y)] = kept;
            if (kept < count) listed.fetch_sub(count - kept);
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
                // Halving an unsigned sample in double precision and
                // truncating is a shift.
                if constexpr (std::is_integral_v<T>)
                    pixel[c] = T(pixel[c] >> 1);
                else
                    pixel[c] = pixel[c] * 0.5f;
            }
        }
    });
}

#define ZUV_INSTANTIATE_STAGES(T)                                                                 \
    template void Dissolve<T>::MarkDefects(const uint8_t*, const uint8_t*, int32_t, const VSize&, \
                                           int32_t, int32_t, const uint8_t*, const uint8_t*,      \
                                           int32_t, const VPoint&) const;                         \
    template void Dissolve<T>::IgnoreSmallDefects(const VSize&, int32_t, const VPoint&) const;    \
    template void Dissolve<T>::WriteOutData(const void*, int32_t, int32_t, void*, int32_t,        \
                                            int32_t, const VSize&, int32_t, const uint8_t*,       \
                                            int32_t) const;                                       \
    template void Dissolve<T>::WriteOutDefects(uint8_t*, int32_t, const VSize&, int32_t,          \
                                               const uint8_t*, int32_t, const VPoint&) const;     \
    template void Dissolve<T>::CorrectDefects(void*, int32_t, int32_t, const VSize&,              \
                                              const VPoint&) const;                               \
    template void Dissolve<T>::VisualizeSelection(void*, int32_t, int32_t, const uint8_t*,        \
                                                  int32_t, const VRect&) const;

ZUV_INSTANTIATE_STAGES(uint8_t)
ZUV_INSTANTIATE_STAGES(uint16_t)
ZUV_INSTANTIATE_STAGES(float)
