// The buffer suite and the host's memory budget behind it.
//
// The budget is a setting of the host, independent of the plug-in's
// maxSpace: prepare lowers maxSpace to an estimate of one tile's data, and
// the engine's own buffers for that tile exceed it, which a host must not
// refuse. A request that does not fit the budget is refused (granted size 0,
// no buffer), and Dispose gives the bytes back. Thread-safe: the engine asks
// for buffers from worker threads.
#pragma once

#include <cstdint>

#include "HostFilterInterface.h"

class MemoryBudget {
public:
    // The one budget of the process. It outlives every host, so a buffer
    // disposed late still finds it.
    static MemoryBudget& instance();

    void setLimit(uint64_t bytes);
    uint64_t limit() const;
    uint64_t used() const;
    // The highest use since the last resetPeak().
    uint64_t peak() const;
    void resetPeak();

    // The suite's operations. New grants the requested size when it fits,
    // else as much as fits when that is at least minimumSize, else nothing.
    Ptr allocate(uint32_t* requestedSize, uint32_t minimumSize);
    void release(Ptr* buffer);
    uint32_t sizeOf(Ptr buffer) const;
    uint32_t space() const;  // what is left, at most 4 GiB - 1

private:
    MemoryBudget();
    struct State;
    State* state_;
};

PSBufferSuite1* HostBufferSuite();

// Half of the physical memory.
uint64_t DefaultMemoryBudget();
