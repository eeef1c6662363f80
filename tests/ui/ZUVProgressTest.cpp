// The progress object: adoption of children, the fraction completed with
// children, cancellation, observers, and all of it under several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/ZUVProgress.h"

namespace {

constexpr int kThreads = 8;

// The preview's arrangement: the bridge's progress made while run is current
// with one pending unit, so run adopts it for that unit.
std::shared_ptr<ZUVProgress> adoptedBy(ZUVProgress& run, int64_t totalUnitCount) {
    // The order matters: the child must be made between these two calls. Since it takes over the
    // pending unit, resigning does not complete that unit and the run's fraction stays at 0 until
    // the child advances.
    run.becomeCurrent(1);
    auto child = ZUVProgress::make(totalUnitCount);
    run.resignCurrent();
    return child;
}

TEST(ProgressAdoption, NextProgressOfTheThreadBecomesTheChild) {
    auto run = ZUVProgress::discreteProgress(1);
    run->becomeCurrent(1);
    EXPECT_EQ(ZUVProgress::current(), run);
    auto child = ZUVProgress::make(10);
    auto second = ZUVProgress::make(10);
    run->resignCurrent();
    EXPECT_EQ(ZUVProgress::current(), nullptr);

    child->setCompletedUnitCount(5);
    // The child is half done and stands for 1 pending unit out of a total of 1, so 0.5 * 1 / 1.
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 0.5);
    second->setCompletedUnitCount(10);  // not adopted: only the first one is
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 0.5);
    child->setCompletedUnitCount(10);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 1.0);
    // Finished follows the fraction, not the progress's own unit count, which is still 0 here.
    EXPECT_TRUE(run->isFinished());
    EXPECT_EQ(run->completedUnitCount(), 0);  // the child's share is in the fraction only
}

TEST(ProgressAdoption, Table) {
    struct Case {
        const char* name;
        int64_t parentTotal;
        int64_t pending;
        bool makeChild;
        bool discrete;
        double expectedAfterChildFinishes;
    };
    // The expected value is the pending share over the parent's total, for example 3 of 4 units
    // giving 0.75. In the discrete row the child is not adopted, so resigning completes the 2
    // pending units itself, 2 / 4, and finishing the child adds nothing.
    const Case cases[] = {
        {"child for the whole total", 1, 1, true, false, 1.0},
        {"child for part of the total", 4, 3, true, false, 0.75},
        {"pending zero: the child counts for nothing", 4, 0, true, false, 0.0},
        {"discrete progress is never adopted", 4, 2, true, true, 0.5},
        {"no child: resigning completes the pending units", 4, 2, false, false, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = ZUVProgress::discreteProgress(c.parentTotal);
        parent->becomeCurrent(c.pending);
        std::shared_ptr<ZUVProgress> child;
        if (c.makeChild)
            child = c.discrete ? ZUVProgress::discreteProgress(8) : ZUVProgress::make(8);
        // Resigning comes before the child advances, so a link made by adoption has to last beyond
        // the time the parent was current.
        parent->resignCurrent();
        if (child) child->setCompletedUnitCount(8);
        EXPECT_DOUBLE_EQ(parent->fractionCompleted(), c.expectedAfterChildFinishes);
    }
}

TEST(ProgressAdoption, NestedCurrentProgressesAdoptInnermostFirst) {
    auto outer = ZUVProgress::discreteProgress(2);
    auto inner = ZUVProgress::discreteProgress(2);
    outer->becomeCurrent(2);
    inner->becomeCurrent(2);
    // Both are current on this thread; the one made current last takes the child. They must then
    // resign in the reverse order.
    auto child = ZUVProgress::make(1);
    inner->resignCurrent();
    outer->resignCurrent();  // nothing was adopted for outer: its units complete
    child->setCompletedUnitCount(1);
    EXPECT_DOUBLE_EQ(inner->fractionCompleted(), 1.0);
    EXPECT_DOUBLE_EQ(outer->fractionCompleted(), 1.0);
    EXPECT_FALSE(child->isCancelled());
    // The cancel goes down to the adopted child. Having been current at the same time does not
    // make outer a relative of inner, so outer is untouched.
    inner->cancel();
    EXPECT_TRUE(child->isCancelled());
    EXPECT_FALSE(outer->isCancelled());
}

TEST(ProgressAdoption, IsPerThread) {
    auto run = ZUVProgress::discreteProgress(1);
    run->becomeCurrent(1);
    std::shared_ptr<ZUVProgress> elsewhere;
    // Made and joined before the local one. If being current were shared between threads, this
    // progress would take the single adoption and the local one would count for nothing.
    std::thread([&] { elsewhere = ZUVProgress::make(1); }).join();
    auto here = ZUVProgress::make(1);
    run->resignCurrent();
    elsewhere->setCompletedUnitCount(1);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 0.0);
    here->setCompletedUnitCount(1);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 1.0);
}

