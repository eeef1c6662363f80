// The engine's row helper (oneTBB) before Qt: Qt's "emit" keyword macro
// breaks TBB's headers.
#include "ParallelRows.h"

#include "ZUVAssert.h"
#include "bridge/ZUVProxy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "ZUVSuites.h"

namespace {

// Ends a call whose arguments break this code's rules, as opposed to a refusal by the host, which
// is reported with false, null or an exception. Being noreturn, it lets callers use the checked
// value straight after the test.
[[noreturn]] void programmingError(const char* what) { ZUVAssertFailed("ZUVProxy", what); }

// The limits lie one beyond the 32-bit range because the conversion drops the fraction:
// 2147483647.9 passes and becomes 2147483647, and -2147483648.5 becomes -2147483648. A double
// holds both limits exactly, so the comparison does not round.
int32_t checkedInt32(double v) {
    // The negated comparisons also catch NaN.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        programmingError("value outside the 32-bit range");
    return int32_t(v);
}

int32_t checkedInt32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        programmingError("value outside the 32-bit range");
    return int32_t(v);
}

// Stops on overflow before a wrapped product can become a small allocation that later loops would
// run past. A negative product passes here; hostMemory answers it with null.
int64_t checkedProduct(int64_t a, int64_t b) {
    int64_t result;
    if (__builtin_mul_overflow(a, b, &result)) programmingError("buffer size overflows");
    return result;
}

// Zero-filled host memory, or null when the host refuses it.
HostBlock makeZeroedBuffer(ProxyBridge& bridge, int64_t size) {
    // The copy may stay unwritten for a while, so its start value matters: in the defects plane a
    // zero means unflagged, which renderDefects draws as the opaque original pixel.
    HostBlock block = bridge.hostMemory(size);
    if (block) std::memset(block.get(), 0, size_t(size));
    return block;
}

// The host renders in tiles of this side; the tile context is reused.
constexpr int32_t kDisplayTileSide = 720;

// Forwards the stages to the flat functions of the bridge and holds no state of its own. The
// engine behind them is a single global one, so two users of this class share that engine.
class StandardBridge final : public ProxyBridge {
public:
    // The leading :: is needed in these forwarders: without it the name finds the member itself
    // and the call recurses without end.
    VRect filterRectangle() override { return ::filterRectangle(); }
    int16_t filterOutputChannels() override { return ::filterOutputChannels(); }
    int16_t filterExtraChannels() override { return ::filterExtraChannels(); }
    int16_t filterColorspace() override { return ::filterColorspace(); }
    int32_t filterMaskRowBytes() override { return ::filterMaskRowBytes(); }
    const uint8_t* filterSelectionMask(int64_t offset) override {
        return ::filterSelectionMask(offset);
    }
    void filterCreate() override { ::filterCreate(); }
    void filterDestroy() override { ::filterDestroy(); }
    int32_t readImageData(uint8_t* dst) override { return ::readImageData(dst); }
    int32_t filterPrepare(const void* data, int32_t rowBytes, int32_t colBytes,
                          VRect rect) override {
        return ::filterPrepare(data, rowBytes, colBytes, rect);
    }
    void filterVisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes,
                                  const uint8_t* mask, int32_t maskRowBytes, VRect rect) override {
        ::filterVisualizeSelection(data, rowBytes, colBytes, mask, maskRowBytes, rect);
    }
    void filterCalculateMedianAndContrastDifference(VRect region, const uint8_t* mask,
                                                    int32_t maskRowBytes, VRect tile,
                                                    FilterSettings settings,
                                                    int32_t offset) override {
        ::filterCalculateMedianAndContrastDifference(region, mask, maskRowBytes, tile, settings,
                                                     offset);
    }
    void filterMarkDefects(const uint8_t* mask, const uint8_t* selection, int32_t selectionRowBytes,
                           VRect rect, int32_t offset, int32_t detectionIntensity,
                           const uint8_t* intensityPlane, const uint8_t* brushPlane,
                           int32_t stride) override {
        ::filterMarkDefects(mask, selection, selectionRowBytes, rect, offset, detectionIntensity,
                            intensityPlane, brushPlane, stride);
    }
    void filterIgnoreSmallDefects(VRect rect, int32_t tileSize) override {
        ::filterIgnoreSmallDefects(rect, tileSize);
    }
    void filterWriteOutData(const void* in, void* out, int32_t rowBytes, int32_t colBytes,
                            VRect rect, int32_t offset, const uint8_t* brushPlane,
                            int32_t stride) override {
        ::filterWriteOutData(in, out, rowBytes, colBytes, rect, offset, brushPlane, stride);
    }
    void filterWriteOutDefects(uint8_t* out, int32_t rowBytes, VRect rect, int32_t offset,
                               const uint8_t* brushPlane, int32_t stride) override {
        ::filterWriteOutDefects(out, rowBytes, rect, offset, brushPlane, stride);
    }
    void filterCorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, VRect rect) override {
        ::filterCorrectDefects(data, rowBytes, colBytes, rect);
    }
    void displayRect(VRect src, const ZUVGraphicsContext* context, int32_t side, const void* data,
                     int32_t rowBytes, int32_t colBytes) override {
        ::displayRect(src, context, side, data, rowBytes, colBytes);
    }
};

