/*
 * Plays the host for the plug-in's entry point: it hands out suites, serves tile buffers and keeps
 * handles, descriptors and registry entries in plain containers. The callbacks carry no context,
 * so they reach the one live FakeHost through a global pointer. On each successful advanceState
 * the previous output tile is copied into the full image before the next buffers are served, and
 * the last tile is committed when the start selector returns. Counters and refusal settings let a
 * test make a chosen call fail and see afterwards what was requested, locked or left behind.
 */
#include "FakeHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ZUVPlugin.h"

namespace {

FakeHost* gHost = nullptr;

// A non-zero fill, so that code relying on cleared memory from a new or grown handle shows up.
constexpr char kHandlePoison = char(0xAB);
// Row padding of the served buffers, so that row and column bytes matter.
constexpr int32_t kInPad = 16, kOutPad = 40, kMaskPad = 8;

// Inverted rectangles count as empty too, which keeps negative extents out of the size
// calculations.
bool empty(const VRect32& r) { return r.bottom <= r.top || r.right <= r.left; }

// ---- Handle suite ----
Handle handleNew(int32_t size) {
    FakeHost& h = FakeHost::current();
    // Counted before the refusal is decided, so refused calls count too. With
    // refuseHandleNewFromCall at 3, calls 1 and 2 may succeed and all later ones fail; 0 turns
    // this off.
    ++h.handleNewCalls;
    if (size < 0 || size == h.refuseHandleSize ||
        (h.refuseHandleNewFromCall && h.handleNewCalls >= h.refuseHandleNewFromCall))
        return nullptr;
    auto* block = new HostHandleBlock;
    block->bytes.assign(size_t(size), kHandlePoison);
    // Listed so that a dispose can be checked and the destructor can free what the plug-in left.
    h.handles.push_back(block);
    return block;
}
void handleDispose(Handle block) {
    FakeHost& h = FakeHost::current();
    ++h.handleDisposeCalls;
    auto it = std::find(h.handles.begin(), h.handles.end(), block);
    // A second dispose of the same handle ends here as well, since the first one took it off the
    // list.
    if (it == h.handles.end()) throw std::logic_error("dispose of an unknown handle");
    h.handles.erase(it);
    delete block;
}
void handleSetLock(Handle block, Boolean lock, Ptr* address, Boolean* oldLock) {
    // Reports the state before this call, so a caller can put back the lock it found.
    if (oldLock) *oldLock = block->lockCount > 0;
    if (lock) {
        ++block->lockCount;
        *address = block->bytes.data();
    } else {
        // Locks are counted: two locks need two unlocks before a resize is allowed. Surplus
        // unlocks stop at zero.
        block->lockCount = std::max(0, block->lockCount - 1);
        if (address) *address = nullptr;
    }
}
OSErr handleSetSize(Handle block, int32_t size) {
    FakeHost& h = FakeHost::current();
    // A locked block cannot move, and a resize always moves it here.
    if (block->lockCount > 0 || size < 0 || size == h.refuseHandleSize) return memFullErr;
    // The new block starts out poisoned and takes over as many old bytes as fit. Addresses
    // obtained before the resize are stale afterwards, even when the block shrinks.
    std::vector<char> bytes(size_t(size), kHandlePoison);
    std::copy_n(block->bytes.begin(), std::min(bytes.size(), block->bytes.size()), bytes.begin());
    block->bytes.swap(bytes);
    return noErr;
}
int32_t handleGetSize(Handle block) { return int32_t(block->bytes.size()); }
PSHandleSuite2 kHandleSuite{handleNew, handleDispose, handleSetLock, handleSetSize, handleGetSize};

// ---- Buffer suite ----
Ptr bufferNew(uint32_t* size, uint32_t minimum) {
    FakeHost& h = FakeHost::current();
    ++h.bufferNewCalls;
    if (h.refuseBufferFromCall && h.bufferNewCalls >= h.refuseBufferFromCall) {
        *size = 0;
        return nullptr;
    }
    // At least one byte, so a request for 0 still gives a pointer distinct from the null of a
    // refusal.
    char* p = new char[std::max<uint32_t>(*size, 1)];
    h.liveBuffers.insert(p);
    return p;
}
void bufferDispose(Ptr* buffer) {
    // The pointer is set to null after the release, so disposing through the same variable twice
    // does nothing the second time.
    if (!buffer || !*buffer) return;
    FakeHost& h = FakeHost::current();
    if (!h.liveBuffers.erase(*buffer)) throw std::logic_error("dispose of an unknown buffer");
    delete[] * buffer;
    *buffer = nullptr;
}
uint32_t bufferGetSize(Ptr) { return 0; }
uint32_t bufferGetSpace() { return 1u << 30; }
PSBufferSuite1 kBufferSuite{bufferNew, bufferDispose, bufferGetSize, bufferGetSpace};

// ---- Descriptor suite ----
OSErr descMake(PIActionDescriptor* d) {
    *d = new HostDescriptor;
    // The live set catches a descriptor freed twice and lets the destructor free the ones left
    // over.
    FakeHost::current().liveDescriptors.insert(*d);
    return noErr;
}
OSErr descFree(PIActionDescriptor d) {
    if (!FakeHost::current().liveDescriptors.erase(d)) throw std::logic_error("unknown descriptor");
    delete d;
    return noErr;
}

// Serialised as "ZFD1", the key count, then per key: key, type, payload.
void put32(std::vector<char>& out, uint32_t v) {
    // Bytes go out in the machine's own order, which is enough because the same process reads them
    // back.
    out.insert(out.end(), reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + 4);
}
OSErr descAsHandle(PIActionDescriptor d, Handle* h) {
    std::vector<char> bytes{'Z', 'F', 'D', '1'};
    put32(bytes, uint32_t(d->keys.size()));
    // All fields are written whatever the type, so the reader needs no case per type. A key takes
    // 28 bytes plus 4 per list element; a descriptor with one plain integer comes to 8 + 28 = 36
    // bytes.
    for (const auto& [key, v] : d->keys) {
        put32(bytes, key);
        put32(bytes, uint32_t(v.type));
        put32(bytes, uint32_t(v.integer));
        put32(bytes, uint32_t(v.integers.size()));
        for (int32_t i : v.integers) put32(bytes, uint32_t(i));
        put32(bytes, v.unit);
        bytes.insert(bytes.end(), reinterpret_cast<const char*>(&v.number),
                     reinterpret_cast<const char*>(&v.number) + 8);
    }
    *h = handleNew(int32_t(bytes.size()));
    // The handle comes from the same function as the plug-in's own, so the refusal settings also
    // reach descriptors, and this is where such a refusal surfaces.
    if (!*h) return memFullErr;
    (*h)->bytes = bytes;
    return noErr;
}
OSErr descFromHandle(Handle h, PIActionDescriptor* d) {
    const std::vector<char>& b = h->bytes;
    size_t at = 0;
    // Copies n bytes and moves on, or answers false without moving if fewer are left. Truncated
    // data thus ends as a malformed descriptor.
    auto get = [&](void* to, size_t n) {
        if (at + n > b.size()) return false;
        std::memcpy(to, b.data() + at, n);
        at += n;
        return true;
    };
    char magic[4];
    uint32_t count = 0;
    if (!get(magic, 4) || std::memcmp(magic, "ZFD1", 4) != 0 || !get(&count, 4))
        return errDescriptorMalformed;
    // Parsed into a local first: on malformed data the caller's pointer stays as it was and no
    // live descriptor is left behind.
    HostDescriptor parsed;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t key, type, n;
        FakeValue v;
        if (!get(&key, 4) || !get(&type, 4) || !get(&v.integer, 4) || !get(&n, 4))
            return errDescriptorMalformed;
        v.type = FakeValue::Type(type);
        v.integers.resize(n);
        for (auto& i : v.integers)
            if (!get(&i, 4)) return errDescriptorMalformed;
        if (!get(&v.unit, 4) || !get(&v.number, 8)) return errDescriptorMalformed;
        parsed.keys[key] = v;
    }
    descMake(d);
    **d = parsed;
    return noErr;
}
OSErr descErase(PIActionDescriptor d, DescriptorKeyID key) {
    // Erasing a key that is not there is no error.
    d->keys.erase(key);
    return noErr;
}
OSErr descHasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has) {
    *has = d->keys.count(key) != 0;
    return noErr;
}
OSErr descPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean v) {
    // Any non-zero value is stored as true.
    d->keys[key] = FakeValue::boolean(v != 0);
    return noErr;
}
OSErr descPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t v) {
    d->keys[key] = FakeValue::value(v);
    return noErr;
}
OSErr descPutIntegers(PIActionDescriptor d, DescriptorKeyID key, uint32_t n, const int32_t* v) {
    d->keys[key] = FakeValue::list(std::vector<int32_t>(v, v + n));
    return noErr;
}
OSErr descPutUnitFloat(PIActionDescriptor d, DescriptorKeyID key, DescriptorUnitID u, double v) {
    d->keys[key] = FakeValue::unitFloat(u, v);
    return noErr;
}
// Looks a key up for the getters and tells a missing key from one of another type. The result is
// null exactly when err is not noErr, so the getters leave the caller's variables alone on
// failure.
const FakeValue* find(PIActionDescriptor d, DescriptorKeyID key, FakeValue::Type type, OSErr& err) {
    auto it = d->keys.find(key);
    err = it == d->keys.end()       ? errKeyNotFound
          : it->second.type != type ? errWrongValueType
                                    : noErr;
    return err == noErr ? &it->second : nullptr;
}
OSErr descGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* v) {
    OSErr err;
    if (const FakeValue* f = find(d, key, FakeValue::Bool, err)) *v = Boolean(f->integer);
    return err;
}
OSErr descGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* v) {
    OSErr err;
    if (const FakeValue* f = find(d, key, FakeValue::Int, err)) *v = f->integer;
    return err;
}
OSErr descGetIntegers(PIActionDescriptor d, DescriptorKeyID key, uint32_t n, int32_t* v) {
    OSErr err;
    const FakeValue* f = find(d, key, FakeValue::Ints, err);
    if (!f) return err;
    // The count must match exactly; a longer or shorter list is refused before anything is copied.
    if (f->integers.size() != n) return errWrongValueType;
    std::copy(f->integers.begin(), f->integers.end(), v);
    return noErr;
}
OSErr descGetUnitFloat(PIActionDescriptor d, DescriptorKeyID key, DescriptorUnitID* u, double* v) {
    OSErr err;
    if (const FakeValue* f = find(d, key, FakeValue::Unit, err)) {
        *u = f->unit;
        *v = f->number;
    }
    return err;
}
PSActionDescriptorProcs kDescriptorSuite{
    descMake,       descFree,       descFromHandle,  descAsHandle,    descErase,
    descHasKey,     descPutBoolean, descPutInteger,  descPutIntegers, descPutUnitFloat,
    descGetBoolean, descGetInteger, descGetIntegers, descGetUnitFloat};

