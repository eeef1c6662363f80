// Action file text: what is accepted prints and reads back the same.
#include <string_view>

#include "ActionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxActionFileBytes) return -1;  // refused before parsing
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RecordedAction action;
    std::string error;
    if (!ParseAction(text, action, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    MistypedKeys(action.descriptor);
    RecordedAction back;
    if (!ParseAction(FormatAction(action), back, error) || !(back == action)) __builtin_trap();
    return 0;
}