// The numbers are the ones filterIsGray, filterIsLabColor and filterIsCMYK compare with. Other
// values become Rgb, including the -1 that filterColorspace answers without a host record.
ProxyColorSpace colorSpaceOf(int16_t space) {
    switch (space) {
    case 4: return ProxyColorSpace::Gray;
    case 3: return ProxyColorSpace::Lab;
    case 2: return ProxyColorSpace::Cmyk;
    default: return ProxyColorSpace::Rgb;
    }
}

// Lab to sRGB in tables: X depends only on (L, a), Z on (L, b), Y on L; the
// sRGB transfer curve is sampled finely enough to be exact to the byte.
struct LabTables {
    // The index is linear light in steps of 1/65535. The curve is steepest near black, where a
    // table of 256 steps would skip output bytes.
    static constexpr int kGammaSteps = 65535;
    float y[256];
    float x[256][256];
    float z[256][256];
    uint8_t gamma[kGammaSteps + 1];

    // Inverse of the CIE Lab curve: a cube above 6/29 and a straight line below it, meeting at the
    // same value and slope. For L = 0, fy is 16/116 = 4/29, the line gives 0 there, and so black
    // gets Y = 0.
    static double finv(double t) {
        constexpr double delta = 6.0 / 29.0;
        return t > delta ? t * t * t : 3.0 * delta * delta * (t - 4.0 / 29.0);
    }

    // Bytes are decoded as L from 0 to 100 and a, b from -127 to 127, so byte 0 means -127 and
    // byte 255 means 127. The white point constants match the matrix in convert, which keeps L =
    // 100 without colour at white.
    LabTables() {
        constexpr double Xn = 0.95047, Yn = 1.0, Zn = 1.08883;
        for (int l = 0; l < 256; ++l) {
            const double L = l * 100.0 / 255.0;
            const double fy = (L + 16.0) / 116.0;
            y[l] = float(Yn * finv(fy));
            for (int v = 0; v < 256; ++v) {
                const double ab = -127.0 + v * 254.0 / 255.0;
                x[l][v] = float(Xn * finv(fy + ab / 500.0));
                z[l][v] = float(Zn * finv(fy - ab / 200.0));
            }
        }
        // Runs to kGammaSteps inclusive, since encode reads the last entry for values of 1 and
        // above. Rounding happens here, once, so a lookup needs none on the output side.
        for (int i = 0; i <= kGammaSteps; ++i) {
            const double c = double(i) / kGammaSteps;
            const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
            gamma[i] = uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
        }
    }

    // Colours outside sRGB give values below 0 or above 1, which would index outside the table;
    // both ends are cut first, and the negated test sends NaN to 0 as well. For 0.5 the index is
    // 32768, which holds 188.
    uint8_t encode(float linear) const {
        if (!(linear > 0.0f)) return gamma[0];
        if (linear >= 1.0f) return gamma[kGammaSteps];
        return gamma[int(linear * kGammaSteps + 0.5f)];
    }

    // Looks up XYZ and applies the D65 matrix from XYZ to linear sRGB. It writes three bytes; the
    // fourth byte of an image pixel is left to the caller.
    void convert(uint8_t L, uint8_t a, uint8_t b, uint8_t rgb[3]) const {
        const float X = x[L][a], Y = y[L], Z = z[L][b];
        rgb[0] = encode(3.2404542f * X - 1.5371385f * Y - 0.4985314f * Z);
        rgb[1] = encode(-0.9692660f * X + 1.8760108f * Y + 0.0415560f * Z);
        rgb[2] = encode(0.0556434f * X - 0.2040259f * Y + 1.0572252f * Z);
    }
};

const LabTables& labTables() {
    // Built at the first use, which C++ guards against concurrent callers, and kept on the heap
    // until the process ends: the tables take well over half a megabyte, and without a destructor
    // they stay usable during static teardown.
    static const auto* tables = new LabTables();
    return *tables;
}

}  // namespace

// ---- VRect extension ----

VRect vrect::intersection(const VRect& r, const std::optional<VRect>& other) {
    // No second rectangle means no restriction, which differs from an empty one: that leaves
    // nothing.
    if (!other) return r;
    return IntersectRect(r, *other);
}

VRect vrect::make(int64_t top, int64_t left, int64_t bottom, int64_t right) {
    return {checkedInt32(top), checkedInt32(left), checkedInt32(bottom), checkedInt32(right)};
}

// Keeps the direction of the y axis, unlike ZUVProxy::vRect, which turns it over. Fractions are
// cut toward zero, so 10.7 becomes 10.
VRect vrect::fromRect(const QRectF& rect) {
    const QRectF n = rect.normalized();
    return {checkedInt32(n.top()), checkedInt32(n.left()), checkedInt32(n.bottom()),
            checkedInt32(n.right())};
}

