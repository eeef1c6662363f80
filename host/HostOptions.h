// zuvo-host's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HostDescriptor.h"

struct HostOptions {
    std::vector<std::pair<std::string, std::string>> images;  // INPUT, OUTPUT
    std::string pluginPath;
    std::string playPath;
    std::string recordPath;
    std::string selectionPath;
    bool dialog = false;
    bool about = false;
    bool help = false;
    bool scrollWheelZoom = false;
    // The plug-in reads about 50 pixels around each output tile at its
    // default settings: at 1024 x 1024 that margin costs 1.21 times the
    // tile's area (512 x 512: 1.43) while a 16-bit RGB tile's working set
    // stays near 30 MB and progress still moves a dozen steps on 12 MP.
    int32_t tileWidth = 1024;
    int32_t tileHeight = 1024;
    int32_t maxSpace = 1 << 30;
    std::optional<uint64_t> memoryBudget;
    // The detection settings given as options, as descriptor keys in the
    // order given (a key given twice keeps its last value).
    HostDescriptor settings;
};

// False with a one-line message.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);

std::string HostUsage();

// Text from the command line or a file made safe to echo on one line:
// control characters (a line break that could forge a message of its own)
// become escapes such as \n and \x1B.
std::string EscapeControls(std::string_view text);
// The same in single quotes.
std::string Quoted(std::string_view text);
