// The main window's presets: the load and delete menus filled from the
// presets folder, loading through the window's setting properties, deleting,
// and saving under a new name through the save-preset sheet. The window
// controller owns one and hands it its two menus, the settings and the main
// window. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "window/ZUVPopUpButton.h"
#include "window/ZUVPresets.h"

class QLineEdit;
class ZUVSaveModalController;

class ZUVPresetsController : public QObject {
    Q_OBJECT

public:
    // The menus get their title items; both start disabled.
    ZUVPresetsController(ZUVPopUpButton* presetsMenu, ZUVPopUpButton* presetsMenuDelete,
                         PresetSettings& settings, QWidget* mainWindow, QObject* parent = nullptr);

    // Lists the presets folder into both menus; called once at start-up. When
    // the folder cannot be made, both menus stay disabled and the log says why.
    void loadPresetsFromStorage();
    // The actions of the menus' items: load or delete the preset of that title.
    void loadPresets(const QString& title);
    void deletePreset(const QString& title);
    // Opens the save-preset sheet on the main window.
    void openSavePresetsModal();
    // Appends the title to both menus.
    void addPreset(const QString& title);

    // The sheet's name check: false keeps the sheet up (with a beep for the
    // empty name, an alert sheet on the save sheet otherwise).
    bool validateName(QLineEdit* field, QWidget* sheet);
    // Save on the sheet: the name check, then the write. False keeps the
    // sheet up, also when the name was taken between the check and the
    // write; true ends it, with the write's failure, if any, in error.
    bool saveNamed(QLineEdit* field, QWidget* sheet, QString* error);

    // The sheet that is up, or null.
    ZUVSaveModalController* saveController() const { return saveSheet; }

    // The system beep; replaceable where the platform has none to hear.
    std::function<void()> beep;

private:
    void reportFailure(const QString& message, const QString& reason);
    static QString duplicateNameMessage();
    static void showSheetAlert(const QString& message, QWidget* sheet);

    QPointer<ZUVPopUpButton> presetsMenu;
    QPointer<ZUVPopUpButton> presetsMenuDelete;
    PresetSettings& settings;
    QPointer<QWidget> mainWindow;
    QPointer<ZUVSaveModalController> saveSheet;
};
