// The host suites of the current host call. The entry point installs the basic
// suite at the start of a call and releases whatever was acquired at its end;
// everything else acquires a suite on first use through these functions, from
// any thread.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "../hostapi/HostFilterInterface.h"

// Thrown when a suite cannot be acquired; the entry point answers -1.
struct HostSuiteError : std::runtime_error {
    explicit HostSuiteError(int32_t code)
        : std::runtime_error("host suite unavailable"), code(code) {}
    int32_t code;
};

namespace ZUVSuites {

void SetBasicSuite(SPBasicSuite* basic);  // null: no host call under way
SPBasicSuite* BasicSuite();

// Each acquires on first use within the current call, or throws HostSuiteError.
PSBufferSuite1* BufferSuite();
PSHandleSuite2* HandleSuite();
PSActionDescriptorProcs* DescriptorSuite();
PSDescriptorRegistryProcs* RegistrySuite();

// Releases every suite acquired since SetBasicSuite.
void ReleaseAll();

}  // namespace ZUVSuites
