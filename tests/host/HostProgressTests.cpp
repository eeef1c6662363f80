/*
 * Checks an interrupt flag shared by the whole process, set here through a real SIGINT, and a
 * progress bar that draws into string streams so its exact characters can be compared.
 */
#include "HostProgress.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

namespace {

TEST(HostProgress, FirstInterruptIsARequestToStop) {
    ClearInterrupt();
    InstallInterruptHandler();
    EXPECT_FALSE(InterruptRequested());
    // raise returns only once the handler has run, so the flag can be checked without waiting.
    raise(SIGINT);
    EXPECT_TRUE(InterruptRequested());
    // The next Ctrl-C ends the program as usual.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ClearInterrupt();
}

TEST(HostProgress, BarIsDrawnOnlyWhenEnabledAndEndsItsLine) {
    std::ostringstream off, on;
    {
        ProgressBar bar(off, false, "a.tif");
        bar.update(1, 2);
    }
    EXPECT_EQ(off.str(), "");
    {
        ProgressBar bar(on, true, "a.tif");
        bar.update(5, 12);
        bar.update(12, 12);
    }
    EXPECT_NE(on.str().find("\ra.tif ["), std::string::npos);
    EXPECT_NE(on.str().find("] 5/12 tiles"), std::string::npos);
    EXPECT_NE(on.str().find("[##############################] 12/12 tiles\n"), std::string::npos);
}

}  // namespace
