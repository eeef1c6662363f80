// Registers the dialog with the host layer when the plug-in is loaded: the
// start selector's DoUI then opens the main window through it.
#pragma once

#include <memory>

#include "ZUVOperation.h"

namespace ZUVDialogLauncher {

// The dialog of one start selector: made with the process's QApplication
// (made now when the host has none); null when no display can be reached
// or the process's application object cannot show widgets.
std::unique_ptr<ZUVPlugin::PluginDialog> makeDialog();

}  // namespace ZUVDialogLauncher