TEST(ProgressFraction, Table) {
    struct Case {
        const char* name;
        int64_t total, completed;
        double expected;
    };
    // A total of zero or less gives 0 whatever is completed, and other results are held within 0
    // to 1: 40 of 30 gives 1, and -4 of 10 gives 0.
    const Case cases[] = {
        {"half", 10, 5, 0.5},
        {"zero total never divides", 0, 0, 0.0},
        {"zero total with units done", 0, 7, 0.0},
        {"negative total", -1, 3, 0.0},
        {"more done than the total", 30, 40, 1.0},
        {"negative completed", 10, -4, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto progress = ZUVProgress::discreteProgress(c.total);
        progress->setCompletedUnitCount(c.completed);
        EXPECT_DOUBLE_EQ(progress->fractionCompleted(), c.expected);
    }
}

TEST(ProgressFraction, OwnUnitsAndChildrenAddUp) {
    auto parent = ZUVProgress::discreteProgress(10);
    auto a = ZUVProgress::discreteProgress(4);
    // With a total of 0 this child contributes nothing to the parent, whatever its weight, until
    // its total is set further down.
    auto b = ZUVProgress::discreteProgress(0);
    parent->addChild(a, 4);
    parent->addChild(b, 2);
    parent->setCompletedUnitCount(2);
    a->setCompletedUnitCount(1);
    // Own units and weighted children share one total: 2 own units plus 4 * 1/4 from the first
    // child make 3 of 10, or 0.3.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), (2 + 4 * 0.25) / 10);
    a->setCompletedUnitCount(100);  // an overfull child counts as done, not more
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), (2 + 4) / 10.0);
    auto grandchild = ZUVProgress::discreteProgress(2);
    b->setTotalUnitCount(1);
    b->addChild(grandchild, 1);
    grandchild->setCompletedUnitCount(1);
    // The grandchild is at 1/2, which makes its parent 0.5 done. That is worth 1 of its 2 units at
    // the top, so 2 + 4 + 1 of 10, or 0.7.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), (2 + 4 + 2 * 0.5) / 10);
}

// The engine's correction stage starts its progress afresh (total 48,
// completed 0) after the earlier stages may already have overfilled it.
TEST(ProgressFraction, TotalResetMidRun) {
    auto run = ZUVProgress::discreteProgress(1);
    auto bridge = adoptedBy(*run, 30);
    std::vector<double> seen;
    auto observation =
        run->observeFractionCompleted([&](ZUVProgress&, double f) { seen.push_back(f); });

    // 40 of 30 units: the overfull bridge is held at 1.
    bridge->addCompletedUnitCount(40);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 1.0);
    // The completed count goes back first, so observers see the fraction drop to 0 and stay there.
    // Setting the total first would show them 40 / 48 in between.
    bridge->setCompletedUnitCount(0);
    bridge->setTotalUnitCount(48);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 0.0);
    EXPECT_FALSE(run->isFinished());
    bridge->addCompletedUnitCount(24);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 0.5);
    bridge->setCompletedUnitCount(bridge->totalUnitCount());
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 1.0);
    // The values between the two resets are in this list too, so the range is checked for the
    // intermediate states and not just for those tested above.
    for (double f : seen) EXPECT_TRUE(f >= 0 && f <= 1) << f;
    EXPECT_EQ(seen.back(), 1.0);
}

