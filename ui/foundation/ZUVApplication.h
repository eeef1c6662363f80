// The application object and its application-modal runs.
//
// The plug-in runs inside a host that may have no Qt application; the dialog
// makes one then, once, and keeps it for the process. The modal runs nest:
// each is an event loop of its own, and a stop ends the innermost one, as the
// platform's stopModal does.
#pragma once

#include <QApplication>
#include <QWidget>

// The process's QApplication, made on first call when the process has none.
// Answers null when the process already has an application object that is
// not a QApplication (no widgets can be shown then). Main thread only.
QApplication* ZUVEnsureApplication();

namespace ZUVModal {

inline constexpr int responseStop = -1000;   // stop() without a code
inline constexpr int responseAbort = -1001;  // the window was closed or destroyed while running

// Shows window application-modally (the modality is set before it is shown),
// makes it active and runs an event loop until a stop for this run; answers
// the stop's code. A window closed, hidden or destroyed by anything but a
// stop ends its run with responseAbort, so a run never outlives its window.
int run(QWidget* window);

// Stops the innermost run with the code; nothing when no run is active.
void stop(int code = responseStop);

// Stops the run of window, wherever it is in the nesting; nothing when window
// has no run.
void stop(QWidget* window, int code);

// The window of the innermost run, or null.
QWidget* currentWindow();
int depth();

}  // namespace ZUVModal
