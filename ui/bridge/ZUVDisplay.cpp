#include "bridge/ZUVDisplay.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace ZUVDisplay {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A connection to the server DISPLAY names, made and dropped again through
// the library Qt's X platform uses, so that the same rules (screen syntax,
// authorisation, TCP) decide. Without the library there is no X platform.
bool xServerAnswers() {
    if (environment("DISPLAY").empty()) return false;
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        // A failed connection is still an object to release.
        if (void* connection = connect(nullptr, nullptr)) {
            answers = hasError(connection) == 0;
            disconnect(connection);
        }
    }
    dlclose(xcb);
    return answers;
}

// The compositor's socket, found as the Wayland client library finds it: a
// WAYLAND_DISPLAY path as given, a name (default wayland-0) in XDG_RUNTIME_DIR.
bool waylandAnswers() {
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

}  // namespace

bool reachable() {
    const std::string platforms = environment("QT_QPA_PLATFORM");
    // Unnamed, Qt starts its default platform, xcb (a Wayland session serves
    // it through DISPLAY too); Wayland itself only when asked for.
    if (platforms.empty()) return xServerAnswers();
    // "name:options;name:options": Qt takes the first that starts.
    std::string_view rest = platforms;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (xServerAnswers()) return true;
        } else if (name.substr(0, 7) == "wayland") {
            if (waylandAnswers()) return true;
        } else if (!name.empty()) {
            return false;  // Qt would start this one, and it shows nothing a user can close
        }
    }
    return false;
}

}  // namespace ZUVDisplay
