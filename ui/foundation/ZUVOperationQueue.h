// A serial operation queue: one worker thread runs the operations one at a
// time, in the order they were added. An operation can be cancelled at any
// time; one cancelled before it starts is skipped, one that is running sees
// isCancelled() and decides itself when to stop. A running operation can
// attach the progress of its work, so that every cancel of the operation (the
// queue's cancelAll and destructor included) also cancels that progress and
// reaches the work under way, not only the operation's own tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/ZUVProgress.h"

class ZUVOperation {
public:
    using Block = std::function<void(ZUVOperation& operation)>;

    ZUVOperation(const ZUVOperation&) = delete;
    ZUVOperation& operator=(const ZUVOperation&) = delete;

    bool isCancelled() const { return cancelled.load(); }
    // Also cancels the attached progress.
    void cancel();
    // Cancelled with the operation from now on; cancelled at once when the
    // operation already is. Replaces a progress attached before.
    void attachProgress(std::shared_ptr<ZUVProgress> progress);
    bool isExecuting() const { return executing.load(); }
    // Ran to its end, or was skipped after a cancellation.
    bool isFinished() const { return finished.load(); }

private:
    friend class ZUVOperationQueue;
    explicit ZUVOperation(Block block) : block(std::move(block)) {}

    Block block;  // released on the worker once it has run
    std::atomic<bool> cancelled{false};
    std::mutex progressMutex;  // orders attach against cancel
    std::shared_ptr<ZUVProgress> progress;
    std::atomic<bool> executing{false};
    std::atomic<bool> finished{false};
};

class ZUVOperationQueue {
public:
    ZUVOperationQueue();
    // Cancels every operation and waits for the one running to return.
    ~ZUVOperationQueue();
    ZUVOperationQueue(const ZUVOperationQueue&) = delete;
    ZUVOperationQueue& operator=(const ZUVOperationQueue&) = delete;

    // Queues block; it receives its own operation, to test for cancellation.
    std::shared_ptr<ZUVOperation> addOperation(ZUVOperation::Block block);
    // Cancels the running operation and every queued one.
    void cancelAllOperations();
    // Blocks until no operation is queued or running. Calling it from an
    // operation of this queue is a programming error (it would wait forever).
    void waitUntilAllOperationsAreFinished();
    // Operations queued or running.
    std::size_t operationCount() const;

private:
    void work();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::shared_ptr<ZUVOperation>> queued;
    std::shared_ptr<ZUVOperation> running;
    bool stopping = false;
    std::thread worker;  // last: starts once the members above exist
};
