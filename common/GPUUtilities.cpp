/*
 * Runs the median and contrast stage on an OpenCL device, or answers false so that the caller can
 * compute it elsewhere. The first use of TheDevice picks one device, context and image format for
 * the process, and kernels and images are then made against that choice. GPURunMedianAndContrast
 * uploads grey values into an image, runs the median kernel over it, feeds both images to the
 * contrast kernel and copies the result out. Each kernel run and each mapping makes its own
 * command queue and waits for it to finish, so one step's data is complete before the next step
 * reads it. Programs are shared through a locked map, while kernel objects and their arguments
 * belong to a single GPUKernel.
 */
#include "GPUUtilities.h"

#include "ZUVAssert.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---- Kernel sources ----
//
// Contraction of a * b + c into one fused operation is off, so that the device
// rounds the running means and the contrast formula as the CPU path does.

const char* const MedianSource = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

__constant sampler_t sampler =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

// values is shared by the work group, so a group must be one work item.
__kernel __attribute__((reqd_work_group_size(1, 1, 1)))
void median(__read_only image2d_t imageIn, __write_only image2d_t imageOut, int2 r,
            __local float* values)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(imageIn) || y >= get_image_height(imageIn))
        return;

    const int radius = r.x;
    const int radiusStep = r.y;
    int count = 0;
    if (radiusStep == radius) {
        values[0] = read_imagef(imageIn, sampler, (int2)(x - radius, y - radius)).x;
        values[1] = read_imagef(imageIn, sampler, (int2)(x, y - radius)).x;
        values[2] = read_imagef(imageIn, sampler, (int2)(x + radius, y - radius)).x;
        values[3] = read_imagef(imageIn, sampler, (int2)(x - radius, y)).x;
        values[4] = read_imagef(imageIn, sampler, (int2)(x, y)).x;
        values[5] = read_imagef(imageIn, sampler, (int2)(x + radius, y)).x;
        values[6] = read_imagef(imageIn, sampler, (int2)(x - radius, y + radius)).x;
        values[7] = read_imagef(imageIn, sampler, (int2)(x, y + radius)).x;
        values[8] = read_imagef(imageIn, sampler, (int2)(x + radius, y + radius)).x;
        count = 9;
    } else if (radiusStep > 0) {
        for (int oy = -radius; oy <= radius; oy += radiusStep)
            for (int ox = -radius; ox <= radius; ox += radiusStep)
                values[count++] = read_imagef(imageIn, sampler, (int2)(x + ox, y + oy)).x;
    } else {
        values[count++] = read_imagef(imageIn, sampler, (int2)(x, y)).x;
    }

    const int halfCount = count / 2;
    for (int i = 0; i <= halfCount; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j)
            if (values[j] < values[smallest])
                smallest = j;
        if (smallest != i) {
            const float swap = values[i];
            values[i] = values[smallest];
            values[smallest] = swap;
        }
    }
    write_imagef(imageOut, (int2)(x, y), (float4)(values[halfCount]));
}
)CLC";

// With one defect kind chosen, a pixel on the wrong side of its median gives 0: for dark alone,
// grey 120 against median 100 is dropped. With both or neither chosen, no pixel is dropped for its
// direction. Below the threshold the window is not read and just the quarter weight of the
// difference remains. For example, a difference of 40, a contrast of 0.2 and a maximum of 255 give
// (10 + 38.25) / 255, about 0.19. The 1 added to the variances keeps the divisor above zero in a
// flat window.
const char* const ContrastSource = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

