#include "launcher/ZUVDialogLauncher.h"

#include "bridge/ZUVDisplay.h"
#include "foundation/ZUVApplication.h"
#include "window/ZUVWindowController.h"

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

// Runs when the module is loaded (the module links this file whole).
const bool registered = [] {
    ZUVPlugin::SetDialogFactory(makeDialog);
    return true;
}();

}  // namespace

std::unique_ptr<ZUVPlugin::PluginDialog> makeDialog() {
    // Before the application object: Qt stops the process when its platform
    // finds no display.
    if (!QCoreApplication::instance() && !ZUVDisplay::reachable()) return nullptr;
    if (!ZUVEnsureApplication()) return nullptr;
    return std::make_unique<LaunchedDialog>();
}

}  // namespace ZUVDialogLauncher
