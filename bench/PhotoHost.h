// The 6000 x 4000 8-bit RGB photograph of the benchmarks, served by the test
// host with zuvo-host's own display conversion, for runs of the real dialog.
#pragma once

#include <cstring>
#include <vector>

#include "BridgeTestHost.h"
#include "DisplayPixels.h"
#include "SyntheticImage.h"

struct PhotoHost {
    static constexpr int32_t W = benchimage::kWidth, H = benchimage::kHeight;
    BridgeTestHost host{W, H, plugInModeRGBColor, 3, 8, {0, 0, H, W}};

    PhotoHost() {
        host.record.displayPixels = &HostDisplayPixels;
        const std::vector<uint8_t> photo = benchimage::PhotoImage<uint8_t>(W, H, 3);
        std::memcpy(host.pixels.data(), photo.data(), photo.size());
    }
};
