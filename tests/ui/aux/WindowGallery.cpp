// Shows the presets and settings windows on a stand-in main window one after
// the other and saves a screenshot of the screen for each, for a look under
// Xvfb: aux_window_gallery OUTDIR. Not a test.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "FakePresetSettings.h"
#include "TestSupport.h"
#include "foundation/ZUVApplication.h"
#include "window/ZUVPresetsController.h"
#include "window/ZUVSaveModalController.h"
#include "window/ZUVSettingsWindowController.h"
#include "window/ZUVSheet.h"

namespace {

// Lists three presets in two menus, then steps through the menu, the save sheet with two refused
// names and the settings sheet, grabbing the whole screen at each stage. The steps run from timers
// inside the event loop, and the last one quits it. Each shot first serves events for 400 ms so
// that the windows can appear and paint.
void shoot(const QString& path) {
    serveEvents(400);
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // The folder must exist already, since saving a pixmap does not create it.
    const QString out = QString::fromLocal8Bit(argv[1]);
    ZUVEnsureApplication();
    QWidget main;
    main.setWindowTitle(QStringLiteral("Main window stand-in"));
    auto* layout = new QVBoxLayout(&main);
    auto* load = new ZUVPopUpButton(&main);
    auto* remove = new ZUVPopUpButton(&main);
    layout->addWidget(load);
    layout->addWidget(remove);
    layout->addStretch();
    main.setGeometry(200, 100, 700, 500);
    main.show();
    FakePresetSettings settings;
    // Written before the listing below, which is what puts them in the menus.
    for (const char* name : {"Fine grain", "Heavy dust", "Scratches & hair"})
        ZUVPresets::writePropertyList(ZUVPresets::presetsURL(QString::fromUtf8(name)), settings);
    ZUVPresetsController presets(load, remove, settings, &main);
    presets.loadPresetsFromStorage();

    // Qt's showMenu returns only when the menu closes, so the next timer fires while it is open,
    // takes the shot and closes it.
    QTimer::singleShot(300, [load] { load->showMenu(); });
    QTimer::singleShot(900, [&] {
        shoot(out + QStringLiteral("/presets-menu.png"));
        load->menu()->close();
        presets.openSavePresetsModal();
        ZUVSaveModalController* save = presets.saveController();
        // Already listed, so save() puts up the duplicate alert.
        save->filenameTextField()->setText(QStringLiteral("Heavy dust"));
        shoot(out + QStringLiteral("/save-sheet.png"));
        save->save();
        shoot(out + QStringLiteral("/save-sheet-duplicate.png"));
        // The active modal widget is the alert on top, so the sheet stays up for the next name.
        QApplication::activeModalWidget()->close();
        save->filenameTextField()->setText(QStringLiteral("../escape"));
        save->save();
        shoot(out + QStringLiteral("/save-sheet-invalid.png"));
        QApplication::activeModalWidget()->close();
        // Frees the main window before the settings sheet begins on it.
        save->closeModal();
        ZUVSettingsWindowController settingsWindow;
        ZUVSheet::begin(settingsWindow.window(), &main);
        shoot(out + QStringLiteral("/settings.png"));
        settingsWindow.checkForUpdate();
        shoot(out + QStringLiteral("/settings-up-to-date.png"));
        QApplication::quit();
    });
    return QApplication::exec();
}
