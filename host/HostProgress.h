// Progress on the terminal and the user's request to stop.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// Ctrl-C: the first SIGINT asks the running filter to stop (abortProc
// answers true); a second one ends the program as usual.
void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

// A one-line bar redrawn in place, drawn only when enabled (stderr is a
// terminal).
class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool enabled, std::string label);
    ~ProgressBar();
    void update(int32_t done, int32_t total);
    // Ends the line when anything was drawn.
    void finish();

private:
    std::ostream& out_;
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    std::string label_;
};
