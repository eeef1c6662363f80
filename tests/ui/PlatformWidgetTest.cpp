// The platform layer under an application: the main queue, application-modal
// runs, callback actions on controls and event points.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVApplication.h"
#include "foundation/ZUVMainQueue.h"

namespace {

// Needs an application object, because it asks that object for its thread.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Qt's default is to quit once the last window closes. The setting has to be off, or closing one
// window could end the event loop for everything else.
TEST(EnsureApplication, AnswersTheOneApplication) {
    QApplication* app = ZUVEnsureApplication();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(ZUVEnsureApplication(), app);
    EXPECT_FALSE(app->quitOnLastWindowClosed());
}

// ---- Main queue ----

TEST(MainQueue, WorkFromAnotherThreadRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    bool allOnMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            ZUVMainQueue::post([&, i] {
                allOnMain = allOnMain && onMainThread();
                order.push_back(i);
            });
    });
    // Joining first means that all 50 items are posted before any event is served, so the empty
    // list below proves that posting never runs work directly.
    poster.join();
    EXPECT_TRUE(order.empty());  // nothing runs before the main thread serves events
    ASSERT_TRUE(waitUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

// The second item is a marker. Work runs in the order it was posted, so once after is true the
// first item has had its turn, and ran being false means dropped rather than still waiting.
TEST(MainQueue, WorkForADestroyedContextIsDropped) {
    auto* context = new QObject;
    bool ran = false, after = false;
    ZUVMainQueue::post(context, [&] { ran = true; });
    ZUVMainQueue::post([&] { after = true; });
    delete context;
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_FALSE(ran);
}

// A timer armed on a thread Qt did not start would never fire.
TEST(MainQueue, DelayedWorkFromAPlainThreadFiresAfterItsDeadline) {
    using namespace std::chrono;
    // Stored last in the callback, so fired and onMain are complete and visible when the waiting
    // thread sees true, even if the callback were to run on a wrong thread.
    std::atomic<bool> ran{false};
    bool onMain = false;
    DispatchTime::Clock::time_point posted, fired;
    std::thread poster([&] {
        posted = DispatchTime::now();
        ZUVMainQueue::postAfter(DispatchTime::seconds(0.1), [&] {
            fired = DispatchTime::now();
            onMain = onMainThread();
            ran.store(true);
        });
    });
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
    // The time is taken before the deadline is computed, so the full 100 ms can be demanded
    // without a tolerance.
    EXPECT_GE(fired - posted, milliseconds(100));
}

// The context dies after about 10 ms of the 50 ms delay. Serving another 120 ms goes well past the
// deadline, so a callback that was still armed would show up.
TEST(MainQueue, DelayedWorkForADestroyedContextIsDropped) {
    auto* context = new QObject;
    bool ran = false;
    ZUVMainQueue::postAfter(DispatchTime::seconds(0.05), context, [&] { ran = true; });
    serveEvents(10);  // the timer is armed by now
    delete context;
    serveEvents(120);
    EXPECT_FALSE(ran);
}

// ---- Modal runs ----

TEST(ModalRun, RunsApplicationModallyUntilStoppedWithACode) {
    QWidget window;
    bool modalWhileRunning = false;
    // runModal blocks, so the checks are queued beforehand. A zero timer fires only when events
    // are served, which first happens inside the run.
    QTimer::singleShot(0, [&] {
        modalWhileRunning = QApplication::activeModalWidget() == &window &&
                            ZUVModal::currentWindow() == &window && ZUVModal::depth() == 1;
        ZUVModal::stop(42);
    });
    EXPECT_EQ(runModal(&window), 42);
    EXPECT_TRUE(modalWhileRunning);
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(ZUVModal::depth(), 0);
    EXPECT_TRUE(window.isVisible());  // ordering out is the caller's
}

// Qt ignores a change of modality on a window that is already showing until it is hidden and shown
// again. The run has to deal with that itself, and the active modal widget shows whether it did.
TEST(ModalRun, AVisibleWindowBecomesModalToo) {
    QWidget window;
    window.show();
    bool modal = false;
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == &window;
        ZUVModal::stop(1);
    });
    EXPECT_EQ(runModal(&window), 1);
    EXPECT_TRUE(modal);
}

// The timer that fires in the outer run queues a second one and then blocks in the inner run,
// which serves it. Code 7 therefore ends the inner run, control returns to the first callback, and
// only then does code 3 end the outer run.
TEST(ModalRun, StopEndsTheInnermostRunFirst) {
    QWidget outer, inner;
    std::vector<std::string> events;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            events.push_back("stop inner");
            ZUVModal::stop(7);
        });
        const int code = runModal(&inner);
        events.push_back("inner returned " + std::to_string(code));
        ZUVModal::stop(3);
    });
    const int code = runModal(&outer);
    events.push_back("outer returned " + std::to_string(code));
    EXPECT_EQ(events,
              (std::vector<std::string>{"stop inner", "inner returned 7", "outer returned 3"}));
}