// ---- Registry suite ----
OSErr registryRegister(const char* key, PIActionDescriptor d, Boolean persistent) {
    FakeHost& h = FakeHost::current();
    // Counts attempts, including those refused below for not being persistent.
    ++h.registerCalls;
    if (!persistent) return errHostGeneric;
    // Stores a copy, so the caller still owns its descriptor and has to free it.
    h.registry[key] = *d;
    return noErr;
}
OSErr registryErase(const char* key) {
    FakeHost::current().registry.erase(key);
    return noErr;
}
OSErr registryGet(const char* key, PIActionDescriptor* d) {
    FakeHost& h = FakeHost::current();
    auto it = h.registry.find(key);
    if (it == h.registry.end()) return errKeyNotFound;
    // The caller gets a descriptor of its own. Changing it does not touch the registry, and it has
    // to be freed like one made directly.
    descMake(d);
    **d = it->second;
    return noErr;
}
PSDescriptorRegistryProcs kRegistrySuite{registryRegister, registryErase, registryGet};

// ---- Basic suite ----
int32_t acquireSuite(const char* name, int32_t version, const void** suite) {
    FakeHost& h = FakeHost::current();
    const std::string n = name;
    // Withheld by name, whatever version is asked for. The suites below are given out only for the
    // one version they implement.
    if (h.unavailableSuites.count(n)) return errSuiteUnavailable;
    if (n == kPSHandleSuite && version == kPSHandleSuiteVersion2)
        *suite = &kHandleSuite;
    else if (n == kPSBufferSuite && version == kPSBufferSuiteVersion1)
        *suite = &kBufferSuite;
    else if (n == kPSActionDescriptorSuite && version == kPSActionDescriptorSuiteVersion2)
        *suite = &kDescriptorSuite;
    else if (n == kPSDescriptorRegistrySuite && version == kPSDescriptorRegistrySuiteVersion1)
        *suite = &kRegistrySuite;
    else
        return errSuiteUnavailable;
    // Only successful requests are counted, so a refused suite needs no release to stay balanced.
    ++h.acquired[n];
    return 0;
}
int32_t releaseSuite(const char* name, int32_t) {
    ++FakeHost::current().released[name];
    return 0;
}