void Lab8ToRgb(uint8_t L, uint8_t a, uint8_t b, uint8_t rgb[3]) {
    labTables().convert(L, a, b, rgb);
}

// ---- ProxyBridge ----

void ProxyBridge::filterCopyDefectFlags(uint8_t* out, VRect rect) {
    // Reads the engine's flags without a brush plane into rows packed at the rectangle's own
    // width, so out needs width times height bytes.
    filterWriteOutDefects(out, RectWidth(rect), rect, 0, nullptr, 0);
}
void ProxyBridge::filterProgressStart(int64_t total) { ::filterProgressStart(total); }
void ProxyBridge::filterProgressEnd() { ::filterProgressEnd(); }
bool ProxyBridge::filterBufferRefused() { return ::filterBufferRefused(); }

// Null means refused, nothing else: a request for 0 bytes is raised to 1, so an empty image or
// region still gets a block. The deleter differs between the two sources of memory, so it must
// travel with the pointer whenever ownership moves, as copyRegion does.
HostBlock ProxyBridge::hostMemory(int64_t bytes) {
    if (bytes < 0) return nullptr;
    const size_t size = size_t(std::max<int64_t>(bytes, 1));
    PSBufferSuite1* suite = nullptr;
    try {
        suite = ZUVSuites::BufferSuite();
    } catch (const HostSuiteError&) {
        // No host call, no budget to count against (tests, benchmarks).
        return HostBlock(new (std::nothrow) uint8_t[size], [](uint8_t* p) { delete[] p; });
    }
    // The suite counts in 32 bits; a larger size would be cut down by the cast below and yield a
    // block shorter than promised.
    if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
    uint32_t granted = uint32_t(size);
    // The minimum equals the request, which asks for the whole size or nothing.
    Ptr block = suite->New(&granted, granted);
    // Anything but the whole request is a refusal.
    if (block && granted != size) suite->Dispose(&block);
    if (!block) return nullptr;
    return HostBlock(reinterpret_cast<uint8_t*>(block), [suite](uint8_t* p) {
        Ptr given = reinterpret_cast<Ptr>(p);
        suite->Dispose(&given);
    });
}

std::shared_ptr<ProxyBridge> ProxyBridge::standard() {
    static const std::shared_ptr<ProxyBridge> bridge = std::make_shared<StandardBridge>();
    return bridge;
}

// ---- ZUVProxy ----

ZUVProxy::ZUVProxy(std::shared_ptr<ProxyBridge> bridge) : bridge_(std::move(bridge)) {
    // Order matters: the size, channels and colour space are set first because prepareCopy works
    // out its sizes from them. The channel count includes the padding, so gray (1 + 3), RGB (3 +
    // 1) and CMYK (4 + 0) have four bytes a pixel, while five channels have five.
    const VRect rect = bridge_->filterRectangle();
    width_ = std::max(RectWidth(rect), 0);
    height_ = std::max(RectHeight(rect), 0);
    numChannels_ = bridge_->filterOutputChannels() + bridge_->filterExtraChannels();
    colorSpace_ = colorSpaceOf(bridge_->filterColorspace());

    // The engine exists from here on, even when the copy cannot be prepared.
    bridge_->filterCreate();

    // This flag gates the stages and the rendering. After a failure the object stays usable:
    // stages return at once, images are null, and the buffers go back to the host here, whatever
    // step of prepareCopy failed.
    isFilterPrepare_ = prepareCopy(rect);
    if (isFilterPrepare_) return;
    proxyBuffer_.reset();
    defectsBuffer_.reset();
    optimizedBuffer_.reset();
}

// Goes from the cheapest refusal to the dearest: sizes, the three buffers, the host's pixels, the
// engine's buffers, and last a trial of the result images. A false at one step leaves the release
// of the buffers to the constructor.
bool ZUVProxy::prepareCopy(const VRect& rect) {
    const int64_t pixelBytes = checkedProduct(planeSize(), numChannels_);
    // The engine addresses rows with 32-bit row bytes; wider is too large.
    if (rowBytes() > std::numeric_limits<int32_t>::max()) return false;
    // Asked of the host before anything is read, so that a refusal costs
    // nothing.
    proxyBuffer_ = makeZeroedBuffer(*bridge_, pixelBytes);
    defectsBuffer_ = makeZeroedBuffer(*bridge_, planeSize());
    optimizedBuffer_ = makeZeroedBuffer(*bridge_, pixelBytes);
    if (!proxyBuffer_ || !defectsBuffer_ || !optimizedBuffer_) return false;

    if (bridge_->readImageData(proxyBuffer_.get()) != 0) return false;
    const int32_t rb = int32_t(rowBytes());
    if (bridge_->filterPrepare(proxyBuffer_.get(), rb, colBytes(), rect) != 0) return false;
    if (const uint8_t* selection = bridge_->filterSelectionMask(0))
        bridge_->filterVisualizeSelection(proxyBuffer_.get(), rb, colBytes(), selection,
                                          bridge_->filterMaskRowBytes(), rect);
    // After the engine's own buffers, which the host now counts too.
    if (resultsFit()) return true;
    bridge_->filterCreate();  // a fresh engine gives its buffers back
    return false;
}

