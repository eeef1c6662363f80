// Registry file text, parsed as loaded and through a host registry that
// reads the file: what is accepted prints and reads back the same.
#include <sstream>
#include <string_view>

#include "FuzzInput.h"
#include "HostRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxRegistryFileBytes) return -1;  // refused before parsing
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, HostDescriptor> entries;
    std::string error;
    if (HostRegistry::Parse(text, entries, error)) {
        std::map<std::string, HostDescriptor> back;
        if (!HostRegistry::Parse(HostRegistry::Format(entries), back, error) || back != entries)
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    static FuzzInput input;
    std::ostringstream warnings;
    HostRegistry registry(input.hold(data, size), &warnings);
    HostDescriptor found;
    for (const auto& [key, descriptor] : entries)
        if (registry.get(key, found) != noErr || !(found == descriptor)) __builtin_trap();
    return 0;
}
