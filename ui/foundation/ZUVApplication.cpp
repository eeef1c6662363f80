#include "foundation/ZUVApplication.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "foundation/Resources.h"

QApplication* ZUVEnsureApplication() {
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        ZUVInstallStringsTable();
        return qobject_cast<QApplication*>(existing);
    }
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "Zuvo";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    // Closing the last visible window (the splash before the main window is
    // shown) would otherwise quit every running event loop, the modal ones too.
    app->setQuitOnLastWindowClosed(false);
    ZUVInstallStringsTable();
    return app;
}

namespace ZUVModal {
namespace {

struct Run {
    QPointer<QWidget> window;
    QEventLoop* loop = nullptr;
    int code = responseAbort;
    bool stopped = false;
};

std::vector<Run*>& runs() {
    static std::vector<Run*> stack;
    return stack;
}

void finish(Run* run, int code) {
    run->code = code;
    run->stopped = true;
    run->loop->exit();
}

// Ends the run when its window goes away without a stop. Spontaneous hide
// events (the window system minimising the window) do not count.
class RunWatcher : public QObject {
public:
    explicit RunWatcher(Run* run) : run(run) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous() && !run->stopped)
            finish(run, responseAbort);
        return QObject::eventFilter(watched, event);
    }

private:
    Run* run;
};

}  // namespace

int run(QWidget* window) {
    if (!window) qFatal("ZUVModal::run needs a window");
    if (window->windowModality() != Qt::ApplicationModal) {
        // Modality set on a visible window takes effect only when it is shown again.
        const bool visible = window->isVisible();
        if (visible) window->setVisible(false);
        window->setWindowModality(Qt::ApplicationModal);
    }

    QEventLoop loop;
    Run run;
    run.window = window;
    run.loop = &loop;
    runs().push_back(&run);

    RunWatcher watcher(&run);
    window->installEventFilter(&watcher);
    const QMetaObject::Connection destroyed =
        QObject::connect(window, &QObject::destroyed, &loop, [&run] {
            if (!run.stopped) finish(&run, responseAbort);
        });

    window->show();
    window->raise();
    window->activateWindow();
    if (!run.stopped) loop.exec();

    QObject::disconnect(destroyed);
    if (run.window) run.window->removeEventFilter(&watcher);
    auto& stack = runs();
    stack.erase(std::remove(stack.begin(), stack.end(), &run), stack.end());
    return run.code;
}

void stop(int code) {
    if (runs().empty()) return;
    finish(runs().back(), code);
}

void stop(QWidget* window, int code) {
    for (auto it = runs().rbegin(); it != runs().rend(); ++it) {
        if ((*it)->window == window && !(*it)->stopped) {
            finish(*it, code);
            return;
        }
    }
}

QWidget* currentWindow() { return runs().empty() ? nullptr : runs().back()->window.data(); }

int depth() { return int(runs().size()); }

}  // namespace ZUVModal