// ---- Record callbacks ----
OSErr advanceState() {
    FakeHost& h = FakeHost::current();
    ++h.advanceCalls;
    // Logged before the failure is decided, so the request of a failing call can be inspected too.
    h.requests.push_back({h.bigDocument.inRect32, h.bigDocument.outRect32, h.bigDocument.maskRect32,
                          h.record.inLoPlane, h.record.inHiPlane, h.record.outLoPlane,
                          h.record.outHiPlane, h.record.wantsAbsolute});
    // Fails at this one call only, and then neither takes over the pending tile nor serves new
    // buffers.
    if (h.advanceFailAtCall == h.advanceCalls) return h.advanceError;
    // Has to come before serve(), which refills the output buffer and overwrites the pending
    // rectangle; the other way round, the finished tile would be lost.
    h.commitOutput();
    h.serve();
    return noErr;
}
Boolean abortProc() {
    FakeHost& h = FakeHost::current();
    ++h.abortCalls;
    // Once the chosen call is reached, later polls keep answering yes. 0 means never.
    return h.abortAtCall && h.abortCalls >= h.abortAtCall;
}
void progressProc(int32_t done, int32_t total) {
    FakeHost::current().progress.push_back({done, total});
}
OSErr getProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* value,
                  Handle* complex) {
    FakeHost& h = FakeHost::current();
    h.propertySignatures.push_back(signature);
    // Only simple values at index 0 are served. A set propertyError takes precedence over the -1
    // for other requests.
    if (index != 0 || complex || h.propertyError) return h.propertyError ? h.propertyError : -1;
    auto it = h.properties.find(key);
    if (it == h.properties.end()) return errKeyNotFound;
    *value = it->second;
    return noErr;
}

}  // namespace

