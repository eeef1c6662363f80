// A host stand-in for tests that need the buffer suite: a basic suite that
// hands out a malloc-backed PSBufferSuite1. While an instance lives it is the
// current host call's basic suite (ZUVSuites); one instance at a time.
//
// Fresh buffers are filled with fillByte (unless fillNewBuffers is off) so a
// test can see which values a pass wrote. The suite can refuse requests (New answers null) or grant
// one byte less than asked, from a given request on.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "ZUVSuites.h"

namespace zuvtest {

class FakeBufferSuite {
public:
    enum class Answer { Grant, Refuse, GrantShort };

    FakeBufferSuite() {
        current() = this;
        ZUVSuites::ReleaseAll();
        ZUVSuites::SetBasicSuite(&basic);
    }
    ~FakeBufferSuite() {
        ZUVSuites::ReleaseAll();
        ZUVSuites::SetBasicSuite(nullptr);
        for (auto& [pointer, size] : live) std::free(pointer);
        current() = nullptr;
    }
    FakeBufferSuite(const FakeBufferSuite&) = delete;
    FakeBufferSuite& operator=(const FakeBufferSuite&) = delete;

    // Requests before `afterGrants` further grants are granted; later ones get `answer`.
    void answerFrom(int afterGrants, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex);
        grantsLeft = afterGrants;
        laterAnswer = answer;
    }
    void grantAll() { answerFrom(0, Answer::Grant); }

    int newCalls() const { return newCount; }
    int refusals() const { return refusalCount; }
    size_t liveBuffers() const {
        std::lock_guard<std::mutex> lock(mutex);
        return live.size();
    }

    uint8_t fillByte = 0xCD;
    bool fillNewBuffers = true;  // off for benchmarks

private:
    static FakeBufferSuite*& current() {
        static FakeBufferSuite* instance = nullptr;
        return instance;
    }

    static int32_t Acquire(const char* name, int32_t version, const void** suite) {
        if (std::strcmp(name, kPSBufferSuite) != 0 || version != kPSBufferSuiteVersion1) {
            *suite = nullptr;
            return errSuiteUnavailable;
        }
        *suite = &current()->buffers;
        return 0;
    }
    static int32_t Release(const char*, int32_t) { return 0; }

    static Ptr New(uint32_t* requestedSize, uint32_t minimumSize) {
        FakeBufferSuite& self = *current();
        std::lock_guard<std::mutex> lock(self.mutex);
        ++self.newCount;
        Answer answer = Answer::Grant;
        if (self.grantsLeft > 0)
            --self.grantsLeft;
        else
            answer = self.laterAnswer;
        if (answer == Answer::Refuse || *requestedSize == 0) {
            ++self.refusalCount;
            *requestedSize = 0;
            return nullptr;
        }
        if (answer == Answer::GrantShort) {
            ++self.refusalCount;
            *requestedSize -= 1;
        }
        void* storage = std::malloc(*requestedSize);
        if (!storage) {
            *requestedSize = 0;
            return nullptr;
        }
        if (self.fillNewBuffers) std::memset(storage, self.fillByte, *requestedSize);
        self.live[storage] = *requestedSize;
        return static_cast<Ptr>(storage);
    }
    static void Dispose(Ptr* buffer) {
        if (!buffer || !*buffer) return;
        FakeBufferSuite& self = *current();
        std::lock_guard<std::mutex> lock(self.mutex);
        self.live.erase(*buffer);
        std::free(*buffer);
        *buffer = nullptr;
    }
    static uint32_t GetSize(Ptr buffer) {
        FakeBufferSuite& self = *current();
        std::lock_guard<std::mutex> lock(self.mutex);
        auto it = self.live.find(buffer);
        return it == self.live.end() ? 0 : uint32_t(it->second);
    }
    static uint32_t GetSpace() { return UINT32_MAX; }

    SPBasicSuite basic{&Acquire, &Release};
    PSBufferSuite1 buffers{&New, &Dispose, &GetSize, &GetSpace};
    mutable std::mutex mutex;
    std::map<void*, size_t> live;
    int grantsLeft = 0;
    Answer laterAnswer = Answer::Grant;
    int newCount = 0;
    int refusalCount = 0;
};

}  // namespace zuvtest