__constant sampler_t sampler =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void contrast(__read_only image2d_t grayImage, __read_only image2d_t medianImage,
                       __write_only image2d_t imageOut, uchar2 defects, float threshold,
                       int radius, float maxPixelValue)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(grayImage) || y >= get_image_height(grayImage))
        return;

    const float grey = read_imagef(grayImage, sampler, (int2)(x, y)).x;
    const float median = read_imagef(medianImage, sampler, (int2)(x, y)).x;
    const float greyDifference = fabs(grey - median);

    const bool dark = defects.x != 0;
    const bool bright = defects.y != 0;
    if ((dark && !bright && median <= grey) || (bright && !dark && median >= grey)) {
        write_imagef(imageOut, (int2)(x, y), (float4)(0.0f));
        return;
    }

    float contrastDiff = 0.0f;
    if (greyDifference >= threshold) {
        // Welford's running mean and sum of squared deviations, grey in .x and
        // median in .y.
        float2 mean = (float2)(0.0f);
        float2 m2 = (float2)(0.0f);
        int n = 0;
        for (int oy = -radius; oy <= radius; ++oy) {
            for (int ox = -radius; ox <= radius; ++ox) {
                const int2 at = (int2)(x + ox, y + oy);
                const float2 pair = (float2)(read_imagef(grayImage, sampler, at).x,
                                             read_imagef(medianImage, sampler, at).x);
                ++n;
                const float2 delta = pair - mean;
                mean = mean + delta / (float)n;
                m2 = m2 + delta * (pair - mean);
            }
        }
        const float2 variance = m2 / (float)n;
        const float2 deviation = sqrt(variance);
        const float spread = deviation.x - deviation.y;
        contrastDiff = spread * spread / (variance.x + variance.y + 1.0f);
    }

    const float finalValue =
        (0.25f * greyDifference + 0.75f * contrastDiff * maxPixelValue) / maxPixelValue;
    write_imagef(imageOut, (int2)(x, y), (float4)(clamp(finalValue, 0.0f, 1.0f)));
}
)CLC";

namespace {

// ---- The process's device ----

// ZUVO_OPENCL: "0" (off, false, no) turns the device path off; "1" (on, all,
// true, yes) lets any device type serve. Unset, or any other value, means
// auto: CPU-type OpenCL devices are skipped, since they run on the same cores
// as the engine's own CPU path, which measures 3 to 5 times faster there.
enum class DeviceChoice { off, autoChoice, any };

// The Device constructor is the caller, and it runs once per process, so changing the variable
// after that has no effect.
DeviceChoice ChosenDevices() {
    const char* value = std::getenv("ZUVO_OPENCL");
    if (!value) return DeviceChoice::autoChoice;
    std::string text(value);
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    if (text == "0" || text == "off" || text == "false" || text == "no") return DeviceChoice::off;
    if (text == "1" || text == "on" || text == "all" || text == "true" || text == "yes")
        return DeviceChoice::any;
    return DeviceChoice::autoChoice;
}

// A failed query counts as "no", so a device that cannot answer is passed over.
bool DeviceFlag(cl_device_id device, cl_device_info parameter) {
    cl_bool value = CL_FALSE;
    return clGetDeviceInfo(device, parameter, sizeof value, &value, nullptr) == CL_SUCCESS &&
           value == CL_TRUE;
}

// Asks twice, first for the number of formats and then for the list. The access flag and image
// type must stay the same as those GPUImage creates its images with, or the answer would be about
// other images.
bool SupportsFormat(cl_context context, const cl_image_format& wanted) {
    cl_uint count = 0;
    if (clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr,
                                   &count) != CL_SUCCESS)
        return false;
    std::vector<cl_image_format> formats(count);
    if (count == 0 || clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D,
                                                 count, formats.data(), nullptr) != CL_SUCCESS)
        return false;
    return std::any_of(formats.begin(), formats.end(), [&](const cl_image_format& f) {
        return f.image_channel_order == wanted.image_channel_order &&
               f.image_channel_data_type == wanted.image_channel_data_type;
    });
}

// The search runs in the constructor, which leaves context null on every path that finds nothing.
// A non-null context therefore means that device and format are set too, and GPUImage relies on
// this by testing context alone.
struct Device {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_image_format format{};

    Device() {
        const DeviceChoice choice = ChosenDevices();
        if (choice == DeviceChoice::off) return;
        cl_uint platformCount = 0;
        if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0)
            return;
        std::vector<cl_platform_id> platforms(platformCount);
        if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return;