FakeHost::FakeHost() {
    // The callbacks could not tell two hosts apart, so a second one is turned down.
    if (gHost) throw std::logic_error("one FakeHost at a time");
    gHost = this;
    entry = &PluginMain;
    basic = {acquireSuite, releaseSuite};
    propertyProcs = {1, 1, getProperty};
    record.abortProc = abortProc;
    record.progressProc = progressProc;
    record.maxSpace = 1 << 30;
    record.advanceState = ::advanceState;
    record.propertyProcs = &propertyProcs;
    record.sSPBasic = &basic;
    record.bigDocumentData = &bigDocument;
    setImage(64, 48, plugInModeRGBColor, 3, 8);
    // Larger than the default 64 x 48 image, so a test that sets nothing else works on a single
    // tile.
    setTiles(512, 512);
}

FakeHost::~FakeHost() {
    // Whatever the plug-in did not give back is freed here, so a test that leaves something behind
    // does not leak into the next one.
    for (HostHandleBlock* h : handles) delete h;
    for (char* b : liveBuffers) delete[] b;
    for (HostDescriptor* d : liveDescriptors) delete d;
    gHost = nullptr;
}

FakeHost& FakeHost::current() {
    if (!gHost) throw std::logic_error("no FakeHost");
    return *gHost;
}

void FakeHost::setImage(int32_t width, int32_t height, int16_t mode, int16_t planeCount,
                        int32_t sampleDepth) {
    imageWidth = width;
    imageHeight = height;
    planes = planeCount;
    depth = sampleDepth;
    record.imageMode = mode;
    record.planes = planeCount;
    record.depth = sampleDepth;
    // Comes after planes and depth are set, because pixelBytes() takes no arguments and can go
    // only by the host's state.
    input.resize(size_t(width) * height * pixelBytes());
    // The second term shifts the sequence every 97 bytes, so it does not simply repeat every 256:
    // byte 97 becomes 679 + 13 = 692, masked to 180.
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t((i * 7 + i / 97 * 13) & 0xFF);
    if (sampleDepth == 32) {
        // Valid floats in 0..1, so a real engine sees sane samples.
        auto* f = reinterpret_cast<float*>(input.data());
        for (size_t i = 0; i < input.size() / 4; ++i) f[i] = float(i % 251) / 250.0f;
    }
    // Pixels the plug-in does not write keep the poison and can be told from copied ones.
    output.assign(input.size(), kOutputPoison);
    // Goes back to the whole image, so a smaller filter rectangle must be set after the image, not
    // before.
    setFilterRect({0, 0, height, width});
}

