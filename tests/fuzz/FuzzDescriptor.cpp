// Descriptor bytes from a handle: what decodes encodes to the same bytes.
#include <cstring>
#include <string_view>

#include "HostDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HostDescriptor descriptor;
    if (DecodeDescriptor(std::string_view(reinterpret_cast<const char*>(data), size), descriptor) !=
        noErr)
        return 0;
    const std::vector<uint8_t> bytes = EncodeDescriptor(descriptor);
    if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0) __builtin_trap();
    return 0;
}