        std::vector<cl_device_id> gpus, others;
        for (cl_platform_id platform : platforms) {
            cl_uint deviceCount = 0;
            if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) !=
                    CL_SUCCESS ||
                deviceCount == 0)
                continue;
            std::vector<cl_device_id> devices(deviceCount);
            if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, deviceCount, devices.data(),
                               nullptr) != CL_SUCCESS)
                continue;
            for (cl_device_id d : devices) {
                // A platform that fails or has no devices is skipped, and the search goes on with
                // the next one.
                cl_device_type type = 0;
                clGetDeviceInfo(d, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
                // The type is a bit field, hence the masks. If its query failed it is still 0, so
                // the device passes this test and lands among the others.
                if (choice == DeviceChoice::autoChoice && (type & CL_DEVICE_TYPE_CPU)) continue;
                (type & CL_DEVICE_TYPE_GPU ? gpus : others).push_back(d);
            }
        }
        // A GPU is taken before other device types where several exist.
        gpus.insert(gpus.end(), others.begin(), others.end());
        // From here gpus holds all candidates, GPUs first, in the order the platforms listed them.
        // The first to pass every test below is taken.
        for (cl_device_id d : gpus) {
            if (!DeviceFlag(d, CL_DEVICE_AVAILABLE) ||
                !DeviceFlag(d, CL_DEVICE_COMPILER_AVAILABLE) ||
                !DeviceFlag(d, CL_DEVICE_IMAGE_SUPPORT))
                continue;
            cl_int err = CL_SUCCESS;
            // Image formats can be queried only through a context, so each candidate gets one
            // before its formats are known, and a candidate with neither format must give it back.
            cl_context c = clCreateContext(nullptr, 1, &d, nullptr, nullptr, &err);
            if (!c || err != CL_SUCCESS) continue;
            const cl_image_format intensity{CL_INTENSITY, CL_FLOAT};
            const cl_image_format red{CL_R, CL_FLOAT};
            if (SupportsFormat(c, intensity)) {
                format = intensity;
            } else if (SupportsFormat(c, red)) {
                format = red;
            } else {
                clReleaseContext(c);
                continue;
            }
            // Set last, after the format, so that a rejected candidate leaves no trace in the
            // fields.
            context = c;
            device = d;
            return;
        }
    }
};

// Callers that arrive during the search block until the constructor ends, which is how engines
// wait for the background thread. A search that found nothing is not repeated either.
const Device& TheDevice() {
    static const Device device;  // thread-safe initialisation, never released
    return device;
}

// ---- Programs, one per source text and process ----

#ifdef ZUVO_ENGINE_TEST_HOOKS
std::atomic<bool> gForceBuildFailure{false};
// Counts runs that reached the end of GPURunMedianAndContrast. Cancelled runs and empty regions
// also answer true there but are not counted.
std::atomic<uint64_t> gCompletedRuns{0};

// Held while the observer is being called as well, so an observer must not call GPUSetRunObserver
// itself: the mutex is not recursive.
std::mutex gObserverMutex;
GPURunObserver gObserver;
#endif

// Builds the program of a source text on first request and hands out a new
// reference to it (null when no program could be made). A failed build is kept
// too, so that a source that does not compile is not compiled again.
cl_program SharedProgram(cl_context context, const char* source) {
    // Held during the build too, so two threads asking for the same text never compile it twice.
    // The price is that a request for another text waits as well.
    static std::mutex mutex;
    // Keyed by the text itself and not by its address. The map keeps its own reference to each
    // program for the life of the process.
    static std::map<std::string, cl_program> programs;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = programs.find(source);
    if (found == programs.end()) {
        cl_int err = CL_SUCCESS;
        cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &err);
        if (err != CL_SUCCESS) program = nullptr;
        // With a null callback the build finishes before the call returns. Its result is not
        // looked at here: a program that did not build makes clCreateKernel fail in the GPUKernel
        // constructor.
        if (program) clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr);
        found = programs.emplace(source, program).first;
    }
    // This reference belongs to the caller, and ~GPUKernel releases it. Without it, the first
    // kernel destroyed would take away the map's program.
    if (found->second) clRetainProgram(found->second);
    return found->second;
}

#ifdef ZUVO_ENGINE_TEST_HOOKS
// The name buffer starts zeroed and its last byte is never offered to the query, so the string is
// always terminated.
void NotifyObserver(cl_kernel kernel, const size_t offset[2], const size_t global[2],
                    const size_t* local) {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    if (!gObserver) return;
    char name[64] = {};
    clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
    gObserver(name, offset, global, local);
}
#endif