// Ends the engine before the buffers it was handed go away, since members are destroyed after this
// body. With the standard bridge the engine is shared by the process, so a proxy must be gone
// before its successor is constructed; otherwise this call would take the successor's engine.
ZUVProxy::~ZUVProxy() { bridge_->filterDestroy(); }

void ZUVProxy::progressStart(int64_t total) { bridge_->filterProgressStart(total); }
void ZUVProxy::progressEnd() { bridge_->filterProgressEnd(); }
// isFilterPrepare_ stays true when a later stage is refused memory, so a caller that needs to know
// whether the stages did their work has to ask this too.
bool ZUVProxy::bufferRefused() const { return bridge_->filterBufferRefused(); }

// Asks the standard bridge at the time of the call and uses neither bridge_ nor colorSpace_, so
// the answer follows the current host record rather than this proxy's copy.
ProxyColorSpace ZUVProxy::colorspace() {
    return colorSpaceOf(ProxyBridge::standard()->filterColorspace());
}

// Turns a rectangle with y growing upward into rows growing downward, hence top comes from the
// larger y. In a copy 100 rows high, y from 10 to 30 becomes rows 70 to 90. An empty rectangle
// passes; one that leaves the copy stops the program, because the stages turn these numbers into
// pointers.
VRect ZUVProxy::vRect(const QRectF& rect) const {
    const QRectF n = rect.normalized();
    const VRect r{checkedInt32(height_ - n.bottom()), checkedInt32(n.left()),
                  checkedInt32(height_ - n.top()), checkedInt32(n.right())};
    if (r.top < 0 || r.left < 0 || r.bottom > height_ || r.right > width_ || r.top > r.bottom ||
        r.left > r.right)
        programmingError("stage rectangle outside the working copy");
    return r;
}

// The region is the tile cut to maskBounds, while the tile itself goes along whole. The offset
// locates the tile in the mask, which has one byte a pixel and maskRowBytes a row.
void ZUVProxy::calculateMedianAndContrastDifference(
    const QRectF& rect, const FilterSettings& settings, const uint8_t* mask,
    const std::optional<VRect>& maskBounds, const FilterMap* filterMap, int32_t maskRowBytes) {
    if (!isFilterPrepare_) return;
    const VRect r = vRect(rect);
    bridge_->filterCalculateMedianAndContrastDifference(
        vrect::intersection(r, maskBounds), mask, maskRowBytes, r, settings,
        checkedInt32(vrect::offset(r, maskRowBytes, 1)));
}

void ZUVProxy::markDefects(const QRectF& rect, int32_t detectionIntensity, const uint8_t* mask,
                           const QImage& intensityBitmap, const QImage& brushBitmap,
                           bool ignoreSelection) {
    if (!isFilterPrepare_) return;
    // The engine reads every plane at one stride over the whole copy.
    if (intensityBitmap.depth() != 8 || intensityBitmap.width() < width_ ||
        intensityBitmap.height() < height_)
        programmingError("intensity plane does not cover the working copy");
    // One stride is handed over for both planes, so the brush plane must match the intensity
    // plane's bytes per line and not merely its width.
    const int32_t rb = int32_t(intensityBitmap.bytesPerLine());
    if (!brushBitmap.isNull() && (brushBitmap.depth() != 8 || brushBitmap.bytesPerLine() != rb ||
                                  brushBitmap.height() < height_))
        programmingError("brush-area plane does not match the intensity plane");

    const VRect r = vRect(rect);
    // The selection has the host's own row length, so its position is worked out separately and
    // the pointer arrives already moved to r. The two bitmaps go in from their first byte, with
    // the offset beside them. A null selection means that it is ignored or that the host has none.
    const int32_t selectionRowBytes = bridge_->filterMaskRowBytes();
    const uint8_t* selection =
        ignoreSelection ? nullptr
                        : bridge_->filterSelectionMask(vrect::offset(r, selectionRowBytes, 1));
    bridge_->filterMarkDefects(mask, selection, selectionRowBytes, r,
                               checkedInt32(vrect::offset(r, rb, 1)), detectionIntensity,
                               intensityBitmap.constBits(),
                               brushBitmap.isNull() ? nullptr : brushBitmap.constBits(), rb);
}

void ZUVProxy::ignoreSmallDefects(const QRectF& dirtyRect, int32_t tileSize) {
    if (!isFilterPrepare_) return;
    bridge_->filterIgnoreSmallDefects(vRect(dirtyRect), tileSize);
}

