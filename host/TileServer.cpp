/*
 * Stands between an image in memory and a plug-in that asks for one set of rectangles after
 * another. A request runs in a fixed order: the pending output goes back into the image, the new
 * rectangles are moved to image coordinates and checked, then buffers are filled and their
 * addresses and strides written into the record. out_ carries the served rectangle, planes and
 * bytes over to the next request, and outPending_ tells whether they still have to be written
 * back. No request follows the last output, so it reaches the image only through a separate
 * commit().
 */
#include "TileServer.h"

#include "HugePages.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Comparing for equality is enough because check() turns inverted rectangles away before it asks.
bool IsEmpty(const VRect32& r) { return r.bottom == r.top || r.right == r.left; }

// Rows of a tile are copied on all cores once the tile is large: a 16-bit
// tile of a megapixel takes a few milliseconds on one.
constexpr size_t kParallelCopyBytes = size_t(1) << 20;

// copy(y) may run on several threads at once and in any order, so it must write nothing but its
// own row. The call returns only when all rows are done. As an example, 1000 rows of 1000 bytes
// stay on the calling thread, while 1024 rows of 1024 bytes reach the limit and are spread out.
template <typename RowCopy>
void CopyRows(int32_t rows, size_t rowBytes, const RowCopy& copy) {
    if (size_t(rows) * rowBytes < kParallelCopyBytes) {
        for (int32_t y = 0; y < rows; ++y) copy(y);
        return;
    }
    tbb::parallel_for(int32_t(0), rows, copy);
}

std::string Describe(const VRect32& r) {
    std::string text = "(";
    for (int32_t v : {r.top, r.left, r.bottom, r.right}) {
        // The text holds just the opening bracket before the first number, so only later numbers
        // get a comma.
        if (text.size() > 1) text += ", ";
        text += std::to_string(v);
    }
    return text + ")";
}

}  // namespace

TileServer::TileServer(HostImage& image, const std::vector<uint8_t>* selection)
    : image_(image), selection_(selection) {}

// Leaves empty unset when the rectangle is inverted, so callers may read it only after a true
// result.
bool TileServer::check(const VRect32& r, const char* what, bool& empty) {
    if (r.bottom < r.top || r.right < r.left) {
        lastError_ =
            std::string("the plug-in asked for an inverted ") + what + " rectangle " + Describe(r);
        return false;
    }
    empty = IsEmpty(r);
    // An empty rectangle passes wherever it lies, since no pixel is touched for it. The all-zero
    // mask rectangle that advance() uses when there is no mask gets through this way.
    if (!empty && (r.top < 0 || r.left < 0 || r.bottom > image_.height || r.right > image_.width)) {
        lastError_ = std::string("the plug-in asked for an ") + what + " rectangle " + Describe(r) +
                     " outside the " + std::to_string(image_.width) + " x " +
                     std::to_string(image_.height) + " image";
        return false;
    }
    return true;
}

// Packs planes lo..hi of r without gaps. pixels must have the image's own layout, and r and the
// planes must already be checked. With three 2-byte channels and planes 1..1, a pixel is 6 bytes,
// 2 of them are served, and each row starts 2 bytes into its first pixel.
void TileServer::copyOut(const uint8_t* pixels, const VRect32& r, int16_t lo, int16_t hi,
                         std::vector<uint8_t>& bytes) const {
    const int32_t bps = image_.bytesPerSample();
    const int32_t pixelBytes = image_.channels() * bps;
    const int32_t servedBytes = (hi - lo + 1) * bps;
    const int32_t width = r.right - r.left;
    const size_t servedRow = size_t(width) * servedBytes;
    bytes.resize(servedRow * size_t(r.bottom - r.top));
    CopyRows(r.bottom - r.top, servedRow, [&](int32_t row) {
        uint8_t* dst = bytes.data() + size_t(row) * servedRow;
        const uint8_t* src = pixels + int64_t(r.top + row) * image_.rowBytes() +
                             int64_t(r.left) * pixelBytes + lo * bps;
        // Equal sizes mean that every channel was asked for, so lo is 0 and the row is contiguous
        // in the image: one memcpy does it.
        if (servedBytes == pixelBytes) {
            std::memcpy(dst, src, servedRow);
        } else {
            for (int32_t x = 0; x < width; ++x, src += pixelBytes, dst += servedBytes)
                std::memcpy(dst, src, size_t(servedBytes));
        }
    });
}