// OpenCL checks the size against the kernel's parameter, so V must have exactly that type: cl_mem
// and not GPUImage, cl_uchar2 and not two bools. Call sites copy values into such variables first.
template <typename V>
bool SetArgument(cl_kernel kernel, cl_uint index, const V& value) {
    return clSetKernelArg(kernel, index, sizeof value, &value) == CL_SUCCESS;
}

}  // namespace

void GPUFindDeviceInBackground() {
    // Joined by a static object's destructor: the search must not go on
    // inside the runtimes while the process tears them down.
    struct Search {
        // Constructing the static device is the whole purpose of the call, so its result is
        // dropped. As search is static, later calls start no second thread.
        std::thread thread{[] { TheDevice(); }};
        ~Search() {
            if (thread.joinable()) thread.join();
        }
    };
    static Search search;
}

cl_context GPUContext() { return TheDevice().context; }
cl_device_id GPUDevice() { return TheDevice().device; }

#ifdef ZUVO_ENGINE_TEST_HOOKS
// Read when a GPUKernel is constructed, so existing kernels keep working. The substitute text has
// its own entry in the program map, and kernels made after switching off get the real program
// again.
void GPUForceKernelBuildFailure(bool on) { gForceBuildFailure = on; }
uint64_t GPUCompletedRunCount() { return gCompletedRuns; }

void GPUSetRunObserver(GPURunObserver observer) {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    gObserver = std::move(observer);
}
#endif

// ---- GPUKernel ----

GPUKernel::GPUKernel(const char* source, const char* name) : context(GPUContext()) {
    if (!context || !source || !name) return;
        // A program without the kernel asked for fails as a broken build does,
        // without a compiler's diagnostics on standard error.
#ifdef ZUVO_ENGINE_TEST_HOOKS
    if (gForceBuildFailure) source = "__kernel void unused(void) {}";
#endif
    program = SharedProgram(context, source);
    if (!program) return;
    cl_int err = CL_SUCCESS;
    // Fails both for a program that did not build and for a name it does not contain. The program
    // reference is kept even then, and the destructor returns it.
    kernel = clCreateKernel(program, name, &err);
    if (err != CL_SUCCESS) kernel = nullptr;
}

GPUKernel::~GPUKernel() {
    if (kernel) clReleaseKernel(kernel);
    if (program) clReleaseProgram(program);
}

// The device must be the one of the kernel's context. Arguments have to be set beforehand and stay
// in the kernel object, so two threads must not set and run the same GPUKernel at once.
bool GPUKernel::execute(cl_device_id device, const size_t offset[2], const size_t global[2],
                        const size_t* local) const {
    if (!kernel || !device) return false;
#ifdef ZUVO_ENGINE_TEST_HOOKS
    NotifyObserver(kernel, offset, global, local);
#endif
    cl_int err = CL_SUCCESS;
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &err);
    if (!queue || err != CL_SUCCESS) return false;
    cl_event done = nullptr;
    const cl_int enqueued =
        clEnqueueNDRangeKernel(queue, kernel, 2, offset, global, local, 0, nullptr, &done);
    const cl_int finished = clFinish(queue);
    // If the enqueue fails there is no event and this value stays, but enqueued then carries the
    // failure to the result.
    cl_int status = CL_COMPLETE;
    if (done) {
        // A run that failed on the device shows as a negative execution status.
        if (clGetEventInfo(done, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status,
                           nullptr) != CL_SUCCESS)
            status = -1;
        clReleaseEvent(done);
    }
    clReleaseCommandQueue(queue);
    return enqueued == CL_SUCCESS && finished == CL_SUCCESS && status == CL_COMPLETE;
}

// Fits parameters that are a single 8-byte value; the assertion makes size_t wide enough for those
// reported as cl_ulong. A longer answer makes the query fail and gives 0.
size_t GPUKernel::workgroup_info(cl_device_id device, cl_kernel_work_group_info parameter) const {
    static_assert(sizeof(size_t) == 8);
    size_t value = 0;
    if (!kernel || clGetKernelWorkGroupInfo(kernel, device, parameter, sizeof value, &value,
                                            nullptr) != CL_SUCCESS)
        return 0;
    return value;
}

