// The variances of the grey and the median values over the contrast windows
// of a band of rows, in O(1) a pixel: column sums of the values and of their
// squares over the window's rows, carried from row to row, and window sums
// slid along each row. Rows and columns are clamped into the pass, as the
// per-pixel walk clamps them, so every window has (2R + 1)^2 samples with the
// edge pixels repeated.
//
// 8 and 16-bit: the sums are integers and the variances exact; they differ
// from the per-pixel walk's float Welford updates only by that walk's
// rounding. Floats: double sums with an error-free (two-sum) correction term,
// so the sums stay as accurate as the current window's own magnitude however
// long they slide. A value that is not finite or too large to square safely
// is left out of the sums and counted instead; a window that holds one has
// no usable sums, and the caller walks it exactly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "RectUtilities.h"

namespace contrastwindow {

// A double sum with the rounding error of every addition kept beside it.
struct CompensatedSum {
    double hi = 0.0;
    double lo = 0.0;
    void add(double v) {
        const double s = hi + v;
        const double b = s - hi;
        lo += (hi - (s - b)) + (v - b);
        hi = s;
    }
    void add(const CompensatedSum& other) {
        add(other.hi);
        lo += other.lo;
    }
    void sub(const CompensatedSum& other) {
        add(-other.hi);
        lo -= other.lo;
    }
    double value() const { return hi + lo; }
};

// Sum types: exact integers for 8 and 16-bit (16-bit squares need 64 bits;
// an 8-bit window's square sum, at most 1681 x 255^2, fits 32), compensated
// doubles for floats.
template <typename T>
struct Sums;
template <>
struct Sums<uint8_t> {
    using Type = int32_t;
};
template <>
struct Sums<uint16_t> {
    using Type = int64_t;
};
template <>
struct Sums<float> {
    using Type = CompensatedSum;
};

// Floats beyond this magnitude (and non-finite ones) stay out of the sums.
constexpr float kLargestSummed = 1.0e15f;

}  // namespace contrastwindow

template <typename T>
class ContrastWindow {
    using Sum = typename contrastwindow::Sums<T>::Type;
    static constexpr bool kFloat = std::is_floating_point_v<T>;

public:
    // Windows of `radius` around the pass columns [left, right) of a pass of
    // `size`.
    ContrastWindow(int32_t radius, VSize size, int32_t left, int32_t right)
        : radius(radius),
          height(size.height),
          width(size.width),
          left(left),
          right(right),
          first(std::max(0, left - radius)),
          last(std::min(size.width, right + radius)),
          samples(double(2 * radius + 1) * double(2 * radius + 1)) {
        const size_t columns = size_t(std::max(last - first, 0));
        const size_t row = size_t(std::max(right - left, 0));
        for (auto* v : {&colGrey, &colGreySquares, &colMedian, &colMedianSquares})
            v->resize(columns);
        for (auto* v : {&rowGrey, &rowGreySquares, &rowMedian, &rowMedianSquares}) v->resize(row);
        if constexpr (kFloat) {
            colUnsummed.resize(columns);
            rowUnsummed.resize(row);
        }
    }

    // Column sums for the window rows of pass row y, from scratch. rows(r)
    // answers the grey and median rows of pass row r, indexed by pass column.
    template <typename Rows>
    void load(int32_t y, const Rows& rows) {
        for (auto* v : {&colGrey, &colGreySquares, &colMedian, &colMedianSquares})
            std::fill(v->begin(), v->end(), Sum{});
        if constexpr (kFloat) std::fill(colUnsummed.begin(), colUnsummed.end(), 0);
        for (int32_t dy = -radius; dy <= radius; ++dy) {
            const auto [grey, median] = rows(clampRow(y + dy));
            addRow(grey, median);
        }
    }

    // From the window rows of pass row y - 1 to those of row y.
    template <typename Rows>
    void step(int32_t y, const Rows& rows) {
        const auto [inGrey, inMedian] = rows(clampRow(y + radius));
        const auto [outGrey, outMedian] = rows(clampRow(y - 1 - radius));
        if (inGrey == outGrey) return;  // clamped at the edge: the same row in and out
        if constexpr (kFloat) {
            for (int32_t c = first; c < last; ++c) {
                const int32_t i = c - first;
                slideIn(inGrey[c], colGrey[i], colGreySquares[i], colUnsummed[i], +1);
                slideIn(outGrey[c], colGrey[i], colGreySquares[i], colUnsummed[i], -1);
                slideIn(inMedian[c], colMedian[i], colMedianSquares[i], colUnsummed[i], +1);
                slideIn(outMedian[c], colMedian[i], colMedianSquares[i], colUnsummed[i], -1);
            }
        } else {
            for (int32_t c = first; c < last; ++c) {
                const int32_t i = c - first;
                const Sum gi = inGrey[c], go = outGrey[c], mi = inMedian[c], mo = outMedian[c];
                colGrey[i] += gi - go;
                colGreySquares[i] += gi * gi - go * go;
                colMedian[i] += mi - mo;
                colMedianSquares[i] += mi * mi - mo * mo;
            }
        }
    }

