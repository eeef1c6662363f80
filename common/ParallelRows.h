// The row-parallel helpers of the engine: parallelRows calls fn(row) for
// every row in 0..count-1 on oneTBB's worker threads and returns when all
// rows are done.
// Rows may be grouped into chunks; each call of fn must write only its own
// row of its outputs, inputs being shared read-only.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>

// oneTBB is not built for ThreadSanitizer, so in such a build the helper
// declares its own hand-overs: what the caller wrote before the loop happens
// before every row, and every row before what the caller does after it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define ZUV_ROWS_RELEASE(address) __tsan_release(address)
#define ZUV_ROWS_ACQUIRE(address) __tsan_acquire(address)
#else
#define ZUV_ROWS_RELEASE(address) ((void)(address))
#define ZUV_ROWS_ACQUIRE(address) ((void)(address))
#endif

// tbb::parallel_for with those hand-overs, for the engine's loops that need
// their own ranges or partitioner.
template <typename Range, typename Body, typename... Partitioner>
void parallelFor(const Range& range, const Body& body, const Partitioner&... partitioner) {
    char join = 0;
    ZUV_ROWS_RELEASE(&join);
    tbb::parallel_for(
        range,
        [&body, &join](const Range& part) {
            ZUV_ROWS_ACQUIRE(&join);
            body(part);
            ZUV_ROWS_RELEASE(&join);
        },
        partitioner...);
    ZUV_ROWS_ACQUIRE(&join);
}

template <typename RowFunction>
void parallelRows(int32_t count, const RowFunction& fn) {
    if (count <= 0) return;
    parallelFor(tbb::blocked_range<int32_t>(0, count),
                [&fn](const tbb::blocked_range<int32_t>& rows) {
                    for (int32_t row = rows.begin(); row != rows.end(); ++row) fn(row);
                });
}
