/*
 * Caches the host's suite pointers during a host call. Each accessor owns a fixed slot that
 * Acquire fills on first use and ReleaseAll empties. One mutex guards the slots and the basic
 * suite pointer, so threads that meet at the first use acquire the suite once.
 */
#include "ZUVSuites.h"

#include <mutex>

namespace ZUVSuites {
namespace {

struct Slot {
    const char* name;
    int32_t version;
    const void* suite = nullptr;
};

std::mutex gMutex;
SPBasicSuite* gBasic = nullptr;
// The accessors below index this table by position, so a row may not move without them.
Slot gSlots[] = {
    {kPSBufferSuite, kPSBufferSuiteVersion1},
    {kPSHandleSuite, kPSHandleSuiteVersion2},
    {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion2},
    {kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1},
};

const void* Acquire(Slot& slot) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (slot.suite) return slot.suite;
    if (!gBasic || !gBasic->AcquireSuite) throw HostSuiteError(errSuiteUnavailable);
    const void* suite = nullptr;
    int32_t err = gBasic->AcquireSuite(slot.name, slot.version, &suite);
    if (err != 0 || !suite) throw HostSuiteError(err != 0 ? err : errSuiteUnavailable);
    // Stored only after success, so a failed acquisition is tried again by the next caller.
    slot.suite = suite;
    return suite;
}

}  // namespace

void SetBasicSuite(SPBasicSuite* basic) {
    std::lock_guard<std::mutex> lock(gMutex);
    gBasic = basic;
}

SPBasicSuite* BasicSuite() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gBasic;
}

PSBufferSuite1* BufferSuite() { return (PSBufferSuite1*)Acquire(gSlots[0]); }
PSHandleSuite2* HandleSuite() { return (PSHandleSuite2*)Acquire(gSlots[1]); }
PSActionDescriptorProcs* DescriptorSuite() { return (PSActionDescriptorProcs*)Acquire(gSlots[2]); }
PSDescriptorRegistryProcs* RegistrySuite() {
    return (PSDescriptorRegistryProcs*)Acquire(gSlots[3]);
}

void ReleaseAll() {
    std::lock_guard<std::mutex> lock(gMutex);
    for (Slot& slot : gSlots) {
        // Releasing goes through gBasic, so this must run before SetBasicSuite(nullptr); after it
        // the slots would be emptied without a release.
        if (slot.suite && gBasic && gBasic->ReleaseSuite)
            gBasic->ReleaseSuite(slot.name, slot.version);
        slot.suite = nullptr;
    }
}

}  // namespace ZUVSuites