// The reverse of copyOut(). It works from the rectangle and planes saved in out_, because by now
// the record already describes the plug-in's next request.
void TileServer::commit() {
    if (!outPending_) return;
    // Cleared first, so that a second call without a new serving does nothing.
    outPending_ = false;
    const VRect32& r = out_.rect;
    const int32_t bps = image_.bytesPerSample();
    const int32_t pixelBytes = image_.channels() * bps;
    const int32_t servedBytes = (out_.hi - out_.lo + 1) * bps;
    const int32_t width = r.right - r.left;
    const size_t servedRow = size_t(width) * servedBytes;
    CopyRows(r.bottom - r.top, servedRow, [&](int32_t row) {
        const uint8_t* src = out_.bytes.data() + size_t(row) * servedRow;
        uint8_t* dst = image_.pixels.data() + int64_t(r.top + row) * image_.rowBytes() +
                       int64_t(r.left) * pixelBytes + out_.lo * bps;
        if (servedBytes == pixelBytes) {
            std::memcpy(dst, src, servedRow);
        } else {
            for (int32_t x = 0; x < width; ++x, src += servedBytes, dst += pixelBytes)
                std::memcpy(dst, src, size_t(servedBytes));
        }
    });
    if (commitObserver_) commitObserver_(r);
}