void FakeHost::setFilterRect(const VRect& r) {
    bigDocument.filterRect32 = {r.top, r.left, r.bottom, r.right};
}

void FakeHost::setTiles(int32_t width, int32_t height) {
    record.outTileWidth = width;
    record.outTileHeight = height;
}

// Expects one byte per pixel in rows of imageWidth without padding, which is how serve() reads it.
void FakeHost::setSelection(std::vector<uint8_t> s) {
    selection = std::move(s);
    record.haveMask = 1;
}

void FakeHost::setRecordedDescriptor(const FakeDescriptorKeys& keys, int16_t playInfo) {
    // Lives on the stack and outside the live set; only its serialised bytes stay with the host.
    HostDescriptor d{keys};
    Handle h = nullptr;
    descAsHandle(&d, &h);
    descriptorParameters.descriptor = h;
    descriptorParameters.playInfo = playInfo;
    record.descriptorParameters = &descriptorParameters;
}

void FakeHost::setMalformedRecordedDescriptor(int16_t playInfo) {
    Handle h = handleNew(3);
    // Three bytes are fewer than the four of the leading tag, so reading it back fails at the
    // first step.
    h->bytes = {'Z', 'F', 'D'};
    descriptorParameters.descriptor = h;
    descriptorParameters.playInfo = playInfo;
    record.descriptorParameters = &descriptorParameters;
}

int16_t FakeHost::invoke(int16_t selector, void* rec) {
    // Set beforehand so that a call which writes no result can be recognised.
    int16_t result = kResultUnset;
    entry(selector, rec, &dataWord, &result);
    return result;
}

int16_t FakeHost::call(int16_t selector) {
    // Put back before each call, so a change to these two fields does not carry over from an
    // earlier one.
    record.advanceState = ::advanceState;
    record.bigDocumentData = &bigDocument;
    const int16_t result = invoke(selector, &record);
    // The last tile has no further advanceState to take it over, so it is committed here, also
    // after a failed start.
    if (selector == filterSelectorStart) commitOutput();
    return result;
}

// Takes the big-document data away for this one call and puts it back afterwards.
int16_t FakeHost::callWithout(int16_t selector) {
    record.bigDocumentData = nullptr;
    const int16_t result = invoke(selector, &record);
    record.bigDocumentData = &bigDocument;
    return result;
}

int16_t FakeHost::filter() {
    call(filterSelectorPrepare);
    // The answer is that of the start selector; the two selectors after it run even if it failed,
    // and their results are dropped.
    const int16_t result = call(filterSelectorStart);
    call(filterSelectorContinue);
    call(filterSelectorFinish);
    return result;
}

void FakeHost::commitOutput() {
    // Nothing is pending before the first served output rectangle or after a commit.
    if (empty(pendingOut_) || !record.outData) return;
    const size_t px = pixelBytes();
    // Buffer positions count from the rectangle's corner, image positions from the image's. For
    // 8-bit RGB and a rectangle 32 wide starting at column 32, a row has 32 * 3 + 40 = 136 bytes,
    // so image pixel (33, 1) is found at 136 + 3 = 139 if the rectangle's top is 0.
    for (int32_t y = pendingOut_.top; y < pendingOut_.bottom; ++y)
        for (int32_t x = pendingOut_.left; x < pendingOut_.right; ++x)
            std::memcpy(&output[(size_t(y) * imageWidth + x) * px],
                        static_cast<const uint8_t*>(record.outData) +
                            size_t(y - pendingOut_.top) * record.outRowBytes +
                            size_t(x - pendingOut_.left) * record.outColumnBytes,
                        px);
    // Cleared so that the same tile is not copied again by the next commit.
    pendingOut_ = {};
}

