// The one row-parallel helper of the engine: calls fn(row) for every row in
// 0..count-1 on oneTBB's worker threads and returns when all rows are done.
// Rows may be grouped into chunks; each call of fn must write only its own
// row of its outputs, inputs being shared read-only.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>

template <typename RowFunction>
void parallelRows(int32_t count, const RowFunction& fn) {
    if (count <= 0) return;
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, count),
                      [&fn](const tbb::blocked_range<int32_t>& rows) {
                          for (int32_t row = rows.begin(); row != rows.end(); ++row) fn(row);
                      });
}
