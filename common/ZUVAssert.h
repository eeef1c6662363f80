// Invariant checks of the engine and the dialog. They stay on in every build
// type: a broken invariant means a caller broke a contract, and going on would
// write outside a buffer. The message names the source and the condition, for
// example "ZUVBuffer: row < height".
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ZUVAssertFailed(const char* source, const char* condition) {
    std::fprintf(stderr, "%s: %s\n", source, condition);
    std::fflush(stderr);
    std::abort();
}

#define ZUV_ASSERT(condition, source, text)                    \
    do {                                                       \
        if (!(condition)) ::ZUVAssertFailed((source), (text)); \
    } while (0)
