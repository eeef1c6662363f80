// Loading the plug-in module and finding its entry.
#pragma once

#include <string>

#include "HostFilterInterface.h"

// --plugin PATH, else $ZUVO_PLUGIN, else Zuvo.so beside this executable.
std::string FindPluginPath(const std::string& option);

// dlopen and dlsym "PluginMain". The module stays loaded for the life of the
// process: the plug-in keeps worker threads and process-wide state, and the
// host keeps its handles for as long as it runs. Loading the same path again
// gives the same entry. Null with a message on failure.
PluginMainProc LoadPlugin(const std::string& path, std::string& error);
