/*
 * Turns posted work into queued calls on a receiver object, so it runs from that object's event
 * loop and not inside post(). Delayed work takes two steps: a queued call first, then a timer
 * armed by that call.
 */
#include "foundation/ZUVMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

QObject* receiver(QObject* context) {
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target) qFatal("ZUVMainQueue: work posted without an application object");
    return target;
}

}  // namespace

void ZUVMainQueue::post(std::function<void()> work) { post(nullptr, std::move(work)); }

void ZUVMainQueue::post(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(receiver(context), std::move(work), Qt::QueuedConnection);
}

void ZUVMainQueue::postAfter(DispatchTime::Clock::time_point deadline, std::function<void()> work) {
    postAfter(deadline, nullptr, std::move(work));
}

void ZUVMainQueue::postAfter(DispatchTime::Clock::time_point deadline, QObject* context,
                             std::function<void()> work) {
    QObject* target = receiver(context);
    post(target, [deadline, target, work = std::move(work)]() mutable {
        using namespace std::chrono;
        // Measured on arrival: with a deadline 500 ms ahead and 200 ms spent queued, 300 remain.
        // Rounding up keeps the timer from being set short; a deadline already past gives 0.
        const auto remaining = ceil<milliseconds>(deadline - DispatchTime::now()).count();
        QTimer::singleShot(int(std::clamp<decltype(remaining)>(remaining, 0, INT_MAX)),
                           Qt::PreciseTimer, target, std::move(work));
    });
}
