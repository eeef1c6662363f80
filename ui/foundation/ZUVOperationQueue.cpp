/*
 * One worker thread takes operations from the front of the deque and runs their blocks, sleeping
 * on wake while there are none. The queue's mutex guards the deque, the running operation and the
 * stopping flag, but is released while a block runs. Each operation has a second mutex that pairs
 * its cancelled flag with its progress.
 */
#include "foundation/ZUVOperationQueue.h"

#include "ZUVAssert.h"

void ZUVOperation::cancel() {
    std::shared_ptr<ZUVProgress> attached;
    {
        // Flag and progress change hands under one lock, so whichever of cancel() and
        // attachProgress() comes second sees what the other did and cancels the progress.
        std::lock_guard lock(progressMutex);
        cancelled.store(true);
        attached = progress;
    }
    if (attached) attached->cancel();
}

void ZUVOperation::attachProgress(std::shared_ptr<ZUVProgress> attached) {
    bool cancelNow;
    {
        std::lock_guard lock(progressMutex);
        progress = attached;
        cancelNow = cancelled.load();
    }
    if (cancelNow && attached) attached->cancel();
}

ZUVOperationQueue::ZUVOperationQueue() : worker([this] { work(); }) {}

ZUVOperationQueue::~ZUVOperationQueue() {
    // The worker cannot join itself.
    if (std::this_thread::get_id() == worker.get_id()) {
        ZUVAssertFailed("ZUVOperationQueue", "destroyed by one of its own operations");
    }
    cancelAllOperations();
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

std::shared_ptr<ZUVOperation> ZUVOperationQueue::addOperation(ZUVOperation::Block block) {
    std::shared_ptr<ZUVOperation> operation(new ZUVOperation(std::move(block)));
    {
        std::lock_guard lock(mutex);
        queued.push_back(operation);
    }
    wake.notify_one();
    return operation;
}

void ZUVOperationQueue::cancelAllOperations() {
    std::lock_guard lock(mutex);
    if (running) running->cancel();
    for (const auto& operation : queued) operation->cancel();
}

void ZUVOperationQueue::waitUntilAllOperationsAreFinished() {
    if (std::this_thread::get_id() == worker.get_id()) {
        ZUVAssertFailed("ZUVOperationQueue", "waiting for the queue from one of its operations");
    }
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return queued.empty() && !running; });
}

std::size_t ZUVOperationQueue::operationCount() const {
    std::lock_guard lock(mutex);
    return queued.size() + (running ? 1 : 0);
}

void ZUVOperationQueue::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queued.empty(); });
        // Stopping alone does not end the loop: operations still queued are first taken out,
        // skipped if cancelled, and marked finished.
        if (queued.empty()) return;  // stopping, and everything has been dealt with
        std::shared_ptr<ZUVOperation> operation = std::move(queued.front());
        queued.pop_front();
        if (!operation->isCancelled()) {
            running = operation;
            operation->executing.store(true);
            // Released so that the block can add operations and other threads can cancel or count
            // them meanwhile.
            lock.unlock();
            operation->block(*operation);
            // Whatever the block holds goes now, on this thread, not when the
            // last owner of the operation lets it go.
            operation->block = nullptr;
            operation->attachProgress(nullptr);
            lock.lock();
            operation->executing.store(false);
            running.reset();
        } else {
            operation->block = nullptr;
        }
        operation->finished.store(true);
        // Here running is empty on both paths and finished is set, so a woken waiter finds its
        // condition true unless new work has arrived.
        if (queued.empty()) idle.notify_all();
    }
}