void ZUVProxy::writeOutData(const QRectF& dirtyRect, const QImage& brushBitmap) {
    if (!isFilterPrepare_) return;
    if (!brushBitmap.isNull() && (brushBitmap.depth() != 8 || brushBitmap.width() < width_ ||
                                  brushBitmap.height() < height_))
        programmingError("brush-area plane does not cover the working copy");
    const VRect r = vRect(dirtyRect);
    const uint8_t* brush = brushBitmap.isNull() ? nullptr : brushBitmap.constBits();
    const int32_t rb = brushBitmap.isNull() ? 0 : int32_t(brushBitmap.bytesPerLine());
    // The same offset serves both calls below, as they read the same brush plane. The output
    // pointers, by contrast, are moved to r here.
    const int32_t off = checkedInt32(vrect::offset(r, rb, 1));
    bridge_->filterWriteOutDefects(defectsBuffer_.get() + vrect::offset(r, width_, 1), width_, r,
                                   off, brush, rb);
    // The proxy and optimized buffers have the same layout, so one offset fits both. Pixels are
    // read from the proxy and written to the optimized buffer, which keeps the original for the
    // next run.
    const int64_t p = vrect::offset(r, rowBytes(), colBytes());
    bridge_->filterWriteOutData(proxyBuffer_.get() + p, optimizedBuffer_.get() + p,
                                int32_t(rowBytes()), colBytes(), r, off, brush, rb);
}

// Fills the flagged pixels of rect, working on a larger rectangle so that fills near the edge of
// rect see their surroundings. The result outside rect is thrown away, which leaves the optimized
// buffer there as it was.
void ZUVProxy::correctDefects(const QRectF& rect) {
    if (!isFilterPrepare_) return;
    const VRect r = vRect(rect);
    const VRect whole{0, 0, height_, width_};
    // Shrinking by a negative amount grows. For a reach of 10, columns 200 to 300 become 190 to
    // 310; at the border of the copy the growth is cut off.
    const VRect pass = IntersectRect(ShrinkRect(r, -kCorrectionReach, -kCorrectionReach), whole);
    const int64_t p = vrect::offset(pass, rowBytes(), colBytes());
    // Nothing was added, as when r is the whole copy, so no surplus has to be discarded and the
    // buffer is corrected in place without the block.
    if (pass == r) {
        bridge_->filterCorrectDefects(optimizedBuffer_.get() + p, int32_t(rowBytes()), colBytes(),
                                      r);
        return;
    }
    // The block starts as the buffer: clean pixels hold their written-out
    // values, and a flagged one is filled before any fill reads it.
    const int32_t cb = colBytes();
    const int64_t blockRowBytes = vrect::width(pass) * cb;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(blockRowBytes * vrect::height(pass))]);
    parallelRows(int32_t(vrect::height(pass)), [&](int32_t y) {
        std::memcpy(block.get() + y * blockRowBytes,
                    optimizedBuffer_.get() + p + int64_t(y) * rowBytes(), size_t(blockRowBytes));
    });
    bridge_->filterCorrectDefects(block.get(), checkedInt32(blockRowBytes), cb, pass);
    // Measured from pass's real corner, not from the reach, since the margin is smaller at the
    // copy's border: a rectangle starting at column 0 also starts at column 0 of the block.
    const int64_t inBlock = vrect::offset(OffsetRect(r, -pass.left, -pass.top), blockRowBytes, cb);
    const int64_t inBuffer = vrect::offset(r, rowBytes(), cb);
    const size_t rowLength = size_t(vrect::width(r) * cb);
    parallelRows(int32_t(vrect::height(r)), [&](int32_t y) {
        std::memcpy(optimizedBuffer_.get() + inBuffer + int64_t(y) * rowBytes(),
                    block.get() + inBlock + y * blockRowBytes, rowLength);
    });
}

// A snapshot in the packed layout changedRect expects, one byte a pixel and width_ bytes a row. It
// is zero throughout when the copy was not prepared, and has at least one byte for an empty copy.
std::unique_ptr<uint8_t[]> ZUVProxy::copyEngineFlags() const {
    std::unique_ptr<uint8_t[]> flags(new uint8_t[size_t(std::max<int64_t>(planeSize(), 1))]());
    if (isFilterPrepare_) bridge_->filterCopyDefectFlags(flags.get(), VRect{0, 0, height_, width_});
    return flags;
}

