#include "foundation/ZUVProgress.h"

#include <algorithm>

#include "ZUVAssert.h"

struct ZUVProgress::Observation::Entry {
    // Held while the observer runs, so that invalidate() waits for a call in
    // progress on another thread; recursive, so that the observer may change
    // the progress or invalidate itself.
    std::recursive_mutex callMutex;
    bool active = true;
    Observer observer;
};

namespace {

[[noreturn]] void fatal(const char* message) { ZUVAssertFailed("ZUVProgress", message); }

struct CurrentEntry {
    std::shared_ptr<ZUVProgress> progress;
    int64_t pendingUnitCount;
    bool adopted;
};

thread_local std::vector<CurrentEntry> currentStack;

double clamp01(double value) { return value > 0 ? (value < 1 ? value : 1) : 0; }

}  // namespace

ZUVProgress::ZUVProgress(int64_t totalUnitCount) : total(totalUnitCount) {}

std::shared_ptr<ZUVProgress> ZUVProgress::make(int64_t totalUnitCount) {
    std::shared_ptr<ZUVProgress> progress = discreteProgress(totalUnitCount);
    if (!currentStack.empty() && !currentStack.back().adopted) {
        CurrentEntry& entry = currentStack.back();
        entry.adopted = true;
        entry.progress->addChild(progress, entry.pendingUnitCount);
    }
    return progress;
}

std::shared_ptr<ZUVProgress> ZUVProgress::discreteProgress(int64_t totalUnitCount) {
    return std::shared_ptr<ZUVProgress>(new ZUVProgress(totalUnitCount));
}

std::shared_ptr<ZUVProgress> ZUVProgress::current() {
    return currentStack.empty() ? nullptr : currentStack.back().progress;
}

void ZUVProgress::setTotalUnitCount(int64_t count) {
    total.store(count);
    changed();
}

void ZUVProgress::setCompletedUnitCount(int64_t count) {
    completed.store(count);
    changed();
}

void ZUVProgress::addCompletedUnitCount(int64_t count, bool notify) {
    completed.fetch_add(count);
    if (notify) changed();
}

double ZUVProgress::fractionCompleted() const {
    // The two counts are read one after the other; a reader racing a reset
    // may pair an old count with a new one, which the clamp keeps in range.
    const int64_t totalUnits = total.load();
    if (totalUnits <= 0) return 0;
    double units = double(completed.load());
    std::vector<Child> kids;
    {
        std::lock_guard lock(mutex);
        kids = children;
    }
    for (const Child& child : kids)
        units += double(child.pendingUnitCount) * clamp01(child.progress->fractionCompleted());
    return clamp01(units / double(totalUnits));
}

bool ZUVProgress::isFinished() const { return total.load() > 0 && fractionCompleted() >= 1; }

void ZUVProgress::cancel() {
    cancelled.store(true);
    std::vector<Child> kids;
    {
        std::lock_guard lock(mutex);
        kids = children;
    }
    for (const Child& child : kids) child.progress->cancel();
}

bool ZUVProgress::isCancelled() const {
    // cancel() reaches every child there is, and addChild() cancels a child
    // added to a cancelled parent, so the own flag is the whole answer.
    return cancelled.load();
}

void ZUVProgress::addChild(const std::shared_ptr<ZUVProgress>& child, int64_t pendingUnitCount) {
    if (!child || child.get() == this) fatal("addChild needs another progress");
    {
        std::lock_guard lock(child->mutex);
        if (!child->parent.expired()) fatal("addChild of a progress that has a parent");
        child->parent = weak_from_this();
    }
    {
        std::lock_guard lock(mutex);
        children.push_back({child, pendingUnitCount});
    }
    if (isCancelled()) child->cancel();
    changed();
}

void ZUVProgress::becomeCurrent(int64_t pendingUnitCount) {
    currentStack.push_back({shared_from_this(), pendingUnitCount, false});
}

void ZUVProgress::resignCurrent() {
    if (currentStack.empty() || currentStack.back().progress.get() != this)
        fatal("resignCurrent of a progress that is not current on this thread");
    const CurrentEntry entry = currentStack.back();
    currentStack.pop_back();
    if (!entry.adopted) addCompletedUnitCount(entry.pendingUnitCount);
}

ZUVProgress::Observation ZUVProgress::observeFractionCompleted(Observer observer) {
    auto entry = std::make_shared<Observation::Entry>();
    entry->observer = std::move(observer);
    // The entry's call lock is taken before the entry is visible, so the
    // initial call comes first even when another thread changes the progress
    // meanwhile.
    std::lock_guard call(entry->callMutex);
    {
        std::lock_guard lock(mutex);
        observers.push_back(entry);
    }
    entry->observer(*this, fractionCompleted());
    return Observation(weak_from_this(), entry);
}

void ZUVProgress::changed() {
    std::vector<std::shared_ptr<Observation::Entry>> entries;
    std::shared_ptr<ZUVProgress> up;
    {
        std::lock_guard lock(mutex);
        entries = observers;
        up = parent.lock();
    }
    for (const auto& entry : entries) {
        std::lock_guard call(entry->callMutex);
        // Read under the call lock, so that calls serialised on one observer
        // each carry the fraction of their own moment, in order.
        if (entry->active) entry->observer(*this, fractionCompleted());
    }
    if (up) up->changed();
}

void ZUVProgress::removeObserver(const std::shared_ptr<Observation::Entry>& entry) {
    std::lock_guard lock(mutex);
    observers.erase(std::remove(observers.begin(), observers.end(), entry), observers.end());
}

ZUVProgress::Observation::Observation(std::weak_ptr<ZUVProgress> progress,
                                      std::shared_ptr<Entry> entry)
    : progress(std::move(progress)), entry(std::move(entry)) {}

ZUVProgress::Observation::Observation(Observation&& other) noexcept
    : progress(std::move(other.progress)), entry(std::move(other.entry)) {}

ZUVProgress::Observation& ZUVProgress::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        invalidate();
        progress = std::move(other.progress);
        entry = std::move(other.entry);
    }
    return *this;
}

ZUVProgress::Observation::~Observation() { invalidate(); }

void ZUVProgress::Observation::invalidate() {
    if (!entry) return;
    {
        std::lock_guard call(entry->callMutex);
        // The observer itself may be what is running: it stays alive until
        // the last notification holding the entry lets go of it.
        entry->active = false;
    }
    if (auto owner = progress.lock()) owner->removeObserver(entry);
    entry.reset();
    progress.reset();
}