    // Window sums of every column of the current row (after load or step).
    void sumRow() {
        if (right <= left) return;
        Sum g{}, gg{}, m{}, mm{};
        int32_t unsummed = 0;
        const auto column = [this](int32_t c) { return std::clamp(c, 0, width - 1) - first; };
        for (int32_t c = left - radius; c <= left + radius; ++c) {
            const int32_t i = column(c);
            accumulate(g, colGrey[i], +1);
            accumulate(gg, colGreySquares[i], +1);
            accumulate(m, colMedian[i], +1);
            accumulate(mm, colMedianSquares[i], +1);
            if constexpr (kFloat) unsummed += colUnsummed[i];
        }
        for (int32_t x = left;; ++x) {
            const int32_t k = x - left;
            rowGrey[k] = g;
            rowGreySquares[k] = gg;
            rowMedian[k] = m;
            rowMedianSquares[k] = mm;
            if constexpr (kFloat) rowUnsummed[k] = unsummed;
            if (x + 1 >= right) break;
            const int32_t in = column(x + 1 + radius), out = column(x - radius);
            accumulate(g, colGrey[in], +1);
            accumulate(g, colGrey[out], -1);
            accumulate(gg, colGreySquares[in], +1);
            accumulate(gg, colGreySquares[out], -1);
            accumulate(m, colMedian[in], +1);
            accumulate(m, colMedian[out], -1);
            accumulate(mm, colMedianSquares[in], +1);
            accumulate(mm, colMedianSquares[out], -1);
            if constexpr (kFloat) unsummed += colUnsummed[in] - colUnsummed[out];
        }
    }

    // The roughness term e = (sd_grey - sd_median)^2 / (var_grey + var_median + 1)
    // of the window around pass column x of the summed row. False (e unset)
    // when the window holds a value left out of the float sums.
    bool roughness(int32_t x, float& e) const {
        const int32_t k = x - left;
        double varGrey, varMedian;
        if constexpr (kFloat) {
            if (rowUnsummed[k] != 0) return false;
            varGrey = variance(rowGrey[k].value(), rowGreySquares[k].value());
            varMedian = variance(rowMedian[k].value(), rowMedianSquares[k].value());
        } else {
            // n x S2 - S1^2 is exact in 64 bits for every 16-bit window.
            const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
            const double n2 = double(n) * double(n);
            const int64_t g = rowGrey[k], m = rowMedian[k];
            varGrey = double(n * int64_t(rowGreySquares[k]) - g * g) / n2;
            varMedian = double(n * int64_t(rowMedianSquares[k]) - m * m) / n2;
        }
        const double sd = std::sqrt(varGrey) - std::sqrt(varMedian);
        e = float(sd * sd / (varGrey + varMedian + 1.0));
        return true;
    }

private:
    int32_t clampRow(int32_t r) const { return std::clamp(r, 0, height - 1); }

    void addRow(const T* grey, const T* median) {
        for (int32_t c = first; c < last; ++c) {
            const int32_t i = c - first;
            if constexpr (kFloat) {
                slideIn(grey[c], colGrey[i], colGreySquares[i], colUnsummed[i], +1);
                slideIn(median[c], colMedian[i], colMedianSquares[i], colUnsummed[i], +1);
            } else {
                const Sum g = grey[c], m = median[c];
                colGrey[i] += g;
                colGreySquares[i] += g * g;
                colMedian[i] += m;
                colMedianSquares[i] += m * m;
            }
        }
    }

    // A float sample entering (+1) or leaving (-1) a column's sums. Its
    // square is exact in double (24-bit mantissa squared).
    static void slideIn(float v, Sum& sum, Sum& squares, int32_t& unsummed, int32_t sign) {
        if constexpr (kFloat) {
            if (!(std::fabs(v) <= contrastwindow::kLargestSummed)) {
                unsummed += sign;
                return;
            }
            const double d = double(v) * sign;
            sum.add(d);
            squares.add(double(v) * double(v) * sign);
        }
    }

    static void accumulate(Sum& total, const Sum& part, int32_t sign) {
        if constexpr (kFloat) {
            if (sign > 0)
                total.add(part);
            else
                total.sub(part);
        } else {
            total += sign > 0 ? part : -part;
        }
    }

    double variance(double sum, double squares) const {
        const double v = (squares - sum * sum / samples) / samples;
        return v > 0.0 ? v : 0.0;
    }

    int32_t radius, height, width, left, right;
    int32_t first, last;  // pass columns of the column sums: the windows' reach
    double samples;
    std::vector<Sum> colGrey, colGreySquares, colMedian, colMedianSquares;
    std::vector<Sum> rowGrey, rowGreySquares, rowMedian, rowMedianSquares;
    std::vector<int32_t> colUnsummed, rowUnsummed;  // floats only
};
