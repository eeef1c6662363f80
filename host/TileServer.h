// The pixels behind advanceState: serves the plug-in's requested rectangles
// and planes of an in-memory image as interleaved buffers and takes the
// output buffer back into the image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostFilterInterface.h"
#include "ImageFile.h"

// A host error of our own for a request the host cannot serve (a rectangle
// outside the image or inverted, planes that do not exist).
constexpr OSErr kHostBadRequest = -50;

class TileServer {
public:
    // selection: width x height bytes of the image (0 = not selected), or null.
    TileServer(HostImage& image, const std::vector<uint8_t>* selection);

    // advanceState: first takes the output served last back into the image,
    // then serves record's inRect32/outRect32 (and maskRect32 when haveMask)
    // with the requested planes. Input is always the image as it was before
    // the run: a plug-in that reads around its output tiles must not see the
    // tiles it already wrote (the server keeps a copy of the pixels once a
    // second request comes, which a run of one request never pays for). An empty rectangle serves
    // nothing (null buffer). An inverted rectangle, one reaching outside the image or planes that
    // do not exist are refused with kHostBadRequest before anything is served, the reason in
    // lastError().
    OSErr advance(FilterRecord& record);

    // Takes the output served last back into the image; once per serving.
    void commit();
    // Called with every output rectangle once it is back in the image.
    void setCommitObserver(std::function<void(const VRect32&)> observer) {
        commitObserver_ = std::move(observer);
    }

    const std::string& lastError() const { return lastError_; }
    // Every output rectangle served, in order.
    const std::vector<VRect32>& servedOut() const { return servedOutLog_; }

private:
    struct Served {
        VRect32 rect{};
        int16_t lo = 0, hi = -1;
        std::vector<uint8_t> bytes;
    };
    bool check(const VRect32& r, const char* what, bool& empty);
    void copyOut(const uint8_t* pixels, const VRect32& r, int16_t lo, int16_t hi,
                 std::vector<uint8_t>& bytes) const;

    HostImage& image_;
    const std::vector<uint8_t>* selection_;
    Served in_, out_;
    std::vector<uint8_t> mask_;
    // The image's pixels before the first output was taken back.
    std::unique_ptr<uint8_t[]> original_;
    bool originalKept_ = false;
    bool outPending_ = false;
    std::string lastError_;
    std::vector<VRect32> servedOutLog_;
    std::function<void(const VRect32&)> commitObserver_;
};
