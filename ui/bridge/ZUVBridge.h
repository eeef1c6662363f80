// The flat interface between the dialog and the rest of the plug-in: one 8-bit
// preview engine driven stage by stage, the progress object the engine reports
// into, queries about the host image of the current start selector, the copy
// of the host's pixels into 8 bits a channel, and the host's rendering of
// working-copy pixels.
//
// Rectangles are in working-copy coordinates (origin at the filter
// rectangle's top-left pixel, rows growing downward) unless said otherwise.
// The host queries are valid only while the start selector that opened the
// dialog runs; without a host record they answer zero or none.
#pragma once

#include <cstdint>

#include "FilterBase.h"
#include "RectUtilities.h"
#include "ZUVShared.h"

extern "C" {

// A 32-bit RGBA target for displayRect: four bytes a pixel (R, G, B, A).
struct ZUVGraphicsContext {
    uint8_t* pixels;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
};

// ---- Engine life and progress ----

// Makes the preview engine for the host image's colour space and channel
// count, always at 8 bits, replacing any engine made before.
void filterCreate(void);
void filterDestroy(void);

// Makes the progress object of one preview run: a child of the progress
// current on the calling thread, so cancelling the run cancels the engine's
// pass under way.
void filterProgressStart(int64_t total);
// Completes and drops the run's progress object.
void filterProgressEnd(void);
// Cancels the run's progress object; nothing when there is none.
void filterProgressCancel(void);

// ---- Engine stages (nothing happens while there is no engine) ----

// Answers 0, or memFullErr when the engine could not get its buffers from
// the host; the later stages then do nothing until the next Prepare.
int32_t filterPrepare(const void* data, int32_t rowBytes, int32_t colBytes, VRect rect);
void filterVisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes, const uint8_t* mask,
                              int32_t maskRowBytes, VRect rect);
void filterCalculateMedianAndContrastDifference(VRect region, const uint8_t* mask,
                                                int32_t maskRowBytes, VRect tile,
                                                FilterSettings settings, int32_t offset);
void filterMarkDefects(const uint8_t* mask, const uint8_t* selection, int32_t selectionRowBytes,
                       VRect rect, int32_t offset, int32_t detectionIntensity,
                       const uint8_t* intensityPlane, const uint8_t* brushPlane, int32_t stride);
void filterIgnoreSmallDefects(VRect rect, int32_t tileSize);
// Input and output share row and column bytes.
void filterWriteOutData(const void* in, void* out, int32_t rowBytes, int32_t colBytes, VRect rect,
                        int32_t offset, const uint8_t* brushPlane, int32_t stride);
void filterWriteOutDefects(uint8_t* out, int32_t rowBytes, VRect rect, int32_t offset,
                           const uint8_t* brushPlane, int32_t stride);
void filterCorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, VRect rect);
// The engine gave up on a stage because the host refused a buffer; it then
// does nothing until the next filterPrepare.
bool filterBufferRefused(void);

// ---- Host queries ----

VRect filterRectangle(void);  // in the host image's coordinates
int32_t filterDepth(void);
int16_t filterInputChannels(void);
int16_t filterOutputChannels(void);
// The zero bytes after the colour bytes that make every working-copy pixel
// four bytes: 4 - channels for 1 to 3 channels, else 0.
int16_t filterExtraChannels(void);
int16_t filterColorspace(void);
bool filterIsLabColor(void);
bool filterIsCMYK(void);
bool filterIsGray(void);
int32_t filterMaskRowBytes(void);
// The host's selection advanced by offset bytes, or null without a selection.
const uint8_t* filterSelectionMask(int64_t offset);
bool zoomWithScrollWheel(void);

// ---- Pixel transfer ----

// Copies the whole filter rectangle into dst at 8 bits a channel, each pixel
// its colour bytes followed by filterExtraChannels() zero bytes, rows without
// gaps. Answers 0, or the host's error with dst untouched.
int32_t readImageData(uint8_t* dst);

// Has the host draw the part src of the working-copy buffer data (pixel
// layout rowBytes / colBytes, 8 bits a channel) into the top-left side x side
// pixels of context. Nothing happens when the host offers no displayPixels.
void displayRect(VRect src, const ZUVGraphicsContext* context, int32_t side, const void* data,
                 int32_t rowBytes, int32_t colBytes);

}  // extern "C"
