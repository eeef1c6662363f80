// A two-dimensional engine buffer whose storage comes from the host's buffer
// suite, so that it counts against the host's memory budget. Single owner,
// never copied; the contents are not initialised.
#pragma once

#include <cstdint>

#include "../hostapi/HostFilterInterface.h"
#include "RectUtilities.h"
#include "ZUVAssert.h"

template <typename T>
class ZUVBuffer {
public:
    // Asks the buffer suite for height x width elements (requested = minimum).
    // The host may refuse or grant less than asked, as it must for 4 GiB or
    // more: the buffer then holds no storage and granted() answers false, and
    // the caller gives up instead of ending the program. A suite that cannot
    // be acquired throws HostSuiteError, which is meant to reach the host entry.
    explicit ZUVBuffer(const VSize& size);
    ~ZUVBuffer();
    ZUVBuffer(const ZUVBuffer&) = delete;
    ZUVBuffer& operator=(const ZUVBuffer&) = delete;

    // True when the suite granted the whole size (a zero-sized buffer needs
    // nothing and is always granted).
    bool granted() const { return data != nullptr || height * int64_t(width) == 0; }

    // Takes the shape of a rectangle of the given size when the storage
    // granted holds it, so that tiles of a run reuse one buffer instead of
    // asking the host for fresh memory each time; false (shape unchanged)
    // when it does not fit. The contents stay what they were.
    bool reshape(const VSize& size);
    bool holds(const VSize& size) const;

    // Element origin.h of row row + origin.v. Only the row is checked.
    T* rowPointer(int32_t row, VPoint origin) const;

    int32_t rowBytes;
    int32_t elementSize;
    T* data;
    int32_t height;
    int32_t width;

private:
    // The suite that granted data. Kept so that the storage goes back to the
    // allocator it came from even when the engine is destroyed after the host
    // call that made it (the suites are acquired per call).
    PSBufferSuite1* suite = nullptr;
    int64_t capacity = 0;  // bytes granted
};

extern template class ZUVBuffer<uint8_t>;
extern template class ZUVBuffer<uint16_t>;
extern template class ZUVBuffer<float>;
extern template class ZUVBuffer<bool>;
extern template class ZUVBuffer<uint32_t>;

template <typename T>
inline T* ZUVBuffer<T>::rowPointer(int32_t row, VPoint origin) const {
    const int32_t r = row + origin.v;
    ZUV_ASSERT(r >= 0, "ZUVBuffer", "row >= 0");
    ZUV_ASSERT(r < height, "ZUVBuffer", "row < height");
    return data + int64_t(r) * width + origin.h;
}
