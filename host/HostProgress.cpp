/*
 * Turns SIGINT into a flag that running work can poll, and redraws a one-line progress bar in
 * place. The handler only sets the flag and restores the default action; everything else happens
 * outside signal context.
 */
#include "HostProgress.h"

#include <signal.h>

#include <algorithm>

namespace {

volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
    gInterrupted = 1;
    signal(SIGINT, SIG_DFL);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() { return gInterrupted != 0; }
// Resets the flag only: after a SIGINT the default action stays until InstallInterruptHandler runs
// again.
void ClearInterrupt() { gInterrupted = 0; }

ProgressBar::ProgressBar(std::ostream& out, bool enabled, std::string label)
    : out_(out), enabled_(enabled), label_(std::move(label)) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int32_t done, int32_t total) {
    if (!enabled_ || total <= 0) return;
    // Widened first, since done * 100 would overflow 32 bits once done passes about 21 million.
    const int percent = int(int64_t(done) * 100 / total);
    if (percent == lastPercent_ && done != total) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    const int filled = int(int64_t(done) * kWidth / total);
    std::string bar(size_t(std::clamp(filled, 0, kWidth)), '#');
    bar.resize(kWidth, '.');
    out_ << "\r" << label_ << " [" << bar << "] " << done << "/" << total << " tiles" << std::flush;
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) out_ << "\n" << std::flush;
    drawn_ = false;
}
