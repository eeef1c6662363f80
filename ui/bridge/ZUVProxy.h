// The preview's working copy of the host's filter rectangle at 8 bits a
// channel, the stage driver over the preview engine, and the images made of
// its buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QRectF>

#include "bridge/ZUVBridge.h"

// The interface's view of the engine's VRect. Conversions of a value that is
// not a number or does not fit in 32 bits are programming errors and abort.
namespace vrect {

inline constexpr VRect zero{0, 0, 0, 0};

inline int64_t width(const VRect& r) { return int64_t(r.right) - r.left; }
inline int64_t height(const VRect& r) { return int64_t(r.bottom) - r.top; }
inline VPoint origin(const VRect& r) { return RectOrigin(r); }
// Byte position of the rectangle's first pixel in a buffer of that layout.
inline int64_t offset(const VRect& r, int64_t rowBytes, int64_t colBytes) {
    return r.top * rowBytes + r.left * colBytes;
}
// None gives r itself; a rectangle r does not meet gives zero; rectangles that
// only touch along an edge meet, with an empty overlap.
VRect intersection(const VRect& r, const std::optional<VRect>& other);
VRect make(int64_t top, int64_t left, int64_t bottom, int64_t right);
// Without flipping: top = minY, left = minX, bottom = maxY, right = maxX.
VRect fromRect(const QRectF& rect);

}  // namespace vrect

// The colour space in which the interface shows the image.
enum class ProxyColorSpace { Gray, Lab, Cmyk, Rgb };

// A block of memory counted against the host's memory budget; its deleter
// gives it back.
using HostBlock = std::unique_ptr<uint8_t[], std::function<void(uint8_t*)>>;

// The bridge functions the working copy calls. The standard instance forwards
// to the functions of ZUVBridge.h; tests put a recording fake in its place.
class ProxyBridge {
public:
    virtual ~ProxyBridge() = default;
    static std::shared_ptr<ProxyBridge> standard();

    virtual VRect filterRectangle() = 0;
    virtual int16_t filterOutputChannels() = 0;
    virtual int16_t filterExtraChannels() = 0;
    virtual int16_t filterColorspace() = 0;
    virtual int32_t filterMaskRowBytes() = 0;
    virtual const uint8_t* filterSelectionMask(int64_t offset) = 0;
    virtual void filterCreate() = 0;
    virtual void filterDestroy() = 0;
    virtual int32_t readImageData(uint8_t* dst) = 0;
    virtual int32_t filterPrepare(const void* data, int32_t rowBytes, int32_t colBytes,
                                  VRect rect) = 0;
    virtual void filterVisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes,
                                          const uint8_t* mask, int32_t maskRowBytes,
                                          VRect rect) = 0;
    virtual void filterCalculateMedianAndContrastDifference(VRect region, const uint8_t* mask,
                                                            int32_t maskRowBytes, VRect tile,
                                                            FilterSettings settings,
                                                            int32_t offset) = 0;
    virtual void filterMarkDefects(const uint8_t* mask, const uint8_t* selection,
                                   int32_t selectionRowBytes, VRect rect, int32_t offset,
                                   int32_t detectionIntensity, const uint8_t* intensityPlane,
                                   const uint8_t* brushPlane, int32_t stride) = 0;
    virtual void filterIgnoreSmallDefects(VRect rect, int32_t tileSize) = 0;
    virtual void filterWriteOutData(const void* in, void* out, int32_t rowBytes, int32_t colBytes,
                                    VRect rect, int32_t offset, const uint8_t* brushPlane,
                                    int32_t stride) = 0;
    virtual void filterWriteOutDefects(uint8_t* out, int32_t rowBytes, VRect rect, int32_t offset,
                                       const uint8_t* brushPlane, int32_t stride) = 0;
    virtual void filterCorrectDefects(void* data, int32_t rowBytes, int32_t colBytes,
                                      VRect rect) = 0;
    virtual void displayRect(VRect src, const ZUVGraphicsContext* context, int32_t side,
                             const void* data, int32_t rowBytes, int32_t colBytes) = 0;
    // The engine's defect flags over rect as bytes 255 / 0, rows rect's width
    // apart, without a brush-area plane (a write-out of the defects).
    virtual void filterCopyDefectFlags(uint8_t* out, VRect rect);
    // These three forward to the bridge unless replaced.
    virtual void filterProgressStart(int64_t total);
    virtual void filterProgressEnd();
    // The engine gave up on a stage because the host refused its memory.
    virtual bool filterBufferRefused();
    // bytes from the host's buffer suite, uninitialised, or null when the
    // host refuses them (the suite counts in 32 bits: 4 GiB and more never
    // fit); from the heap when no host call is under way. Unless replaced.
    virtual HostBlock hostMemory(int64_t bytes);
};

// A copy of one rectangle of a working-copy buffer, made on the preview queue
// right after the stage that wrote it, so that the main thread can render it
// while the next run writes the buffer again.
struct ProxyRegion {
    VRect rect{};          // in the buffers' coordinates
    int64_t rowBytes = 0;  // of bytes, which starts with rect's top-left pixel
    std::shared_ptr<uint8_t[]> bytes;
};

// One 8-bit CIELab pixel (L 0..100 and a, b -127..127 spread linearly over
// 0..255) as sRGB bytes, through XYZ with the D65 white.
void Lab8ToRgb(uint8_t L, uint8_t a, uint8_t b, uint8_t rgb[3]);

