/*
 * Implements handles as small heap blocks that own a separately allocated byte buffer, so the
 * bytes can move while the handle stays the same. The suite table and the host's own functions
 * share one implementation and one atomic count of live handles.
 */
#include "HostHandles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

struct HostHandleBlock {
    char* bytes = nullptr;  // never null: at least one byte is allocated
    int32_t size = 0;
    bool locked = false;
};

namespace {

std::atomic<int64_t> gLiveHandles{0};

Handle HandleNew(int32_t size) {
    if (size < 0) return nullptr;
    // A size of 0 still allocates one byte, because calloc may answer null for zero bytes and that
    // would look like a failure.
    char* bytes = static_cast<char*>(std::calloc(size_t(size) + (size == 0 ? 1 : 0), 1));
    if (!bytes) return nullptr;
    auto* h = new (std::nothrow) HostHandleBlock;
    if (!h) {
        std::free(bytes);
        return nullptr;
    }
    h->bytes = bytes;
    h->size = size;
    ++gLiveHandles;
    return h;
}

void HandleDispose(Handle h) {
    if (!h) return;
    std::free(h->bytes);
    delete h;
    --gLiveHandles;
}

void HandleSetLock(Handle h, Boolean lock, Ptr* address, Boolean* oldLock) {
    if (oldLock) *oldLock = h && h->locked;
    if (!h) {
        if (address) *address = nullptr;
        return;
    }
    h->locked = lock != 0;
    // Unlocking hands back null, so the caller does not keep an address that a later resize may
    // move.
    if (address) *address = lock ? h->bytes : nullptr;
}

OSErr HandleSetSize(Handle h, int32_t newSize) {
    if (!h || newSize < 0) return errHostGeneric;
    char* bytes =
        static_cast<char*>(std::realloc(h->bytes, size_t(newSize) + (newSize == 0 ? 1 : 0)));
    // A failed realloc leaves the old block valid, so the handle keeps its bytes and size.
    if (!bytes) return memFullErr;
    // Growth is zeroed as in a new handle: from 4 to 10 bytes, bytes 4 to 9 are cleared.
    if (newSize > h->size) std::memset(bytes + h->size, 0, size_t(newSize - h->size));
    h->bytes = bytes;
    h->size = newSize;
    return noErr;
}

int32_t HandleGetSize(Handle h) { return h ? h->size : 0; }

PSHandleSuite2 gHandleSuite = {HandleNew, HandleDispose, HandleSetLock, HandleSetSize,
                               HandleGetSize};

}  // namespace

PSHandleSuite2* HostHandleSuite() { return &gHandleSuite; }
Handle NewHostHandle(int32_t size) { return HandleNew(size); }
void DisposeHostHandle(Handle h) { HandleDispose(h); }

std::string_view HostHandleBytes(Handle h) {
    if (!h) return {};
    return {h->bytes, size_t(h->size)};
}

int64_t LiveHostHandles() { return gLiveHandles.load(); }
