// The sparse median of one row: the fifth smallest of the nine grey samples on
// a 3 x 3 grid `radius` apart, for a run of columns at once.
//
// Each of the nine samples sits in one of three sampled columns, so the row
// first sorts every column's three samples (rows y - radius, y, y + radius);
// the median of the nine is then med3(largest of the three smallest, median of
// the three middles, smallest of the three largest). That is exactly the fifth
// smallest value, whatever the ties, and the loops are plain min / max over
// contiguous arrays, which the compiler vectorises.
//
// Floats: min and max do not order a NaN the way the selection sort of the
// per-pixel median does, so a caller takes the per-pixel median wherever
// hasNaN() says a sample is not a number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

template <typename T>
class MedianRow {
public:
    // Medians for the pass columns [left, right) of a pass `width` wide.
    MedianRow(int32_t radius, int32_t width, int32_t left, int32_t right)
        : radius(radius), width(width), first(left - radius), count(right - left + 2 * radius) {
        const size_t n = size_t(std::max(count, 0));
        lo.resize(n);
        mid.resize(n);
        hi.resize(n);
        if constexpr (std::is_floating_point_v<T>) nan.resize(n);
    }

    // Sorts the three samples of every column the row's medians reach; up,
    // centre and down are the grey rows (already clamped into the pass),
    // indexed by pass column. Columns beyond the pass repeat its edge column.
    void sortColumns(const T* up, const T* centre, const T* down) {
        const int32_t begin = std::clamp(-first, 0, count);           // first unclamped
        const int32_t end = std::clamp(width - first, begin, count);  // first clamped right
        if (begin > 0) fillClamped(0, begin, up[0], centre[0], down[0]);
        const T* u = up + first;
        const T* c = centre + first;
        const T* d = down + first;
        for (int32_t j = begin; j < end; ++j) {
            const T a = u[j], b = c[j], e = d[j];
            const T low = std::min(a, b), high = std::max(a, b);
            lo[j] = std::min(low, e);
            hi[j] = std::max(high, e);
            mid[j] = std::max(low, std::min(high, e));
        }
        if constexpr (std::is_floating_point_v<T>)
            for (int32_t j = begin; j < end; ++j)
                nan[j] = u[j] != u[j] || c[j] != c[j] || d[j] != d[j];
        if (end < count) fillClamped(end, count, up[width - 1], centre[width - 1], down[width - 1]);
    }

    // Medians of the pass columns [x, x + n) into out[0..n).
    void medians(int32_t x, int32_t n, T* out) const {
        const int32_t j0 = x - radius - first;
        const T* l0 = lo.data() + j0;
        const T* l1 = l0 + radius;
        const T* l2 = l1 + radius;
        const T* m0 = mid.data() + j0;
        const T* m1 = m0 + radius;
        const T* m2 = m1 + radius;
        const T* h0 = hi.data() + j0;
        const T* h1 = h0 + radius;
        const T* h2 = h1 + radius;
        for (int32_t k = 0; k < n; ++k) {
            const T low = std::max(std::max(l0[k], l1[k]), l2[k]);
            const T high = std::min(std::min(h0[k], h1[k]), h2[k]);
            const T a = m0[k], b = m1[k], c = m2[k];
            const T middle = std::max(std::min(a, b), std::min(std::max(a, b), c));
            out[k] = std::max(std::min(low, middle), std::min(std::max(low, middle), high));
        }
    }

    // Whether one of the nine samples of pass column x is not a number.
    bool hasNaN(int32_t x) const {
        if constexpr (std::is_floating_point_v<T>) {
            const int32_t j = x - radius - first;
            return nan[j] | nan[j + radius] | nan[j + 2 * radius];
        } else {
            return false;
        }
    }

private:
    void fillClamped(int32_t from, int32_t to, T a, T b, T e) {
        const T low = std::min(a, b), high = std::max(a, b);
        std::fill(lo.begin() + from, lo.begin() + to, std::min(low, e));
        std::fill(hi.begin() + from, hi.begin() + to, std::max(high, e));
        std::fill(mid.begin() + from, mid.begin() + to, std::max(low, std::min(high, e)));
        if constexpr (std::is_floating_point_v<T>)
            std::fill(nan.begin() + from, nan.begin() + to, a != a || b != b || e != e);
    }

    int32_t radius;
    int32_t width;
    int32_t first;  // pass column of lo[0]
    int32_t count;
    std::vector<T> lo, mid, hi;
    std::vector<uint8_t> nan;  // floats only
};
