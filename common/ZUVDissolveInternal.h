// Helpers shared by the engine's two source files (ZUVDissolve.cpp and
// ZUVDissolveStages.cpp); not for other code.
#pragma once

#include <cstdint>

namespace dissolve {

inline constexpr const char* kSource = "ZUVDissolve";

// Samples of one pixel at the most (maxChannels).
inline constexpr int16_t kMaxChannels = 4;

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

}  // namespace dissolve
