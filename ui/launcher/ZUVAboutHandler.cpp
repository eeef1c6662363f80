// Answers the host's about command with the about window. The host has no
// main window to hang a sheet on, so the window runs application-modally and
// the command returns once it is closed (a click outside its link, Escape, or
// the window's close button).
#include "ZUVOperation.h"
#include "bridge/ZUVDisplay.h"
#include "foundation/ZUVApplication.h"
#include "window/ZUVAboutWindowController.h"

namespace {

void showAbout() {
    // Without a display Qt would stop the host; the about box is skipped.
    if (!QCoreApplication::instance() && !ZUVDisplay::reachable()) return;
    if (!ZUVEnsureApplication()) return;  // the host's application shows no widgets
    // Made at the first about command (a widget needs the application) and
    // kept for the process, as the application object is.
    static auto* controller = new ZUVAboutWindowController;
    if (QDialog* window = controller->window()) ZUVModal::run(window);
}

// Registered when the module is loaded; the module links this library whole,
// so this initialiser is kept.
const bool registered = [] {
    ZUVPlugin::SetAboutHandler(&showAbout);
    return true;
}();

}  // namespace
