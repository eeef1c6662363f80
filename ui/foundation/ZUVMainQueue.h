// Work handed to the main (GUI) thread from any thread, run there in the
// order it was posted. Needs the application object.
//
// With a context object the work is dropped when the context is destroyed
// before it runs (the weak hold of a block on the main queue); the context
// must live on the GUI thread and must not be destroyed while another thread
// is posting with it.
#pragma once

#include <QObject>

#include <functional>

#include "foundation/Utilities.h"

class ZUVMainQueue {
public:
    static void post(std::function<void()> work);
    static void post(QObject* context, std::function<void()> work);

    // Runs work on the main thread once deadline has passed. The timer is
    // armed on the GUI thread itself (a timer armed from a thread Qt did not
    // start never fires), so the delay counts from the call, not from the
    // moment the main thread sees the request.
    static void postAfter(DispatchTime::Clock::time_point deadline, std::function<void()> work);
    static void postAfter(DispatchTime::Clock::time_point deadline, QObject* context,
                          std::function<void()> work);
};
