// The serial operation queue: order, one worker, cancellation and waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/ZUVOperationQueue.h"

namespace {

// Holds an operation inside its block until released.
class Latch {
public:
    // The flag changes under the mutex, so a waiter cannot miss it between testing it and going to
    // sleep. Nothing sets it back, so a latch opens once and stays open.
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    // Returns at once if release() came first, and the predicate sends a spurious wakeup back to
    // sleep, so it does not matter which thread gets here first.
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

TEST(OperationQueue, RunsOneAtATimeInOrderOnOneThread) {
    ZUVOperationQueue queue;
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    // The index is captured by value because the loop variable has moved on by the time a block
    // runs; the rest is shared by reference.
    for (int i = 0; i < 100; ++i)
        queue.addOperation([&, i](ZUVOperation&) {
            // fetch_add gives the count before the addition, so anything but 0 means another block
            // is between here and its fetch_sub.
            if (running.fetch_add(1) != 0) overlapped.store(true);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            }
            running.fetch_sub(1);
        });
    // The queue is declared first and so destroyed last, after the locals its blocks refer to.
    // This wait is what keeps those references valid.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST(OperationQueue, CancelAllReachesTheRunningOneAndSkipsTheQueuedOnes) {
    ZUVOperationQueue queue;
    // The first latch tells the test that the operation has started, the second holds it inside
    // its block until the cancel has been given.
    Latch entered, release;
    std::atomic<bool> sawCancel{false};
    std::atomic<int> laterRan{0};
    auto first = queue.addOperation([&](ZUVOperation& operation) {
        entered.release();
        release.wait();
        sawCancel.store(operation.isCancelled());
    });
    std::vector<std::shared_ptr<ZUVOperation>> later;
    for (int i = 0; i < 5; ++i)
        later.push_back(queue.addOperation([&](ZUVOperation&) { laterRan.fetch_add(1); }));
    // Without this wait the cancel could arrive before the first operation started; it would then
    // be skipped like the others and sawCancel would stay false.
    entered.wait();
    EXPECT_TRUE(first->isExecuting());
    // The running operation counts too: 1 executing and 5 queued.
    EXPECT_EQ(queue.operationCount(), 6u);

    // The cancel must come before the release. The other way round, the worker could finish the
    // first block and begin a later one before being told to stop.
    queue.cancelAllOperations();
    release.release();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(laterRan.load(), 0);
    EXPECT_TRUE(first->isFinished());
    for (const auto& operation : later) {
        // A skipped operation ends up both cancelled and finished although its block did not run.
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_TRUE(operation->isFinished());
    }

    // The queue goes on with what is added afterwards.
    std::atomic<bool> ran{false};
    queue.addOperation([&](ZUVOperation& operation) { ran.store(!operation.isCancelled()); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran.load());
}

TEST(OperationQueue, OneCancelledOperationLeavesTheOthers) {
    ZUVOperationQueue queue;
    Latch release;
    std::vector<int> ran;
    std::mutex mutex;
    auto record = [&](int i) {
        return [&, i](ZUVOperation&) {
            std::lock_guard lock(mutex);
            ran.push_back(i);
        };
    };
    // Keeps the worker busy, so that operation 2 is certainly still queued when it is cancelled
    // below.
    queue.addOperation([&](ZUVOperation&) { release.wait(); });
    queue.addOperation(record(1));
    queue.addOperation(record(2))->cancel();
    queue.addOperation(record(3));
    release.release();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(OperationQueue, WaitReturnsOnlyAfterTheLastOperationEnded) {
    ZUVOperationQueue queue;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        queue.addOperation([&](ZUVOperation&) {
            // The pause gives an early return from the wait a chance to show: it would find fewer
            // than 3 done.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            done.fetch_add(1);
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 3);
    queue.waitUntilAllOperationsAreFinished();  // an empty queue returns at once
}

TEST(OperationQueue, ReleasesWhatABlockHoldsOnceItHasRun) {
    ZUVOperationQueue queue;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    // The move leaves the block as the sole owner of the integer. The operation handle is still
    // alive at the check, so the expiry proves that the block itself was dropped.
    auto operation = queue.addOperation([held = std::move(held)](ZUVOperation&) {});
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(operation->isFinished());
}

TEST(OperationQueue, DestructionCancelsAndWaitsForTheRunningOne) {
    // Declared outside the inner scope so that they outlive the queue, whose destructor still has
    // a running block to wait for.
    Latch entered;
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> secondRan{false};
    {
        ZUVOperationQueue queue;
        // No one calls cancel here, so this loop can end only through the queue's destructor.
        queue.addOperation([&](ZUVOperation& operation) {
            entered.release();
            while (!operation.isCancelled()) std::this_thread::yield();
            sawCancel.store(true);
        });
        queue.addOperation([&](ZUVOperation&) { secondRan.store(true); });
        entered.wait();
    }
    EXPECT_TRUE(sawCancel.load());
    EXPECT_FALSE(secondRan.load());
}

// Work that tests only its progress (as the engine tests its abort query)
// must stop however the queue is cancelled, its destruction included.
TEST(OperationQueue, EveryCancelReachesTheRunningOperationsProgress) {
    enum class Way { cancelAll, cancelOperation, destroyQueue };
    for (const Way way : {Way::cancelAll, Way::cancelOperation, Way::destroyQueue}) {
        SCOPED_TRACE(int(way));
        Latch entered;
        std::atomic<bool> stopped{false};
        auto queue = std::make_unique<ZUVOperationQueue>();
        auto operation = queue->addOperation([&](ZUVOperation& self) {
            auto progress = ZUVProgress::discreteProgress(1);
            // Attached before entered opens, so the cancel finds the progress in place; the test
            // after this one takes the opposite order.
            self.attachProgress(progress);
            entered.release();
            while (!progress->isCancelled()) std::this_thread::yield();
            stopped.store(true);
        });
        entered.wait();
        switch (way) {
        case Way::cancelAll: queue->cancelAllOperations(); break;
        case Way::cancelOperation: operation->cancel(); break;
        // Destroys the queue while its operation runs and leaves the pointer null, which is why
        // the wait below is conditional.
        case Way::destroyQueue: queue.reset(); break;
        }
        if (queue) queue->waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(stopped.load());
    }
}

TEST(OperationQueue, AProgressAttachedAfterTheCancelIsCancelledAtOnce) {
    ZUVOperationQueue queue;
    std::atomic<bool> cancelledAtOnce{false};
    Latch entered, release;
    queue.addOperation([&](ZUVOperation& self) {
        entered.release();
        // The cancel falls between the two latches, so the progress is attached to an operation
        // that is already cancelled and has to take over that state during the call.
        release.wait();
        auto progress = ZUVProgress::discreteProgress(1);
        self.attachProgress(progress);
        cancelledAtOnce.store(progress->isCancelled());
    });
    entered.wait();
    queue.cancelAllOperations();
    release.release();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(cancelledAtOnce.load());
}

}  // namespace
