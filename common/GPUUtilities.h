// The OpenCL back end of the median and contrast stage. Everything here
// declines (answers false, or stays empty) when no OpenCL platform, device,
// image format or kernel build is to be had; the engine then uses its CPU path.
//
// One device and one context serve the whole process. They are chosen on first
// use and never released. Setting the environment variable ZUVO_OPENCL to 0
// (or off, false, no) before the first use leaves the process without a device.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <functional>

#include "FilterBase.h"
#include "RectUtilities.h"

// Starts the search for the process's OpenCL device on a thread of its own,
// so that loading the runtimes (tens of milliseconds) overlaps what the host
// does before the first engine is made; the first use of the device then
// waits for the search. The thread is joined when the process exits.
void GPUFindDeviceInBackground();

// The process's OpenCL context and its one device; null when there is none.
// Thread-safe; the first call makes the choice.
cl_context GPUContext();
cl_device_id GPUDevice();

// One OpenCL kernel built from one source text. Empty when the build failed
// or no device exists. The program of a source text is built once per process
// and shared; each GPUKernel has a kernel object of its own, so the arguments
// that one engine sets never reach another engine's runs.
class GPUKernel {
public:
    GPUKernel(const char* source, const char* name);
    ~GPUKernel();
    GPUKernel(const GPUKernel&) = delete;
    GPUKernel& operator=(const GPUKernel&) = delete;

    explicit operator bool() const { return kernel != nullptr; }
    operator cl_kernel() const { return kernel; }

    // Runs the kernel over a two-dimensional range on a command queue of its
    // own and waits for it. local null lets the runtime choose. False when no
    // queue could be made or the enqueue, the run or the wait failed.
    bool execute(cl_device_id device, const size_t offset[2], const size_t global[2],
                 const size_t* local) const;
    // One value of clGetKernelWorkGroupInfo (0 when the query fails).
    size_t workgroup_info(cl_device_id device, cl_kernel_work_group_info parameter) const;
    // The smallest multiple of local not below total.
    static size_t globalForLocalAndTotal(size_t local, size_t total);
    // A local size within the device's and the kernel's limits for a range of
    // total items, and the global size rounded up to whole work groups. False
    // (after a line on standard error when it is the limit) when none is found.
    bool suggest_worksizes(cl_device_id device, const size_t total[2], size_t global[2],
                           size_t local[2]) const;

private:
    cl_context context = nullptr;  // not owned
    cl_program program = nullptr;  // one reference to the shared program
    cl_kernel kernel = nullptr;
};

// A two-dimensional one-channel float image of the process's context, the
// channel order CL_INTENSITY where the device has it and CL_R otherwise
// (kernels read and write the first component either way). Empty when the
// image could not be made.
class GPUImage {
public:
    GPUImage(uint64_t width, uint64_t height);
    ~GPUImage();
    GPUImage(const GPUImage&) = delete;
    GPUImage& operator=(const GPUImage&) = delete;

    explicit operator bool() const { return image != nullptr; }
    operator cl_mem() const { return image; }

    // Maps the whole image and hands block `height` rows of `width` floats,
    // packed one after another; then unmaps. False, without calling block,
    // when the image could not be mapped; false also when the unmap failed.
    bool map(cl_map_flags flags, const std::function<void(float* rows)>& block) const;

    const uint64_t width;
    const uint64_t height;

private:
    cl_mem image = nullptr;
};

extern const char* const MedianSource;
extern const char* const ContrastSource;

// What the device run needs from the engine: region and tile in plane
// coordinates, the tile's top-left pixel at origin in the engine's buffers.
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
// the CPU path must compute the stage. Only the part of region inside tile is
// computed. On false and on cancellation the contrast buffer is not touched.
// shouldAbort and progressAdvance are called on the calling thread.
bool GPURunMedianAndContrast(const GPUKernel& median, const GPUKernel& contrast,
                             const GPUStageRequest& request);

// ---- For tests ----
// Only in the engine built for the device tests and benchmarks
// (zuvo_engine_testing); the product's engine has none of these.
#ifdef ZUVO_ENGINE_TEST_HOOKS

// While on, every GPUKernel made builds a source text without its kernel, so
// it stays empty as after a failed build.
void GPUForceKernelBuildFailure(bool on);

// Stage runs of this process that completed on the device and wrote the
// contrast buffer; a test reads it before and after to know which path ran.
uint64_t GPUCompletedRunCount();

// Called with every kernel run that execute makes (kernel function name,
// offset, global size, local size or null), before the run. Empty: none.
using GPURunObserver = std::function<void(const char* kernelName, const size_t offset[2],
                                          const size_t global[2], const size_t* local)>;
void GPUSetRunObserver(GPURunObserver observer);
#endif
