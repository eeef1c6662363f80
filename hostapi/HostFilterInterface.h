// The host image editor's filter plug-in interface, as this plug-in uses it.
//
// Our own declaration: record fields, callbacks and suite operations carry the
// names of the host's published interface, but the layout and the types are
// ours. The plug-in (Zuvo.so) and our host program (zuvo-host) are the only two
// sides that meet here, so both are built against this one header.
#pragma once

#include <cstdint>

extern "C" {

using OSErr = int16_t;
using Boolean = uint8_t;
using Fixed = int32_t;  // 16.16 fixed point
using Ptr = char*;

// A host-owned block of memory that survives between calls. Opaque to the
// plug-in; always reached through PSHandleSuite2.
struct HostHandleBlock;
using Handle = HostHandleBlock*;

// Host result codes the plug-in uses.
enum : OSErr {
    noErr = 0,
    errPlugInHostInsufficient = -30900,  // host record lacks what the plug-in needs
    filterBadParameters = -30100,
    userCanceledErr = -128,
    memFullErr = -108,
    errHostGeneric = -1,
    errSuiteUnavailable = -30901,     // a suite could not be acquired
    errDescriptorMalformed = -30902,  // descriptor bytes truncated or corrupt
    errKeyNotFound = -30903,          // descriptor has no such key
    errWrongValueType = -30904,       // descriptor key holds another type
    errDialogUnavailable = -30905,    // the plug-in was built without its dialog
    errNoDisplay = -30906,            // the dialog was asked for and no display can be reached
};

// Filter selectors.
enum : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

// Host image modes (0..17).
enum : int16_t {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
    plugInModeRGB96 = 16,
    plugInModeGray32 = 17,
};

// Host rectangle in 32-bit coordinates; same field order as the engine's VRect.
struct VRect32 {
    int32_t top, left, bottom, right;
};

struct BigDocumentStruct {
    int32_t PluginUsing32BitCoordinates;  // plug-in sets 1 on every filter call
    VRect32 filterRect32;                 // read: the area to filter, image coordinates
    VRect32 inRect32;                     // written: requested input area
    VRect32 outRect32;                    // written: requested output area
    VRect32 maskRect32;                   // written: requested selection area
};

// ---- Basic suite: acquisition of every other suite by name and version ----
struct SPBasicSuite {
    // Answers 0 and sets *suite on success, a non-zero error otherwise.
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
};

// ---- Buffer suite ----
#define kPSBufferSuite "Photoshop Buffer Suite for Plug-ins"
#define kPSBufferSuiteVersion1 1
struct PSBufferSuite1 {
    // *requestedSize in: wanted bytes; out: granted bytes (0 when refused).
    Ptr (*New)(uint32_t* requestedSize, uint32_t minimumSize);
    void (*Dispose)(Ptr* buffer);
    uint32_t (*GetSize)(Ptr buffer);
    uint32_t (*GetSpace)();
};

// ---- Handle suite ----
#define kPSHandleSuite "Photoshop Handle Suite for Plug-ins"
#define kPSHandleSuiteVersion2 2
struct PSHandleSuite2 {
    Handle (*New)(int32_t size);
    void (*Dispose)(Handle h);
    // lock != 0: locks and sets *address; lock == 0: unlocks (*address cleared).
    void (*SetLock)(Handle h, Boolean lock, Ptr* address, Boolean* oldLock);
    OSErr (*SetSize)(Handle h, int32_t newSize);
    int32_t (*GetSize)(Handle h);
};

// ---- Action descriptors ----
struct HostDescriptor;
using PIActionDescriptor = HostDescriptor*;
using DescriptorKeyID = uint32_t;  // four-character code, first char most significant
using DescriptorUnitID = uint32_t;

#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
#define kPSActionDescriptorSuiteVersion2 2
struct PSActionDescriptorProcs {
    OSErr (*Make)(PIActionDescriptor* descriptor);
    OSErr (*Free)(PIActionDescriptor descriptor);
    OSErr (*HandleToDescriptor)(Handle h, PIActionDescriptor* descriptor);
    OSErr (*AsHandle)(PIActionDescriptor descriptor, Handle* h);
    OSErr (*Erase)(PIActionDescriptor descriptor, DescriptorKeyID key);
    OSErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* hasKey);
    OSErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    OSErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    OSErr (*PutIntegers)(PIActionDescriptor descriptor, DescriptorKeyID key, uint32_t count,
                         const int32_t* values);
    OSErr (*PutUnitFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID unit,
                          double value);
    OSErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    OSErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    OSErr (*GetIntegers)(PIActionDescriptor descriptor, DescriptorKeyID key, uint32_t count,
                         int32_t* values);
    OSErr (*GetUnitFloat)(PIActionDescriptor descriptor, DescriptorKeyID key,
                          DescriptorUnitID* unit, double* value);
};

