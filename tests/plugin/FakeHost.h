// A small in-memory host for the plug-in's tests: one FilterRecord over an
// in-memory image, served tile by tile through advanceState, with handle,
// buffer, descriptor and registry suites and counters for every callback.
// The host's callbacks carry no context, so one FakeHost is current at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostFilterInterface.h"
#include "RectUtilities.h"

// One typed descriptor value.
struct FakeValue {
    enum Type { Bool, Int, Ints, Unit } type = Int;
    int32_t integer = 0;
    std::vector<int32_t> integers;
    DescriptorUnitID unit = 0;
    double number = 0;

    static FakeValue boolean(bool b) { return {Bool, b ? 1 : 0, {}}; }
    static FakeValue value(int32_t i) { return {Int, i, {}}; }
    static FakeValue list(std::vector<int32_t> v) { return {Ints, 0, std::move(v)}; }
    static FakeValue unitFloat(DescriptorUnitID u, double d) { return {Unit, 0, {}, u, d}; }
    bool operator==(const FakeValue&) const = default;
};
using FakeDescriptorKeys = std::map<DescriptorKeyID, FakeValue>;

struct HostDescriptor {
    FakeDescriptorKeys keys;
};

struct HostHandleBlock {
    std::vector<char> bytes;
    int lockCount = 0;
};

struct FakeRequest {
    VRect32 in, out, mask;
    int16_t inLo, inHi, outLo, outHi;
    Boolean wantsAbsolute;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
    static FakeHost& current();

    // ---- Set-up ----
    // The whole image is the filter rectangle; input samples follow a pattern.
    void setImage(int32_t width, int32_t height, int16_t mode, int16_t planes, int32_t depth);
    void setFilterRect(const VRect& rect);
    void setTiles(int32_t width, int32_t height);
    // One byte a pixel of the whole image; sets haveMask.
    void setSelection(std::vector<uint8_t> selection);
    // A recorded descriptor passed in descriptorParameters.
    void setRecordedDescriptor(const FakeDescriptorKeys& keys, int16_t playInfo);
    void setMalformedRecordedDescriptor(int16_t playInfo);
    // The start's descriptor: recorded with playInfo 0 and no keys, so the run
    // takes place without the dialog.
    void playWithoutDialog() { setRecordedDescriptor({}, 0); }

    // ---- Calls ----
    // PluginMain with the result preset to kResultUnset; a start's last
    // output tile is written back afterwards, as a host does.
    int16_t call(int16_t selector);
    int16_t callWithout(int16_t selector);  // a record without bigDocumentData
    // Prepare, start, continue and finish; answers the start's result.
    int16_t filter();

    static constexpr int16_t kResultUnset = 12345;
    static constexpr uint8_t kOutputPoison = 0xCD;  // what the host puts in an output tile

    // ---- Inspection ----
    size_t sampleBytes() const { return depth == 16 ? 2 : depth == 32 ? 4 : 1; }
    size_t pixelBytes() const { return sampleBytes() * size_t(planes); }
    const uint8_t* inputPixel(int32_t x, int32_t y) const;
    const uint8_t* outputPixel(int32_t x, int32_t y) const;
    // True when the output equals the input over the image rectangle r.
    bool outputEqualsInput(const VRect& r) const;
    std::vector<uint8_t> handleBytes(Handle h) const;
    const HostDescriptor* registryEntry(const std::string& key) const;
    FakeDescriptorKeys recordedKeys() const;  // of descriptorParameters->descriptor
    bool allHandlesUnlocked() const;
    bool suitesBalanced() const;  // every acquired suite released

    // The entry called: the linked-in PluginMain, or one from a loaded module.
    PluginMainProc entry = nullptr;

    // The record, its extensions and the data word the plug-in sees.
    FilterRecord record{};
    BigDocumentStruct bigDocument{};
    PIDescriptorParameters descriptorParameters{};
    PropertyProcs propertyProcs{};
    SPBasicSuite basic{};
    intptr_t dataWord = 0;
    int16_t planes = 3;
    int32_t depth = 8;
    int32_t imageWidth = 0, imageHeight = 0;
    std::vector<uint8_t> input, output, selection;

    // Callback logs and switches.
    std::vector<FakeRequest> requests;
    std::vector<std::pair<int32_t, int32_t>> progress;
    int abortCalls = 0;
    int abortAtCall = 0;  // abortProc answers true from this call on (0: never)
    int advanceCalls = 0;
    int advanceFailAtCall = 0;  // advanceState answers advanceError on this call
    OSErr advanceError = -1;
    std::map<uint32_t, intptr_t> properties;
    OSErr propertyError = noErr;
    std::vector<uint32_t> propertySignatures;

    // Handles: every handle the host made, and refusals.
    std::vector<HostHandleBlock*> handles;
    int handleNewCalls = 0;
    int handleDisposeCalls = 0;
    int refuseHandleNewFromCall = 0;  // New answers none from this call on (0: never)
    int32_t refuseHandleSize = -1;    // New and SetSize refuse exactly this size
    // Buffers.
    std::set<char*> liveBuffers;
    int bufferNewCalls = 0;
    int refuseBufferFromCall = 0;  // New grants nothing from this call on (0: never)
    // Descriptors and registry.
    std::set<HostDescriptor*> liveDescriptors;
    std::map<std::string, HostDescriptor> registry;
    int registerCalls = 0;
    // Suites.
    std::set<std::string> unavailableSuites;
    std::map<std::string, int> acquired, released;

    // Used by advanceState: writes the pending output tile back into the
    // output image, then serves the requested rectangles.
    void commitOutput();
    void serve();

private:
    int16_t invoke(int16_t selector, void* record);

    VRect32 pendingOut_{};
    int16_t pendingOutLo_ = 0, pendingOutHi_ = -1;
    std::vector<uint8_t> inBuffer_, outBuffer_, maskBuffer_;
};
