// For the tests that hold the engine against the engine as first written
// (namespace reference): both engines prepared on the same pixels (the
// image may carry more samples a pixel than the engines' channels).
#pragma once

#include "EngineTestSupport.h"
#include "ReferenceDissolve.h"

namespace zuvtest {

template <typename T>
struct PreparedPair {
    explicit PreparedPair(const Image<T>& image, int16_t colorSpace = kRGB, int16_t channels = 3)
        : fast(colorSpace, channels), oracle(colorSpace, channels) {
        fast.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
        oracle.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    }

    FakeBufferSuite suite;  // before the engines: they release their buffers into it
    Dissolve<T> fast;
    reference::Dissolve<T> oracle;
};

}  // namespace zuvtest
