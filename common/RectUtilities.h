// Integer rectangles of the engine: rows grow downward, bottom and right are
// exclusive. None of these functions checks for overflow.
#pragma once

#include <cstdint>

struct VRect {
    int32_t top, left, bottom, right;
    bool operator==(const VRect&) const = default;
};

struct VPoint {
    int32_t v, h;  // row, column
    bool operator==(const VPoint&) const = default;
};

struct VSize {
    int32_t width, height;
    bool operator==(const VSize&) const = default;
};

static_assert(sizeof(VRect) == 16 && sizeof(VPoint) == 8 && sizeof(VSize) == 8);

inline constexpr VPoint VPointZero{0, 0};

inline constexpr int32_t RectWidth(const VRect& r) { return r.right - r.left; }
inline constexpr int32_t RectHeight(const VRect& r) { return r.bottom - r.top; }
inline constexpr VSize RectSize(const VRect& r) { return {r.right - r.left, r.bottom - r.top}; }
inline constexpr VPoint RectOrigin(const VRect& r) { return {r.top, r.left}; }
inline constexpr bool RectIsNull(const VRect& r) {
    return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// Negative amounts grow the rectangle.
inline constexpr VRect ShrinkRect(const VRect& r, int32_t h, int32_t v) {
    return {r.top + v, r.left + h, r.bottom - v, r.right - h};
}

inline constexpr VRect OffsetRect(const VRect& r, int32_t h, int32_t v) {
    return {r.top + v, r.left + h, r.bottom + v, r.right + h};
}

// Disjoint rectangles give the all-zero rectangle; rectangles that only touch
// give an empty one lying on the shared edge.
inline constexpr VRect IntersectRect(const VRect& a, const VRect& b) {
    if (a.left > b.right || a.right < b.left || a.top > b.bottom || a.bottom < b.top)
        return {0, 0, 0, 0};
    return {a.top > b.top ? a.top : b.top, a.left > b.left ? a.left : b.left,
            a.bottom < b.bottom ? a.bottom : b.bottom, a.right < b.right ? a.right : b.right};
}

inline void RectToArray(const VRect& r, int32_t a[4]) {
    a[0] = r.top;
    a[1] = r.left;
    a[2] = r.bottom;
    a[3] = r.right;
}

inline constexpr VRect RectFromArray(const int32_t a[4]) { return {a[0], a[1], a[2], a[3]}; }