OSErr TileServer::advance(FilterRecord& record) {
    lastError_.clear();
    // True at most once per successful copy: the first output is still pending, so the image is
    // untouched and can be kept whole. After that originalKept_ stays set and later outputs change
    // only the image.
    if (outPending_ && !originalKept_) {
        // Later input must not see this output: keep the pixels as they are
        // before taking it back.
        try {
            // Copied on all cores into storage that nothing touched before:
            // the copy itself maps the pages.
            const size_t size = image_.pixels.size();
            original_ = std::make_unique_for_overwrite<uint8_t[]>(size);
            AdviseHugePages(original_.get(), size);
            constexpr size_t kChunk = size_t(4) << 20;
            // The chunk count is rounded up and the last chunk is cut to what remains: 9 MiB gives
            // chunks of 4, 4 and 1 MiB.
            tbb::parallel_for(size_t(0), (size + kChunk - 1) / kChunk, [&](size_t chunk) {
                const size_t first = chunk * kChunk;
                std::memcpy(original_.get() + first, image_.pixels.data() + first,
                            std::min(kChunk, size - first));
            });
            originalKept_ = true;
        } catch (const std::bad_alloc&) {
            // Without the copy, writing the output back would lose the original pixels, so the
            // output is dropped and the image stays as it was.
            outPending_ = false;
            lastError_ = "the host ran out of memory for the requested pixels";
            return memFullErr;
        }
    }
    // Has to come after the copy above and before the output is served below, which reads the
    // image and must see earlier results. It also precedes the checks, so a refused request still
    // keeps the output before it.
    commit();
    const BigDocumentStruct* big = record.bigDocumentData;
    if (!big) {
        lastError_ = "the plug-in asked for pixels without the big-document record";
        return kHostBadRequest;
    }
    VRect32 in = big->inRect32, out = big->outRect32;
    VRect32 mask = record.haveMask ? big->maskRect32 : VRect32{};
    // Without wantsAbsolute the requests are relative to the filter rectangle.
    if (!record.wantsAbsolute) {
        // Works on local copies, so the record keeps the plug-in's own coordinates. With a filter
        // rectangle starting at top 100, left 50, a request for (0, 0, 64, 64) becomes (100, 50,
        // 164, 114).
        for (VRect32* r : {&in, &out, &mask}) {
            if (r == &mask && !record.haveMask) continue;
            r->top += big->filterRect32.top;
            r->bottom += big->filterRect32.top;
            r->left += big->filterRect32.left;
            r->right += big->filterRect32.left;
        }
    }
    bool inEmpty, outEmpty, maskEmpty;
    if (!check(in, "input", inEmpty) || !check(out, "output", outEmpty) ||
        !check(mask, "mask", maskEmpty))
        return kHostBadRequest;
    // The limit is the colour channels, although the pixel stride counts all of channels().
    const int16_t planes = int16_t(image_.colorChannels);
    auto planesOk = [&](int16_t lo, int16_t hi, const char* what) {
        if (lo < 0 || hi < lo || hi >= planes) {
            lastError_ = std::string("the plug-in asked for ") + what + " planes " +
                         std::to_string(lo) + ".." + std::to_string(hi) + " of an image with " +
                         std::to_string(planes);
            return false;
        }
        return true;
    };
    if (!inEmpty && !planesOk(record.inLoPlane, record.inHiPlane, "input")) return kHostBadRequest;
    if (!outEmpty && !planesOk(record.outLoPlane, record.outHiPlane, "output"))
        return kHostBadRequest;
    // Rates are 16.16 fixed point, so 0x10000 passes and 0x20000, which is 2.0, is refused. The
    // rate of an empty rectangle is not looked at.
    if ((!inEmpty && record.inputRate != kFixedOne) ||
        (!maskEmpty && record.maskRate != kFixedOne)) {
        lastError_ =
            "the plug-in asked for a sampling rate other than 1.0, which this host does not serve";
        return kHostBadRequest;
    }

    try {
        const int32_t bps = image_.bytesPerSample();
        // Copies planes lo..hi of r into bytes and points the record's
        // buffer at them; an empty rectangle is served as no buffer.
        const auto serve = [&](const uint8_t* from, const VRect32& r, int16_t lo, int16_t hi,
                               bool empty, std::vector<uint8_t>& bytes, void*& data,
                               int32_t& rowBytes, int32_t& columnBytes) {
            if (empty) {
                bytes.clear();
                data = nullptr;
                rowBytes = columnBytes = 0;
                return;
            }
            copyOut(from, r, lo, hi, bytes);
            // Rows are packed: 100 pixels of two 2-byte planes give a column step of 4 and a row
            // step of 400. The address holds until the same vector is filled again.
            columnBytes = (hi - lo + 1) * bps;
            rowBytes = (r.right - r.left) * columnBytes;
            data = bytes.data();
        };
        const uint8_t* input = originalKept_ ? original_.get() : image_.pixels.data();
        // The record's row step is 32 bits wide, so an image with longer rows takes the copying
        // path.
        if (!inEmpty && record.inLoPlane == 0 && record.inHiPlane == image_.channels() - 1 &&
            image_.rowBytes() <= INT32_MAX) {
            // Whole pixels: the input is served where it lies. Nothing writes
            // those pixels while the plug-in has them: outputs are taken back
            // into the image only at the next request, and from then on input
            // comes from the copy.
            in_.bytes.clear();
            record.inColumnBytes = image_.channels() * bps;
            record.inRowBytes = int32_t(image_.rowBytes());
            // Points at the rectangle's first pixel inside the full image, so the row step is that
            // of the image and not of the rectangle.
            record.inData = const_cast<uint8_t*>(input) + int64_t(in.top) * image_.rowBytes() +
                            int64_t(in.left) * record.inColumnBytes;
        } else {
            serve(input, in, record.inLoPlane, record.inHiPlane, inEmpty, in_.bytes, record.inData,
                  record.inRowBytes, record.inColumnBytes);
        }
        in_.rect = in;
        // The output starts as the image's current pixels, so that what the
        // plug-in leaves alone comes back unchanged.
        serve(image_.pixels.data(), out, record.outLoPlane, record.outHiPlane, outEmpty, out_.bytes,
              record.outData, record.outRowBytes, record.outColumnBytes);
        // An empty output leaves outPending_ false, as commit() set it, and the next request has
        // nothing to take back.
        if (!outEmpty) {
            out_.rect = out;
            out_.lo = record.outLoPlane;
            out_.hi = record.outHiPlane;
            outPending_ = true;
            servedOutLog_.push_back(out);
        }
        if (record.haveMask) {
            if (maskEmpty || !selection_) {
                mask_.clear();
                record.maskData = nullptr;
                record.maskRowBytes = 0;
            } else {
                const int32_t width = mask.right - mask.left;
                // The mask is packed to its own width, while the selection is stepped through by
                // the image width.
                mask_.resize(size_t(width) * size_t(mask.bottom - mask.top));
                for (int32_t y = mask.top; y < mask.bottom; ++y)
                    std::memcpy(mask_.data() + size_t(y - mask.top) * width,
                                selection_->data() + size_t(y) * image_.width + mask.left,
                                size_t(width));
                record.maskData = mask_.data();
                record.maskRowBytes = width;
            }
        }
    } catch (const std::bad_alloc&) {
        // The mask may fail to allocate after the output was marked as pending. Clearing the mark
        // keeps a buffer the plug-in never worked on from being written back.
        outPending_ = false;
        lastError_ = "the host ran out of memory for the requested pixels";
        return memFullErr;
    }
    return noErr;
}