// Compares two snapshots of the flags and returns rect enlarged by whatever area the changes can
// affect, in the upward coordinates of the stages. Without a change rect comes back as given.
QRectF ZUVProxy::changedRect(const QRectF& rect, const uint8_t* before,
                             const uint8_t* after) const {
    // Rows in parallel, each with its own first and last differing column.
    std::vector<int32_t> first(size_t(std::max(height_, 0)), width_), last(first.size(), -1);
    // Workers write just the entries of their own row, so no lock is needed. An unchanged row
    // keeps -1 in last, which the loop below skips. If columns 5 and 9 of row 3 differ, the row
    // yields 5 and 9, and the rectangle 3, 5, 4, 10 with exclusive ends.
    parallelRows(height_, [&](int32_t y) {
        const uint8_t* a = before + int64_t(y) * width_;
        const uint8_t* b = after + int64_t(y) * width_;
        int32_t x = 0;
        while (x < width_ && a[x] == b[x]) ++x;
        if (x == width_) return;
        first[size_t(y)] = x;
        // Needs no lower bound: column x is known to differ, so the search from the right stops
        // there at the latest.
        int32_t end = width_ - 1;
        while (a[end] == b[end]) --end;
        last[size_t(y)] = end;
    });
    std::optional<VRect> flipped;  // the bounds of the changed flags
    for (int32_t y = 0; y < height_; ++y) {
        if (last[size_t(y)] < 0) continue;
        const VRect row{y, first[size_t(y)], y + 1, last[size_t(y)] + 1};
        if (!flipped) flipped = row;
        flipped->top = std::min(flipped->top, row.top);
        flipped->left = std::min(flipped->left, row.left);
        flipped->bottom = std::max(flipped->bottom, row.bottom);
        flipped->right = std::max(flipped->right, row.right);
    }
    if (!flipped) return rect;
    // A changed flag changes the fills up to the correction's reach away.
    const VRect reach = IntersectRect(ShrinkRect(*flipped, -kCorrectionReach, -kCorrectionReach),
                                      VRect{0, 0, height_, width_});
    const QRectF grown = qRect(reach);
    // An empty rect is replaced rather than united, so that its position cannot stretch the
    // result.
    return rect.isEmpty() ? grown : rect.united(grown);
}

// The reverse of vRect: in a copy 100 rows high, rows 70 to 90 become y 10 with height 20.
QRectF ZUVProxy::qRect(const VRect& r) const {
    return QRectF(r.left, height_ - r.bottom, r.right - r.left, r.bottom - r.top);
}

// ---- Images ----
//
// Original and corrected images are Format_RGBX8888 and the defects image
// Format_RGBA8888_Premultiplied: the byte order of the host's RGBA target, so
// the host renders straight into the image's rows and nothing is converted
// afterwards.

namespace {

constexpr QImage::Format kOpaqueFormat = QImage::Format_RGBX8888;
constexpr QImage::Format kDefectsFormat = QImage::Format_RGBA8888_Premultiplied;

constexpr size_t kHugePage = size_t(2) << 20;

// Large images live in memory advised for huge pages: a result image is made
// anew for every run while the view holds the previous one, and touching
// 100 MB in 4 KB pages for the first time cost more than rendering it.
bool advisedForHugePages(int64_t imageBytes) { return uint64_t(imageBytes) >= 4 * kHugePage; }

// What the host is asked for an image of imageBytes: room to align a large
// one to a huge page.
int64_t imageBlockBytes(int64_t imageBytes) {
    // A small image is asked for at its exact size. A large one is rounded up to whole huge pages
    // plus one more for the alignment: 9 MiB becomes 10 + 2 = 12 MiB. resultsFit and resultImage
    // share this, so the trial asks for what is later allocated.
    if (!advisedForHugePages(imageBytes)) return imageBytes;
    return (imageBytes + int64_t(kHugePage) - 1) / int64_t(kHugePage) * int64_t(kHugePage) +
           int64_t(kHugePage);
}

void fillOpaqueBlack(uint8_t* base, qsizetype bpl, const VRect& r) {
    parallelRows(r.bottom - r.top, [&](int32_t y) {
        uint8_t* p = base + (r.top + y) * bpl + int64_t(r.left) * 4;
        for (int32_t x = r.left; x < r.right; ++x, p += 4) p[0] = p[1] = p[2] = 0, p[3] = 255;
    });
}

}  // namespace

QImage ZUVProxy::displayOriginal() const { return imageOfBuffer(proxyBuffer_.get()); }

QImage ZUVProxy::displayOptimized() const { return imageOfBuffer(optimizedBuffer_.get()); }

QImage ZUVProxy::displayDefects() const {
    if (!isFilterPrepare_ || width_ == 0 || height_ == 0) return {};
    QImage image;
    // The region borrows defectsBuffer_ through a deleter that does nothing, which avoids a copy.
    // That holds because renderDefects is done with the region when it returns.
    renderDefects(image, displayOriginal(),
                  ProxyRegion{VRect{0, 0, height_, width_}, width_,
                              std::shared_ptr<uint8_t[]>(defectsBuffer_.get(), [](uint8_t*) {})});
    return image;
}

bool ZUVProxy::resultsFit() const {
    // What a whole-image run holds at once: the original, defects and
    // optimized images, a fresh one of those while the view still shows the
    // old one, and both regions on their way to the main thread. Asked a
    // block each, as they will be made, and given back at once.
    const int64_t image = imageBlockBytes(checkedProduct(planeSize(), 4));
    // For 4000 x 3000 pixels in RGB an image block is 50,331,648 bytes; with four of them,
    // 12,000,000 for the flags and 48,000,000 for the pixels, the host must have 261,326,592 bytes
    // to spare.
    const int64_t blocks[] = {image, image,       image,
                              image, planeSize(), checkedProduct(planeSize(), numChannels_)};
    // Holds the blocks together until the return. Giving one back before asking for the next would
    // merely show that the largest fits.
    std::vector<HostBlock> held;
    for (const int64_t bytes : blocks) {
        held.push_back(bridge_->hostMemory(bytes));
        if (!held.back()) return false;
    }
    return true;
}

