// A progress bar that can be driven from any thread and that becomes visible
// only when the work takes a moment: reset() at the start of a run, value as
// it goes, hide() at its end. A run that ends within delaySeconds of its
// reset never shows the bar.
//
// Every write is applied on the main thread, in the order of the writes
// (values written in a burst, with no other write between them, are applied
// once, with the last). The indicator must outlive the threads that write it.
#pragma once

#include <QProgressBar>

#include <atomic>
#include <memory>
#include <mutex>

class ZUVProgressIndicator : public QProgressBar {
    Q_OBJECT

public:
    explicit ZUVProgressIndicator(QWidget* parent = nullptr);

    static constexpr double delaySeconds = 0.2;

    // The value shown now; safe to read from any thread.
    double value() const { return shownValue.load(); }
    void setValue(double value);
    // Value 0 within 0 ... maximumValue; then, delaySeconds after this call,
    // shows the indicator when its maximum is still above 0.
    void reset(double maximumValue);
    // Hidden, value 0 and maximum 0, which also keeps a pending show from
    // happening.
    void hide();

    // The range applied so far (main thread).
    double minimumValue() const { return minimum; }
    double maximumValue() const { return maximum; }

private:
    void applyValue(double value);
    void applyRange(double minimum, double maximum);

    static constexpr int kSteps = 10000;  // QProgressBar counts in integers

    std::atomic<double> shownValue{0};
    double minimum = 0;
    double maximum = 0;

    std::mutex postMutex;
    // The slot of the value write posted last, while no other write has been
    // posted after it and it has not run yet: later values go into it.
    std::shared_ptr<std::atomic<double>> openValue;
};
