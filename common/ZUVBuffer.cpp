#include "ZUVBuffer.h"

#include "ZUVSuites.h"

template <typename T>
ZUVBuffer<T>::ZUVBuffer(const VSize& size)
    : rowBytes(size.width * int32_t(sizeof(T))),
      elementSize(int32_t(sizeof(T))),
      data(nullptr),
      height(size.height),
      width(size.width) {
    // 64-bit product: a 32-bit one would wrap for large rectangles and yield a
    // buffer smaller than the rows written into it.
    const int64_t bufferSize = int64_t(size.height) * int64_t(size.width) * int64_t(sizeof(T));
    if (bufferSize == 0) return;
    // A negative size (an inverted rectangle) or one the suite's 32-bit sizes
    // cannot express can never be granted whole; do not ask for a truncated size.
    if (bufferSize < 0 || bufferSize > int64_t(UINT32_MAX)) return;

    PSBufferSuite1* bufferSuite = ZUVSuites::BufferSuite();
    uint32_t requestedSize = uint32_t(bufferSize);
    Ptr storage = bufferSuite->New(&requestedSize, uint32_t(bufferSize));
    // "requestedSize == bufferSize": anything but the whole request counts as
    // refused. This must not end the program: the host refuses by design when
    // its budget is spent.
    if (storage == nullptr) return;
    if (int64_t(requestedSize) != bufferSize) {
        bufferSuite->Dispose(&storage);
        return;
    }
    data = reinterpret_cast<T*>(storage);
    suite = bufferSuite;
    capacity = bufferSize;
}

template <typename T>
bool ZUVBuffer<T>::holds(const VSize& size) const {
    return size.width >= 0 && size.height >= 0 &&
           int64_t(size.height) * int64_t(size.width) * int64_t(sizeof(T)) <= capacity;
}

template <typename T>
bool ZUVBuffer<T>::reshape(const VSize& size) {
    if (!holds(size)) return false;
    width = size.width;
    height = size.height;
    rowBytes = size.width * int32_t(sizeof(T));
    return true;
}

template <typename T>
ZUVBuffer<T>::~ZUVBuffer() {
    if (data == nullptr) return;
    Ptr storage = reinterpret_cast<Ptr>(data);
    suite->Dispose(&storage);
}

template class ZUVBuffer<uint8_t>;
template class ZUVBuffer<uint16_t>;
template class ZUVBuffer<float>;
template class ZUVBuffer<bool>;
template class ZUVBuffer<uint32_t>;