// Makes an image over host memory with its pixels not yet set, so the caller has to write them
// all. A null image means the host refused.
QImage ZUVProxy::resultImage(QImage::Format format) const {
    const qsizetype bpl = qsizetype(width_) * 4;
    const int64_t bytes = checkedProduct(bpl, height_);
    HostBlock block = bridge_->hostMemory(imageBlockBytes(bytes));
    if (!block) return {};
    uint8_t* pixels = block.get();
    if (advisedForHugePages(bytes)) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(pixels);
        // Moves up to the next huge page boundary; the outer remainder makes the step 0 when the
        // address is already aligned. At most one page less a byte is skipped, which the extra
        // page of imageBlockBytes covers.
        pixels += (kHugePage - at % kHugePage) % kHugePage;
        const size_t rounded = (size_t(bytes) + kHugePage - 1) / kHugePage * kHugePage;
        madvise(pixels, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    }
    // QImage does not own memory passed to it; it calls the cleanup function when the last copy
    // sharing the pixels goes. The block must be kept as well as the pixels, since an aligned
    // start may differ from the address the host has to get back.
    auto* owner = new HostBlock(std::move(block));
    return QImage(
        pixels, width_, height_, bpl, format,
        [](void* info) { delete static_cast<HostBlock*>(info); }, owner);
}

QImage ZUVProxy::imageOfBuffer(const uint8_t* buffer) const {
    if (!isFilterPrepare_ || !buffer || width_ == 0 || height_ == 0) return {};
    QImage image = resultImage(kOpaqueFormat);
    if (image.isNull()) return {};
    renderRect(image, VRect{0, 0, height_, width_}, buffer, rowBytes(), true);
    return image;
}

// Makes an independent, tightly packed copy, so later stages can change the buffer without
// affecting it. An empty rectangle is allowed; one outside the copy is a programming error.
ProxyRegion ZUVProxy::copyRegion(const uint8_t* buffer, int64_t bufferRowBytes, int32_t pixelBytes,
                                 const VRect& r) const {
    if (!buffer || r.top < 0 || r.left < 0 || r.bottom > height_ || r.right > width_ ||
        r.top > r.bottom || r.left > r.right)
        programmingError("region outside the working copy");
    ProxyRegion region;
    region.rect = r;
    region.rowBytes = int64_t(r.right - r.left) * pixelBytes;
    HostBlock block = bridge_->hostMemory(region.rowBytes * (r.bottom - r.top));
    // Unlike the image methods, which answer a refusal with a null image, this throws, so callers
    // must be ready for it.
    if (!block) throw std::bad_alloc();
    region.bytes = std::shared_ptr<uint8_t[]>(block.release(), block.get_deleter());
    uint8_t* out = region.bytes.get();
    parallelRows(r.bottom - r.top, [&](int32_t y) {
        std::memcpy(out + y * region.rowBytes,
                    buffer + (r.top + y) * bufferRowBytes + int64_t(r.left) * pixelBytes,
                    size_t(region.rowBytes));
    });
    return region;
}

ProxyRegion ZUVProxy::copyDefects(const VRect& r) const {
    return copyRegion(defectsBuffer_.get(), width_, 1, r);
}

ProxyRegion ZUVProxy::copyOptimized(const VRect& r) const {
    return copyRegion(optimizedBuffer_.get(), rowBytes(), colBytes(), r);
}

// Gets image ready for drawing r: on true it has the right size and format and shares its pixels
// with nobody, and what lies outside r is kept or black. Pixels inside r may be unset, so the
// caller must draw them all.
bool ZUVProxy::writableImage(QImage& image, QImage::Format format, const VRect& r) const {
    const bool whole = r.top == 0 && r.left == 0 && r.bottom == height_ && r.right == width_;
    const bool usable = !image.isNull() && image.width() == width_ && image.height() == height_ &&
                        image.format() == format;
    // Drawing in place is allowed just when no other QImage shares the pixels; otherwise bits()
    // would make its own copy outside the host's memory.
    if (usable && image.isDetached()) return true;
    QImage fresh = resultImage(format);
    if (fresh.isNull()) return false;  // image stays as it was
    // For the whole copy the old pixels are about to be overwritten, so neither copying nor
    // blackening them is worth the time.
    if (!whole) {
        uchar* to = fresh.bits();
        const qsizetype bpl = fresh.bytesPerLine();
        if (usable) {
            // Another holder (the view) keeps the old pixels; copying them
            // in parallel beats the image's own single-threaded detach.
            const uchar* from = image.constBits();
            parallelRows(height_, [&](int32_t y) {
                std::memcpy(to + y * bpl, from + y * bpl, size_t(bpl));
            });
        } else {
            fillOpaqueBlack(to, bpl, VRect{0, 0, height_, width_});
        }
    }
    image = std::move(fresh);
    return true;
}

