/*
 * Builds the about dialog on demand, keeps it for later calls and closes it on a stray click. The
 * controller installs itself as the dialog's event filter, so a press reaching the dialog goes
 * through eventFilter() to closeWindow(), which picks the ending that fits how the dialog is being
 * shown.
 */
#include "window/ZUVAboutWindowController.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVApplication.h"
#include "window/ZUVSheet.h"

ZUVAboutWindowController::ZUVAboutWindowController(QObject* parent) : QObject(parent) {}

// The dialog has no parent, so it is deleted here. The filter comes off first, so that events sent
// during the deletion no longer reach this half-destroyed controller.
ZUVAboutWindowController::~ZUVAboutWindowController() {
    if (aboutWindow) aboutWindow->removeEventFilter(this);
    delete aboutWindow.data();
}

QDialog* ZUVAboutWindowController::window() {
    // The guarded pointer turns null if the dialog is destroyed elsewhere; the next call then
    // builds a new one and points link at the new button.
    if (aboutWindow) return aboutWindow;
    auto* window = new QDialog;
    // Named before setWhiteBackground(), which writes the name into its selector.
    window->setObjectName(nibName(this));
    window->setWindowTitle(ZUVLocalizedString("About Zuvo", "About window title"));
    setWhiteBackground(window);

    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* container = new QFrame(window);
    frame.setAboutContainerView(container);
    outer->addWidget(container);

    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(8);
    addProductTitle(layout, container, 1.8, true);
    link = new QPushButton(URL::about().host(), container);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral(
        "QPushButton { color: #0a5fd6; border: none; text-decoration: underline; }"));
    ::addAction(link, [this](QPushButton*) { openURL(); });
    layout->addWidget(link, 0, Qt::AlignCenter);

    window->installEventFilter(this);
    aboutWindow = window;
    return window;
}

void ZUVAboutWindowController::openURL() { URL::open(URL::about()); }

void ZUVAboutWindowController::closeWindow() {
    if (!aboutWindow) return;
    if (ZUVSheet::isSheet(aboutWindow)) {
        ZUVSheet::end(aboutWindow, ZUVSheet::responseOK);
        return;
    }
    // Shown neither as a sheet nor application-modally, the window stays open.
    if (aboutWindow->isVisible() && aboutWindow->windowModality() == Qt::ApplicationModal) {
        ZUVModal::stop(aboutWindow, ZUVSheet::responseOK);
        aboutWindow->hide();
    }
}

bool ZUVAboutWindowController::eventFilter(QObject* watched, QEvent* event) {
    // A press that reaches the window itself is one that no control took.
    // The type first: while the window is being destroyed it is no QDialog any
    // more, and only then do events other than presses come.
    if (event->type() == QEvent::MouseButtonPress && watched == aboutWindow.data()) {
        // Returning true ends the press here, so the dialog does not handle it as well.
        closeWindow();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