// Rounds up with integer division: local 16 and total 100 give 115 / 16 = 7 groups, so 112. A
// local of 0 returns total unchanged and avoids dividing by zero.
size_t GPUKernel::globalForLocalAndTotal(size_t local, size_t total) {
    if (local == 0) return total;
    return (total + local - 1) / local * local;
}

// Starts from the preferred multiple on both sides and halves until the product fits, the second
// side first. With preferred 32, limit 256 and a total of 100 x 40, local goes from 32 x 32 to 32
// x 16 to 16 x 16, and global becomes 112 x 48.
bool GPUKernel::suggest_worksizes(cl_device_id device, const size_t total[2], size_t global[2],
                                  size_t local[2]) const {
    cl_uint dimensions = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, sizeof dimensions, &dimensions,
                        nullptr) != CL_SUCCESS ||
        dimensions < 2)
        return false;
    std::vector<size_t> maxItems(dimensions);
    if (clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(size_t) * dimensions,
                        maxItems.data(), nullptr) != CL_SUCCESS)
        return false;
    const size_t limit = workgroup_info(device, CL_KERNEL_WORK_GROUP_SIZE);
    const size_t preferred = workgroup_info(device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE);
    // The halving loop below needs this: a side of 0 items could never be reached from above
    // without local itself becoming 0.
    if (total[0] == 0 || total[1] == 0) return false;

    // The product is recomputed from the halved sides rather than halved
    // itself, so that a side that is not a power of two is counted exactly.
    for (int d = 0; d < 2; ++d) local[d] = std::max<size_t>(1, std::min(preferred, maxItems[d]));
    for (int d = 0; d < 2; ++d)
        while (local[d] > total[d]) local[d] /= 2;
    while (local[0] * local[1] > limit) {
        bool halved = false;
        if (local[1] > 1) {
            local[1] /= 2;
            halved = true;
        }
        if (local[0] * local[1] > limit && local[0] > 1) {
            local[0] /= 2;
            halved = true;
        }
        // Reached at 1 x 1 when the limit is 0, which is what workgroup_info gives for a failed
        // query.
        if (!halved) {
            std::fputs("Unable to determine a work size within the device limit.\n", stderr);
            return false;
        }
    }
    for (int d = 0; d < 2; ++d) global[d] = globalForLocalAndTotal(local[d], total[d]);
    return true;
}

// ---- GPUImage ----

GPUImage::GPUImage(uint64_t width, uint64_t height) : width(width), height(height) {
    const Device& device = TheDevice();
    // OpenCL refuses images with a zero side, so the object just stays empty and callers test it.
    if (!device.context || width == 0 || height == 0) return;
    // Zeroed because the pitches must be 0 when no host pointer is passed.
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = 0;
    cl_int err = CL_SUCCESS;
    image = clCreateImage(device.context, CL_MEM_READ_WRITE, &device.format, &desc, nullptr, &err);
    if (err != CL_SUCCESS) image = nullptr;
}

GPUImage::~GPUImage() {
    if (image) clReleaseMemObject(image);
}

bool GPUImage::map(cl_map_flags flags, const std::function<void(float* rows)>& block) const {
    ZUV_ASSERT(block, "GPUUtilities", "block");
    if (!image) return false;
    cl_int err = CL_SUCCESS;
    cl_command_queue queue = clCreateCommandQueue(GPUContext(), GPUDevice(), 0, &err);
    if (!queue || err != CL_SUCCESS) return false;
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {width, height, 1};
    size_t rowPitch = 0;
    // The blocking flag makes the mapped memory usable as soon as the call returns. The runtime
    // chooses rowPitch, in bytes.
    void* mapped = clEnqueueMapImage(queue, image, CL_TRUE, flags, origin, region, &rowPitch,
                                     nullptr, 0, nullptr, nullptr, &err);
    if (!mapped || err != CL_SUCCESS) {
        clReleaseCommandQueue(queue);
        return false;
    }
    const size_t packed = width * sizeof(float);
    // For a width of 100 the packed row is 400 bytes. A pitch of 400 lets the block work directly
    // on the mapped memory, while a pitch of 512 takes the copying branch.
    if (rowPitch == packed) {
        block(static_cast<float*>(mapped));
    } else {
        // The device pads its rows: hand the block packed rows and copy.
        std::vector<float> rows(width * height);
        auto* bytes = static_cast<unsigned char*>(mapped);
        // Without the read flag the rows start as zeros and not as the image's contents. A block
        // that maps for writing must therefore fill every row, as what it leaves out overwrites
        // the image with zeros.
        if (flags & CL_MAP_READ)
            for (size_t y = 0; y < height; ++y)
                std::memcpy(rows.data() + y * width, bytes + y * rowPitch, packed);
        block(rows.data());
        if (flags & CL_MAP_WRITE)
            for (size_t y = 0; y < height; ++y)
                std::memcpy(bytes + y * rowPitch, rows.data() + y * width, packed);
    }
    const cl_int unmapped = clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, nullptr);
    // The unmap is only queued until this returns. Kernels run on other queues, so they must not
    // start before the written rows have reached the image.
    const cl_int finished = clFinish(queue);
    clReleaseCommandQueue(queue);
    return unmapped == CL_SUCCESS && finished == CL_SUCCESS;
}

