// The splash window shown application-modally while the dialog starts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class ZUVSplashWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr double splashDuration = 2.7;  // seconds

    explicit ZUVSplashWindowController(QObject* parent = nullptr);
    ~ZUVSplashWindowController() override;

    // The window, made on first access.
    QWidget* window();

    // Runs the window application-modally for the given seconds and returns
    // when the run has stopped. The close is armed before the run begins, so a
    // duration of 0 closes on the run's first pass.
    void show(double seconds = splashDuration);
    // Stops the splash's run and closes its window; nothing without a window.
    void closeSplashScreen();

private:
    QPointer<QWidget> splashWindow;
};
