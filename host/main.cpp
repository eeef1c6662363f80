// zuvo-host: runs the Zuvo filter plug-in over image files.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "HostProgram.h"
#include "HostProgress.h"

int main(int argc, char** argv) {
    InstallInterruptHandler();
    const std::vector<std::string> args(argv + 1, argv + argc);
    HostProgramEnvironment environment{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
    return RunZuvoHost(args, environment);
}
