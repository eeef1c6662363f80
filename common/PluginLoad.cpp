// Work the module starts as soon as the host loads it. The host loads the
// module well before its first filter run (it reads the image in between):
// the OpenCL device is looked for meanwhile.
#include "GPUUtilities.h"

namespace {

const bool gDeviceSearchStarted = (GPUFindDeviceInBackground(), true);

}  // namespace
