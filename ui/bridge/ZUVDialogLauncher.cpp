#include "ZUVDialogLauncher.h"

#include <cstdlib>

#include "ZUVApplication.h"
#include "ZUVWindowController.h"

namespace ZUVDialogLauncher {
namespace {

// The host launcher's view of one window controller: made for one start
// selector and released at its end, with the working copy and its engine.
class LaunchedDialog : public ZUVPlugin::PluginDialog {
public:
    void setParameters(const Parameters& parameters) override {
        controller.setParameters(parameters);
    }
    bool showPluginWindow() override { return controller.showPluginWindow(); }
    Parameters parameters() const override { return controller.parameters(); }
    MaskInfo maskInfo() const override { return controller.maskInfo(); }

private:
    mutable ZUVWindowController controller;
};

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Runs when the module is loaded (the module links this file whole).
const bool registered = [] {
    ZUVPlugin::SetDialogFactory(makeDialog);
    return true;
}();

}  // namespace

bool hasDisplay() {
    return named("DISPLAY") || named("WAYLAND_DISPLAY") || named("QT_QPA_PLATFORM");
}

std::unique_ptr<ZUVPlugin::PluginDialog> makeDialog() {
    // Qt stops the process when it finds no platform to show windows on.
    if (!hasDisplay() || !ZUVEnsureApplication()) return nullptr;
    return std::make_unique<LaunchedDialog>();
}

}  // namespace ZUVDialogLauncher
