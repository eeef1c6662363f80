// The OpenCL back end of the median and contrast stage. Everything here
// declines (answers false, or stays empty) when no OpenCL platform, device,
// image format or kernel build is to be had; the engine then uses its CPU path.
#pragma once

#include <cstdint>
#include <functional>

#include "RectUtilities.h"

// One OpenCL kernel built from one source text. Empty when the build failed
// or no device exists.
class GPUKernel {
public:
    GPUKernel(const char* source, const char* name);
    ~GPUKernel();
    GPUKernel(const GPUKernel&) = delete;
    GPUKernel& operator=(const GPUKernel&) = delete;

    explicit operator bool() const { return kernel != nullptr; }
    void* handle() const { return kernel; }  // the cl_kernel

private:
    void* context = nullptr;  // not owned
    void* program = nullptr;
    void* kernel = nullptr;
};

extern const char* const MedianSource;
extern const char* const ContrastSource;

// What the device run needs from the engine, in the coordinates of the Part:
// region and tile in plane coordinates, tile's top-left at origin in the buffers.
struct GPUStageRequest {
    VRect region;
    VRect tile;
    VPoint origin;
    bool darkDefects;
    bool brightDefects;
    int32_t tileSize;
    float threshold;
    float maxPixelValue;
    // Writes count grey values of buffer row `row`, from column `col` on, as floats.
    std::function<void(int32_t row, int32_t col, int32_t count, float* out)> readGrey;
    // The address of contrastBuffer element (row, col).
    std::function<float*(int32_t row, int32_t col)> contrastAt;
    std::function<bool()> shouldAbort;
    std::function<void(int32_t)> progressAdvance;
};

// True when handled (computed, cancelled, or nothing to compute); false when
// the CPU path must compute the stage.
bool GPURunMedianAndContrast(const GPUKernel& median, const GPUKernel& contrast,
                             const GPUStageRequest& request);
