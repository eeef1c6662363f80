// Whether the dialog's windows can be shown, asked before Qt is started: Qt
// stops the whole process when its platform cannot reach its display, and
// its offscreen and minimal platforms show windows nobody can see or close.
#pragma once

namespace ZUVDisplay {

// An X server (through libxcb, as Qt's platform would connect) or a Wayland
// compositor's socket answers, for the platform Qt would start: xcb when
// QT_QPA_PLATFORM is unset; else its platforms in order, as Qt tries them,
// where one that shows nothing on a screen (offscreen, minimal, and every
// other but xcb and wayland) counts as no display. Reads the environment;
// no Qt is used.
bool reachable();

}  // namespace ZUVDisplay