// When outer is told to stop with 5, inner is still on top and must go on serving events, or the
// timer that stops it with 9 would never fire. The 5 has to be kept until inner has returned, and
// the 9 must not replace it.
TEST(ModalRun, StoppingAnOuterRunWaitsForTheInnerOne) {
    QWidget outer, inner;
    int innerCode = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            ZUVModal::stop(&outer, 5);  // ends outer once inner has ended
            QTimer::singleShot(0, [&] { ZUVModal::stop(9); });
        });
        innerCode = runModal(&inner);
    });
    EXPECT_EQ(runModal(&outer), 5);
    EXPECT_EQ(innerCode, 9);
}

TEST(ModalRun, StopModalAndClose) {
    QWidget window;
    // Closing a window during its run normally gives responseAbort, as the next test shows. Here
    // the stop has to win over the close that comes with it, so the caller sees responseStop.
    QTimer::singleShot(0, [&] { stopModal(&window, true); });
    EXPECT_EQ(runModal(&window), ZUVModal::responseStop);
    EXPECT_FALSE(window.isVisible());
}

TEST(ModalRun, ClosingOrDestroyingTheWindowEndsItsRun) {
    QWidget window;
    QTimer::singleShot(0, [&] { window.close(); });
    EXPECT_EQ(runModal(&window), ZUVModal::responseAbort);

    // The widget is on the heap because the callback deletes it while runModal is still on the
    // stack. The run has to end without touching the window again, and the QPointer turns null by
    // itself.
    QPointer<QWidget> doomed = new QWidget;
    QTimer::singleShot(0, [&] { delete doomed.data(); });
    EXPECT_EQ(runModal(doomed.data()), ZUVModal::responseAbort);
    EXPECT_TRUE(doomed.isNull());
}

// Both forms must tolerate an empty stack of runs, the second one a null window as well, and leave
// the depth at 0 rather than below it.
TEST(ModalRun, StopWithoutARunDoesNothing) {
    ZUVModal::stop(1);
    ZUVModal::stop(nullptr, 1);
    EXPECT_EQ(ZUVModal::depth(), 0);
}

// ---- Control actions ----

TEST(ControlAction, ASecondCallbackReplacesTheFirst) {
    QPushButton button;
    std::vector<std::string> calls;
    addAction(&button, [&](QPushButton*) { calls.push_back("first"); });
    addAction(&button, [&](QPushButton* sender) {
        EXPECT_EQ(sender, &button);
        calls.push_back("second");
    });
    button.click();
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
    // Trampolines are children of the control. No events are served in this test, so an old one
    // merely marked for deferred deletion would still be counted here.
    EXPECT_EQ(button.findChildren<ActionTrampoline*>().size(), 1);
}

// The first callback is replaced while it is still running, so its closure has to stay alive until
// it returns. The first click must not run the new callback as well, and the second click must run
// only that one.
TEST(ControlAction, TheCallbackMayReplaceItself) {
    QPushButton button;
    std::vector<std::string> calls;
    addAction(&button, [&](QPushButton* b) {
        calls.push_back("first");
        addAction(b, [&](QPushButton*) { calls.push_back("second"); });
    });
    button.click();
    button.click();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

// Without a named signal a text field acts on editingFinished, which setText does not emit. The
// slider is bound to sliderReleased explicitly, so setValue does not count either. Each counter
// therefore stops at 1.
TEST(ControlAction, EachKindOfControlSendsItsOwnSignal) {
    QLineEdit field;
    QSlider slider;
    int fieldCalls = 0, sliderCalls = 0;
    addAction(&field, [&](QLineEdit*) { ++fieldCalls; });
    addAction(&slider, &QSlider::sliderReleased, [&](QSlider*) { ++sliderCalls; });
    emit field.editingFinished();
    field.setText("typed");  // a change is not the action
    emit slider.sliderReleased();
    slider.setValue(5);
    EXPECT_EQ(fieldCalls, 1);
    EXPECT_EQ(sliderCalls, 1);
}

TEST(ControlAction, ControlsKeepTheirOwnCallbacks) {
    QPushButton a, b;
    int aCalls = 0, bCalls = 0;
    addAction(&a, [&](QPushButton*) { ++aCalls; });
    addAction(&b, [&](QPushButton*) { ++bCalls; });
    b.click();
    EXPECT_EQ(aCalls, 0);
    EXPECT_EQ(bCalls, 1);
}

// ---- Event points ----

TEST(EventPoint, IsInTheViewsOwnCoordinates) {
    QWidget window;
    window.resize(200, 200);
    QWidget child(&window);
    child.setGeometry(30, 40, 50, 50);
    // The child's origin is (30, 40), so this window point is (5, 7) inside the child. The event
    // carries (5, 7) as its local position, yet the window must get (35, 47), so the answer has to
    // depend on the view that asks.
    const QPointF scene(35, 47);
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 7), scene, window.mapToGlobal(scene),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(eventPoint(&child, &event), QPointF(5, 7));
    EXPECT_EQ(eventPoint(&window, &event), scene);
}

}  // namespace
