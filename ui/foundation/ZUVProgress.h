// Progress of a piece of work that may be spread over threads and split into
// child spans: a total and a completed unit count, a fraction completed that
// includes the children, cancellation that reaches the children, and
// observers of the fraction completed.
//
// Adoption: a progress made current on a thread with a pending unit count
// adopts the next progress made with make() on that same thread as its child;
// the child then stands for those pending units of the parent's total. Only
// the first progress made while it is current is adopted.
//
// Every operation is safe from any thread. Observers are called on the thread
// that changed the progress (for a child's change, on the child's thread),
// never under a lock of the progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ZUVProgress : public std::enable_shared_from_this<ZUVProgress> {
public:
    using Observer = std::function<void(ZUVProgress& progress, double fractionCompleted)>;

    // Keeps an observer registered for its own life (or until invalidate()).
    // After invalidate() returns, the observer is not running on any other
    // thread and is never called again; invalidate() from inside the observer
    // itself is allowed.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept;
        Observation& operator=(Observation&&) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();
        void invalidate();

    private:
        friend class ZUVProgress;
        struct Entry;
        Observation(std::weak_ptr<ZUVProgress> progress, std::shared_ptr<Entry> entry);
        std::weak_ptr<ZUVProgress> progress;
        std::shared_ptr<Entry> entry;
    };

    // A progress of totalUnitCount units, adopted by the calling thread's
    // current progress when that has not adopted one yet.
    static std::shared_ptr<ZUVProgress> make(int64_t totalUnitCount);
    // A progress that is never adopted implicitly.
    static std::shared_ptr<ZUVProgress> discreteProgress(int64_t totalUnitCount);
    // The progress current on the calling thread, or null.
    static std::shared_ptr<ZUVProgress> current();

    ZUVProgress(const ZUVProgress&) = delete;
    ZUVProgress& operator=(const ZUVProgress&) = delete;

    int64_t totalUnitCount() const { return total.load(); }
    void setTotalUnitCount(int64_t count);
    // The progress's own units; the children's share shows in the fraction.
    int64_t completedUnitCount() const { return completed.load(); }
    void setCompletedUnitCount(int64_t count);
    // notify false keeps the observers from hearing of this change alone (a
    // caller counting very many small steps tells them of the visible ones).
    void addCompletedUnitCount(int64_t count, bool notify = true);

    // (completed units + each child's fraction times its pending units) /
    // total units, kept within 0 ... 1; 0 while the total is 0 or less. Units
    // completed beyond the total count as the total. A child keeps counting
    // from its current state for the parent's whole life, so a child whose
    // total is set anew after it had finished counts from its new state.
    double fractionCompleted() const;
    // The total is above 0 and the fraction has reached 1.
    bool isFinished() const;

    // Cancels this progress and all its children; a child added later is
    // cancelled from the start. There is no way back.
    void cancel();
    // Lock-free: the engine asks it for every row.
    bool isCancelled() const;

    // Adds child for pendingUnitCount units of this progress's total. A child
    // has at most one parent; adding one that has a parent is a programming
    // error.
    void addChild(const std::shared_ptr<ZUVProgress>& child, int64_t pendingUnitCount);

    // Makes this progress current on the calling thread with pendingUnitCount
    // units for the child adopted next. Calls nest; each becomeCurrent needs
    // its resignCurrent on the same thread.
    void becomeCurrent(int64_t pendingUnitCount);
    // Ends the innermost becomeCurrent of the calling thread, which must be
    // this progress's. When no child was adopted meanwhile, the pending units
    // are added to the completed units.
    void resignCurrent();

    // Registers observer and calls it at once, on the calling thread, with the
    // current fraction; later calls follow every change of the counts of this
    // progress or of a descendant.
    [[nodiscard]] Observation observeFractionCompleted(Observer observer);

private:
    explicit ZUVProgress(int64_t totalUnitCount);
    void changed();
    void removeObserver(const std::shared_ptr<Observation::Entry>& entry);

    struct Child {
        std::shared_ptr<ZUVProgress> progress;
        int64_t pendingUnitCount;
    };

    std::atomic<int64_t> total;
    std::atomic<int64_t> completed{0};
    std::atomic<bool> cancelled{false};

    mutable std::mutex mutex;  // guards the three below
    std::weak_ptr<ZUVProgress> parent;
    std::vector<Child> children;
    std::vector<std::shared_ptr<Observation::Entry>> observers;
};
