/*
 * Picks the plug-in's path from the option, the environment or the executable's own directory,
 * then loads that file and looks up its entry.
 */
#include "PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

std::string FindPluginPath(const std::string& option) {
    if (!option.empty()) return option;
    if (const char* env = std::getenv("ZUVO_PLUGIN"); env && *env) return env;
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned count.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "Zuvo.so";
    std::string dir(self, size_t(n));
    const size_t slash = dir.rfind('/');
    // An executable at /opt/app/host gives /opt/app.
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "/Zuvo.so";
}

PluginMainProc LoadPlugin(const std::string& path, std::string& error) {
    struct stat st;
    // Checked before dlopen so that a missing file gets a message naming the two ways to set the
    // path.
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot find the plug-in " + path + " (give --plugin PATH or set ZUVO_PLUGIN)";
        return nullptr;
    }
    // A path without a slash would make dlopen search the library path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the functions at once: a missing symbol fails here, not in the middle of a
    // run.
    void* module = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    void* entry = dlsym(module, "PluginMain");
    if (!entry) {
        error = "the plug-in " + path + " has no PluginMain entry";
        dlclose(module);
        return nullptr;
    }
    return reinterpret_cast<PluginMainProc>(entry);
}