// Serves the requested rectangles; planes are always all of them here, which
// is what the plug-in asks for.
void FakeHost::serve() {
    const size_t px = pixelBytes();
    const VRect32 in = bigDocument.inRect32, out = bigDocument.outRect32,
                  mask = bigDocument.maskRect32;
    // A buffer that is not requested this time reads as null instead of still pointing at the
    // previous tile.
    record.inData = record.outData = record.maskData = nullptr;
    if (!empty(in)) {
        record.inColumnBytes = int32_t(px);
        // The padding makes this differ from the plain width: 32 RGB pixels of 8 bits take 96 + 16
        // = 112 bytes.
        record.inRowBytes = int32_t((in.right - in.left) * px + kInPad);
        inBuffer_.assign(size_t(record.inRowBytes) * (in.bottom - in.top), 0);
        for (int32_t y = in.top; y < in.bottom; ++y)
            std::memcpy(&inBuffer_[size_t(y - in.top) * record.inRowBytes],
                        &input[(size_t(y) * imageWidth + in.left) * px], (in.right - in.left) * px);
        record.inData = inBuffer_.data();
    }
    if (!empty(out)) {
        record.outColumnBytes = int32_t(px);
        record.outRowBytes = int32_t((out.right - out.left) * px + kOutPad);
        // Poisoned rather than prefilled with the source, so a pixel the plug-in skips reaches the
        // output as poison.
        outBuffer_.assign(size_t(record.outRowBytes) * (out.bottom - out.top), kOutputPoison);
        record.outData = outBuffer_.data();
        // Remembered for commitOutput(), because the plug-in may change the rectangles in the
        // record before the tile is taken over.
        pendingOut_ = out;
    }
    // Without a selection the mask pointer stays null, even if a mask rectangle was asked for.
    if (record.haveMask && !empty(mask)) {
        record.maskRowBytes = (mask.right - mask.left) + kMaskPad;
        maskBuffer_.assign(size_t(record.maskRowBytes) * (mask.bottom - mask.top), 0);
        for (int32_t y = mask.top; y < mask.bottom; ++y)
            std::memcpy(&maskBuffer_[size_t(y - mask.top) * record.maskRowBytes],
                        &selection[size_t(y) * imageWidth + mask.left], mask.right - mask.left);
        record.maskData = maskBuffer_.data();
    }
}

const uint8_t* FakeHost::inputPixel(int32_t x, int32_t y) const {
    return &input[(size_t(y) * imageWidth + x) * pixelBytes()];
}
const uint8_t* FakeHost::outputPixel(int32_t x, int32_t y) const {
    return &output[(size_t(y) * imageWidth + x) * pixelBytes()];
}

bool FakeHost::outputEqualsInput(const VRect& r) const {
    // Compares whole rows byte for byte; a rectangle without rows counts as equal.
    for (int32_t y = r.top; y < r.bottom; ++y)
        if (std::memcmp(inputPixel(r.left, y), outputPixel(r.left, y),
                        size_t(r.right - r.left) * pixelBytes()) != 0)
            return false;
    return true;
}

std::vector<uint8_t> FakeHost::handleBytes(Handle h) const {
    return h ? std::vector<uint8_t>(h->bytes.begin(), h->bytes.end()) : std::vector<uint8_t>{};
}

const HostDescriptor* FakeHost::registryEntry(const std::string& key) const {
    auto it = registry.find(key);
    // Points into the registry map and stays valid until that entry is erased.
    return it == registry.end() ? nullptr : &it->second;
}

FakeDescriptorKeys FakeHost::recordedKeys() const {
    Handle h = descriptorParameters.descriptor;
    if (!h) return {};
    PIActionDescriptor d = nullptr;
    // Reads the handle the way the plug-in would. No descriptor, an unreadable one and one without
    // keys all give an empty result.
    if (descFromHandle(h, &d) != noErr) return {};
    FakeDescriptorKeys keys = d->keys;
    // Freed at once, so looking at the keys leaves no live descriptor behind.
    descFree(d);
    return keys;
}

bool FakeHost::allHandlesUnlocked() const {
    return std::all_of(handles.begin(), handles.end(), [](auto* h) { return h->lockCount == 0; });
}

// Compares the counts by suite name. A suite that was acquired but never released is absent from
// the second map, which makes the two unequal.
bool FakeHost::suitesBalanced() const { return acquired == released; }
