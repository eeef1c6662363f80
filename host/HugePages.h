// Large blocks of the host (an image's pixels, its kept copy) are asked to be
// backed by 2 MB pages where the system offers them on request: a 4 KB page
// costs a fault, a zeroing and later an unmapping of its own, which for a
// 16-bit image of 12 MP is tens of milliseconds on one core. Nothing is
// mapped by the advice itself; pages still come as they are first touched.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

inline void AdviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (data == nullptr || bytes < 2 * kHugePage) return;
    // Only whole huge pages inside the block: the advice must not reach
    // memory the block does not own.
    const uintptr_t first = (uintptr_t(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(kHugePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
