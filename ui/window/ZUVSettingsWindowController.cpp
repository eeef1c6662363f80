/*
 * Builds the settings window in code on the first call of window() and answers its buttons. The
 * alerts of checkForUpdate are sheets on this window, while closeModal ends the window's own
 * sheet. The controller owns the window, and its pointers to the widgets become null when Qt
 * deletes them.
 */
#include "window/ZUVSettingsWindowController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVLog.h"
#include "window/ZUVAboutController.h"
#include "window/ZUVSheet.h"
#include "window/ZUVUpdateSource.h"

ZUVSettingsWindowController::ZUVSettingsWindowController(QObject* parent) : QObject(parent) {}

// Covers a window that never got a parent; one already deleted by its parent leaves a null
// pointer, and deleting null does nothing.
ZUVSettingsWindowController::~ZUVSettingsWindowController() { delete settingsWindow.data(); }

QDialog* ZUVSettingsWindowController::window() {
    if (settingsWindow) return settingsWindow;
    auto* window = new QDialog;
    window->setObjectName(nibName(this));
    window->setWindowTitle(ZUVLocalizedString("Settings", "Settings window title"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 12);

    auto* toolbar = new QToolBar(window);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    generalToolbarItem = toolbar->addAction(ZUVLocalizedString("General", "Settings general page"));
    generalToolbarItem->setCheckable(true);
    generalToolbarItem->setChecked(true);
    ::addAction(generalToolbarItem.data(), [this](QAction*) { generalAction(); });
    layout->addWidget(toolbar);

    auto* page = new QWidget(window);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(24, 20, 24, 20);
    pageLayout->setSpacing(12);
    auto* version = new QLabel(
        ZUVLocalizedString("Zuvo version %1", "Settings version").arg(QStringLiteral(ZUVO_VERSION)),
        page);
    // Keeps QLabel from guessing whether the text is rich text.
    version->setTextFormat(Qt::PlainText);
    checkButton =
        new QPushButton(ZUVLocalizedString("Check for Updates…", "Check for updates button"), page);
    ::addAction(checkButton.data(), [this](QPushButton*) { checkForUpdate(); });
    tutorial =
        new QPushButton(ZUVLocalizedString("Tutorial Movies", "Tutorial movies button"), page);
    ::addAction(tutorial.data(), [this](QPushButton*) { playTutorialMovie(); });
    pageLayout->addWidget(version);
    auto* row = new QHBoxLayout;
    row->addWidget(checkButton);
    row->addWidget(tutorial);
    row->addStretch();
    pageLayout->addLayout(row);
    pageLayout->addStretch();
    setGeneralView(page);
    layout->addWidget(page, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->addStretch();
    close = new QPushButton(ZUVLocalizedString("Close", "Close button"), window);
    // Return presses Close when no other button takes it.
    close->setDefault(true);
    ::addAction(close.data(), [this](QPushButton*) { closeModal(); });
    bottom->addWidget(close);
    layout->addLayout(bottom);
    window->resize(440, 240);
    // Stored only once the window is complete, so later calls return this same window.
    settingsWindow = window;
    return window;
}

// Names the page only if it has no name yet, and does not put it into a layout; window() does that
// for its own page.
void ZUVSettingsWindowController::setGeneralView(QWidget* view) {
    if (!view) qFatal("The settings window has no general page");
    general = view;
    if (view->objectName().isEmpty()) view->setObjectName(QStringLiteral("generalView"));
    setWhiteBackground(view);
}

void ZUVSettingsWindowController::generalAction() {
    std::puts("generalAction");
    // Output to a pipe or file is buffered, so without the flush the line could appear much later.
    std::fflush(stdout);
}

// Shows one of three alerts: no information when nothing is stored and a reason is given, up to
// date when nothing is stored and the reason is empty, and the update itself when one is stored.
// It needs the window as the alert's parent, so window() must have run.
void ZUVSettingsWindowController::checkForUpdate() {
    if (!settingsWindow) qFatal("The settings window is missing");
    log(QStringLiteral("Check for updates..."));
    const ZUVUpdateSource& source = ZUVUpdateSource::shared();
    const std::optional<UpdateInfo>& info = source.updateAvailable();
    // Nothing checked is not "up to date".
    if (!info && !source.whyUnavailable().isEmpty()) {
        log(QStringLiteral("No update information: %1").arg(source.whyUnavailable()));
        ZUVSheet::beginAlert(ZUVAlert::noUpdateInformation(source.whyUnavailable()),
                             settingsWindow);
        return;
    }
    if (!info) {
        log(QStringLiteral("No update available."));
        ZUVSheet::beginAlert(ZUVAlert::upToDate(), settingsWindow);
        return;
    }
    log(QStringLiteral("An update is available."));
    // Past both returns info holds a value, so it can be dereferenced.
    beginUpdateAlert(settingsWindow, *info);
}

void ZUVSettingsWindowController::playTutorialMovie() { URL::open(URL::tutorial()); }

void ZUVSettingsWindowController::closeModal() {
    ZUVSheet::end(settingsWindow, ZUVSheet::responseOK);
}
