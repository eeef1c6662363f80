// Placeholder until the OpenCL back end lands: no kernel builds, every call
// declines to the CPU path.
#include "GPUUtilities.h"

const char* const MedianSource = "";
const char* const ContrastSource = "";

GPUKernel::GPUKernel(const char*, const char*) {}
GPUKernel::~GPUKernel() = default;

bool GPURunMedianAndContrast(const GPUKernel&, const GPUKernel&, const GPUStageRequest& request) {
    return RectWidth(request.region) <= 0 || RectHeight(request.region) <= 0;
}
