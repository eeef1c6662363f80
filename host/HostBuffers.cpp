/*
 * Grants and takes back memory for the buffer suite under one process-wide byte limit. The suite's
 * functions forward to a single budget object, which remembers the size of each granted block so
 * that a release can subtract exactly what was added. One mutex guards the limit, the totals and
 * the table together.
 */
#include "HostBuffers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

struct MemoryBudget::State {
    mutable std::mutex mutex;
    uint64_t limit = 0;
    uint64_t used = 0;
    uint64_t peak = 0;
    // Holds each live buffer with its granted size; used is the sum of these.
    std::unordered_map<const void*, uint32_t> sizes;
};

MemoryBudget::MemoryBudget() : state_(new State) { state_->limit = DefaultMemoryBudget(); }

MemoryBudget& MemoryBudget::instance() {
    // Never destroyed: worker threads of the plug-in may give buffers back
    // while the process exits.
    static MemoryBudget* budget = new MemoryBudget;
    return *budget;
}

void MemoryBudget::setLimit(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->limit = bytes;
}

uint64_t MemoryBudget::limit() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->limit;
}

uint64_t MemoryBudget::used() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->used;
}

uint64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->peak;
}

void MemoryBudget::resetPeak() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Restarts from the present use, because buffers still held count towards the next peak.
    state_->peak = state_->used;
}

Ptr MemoryBudget::allocate(uint32_t* requestedSize, uint32_t minimumSize) {
    if (!requestedSize) return nullptr;
    const uint32_t wanted = *requestedSize;
    *requestedSize = 0;
    std::lock_guard<std::mutex> lock(state_->mutex);
    // setLimit can put the limit below what is in use, and the unsigned subtraction would then
    // wrap to a huge value.
    const uint64_t left = state_->limit > state_->used ? state_->limit - state_->used : 0;
    const uint64_t grant = std::min<uint64_t>(wanted, left);
    // With 30 bytes left, a request for 50 is granted 30 if the minimum is 20 and refused if it is
    // 40. A request for 0 bytes is refused as well.
    if (grant == 0 || grant < minimumSize) return nullptr;
    Ptr buffer = static_cast<Ptr>(std::malloc(grant));
    if (!buffer) return nullptr;
    state_->sizes.emplace(buffer, uint32_t(grant));
    state_->used += grant;
    state_->peak = std::max(state_->peak, state_->used);
    *requestedSize = uint32_t(grant);
    return buffer;
}

void MemoryBudget::release(Ptr* buffer) {
    if (!buffer || !*buffer) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->sizes.find(*buffer);
        // A pointer the suite never granted is left alone rather than freed.
        if (it == state_->sizes.end()) return;
        state_->used -= it->second;
        // The entry must go before the block is freed: malloc could hand the address to another
        // thread, whose new entry would collide with this one.
        state_->sizes.erase(it);
    }
    std::free(*buffer);
    *buffer = nullptr;
}

uint32_t MemoryBudget::sizeOf(Ptr buffer) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->sizes.find(buffer);
    return it == state_->sizes.end() ? 0 : it->second;
}

uint32_t MemoryBudget::space() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const uint64_t left = state_->limit > state_->used ? state_->limit - state_->used : 0;
    return uint32_t(std::min<uint64_t>(left, UINT32_MAX));
}

namespace {

Ptr BufferNew(uint32_t* requestedSize, uint32_t minimumSize) {
    return MemoryBudget::instance().allocate(requestedSize, minimumSize);
}
void BufferDispose(Ptr* buffer) { MemoryBudget::instance().release(buffer); }
uint32_t BufferGetSize(Ptr buffer) { return MemoryBudget::instance().sizeOf(buffer); }
uint32_t BufferGetSpace() { return MemoryBudget::instance().space(); }

PSBufferSuite1 gBufferSuite = {BufferNew, BufferDispose, BufferGetSize, BufferGetSpace};

}  // namespace

PSBufferSuite1* HostBufferSuite() { return &gBufferSuite; }

uint64_t DefaultMemoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // When the system does not tell its memory size, the budget is 1 GiB.
    if (pages <= 0 || pageSize <= 0) return uint64_t(1) << 30;
    return uint64_t(pages) * uint64_t(pageSize) / 2;
}