// A cancel in the tree run -> {a -> grandchild, b} reaches exactly the
// cancelled progress and its descendants, also a child adopted after it.
TEST(ProgressCancellation, ReachesExactlyTheDescendants) {
    // The values index the nodes array and the expected flags; kNodes is their count.
    enum Node { kRun, kA, kB, kGrandchild, kLater, kNodes };
    struct Case {
        const char* name;
        Node cancelled;
        Node laterParent;  // adopts one more child after the cancel
        std::array<bool, kNodes> expected;
    };
    const Case cases[] = {
        {"the root reaches every child, made before or after",
         kRun,
         kRun,
         {true, true, true, true, true}},
        {"a child leaves its parent and sibling", kA, kRun, {false, true, false, true, false}},
        {"a child reaches its own later child", kA, kA, {false, true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::shared_ptr<ZUVProgress>, kNodes> nodes;
        nodes[kRun] = ZUVProgress::discreteProgress(2);
        nodes[kA] = ZUVProgress::discreteProgress(1);
        nodes[kB] = ZUVProgress::discreteProgress(1);
        nodes[kGrandchild] = ZUVProgress::discreteProgress(1);
        nodes[kRun]->addChild(nodes[kA], 1);
        nodes[kRun]->addChild(nodes[kB], 1);
        nodes[kA]->addChild(nodes[kGrandchild], 1);
        // Cancelled before the later child exists, so that child can get the state only when it is
        // adopted.
        nodes[c.cancelled]->cancel();

        // Zero pending units: the child weighs nothing in the fraction but is still adopted, and
        // cancellation does not depend on the weight.
        nodes[c.laterParent]->becomeCurrent(0);
        nodes[kLater] = ZUVProgress::make(1);
        nodes[c.laterParent]->resignCurrent();
        for (int n = 0; n < kNodes; ++n)
            EXPECT_EQ(nodes[n]->isCancelled(), c.expected[n]) << "node " << n;
    }
}

TEST(ProgressCancellation, ChildOutlivingItsParentKeepsItsOwnState) {
    auto child = ZUVProgress::discreteProgress(1);
    {
        // The inner scope holds the last reference to the parent, so the parent is gone at its
        // end. The child therefore must not rely on its parent being there when it reports a
        // change.
        auto parent = ZUVProgress::discreteProgress(1);
        parent->addChild(child, 1);
    }
    EXPECT_FALSE(child->isCancelled());
    child->setCompletedUnitCount(1);  // no parent left to tell
    EXPECT_TRUE(child->isFinished());
}

TEST(ProgressObservers, InitialValueThenEveryChange) {
    auto parent = ZUVProgress::discreteProgress(4);
    parent->setCompletedUnitCount(1);
    std::vector<double> seen;
    auto observation = parent->observeFractionCompleted([&](ZUVProgress& p, double f) {
        EXPECT_EQ(&p, parent.get());
        seen.push_back(f);
    });
    // The first call happens during registration, with the value of that moment: 1 of 4.
    ASSERT_EQ(seen, std::vector<double>{0.25});

    auto child = ZUVProgress::discreteProgress(2);
    parent->addChild(child, 2);
    child->setCompletedUnitCount(1);  // a child's change reaches the parent's observers
    parent->setCompletedUnitCount(2);
    // Adding the child notifies although the fraction is unchanged, hence 0.25 twice. Then 1 + 2 *
    // 0.5 = 2 of 4 gives 0.5, and 2 + 1 = 3 of 4 gives 0.75.
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.25, 0.5, 0.75}));

    observation.invalidate();
    parent->setCompletedUnitCount(4);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(ProgressObservers, EndWithTheirObservationAndMayEndThemselves) {
    auto progress = ZUVProgress::discreteProgress(10);
    int calls = 0;
    {
        auto observation =
            progress->observeFractionCompleted([&](ZUVProgress&, double) { ++calls; });
        progress->addCompletedUnitCount(1);
    }
    progress->addCompletedUnitCount(1);
    // The registration call and one advance. The second advance comes after the observation went
    // out of scope.
    EXPECT_EQ(calls, 2);

    // Declared ahead of its assignment because the callback refers to it. During the registration
    // call it is still empty; the fraction is 0.2 then, so the callback does not touch it yet.
    ZUVProgress::Observation self;
    int selfCalls = 0;
    self = progress->observeFractionCompleted([&](ZUVProgress&, double f) {
        ++selfCalls;
        // Ends the observation from inside its own callback, so invalidate() must not wait here
        // for the call that is making it.
        if (f >= 0.5) self.invalidate();
    });
    for (int i = 0; i < 8; ++i) progress->addCompletedUnitCount(1);
    EXPECT_EQ(selfCalls, 4);  // 0.2 initially, then 0.3, 0.4, 0.5
}

// ---- Under threads ----

