// The zuvo-host program: options, files, the runs and the exit status, in a
// form tests call in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "HostFilterInterface.h"

struct HostProgramEnvironment {
    std::ostream& out;
    std::ostream& err;
    bool progressBar = false;        // err is a terminal
    int32_t abortAfterProgress = 0;  // test hook, see HostSettings
};

enum HostExitStatus : int {
    kExitSuccess = 0,
    kExitFilterFailed = 1,  // a plug-in result, or the output could not be written
    kExitBadInput = 2,      // usage, unreadable or unsupported input
    kExitCancelled = 130,
};

// args without the program name.
int RunZuvoHost(const std::vector<std::string>& args, const HostProgramEnvironment& environment);

// The one-line message for a non-zero plug-in result; hostError is the host's
// own reason when it refused something.
std::string ResultMessage(OSErr result, const std::string& hostError);