#define kPSDescriptorRegistrySuite "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kPSDescriptorRegistrySuiteVersion1 1
struct PSDescriptorRegistryProcs {
    OSErr (*Register)(const char* key, PIActionDescriptor descriptor, Boolean isPersistent);
    OSErr (*Erase)(const char* key);
    // Answers a new descriptor the caller frees, or an error when none is registered.
    OSErr (*Get)(const char* key, PIActionDescriptor* descriptor);
};

struct PIDescriptorParameters {
    int16_t descriptorID;
    int16_t playInfo;    // 1: the host asks for the dialog
    int16_t recordInfo;  // the plug-in sets 0
    Handle descriptor;   // recorded descriptor (AsHandle format) or null
};

using GetPropertyProc = OSErr (*)(uint32_t signature, uint32_t key, int32_t index,
                                  intptr_t* simpleProperty, Handle* complexProperty);
struct PropertyProcs {
    int16_t propertyProcsVersion;
    int16_t numPropertyProcs;
    GetPropertyProc getPropertyProc;
};

// 8-bit pixels of one host image mode, for displayPixels.
struct PSPixelMap {
    int32_t version;  // 1
    VRect32 bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    void* mat;
    void* masks;
    int32_t maskPhaseRow;
    int32_t maskPhaseCol;
};

// Our platform context for displayPixels: a 32-bit RGBA target followed by the
// destination area (top, left, bottom, right) inside it.
struct ZUVPlatformContext {
    uint8_t* pixels;  // RGBA, 4 bytes a pixel
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    int32_t destTop, destLeft, destBottom, destRight;
};

using AdvanceStateProc = OSErr (*)();
using TestAbortProc = Boolean (*)();
using ProgressProc = void (*)(int32_t done, int32_t total);
using DisplayPixelsProc = OSErr (*)(const PSPixelMap* source, const VRect32* srcRect,
                                    int32_t dstRow, int32_t dstCol, void* platformContext);

struct FilterRecord {
    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;

    int32_t maxSpace;  // host memory limit for the plug-in, lowered by prepare
    int32_t bufferSpace;

    int16_t imageMode;
    int16_t planes;
    int32_t depth;  // 8, 16 or 32 bits a sample

    Boolean haveMask;  // the host has a selection
    void* maskData;    // 1 byte a pixel, 0 = not selected, covers maskRect32
    int32_t maskRowBytes;

    void* inData;  // interleaved planes inLoPlane..inHiPlane over inRect32
    int32_t inRowBytes;
    int32_t inColumnBytes;
    void* outData;
    int32_t outRowBytes;
    int32_t outColumnBytes;

    int16_t inLoPlane, inHiPlane;
    int16_t outLoPlane, outHiPlane;
    Boolean wantsAbsolute;
    Fixed inputRate;
    Fixed maskRate;
    int16_t inputPadding;
    int16_t maskPadding;

    int32_t outTileHeight;
    int32_t outTileWidth;

    AdvanceStateProc advanceState;
    DisplayPixelsProc displayPixels;
    PIDescriptorParameters* descriptorParameters;
    PropertyProcs* propertyProcs;
    SPBasicSuite* sSPBasic;
    BigDocumentStruct* bigDocumentData;
};

// The about selector's record.
struct AboutRecord {
    void* platformData;
    SPBasicSuite* sSPBasic;
};

// The plug-in's one exported entry.
using PluginMainProc = void (*)(int16_t selector, void* record, intptr_t* data, int16_t* result);

}  // extern "C"

// Four-character code as the host stores it: first character most significant.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr Fixed kFixedOne = 0x10000;