// What the preview does: a run progress current with one pending unit, the
// bridge's progress adopted under it, the engine's rows adding units from
// many threads, the window controller observing the run.
TEST(ProgressThreads, AdvancesFromEightThreadsAddUpAndObserversStayInOrder) {
    constexpr int kAdvances = 10000;
    auto run = ZUVProgress::discreteProgress(1);
    // 8 * 10000 = 80000 units, exactly as many as the workers add, so the run ends at 1.
    auto bridge = adoptedBy(*run, int64_t(kThreads) * kAdvances);

    std::mutex seenMutex;
    std::vector<double> seen;
    std::set<std::thread::id> threads;
    const std::thread::id mainThread = std::this_thread::get_id();
    auto observation = run->observeFractionCompleted([&](ZUVProgress&, double f) {
        std::lock_guard lock(seenMutex);
        seen.push_back(f);
        threads.insert(std::this_thread::get_id());
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kAdvances; ++i) bridge->addCompletedUnitCount(1);
        });
    // Joined after all of them have been created. A thread's id may be reused once it is joined,
    // and the count of distinct ids below would then come out too low.
    for (std::thread& worker : workers) worker.join();

    EXPECT_EQ(bridge->completedUnitCount(), int64_t(kThreads) * kAdvances);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 1.0);
    // One call for each unit added plus the one at registration, 80001: changes are not merged
    // even when threads add at the same time.
    ASSERT_EQ(seen.size(), size_t(kThreads) * kAdvances + 1);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    // Calls to one observer come one at a time, each with the value of its moment.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The initial call on the registering thread, the rest on the workers'.
    EXPECT_TRUE(threads.count(mainThread));
    EXPECT_EQ(threads.size(), size_t(kThreads) + 1);
}

TEST(ProgressThreads, CancellingTheRunStopsWorkersPollingTheChild) {
    auto run = ZUVProgress::discreteProgress(1);
    // A total far beyond what the workers reach in this test, so that their loops end through the
    // cancellation and the fraction stays below 1.
    auto bridge = adoptedBy(*run, 1'000'000'000);

    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            started.fetch_add(1);
            while (!bridge->isCancelled()) bridge->addCompletedUnitCount(1);
        });
    // Makes sure that every worker is running and units are flowing before the cancel, so it hits
    // work in progress.
    while (started.load() < kThreads || bridge->completedUnitCount() < 1000)
        std::this_thread::yield();
    run->cancel();
    for (std::thread& worker : workers) worker.join();  // every worker saw the cancellation
    EXPECT_TRUE(bridge->isCancelled());
    EXPECT_LT(run->fractionCompleted(), 1.0);
}

TEST(ProgressThreads, TotalResetWhileWorkersAdvanceStaysInRange) {
    auto run = ZUVProgress::discreteProgress(1);
    auto bridge = ZUVProgress::discreteProgress(30);
    run->addChild(bridge, 1);
    std::atomic<bool> badValue{false};
    std::atomic<int64_t> calls{0};
    auto observation = run->observeFractionCompleted([&](ZUVProgress&, double f) {
        calls.fetch_add(1);
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // caught as well.
        if (!(f >= 0 && f <= 1)) badValue.store(true);
    });

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    // One thread fewer than kThreads, since the one that resets the progress makes up the number.
    for (int t = 0; t < kThreads - 1; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) bridge->addCompletedUnitCount(1);
        });
    workers.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            bridge->setCompletedUnitCount(0);
            // Every third round, beginning with the first, sets a total of 0, so a division by
            // zero would show while the other threads are advancing.
            bridge->setTotalUnitCount(i % 3 == 0 ? 0 : 48);
            if (!(run->fractionCompleted() >= 0 && run->fractionCompleted() <= 1))
                badValue.store(true);
        }
        // Set by the resetting thread, so the others keep advancing until its last round.
        stop.store(true);
    });
    for (std::thread& worker : workers) worker.join();
    EXPECT_FALSE(badValue.load());
    // More calls than rounds, which shows that the observer did run during the resets and the
    // range check was put to use.
    EXPECT_GT(calls.load(), 2000);
}

TEST(ProgressThreads, NoObserverCallAfterInvalidateReturns) {
    auto progress = ZUVProgress::discreteProgress(1'000'000'000);
    std::atomic<bool> invalidated{false};
    std::atomic<bool> lateCall{false};
    auto observation = progress->observeFractionCompleted([&](ZUVProgress&, double) {
        // The flag is set after invalidate() has returned, so a callback that reads true here was
        // still running or was started too late. invalidate() must therefore wait for a call in
        // progress on another thread.
        if (invalidated.load()) lateCall.store(true);
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) progress->addCompletedUnitCount(1);
        });
    while (progress->completedUnitCount() < 10000) std::this_thread::yield();
    observation.invalidate();
    invalidated.store(true);
    while (progress->completedUnitCount() < 20000) std::this_thread::yield();
    stop.store(true);
    for (std::thread& worker : workers) worker.join();
    EXPECT_FALSE(lateCall.load());
}

}  // namespace