// Made on the main thread when the preview opens; the stage methods then run
// one run at a time on the preview's queue. Held through a shared pointer.
//
// The three buffers start zero-filled, so a pixel that no finished stage has
// written shows black and never stale memory. They are made together when the
// copy is prepared; an unprepared copy runs no stage and makes no image.
//
// All the copy's memory comes from the host's budget (hostMemory): the three
// buffers, the result images and the regions copied for them. When the copy
// is prepared the host must also have room for what a whole-image run holds
// at once; a refusal of any of this leaves the copy
// unprepared (the dialog then says the image is too large) and, once it is
// open, keeps an image as it was or fails the run, never the process.
class ZUVProxy {
public:
    explicit ZUVProxy(std::shared_ptr<ProxyBridge> bridge = ProxyBridge::standard());
    ~ZUVProxy();
    ZUVProxy(const ZUVProxy&) = delete;
    ZUVProxy& operator=(const ZUVProxy&) = delete;

    static ProxyColorSpace colorspace();

    bool isFilterPrepare() const { return isFilterPrepare_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // (0, 0, width, height) in the interface's coordinates (y up).
    QRectF proxyRect() const { return QRectF(0, 0, width_, height_); }
    int32_t byteDepth() const { return 1; }
    int32_t numChannels() const { return numChannels_; }
    int32_t colBytes() const { return numChannels_ * byteDepth(); }
    int64_t rowBytes() const { return int64_t(width_) * colBytes(); }
    int64_t planeSize() const { return int64_t(width_) * height_ * byteDepth(); }

    // Read-only views of the buffers; null until the copy is prepared.
    const uint8_t* proxyBytes() const { return proxyBuffer_.get(); }
    const uint8_t* defectsBytes() const { return defectsBuffer_.get(); }
    const uint8_t* optimizedBytes() const { return optimizedBuffer_.get(); }

    // Stages. rect is in the interface's coordinates and must lie inside
    // proxyRect(). Planes are Format_Grayscale8 images of the copy's size
    // sharing one stride; a null brush plane is none.
    void calculateMedianAndContrastDifference(const QRectF& rect, const FilterSettings& settings,
                                              const uint8_t* mask,
                                              const std::optional<VRect>& maskBounds,
                                              const FilterMap* filterMap, int32_t maskRowBytes);
    void markDefects(const QRectF& rect, int32_t detectionIntensity, const uint8_t* mask,
                     const QImage& intensityBitmap, const QImage& brushBitmap,
                     bool ignoreSelection = false);
    void ignoreSmallDefects(const QRectF& dirtyRect, int32_t tileSize);
    void writeOutData(const QRectF& dirtyRect, const QImage& brushBitmap);
    // Corrects rect as a run over the whole copy would: the correction runs
    // over rect grown by its reach, in a block of its own, and only rect is
    // written back (a pass reads nothing beyond its edge, so the pixels near
    // an edge inside the copy would be filled wrongly).
    void correctDefects(const QRectF& rect);

    // Queue side, for runs limited to a rectangle: the engine's defect flags
    // over the whole copy as bytes 255 / 0 (throws std::bad_alloc when the
    // memory is not there), and what write-out and correction must change
    // after the flags went from before to after: rect and every pixel whose
    // flag changed grown by the correction's reach, within the copy.
    std::unique_ptr<uint8_t[]> copyEngineFlags() const;
    QRectF changedRect(const QRectF& rect, const uint8_t* before, const uint8_t* after) const;
    // The interface rectangle of a rectangle of the buffers (y flipped back).
    QRectF qRect(const VRect& r) const;

    // Images of the buffers, deep copies safe to hand between threads; a
    // null image when none can be made. Build each only when no stage is
    // writing its buffer.
    QImage displayOriginal() const;
    QImage displayOptimized() const;
    // The original, transparent where the defect map is 255.
    QImage displayDefects() const;

    // The run's progress on the bridge (a child of the progress current on
    // the calling thread) and the engine's refusal of memory.
    void progressStart(int64_t total);
    void progressEnd();
    bool bufferRefused() const;

    // Queue side: copies of the defect map and of the corrected copy over r
    // (throws std::bad_alloc when the memory is not there).
    ProxyRegion copyDefects(const VRect& r) const;
    ProxyRegion copyOptimized(const VRect& r) const;
    // Main thread: brings image (made when null, copied first when shared)
    // up to date over region.rect only; an image that cannot be made leaves
    // image as it was. The defects image is original with
    // the defect pixels cut out; a null original gives a null image.
    void renderOptimized(QImage& image, const ProxyRegion& region) const;
    void renderDefects(QImage& image, const QImage& original, const ProxyRegion& region) const;

    // Flips an interface rectangle into the buffers' top-down coordinates.
    VRect vRect(const QRectF& rect) const;

private:
    QImage imageOfBuffer(const uint8_t* buffer) const;
    // Renders the pixels of r, held at data (r's top-left pixel, rows
    // dataRowBytes apart), into image at r's place.
    void renderRect(QImage& image, const VRect& r, const uint8_t* data, int64_t dataRowBytes,
                    bool dataIsWholeBuffer) const;
    bool writableImage(QImage& image, QImage::Format format, const VRect& r) const;
    ProxyRegion copyRegion(const uint8_t* buffer, int64_t bufferRowBytes, int32_t pixelBytes,
                           const VRect& r) const;

    std::shared_ptr<ProxyBridge> bridge_;
    bool isFilterPrepare_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t numChannels_ = 0;
    ProxyColorSpace colorSpace_ = ProxyColorSpace::Rgb;
    // The constructor's steps after the engine is made: the buffers, the
    // host's pixels, the engine's preparation and the check of the results.
    bool prepareCopy(const VRect& rect);
    // A 32-bit image of the copy's size in host memory; null when refused.
    QImage resultImage(QImage::Format format) const;
    // Whether the host has room now for the images and regions of a
    // whole-image run (asked, then given back).
    bool resultsFit() const;

    HostBlock proxyBuffer_;
    HostBlock defectsBuffer_;
    HostBlock optimizedBuffer_;
};