// ---- The stage ----

bool GPURunMedianAndContrast(const GPUKernel& median, const GPUKernel& contrast,
                             const GPUStageRequest& request) {
    // Only the part of the region inside the tile exists in the tile's images
    // and buffers; the CPU path clips the same way.
    const VRect& tile = request.tile;
    const VRect region = IntersectRect(request.region, tile);
    // Tested before the kernels and the device, so an empty region counts as handled even where
    // there is no device.
    if (RectWidth(region) <= 0 || RectHeight(region) <= 0) return true;
    if (!median || !contrast) return false;
    // A radius of at least 1 is needed for the nine-sample grid, so anything smaller is left to
    // the CPU path.
    if (request.tileSize < 1) return false;
    cl_device_id device = GPUDevice();
    if (!device) return false;

    // The median's grid step is its radius: always a 3 x 3 grid of samples.
    const int32_t radius = request.tileSize;
    const int32_t radiusStep = radius;
    // Sizes the kernel's local buffer. Equal radius and step select its unrolled branch, which
    // writes entries 0 to 8, sorts as far as entry 4 and outputs that one.
    constexpr size_t kMedianSamples = 9;
    // Never larger than the median radius, so the single margin added below also covers the
    // contrast window.
    const int32_t contrastRadius = std::min(kMaxContrastRadius, request.tileSize);

    // Neighbours outside the region are needed as input, up to the tile's edge. With columns 100
    // to 200, a tile ending at 204 and radius 8, grown spans 92 to 204 and W is 112. Beyond the
    // image the samplers repeat the edge pixel.
    const VRect grown = IntersectRect(ShrinkRect(region, -radius, -radius), tile);
    const size_t W = size_t(RectWidth(grown));
    const size_t H = size_t(RectHeight(grown));

    GPUImage greyImage(W, H);
    GPUImage medianImage(W, H);
    if (!greyImage || !medianImage) return false;

    // Converts plane to buffer coordinates: with the tile's top at 1000, grown's top at 1040 and
    // origin.v at 8, reading starts at buffer row 48.
    const int32_t greyRow = request.origin.v + (grown.top - tile.top);
    const int32_t greyCol = request.origin.h + (grown.left - tile.left);
    const bool uploaded = greyImage.map(CL_MAP_WRITE, [&](float* rows) {
        for (size_t i = 0; i < H; ++i)
            request.readGrey(greyRow + int32_t(i), greyCol, int32_t(W), rows + i * W);
    });
    if (!uploaded) return false;

    const cl_mem greyMem = greyImage;
    const cl_mem medianMem = medianImage;
    const cl_int2 r{{radius, radiusStep}};
    if (!SetArgument(median, 0, greyMem) || !SetArgument(median, 1, medianMem) ||
        !SetArgument(median, 2, r) ||
        clSetKernelArg(median, 3, sizeof(float) * kMedianSamples, nullptr) != CL_SUCCESS)
        return false;

    // The median kernel requires groups of one item because its sample buffer is shared by the
    // group; another local size would make the enqueue fail.
    const size_t one[2] = {1, 1};
    // Split into blocks of at most 512 x 512 so that cancelling is possible between runs. A W of
    // 1100 gives widths 512, 512 and 76.
    for (size_t y = 0; y < H; y += 512) {
        for (size_t x = 0; x < W; x += 512) {
            const size_t offset[2] = {x, y};
            const size_t global[2] = {std::min<size_t>(512, W - x), std::min<size_t>(512, H - y)};
            if (!median.execute(device, offset, global, one)) return false;
            // Cancelling answers true, since false would make the caller start the stage again on
            // the CPU. Nothing has been written to the contrast buffer at this point.
            if (request.shouldAbort()) return true;
        }
        request.progressAdvance(512);
    }

    GPUImage contrastImage(W, H);
    if (!contrastImage) return false;

    // The region's place inside the grown images. All three images share one size and one
    // coordinate system, so these offsets serve both the kernel range and the copy at the end. In
    // the example above dx is 8.
    const size_t dy = size_t(region.top - grown.top);
    const size_t dx = size_t(region.left - grown.left);
    const size_t Wr = size_t(RectWidth(region));
    const size_t Hr = size_t(RectHeight(region));
    const size_t total[2] = {Wr, Hr};
    size_t global[2] = {0, 0};
    size_t local[2] = {0, 0};
    const bool sized = contrast.suggest_worksizes(device, total, global, local);
    // The step is itself a whole number of groups, so rounding a full block changes nothing and
    // neighbouring blocks do not overlap. A local side of 48 turns 512 into 528.
    const size_t rangeWidth = sized ? GPUKernel::globalForLocalAndTotal(local[0], 512) : 512;
    const size_t rangeHeight = sized ? GPUKernel::globalForLocalAndTotal(local[1], 512) : 512;

    const cl_mem contrastMem = contrastImage;
    const cl_uchar2 defects{{cl_uchar(request.darkDefects), cl_uchar(request.brightDefects)}};
    const cl_float threshold = request.threshold;
    const cl_int contrastRadiusArg = contrastRadius;
    const cl_float maxPixelValue = request.maxPixelValue;
    if (!SetArgument(contrast, 0, greyMem) || !SetArgument(contrast, 1, medianMem) ||
        !SetArgument(contrast, 2, contrastMem) || !SetArgument(contrast, 3, defects) ||
        !SetArgument(contrast, 4, threshold) || !SetArgument(contrast, 5, contrastRadiusArg) ||
        !SetArgument(contrast, 6, maxPixelValue))
        return false;

    for (size_t y = dy; y < dy + Hr; y += rangeHeight) {
        for (size_t x = dx; x < dx + Wr; x += rangeWidth) {
            const size_t offset[2] = {x, y};
            size_t size[2] = {std::min(rangeWidth, dx + Wr - x),
                              std::min(rangeHeight, dy + Hr - y)};
            // The global size must be a multiple of the local one, so the last block may run past
            // the region: 100 columns with local 16 become 112. Extra items outside the image
            // return at once, and those in the margin write pixels that are not copied out.
            if (sized)
                for (int d = 0; d < 2; ++d)
                    size[d] = GPUKernel::globalForLocalAndTotal(local[d], size[d]);
            // When no size was found local may hold leftovers of the search, so null is passed and
            // the runtime chooses.
            if (!contrast.execute(device, offset, size, sized ? local : nullptr)) return false;
            if (request.shouldAbort()) return true;
        }
        request.progressAdvance(int32_t(rangeHeight));
    }

    const int32_t outRow = request.origin.v + (region.top - tile.top);
    const int32_t outCol = request.origin.h + (region.left - tile.left);
    // Once the rows are copied the stage is done, even should the unmap fail.
    bool downloaded = false;
    contrastImage.map(CL_MAP_READ, [&](float* rows) {
        // Source rows are W floats apart, not Wr, as the image includes the margin. The
        // destination is asked for anew on each row, so its rows need not follow one another in
        // memory.
        for (size_t i = 0; i < Hr; ++i)
            std::memcpy(request.contrastAt(outRow + int32_t(i), outCol), rows + (dy + i) * W + dx,
                        Wr * sizeof(float));
        downloaded = true;
    });
    if (!downloaded) return false;
#ifdef ZUVO_ENGINE_TEST_HOOKS
    ++gCompletedRuns;
#endif
    return true;
}
