// The display check made before Qt starts, over a Wayland socket of the
// test's own (an X server is met by the end-to-end runs under Xvfb).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/ZUVDisplay.h"

namespace {

// A listening socket where a compositor would keep its own.
class ListeningSocket {
public:
    // The three steps are joined with &&, so bind and listen run only on a valid descriptor, and
    // listening is true only when all of them succeeded. The constructor reports failure through
    // that flag instead of throwing, so a user of this class has to check it first.
    explicit ListeningSocket(const std::string& path) : fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and at most size - 1 bytes are copied, so the path stays
        // terminated. A longer path would be cut short, which is why the socket sits directly in
        // the temporary folder.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listening = fd >= 0 &&
                    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    listen(fd, 4) == 0;
    }
    ~ListeningSocket() {
        if (fd >= 0) close(fd);
    }
    int fd;
    bool listening = false;
};

TEST(DisplayCheck, OnlyAPlatformThatShowsWindowsOnAnAnsweringDisplay) {
    QTemporaryDir runtime;
    const std::string dir = runtime.path().toStdString();
    ListeningSocket compositor(dir + "/wayland-test");
    ASSERT_TRUE(compositor.listening);
    const struct {
        const char* name;
        const char* platform;  // null: unset
        const char* wayland;   // WAYLAND_DISPLAY
        bool reachable;
    } cases[] = {
        {"Wayland asked for, socket answers", "wayland", "wayland-test", true},
        {"Wayland with options", "wayland:nodecorations", "wayland-test", true},
        {"Wayland by its full path", "wayland", nullptr, true},
        {"Wayland socket missing", "wayland", "wayland-none", false},
        {"closed X first, then Wayland", "xcb;wayland", "wayland-test", true},
        {"offscreen first", "offscreen;wayland", "wayland-test", false},
        {"minimal", "minimal", "wayland-test", false},
        {"a framebuffer platform", "linuxfb", "wayland-test", false},
        {"unset: Qt starts xcb, which finds no X", nullptr, "wayland-test", false},
    };
    // A plain name in WAYLAND_DISPLAY is looked up under this folder, so "wayland-test" leads to
    // the listening socket and "wayland-none" to nothing.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("DISPLAY", ":9797", 1);  // no server
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.platform)
            setenv("QT_QPA_PLATFORM", c.platform, 1);
        else
            unsetenv("QT_QPA_PLATFORM");
        // Null means the socket's full path here, not unset as it does for the platform.
        setenv("WAYLAND_DISPLAY", c.wayland ? c.wayland : (dir + "/wayland-test").c_str(), 1);
        EXPECT_EQ(ZUVDisplay::reachable(), c.reachable);
    }
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_RUNTIME_DIR"})
        unsetenv(name);
}

}  // namespace
