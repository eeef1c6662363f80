/*
 * setValue, reset and hide only queue blocks for the main queue, whichever thread calls them.
 * postMutex covers both the change of openValue and the posting, so the slot and the queue agree
 * on which write came last. The range and value are kept as doubles beside the integers of
 * QProgressBar, and applyValue maps them onto the bar's steps.
 */
#include "foundation/ZUVProgressIndicator.h"

#include <algorithm>
#include <cmath>

#include "foundation/Utilities.h"
#include "foundation/ZUVMainQueue.h"

ZUVProgressIndicator::ZUVProgressIndicator(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    QProgressBar::setRange(0, kSteps);
    QProgressBar::setValue(0);
    // A hidden indicator keeps its place, so its neighbours do not jump.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
}

void ZUVProgressIndicator::setValue(double value) {
    std::lock_guard lock(postMutex);
    if (openValue) {
        openValue->store(value);
        return;
    }
    // Values 1, 2 and 3 written before the block runs share this slot: one block is posted, and it
    // applies 3.
    auto slot = std::make_shared<std::atomic<double>>(value);
    openValue = slot;
    ZUVMainQueue::post(this, [this, slot] {
        double latest;
        {
            std::lock_guard lock(postMutex);
            // A reset may have dropped this slot and a later value opened another, which must stay
            // open.
            if (openValue == slot) openValue.reset();
            latest = slot->load();
        }
        applyValue(latest);
    });
}

void ZUVProgressIndicator::reset(double maximumValue) {
    const auto deadline = DispatchTime::seconds(delaySeconds);
    std::lock_guard lock(postMutex);
    // With the slot left open, a value written after this reset would land in the older block and
    // then be zeroed.
    openValue.reset();
    ZUVMainQueue::post(this, [this, maximumValue] {
        applyValue(0);
        applyRange(0, maximumValue);
    });
    ZUVMainQueue::postAfter(deadline, this, [this] {
        if (maximum > 0) QProgressBar::setVisible(true);
    });
}

void ZUVProgressIndicator::hide() {
    std::lock_guard lock(postMutex);
    openValue.reset();
    ZUVMainQueue::post(this, [this] {
        QProgressBar::setVisible(false);
        applyValue(0);
        applyRange(0, 0);
    });
}

void ZUVProgressIndicator::applyValue(double value) {
    shownValue.store(value);
    const double span = maximum - minimum;
    double fraction = span > 0 ? (value - minimum) / span : 0.0;
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // Value 1 within 0 ... 4 is the fraction 0.25, which is step 2500.
    QProgressBar::setValue(int(std::lround(fraction * kSteps)));
}

void ZUVProgressIndicator::applyRange(double newMinimum, double newMaximum) {
    minimum = newMinimum;
    maximum = newMaximum;
    applyValue(shownValue.load());
}