void ZUVProxy::renderOptimized(QImage& image, const ProxyRegion& region) const {
    if (!isFilterPrepare_ || !region.bytes) return;
    if (!writableImage(image, kOpaqueFormat, region.rect)) return;
    renderRect(image, region.rect, region.bytes.get(), region.rowBytes, false);
}

// Draws the original with the flags as transparency, so that whatever lies behind the image shows
// through at the defects. An original in another format is converted first, because the loop steps
// four bytes a pixel in RGBX order.
void ZUVProxy::renderDefects(QImage& image, const QImage& original,
                             const ProxyRegion& region) const {
    if (!isFilterPrepare_ || !region.bytes || original.isNull()) return;
    const QImage source =
        original.format() == kOpaqueFormat ? original : original.convertToFormat(kOpaqueFormat);
    if (source.size() != QSize(width_, height_) ||
        !writableImage(image, kDefectsFormat, region.rect))
        return;
    const VRect& r = region.rect;
    uchar* base = image.bits();
    const qsizetype bpl = image.bytesPerLine();
    const uchar* from = source.constBits();
    const qsizetype fromBpl = source.bytesPerLine();
    parallelRows(r.bottom - r.top, [&](int32_t y) {
        const uint8_t* defects = region.bytes.get() + y * region.rowBytes;
        const uint8_t* src = from + (r.top + y) * fromBpl + int64_t(r.left) * 4;
        uint8_t* dst = base + (r.top + y) * bpl + int64_t(r.left) * 4;
        for (int32_t x = 0; x < r.right - r.left; ++x, src += 4, dst += 4) {
            // A flag of 0 gives an opaque pixel and 255 a fully transparent one. The format is
            // premultiplied, so colours are scaled by alpha with rounding: flag 55 gives alpha
            // 200, and a source value of 100 becomes 20127 / 255 = 78.
            const uint32_t alpha = 255u - defects[x];
            if (alpha == 255u) {
                std::memcpy(dst, src, 4);
                dst[3] = 255;
            } else {
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * alpha + 127u) / 255u);
                dst[3] = uint8_t(alpha);
            }
        }
    });
}

// Draws r of image from data, which is either the whole buffer or a packed region beginning at r's
// corner. Lab is converted here through the tables and in parallel; the other colour spaces go to
// the host tile by tile.
void ZUVProxy::renderRect(QImage& image, const VRect& r, const uint8_t* data, int64_t dataRowBytes,
                          bool dataIsWholeBuffer) const {
    uchar* base = image.bits();
    const qsizetype bpl = image.bytesPerLine();
    const int32_t cb = colBytes();
    if (colorSpace_ == ProxyColorSpace::Lab) {
        // Fetched before the rows are shared out, so the workers do not meet at the tables' first
        // construction.
        const LabTables& tables = labTables();
        parallelRows(r.bottom - r.top, [&](int32_t y) {
            // Reads from the first byte of data, so a whole buffer needs an r that begins at the
            // origin, as imageOfBuffer passes.
            const uint8_t* src = data + y * dataRowBytes;
            uint8_t* dst = base + (r.top + y) * bpl + int64_t(r.left) * 4;
            for (int32_t x = r.left; x < r.right; ++x, src += cb, dst += 4) {
                tables.convert(src[0], src[1], src[2], dst);
                dst[3] = 255;
            }
        });
        return;
    }
    // displayRect names the pixels of data in working-copy coordinates when
    // data is the whole buffer, else relative to r's top-left pixel.
    const int32_t dv = dataIsWholeBuffer ? 0 : r.top, dh = dataIsWholeBuffer ? 0 : r.left;
    constexpr int32_t side = kDisplayTileSide;
    for (int32_t y = r.top; y < r.bottom; y += side) {
        for (int32_t x = r.left; x < r.right; x += side) {
            // The last tile of a row or column is cut to what remains: a width of 1500 gives 720,
            // 720 and 60. The context gets this cut size, while side stays 720.
            const int32_t th = std::min(side, r.bottom - y), tw = std::min(side, r.right - x);
            uint8_t* tile = base + y * bpl + int64_t(x) * 4;
            const ZUVGraphicsContext context{tile, int32_t(bpl), tw, th};
            // For a packed region that starts at column 100, image column 100 becomes source
            // column 0; for the whole buffer it stays 100.
            const VRect src{y - dv, x - dh, y - dv + th, x - dh + tw};
            // The host makes every pixel it draws opaque: a first pixel left
            // transparent means it drew nothing, and the tile must show black,
            // not the old pixels (cheaper than clearing every tile first).
            tile[3] = 0;
            bridge_->displayRect(src, &context, side, data, int32_t(dataRowBytes), cb);
            if (tile[3] != 255) fillOpaqueBlack(base, bpl, VRect{y, x, y + th, x + tw});
        }
    }
}
