/*
 * Ties the load and delete menus to the preset files and to the live settings. Both menus are
 * filled and emptied together, and a chosen item hands back its title, from which the file's path
 * is built anew each time. Saving runs through a sheet: the name is checked and the file written
 * while the sheet is still up, and the handler for the sheet's end then either reports the write
 * error or adds the menu items. Failures of loading and saving are shown in alerts, those of
 * deleting go to standard output.
 */
#include "window/ZUVPresetsController.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>
#include <memory>

#include "foundation/Resources.h"
#include "foundation/ZUVLog.h"
#include "window/ZUVSaveModalController.h"
#include "window/ZUVSheet.h"

ZUVPresetsController::ZUVPresetsController(ZUVPopUpButton* presetsMenu,
                                           ZUVPopUpButton* presetsMenuDelete,
                                           PresetSettings& settings, QWidget* mainWindow,
                                           QObject* parent)
    : QObject(parent),
      beep(&QApplication::beep),
      presetsMenu(presetsMenu),
      presetsMenuDelete(presetsMenuDelete),
      settings(settings),
      mainWindow(mainWindow) {
    if (!presetsMenu || !presetsMenuDelete) qFatal("The presets menus are missing");
    // The form's button texts are the title items; these stand in without one.
    auto title = [](ZUVPopUpButton* menu, const QString& fallback) {
        menu->setTitleItem(menu->text().isEmpty() ? fallback : menu->text());
    };
    title(presetsMenu, ZUVLocalizedString("Load Preset", "Presets menu title"));
    title(presetsMenuDelete, ZUVLocalizedString("Delete Preset", "Delete preset menu title"));
    presetsMenu->setEnabled(false);
    presetsMenuDelete->setEnabled(false);
}

// Fills the menus from the folder without clearing them first, so a second call would append every
// name again. Both stay disabled when the folder holds no presets, since it is addItem that
// enables them.
void ZUVPresetsController::loadPresetsFromStorage() {
    presetsMenu->setEnabled(false);
    presetsMenuDelete->setEnabled(false);
    QString problem;
    if (ZUVPresets::home(&problem).isEmpty()) {
        // Both menus stay off: no other folder stands in for this one.
        log(QStringLiteral("Presets are off: the presets folder cannot be made: ") + problem);
        return;
    }
    for (const QString& name : ZUVPresets::list()) addPreset(name);
}

// Adds the title to both menus, which must hold the same presets. The actions capture this, so the
// controller has to live as long as an item can be chosen.
void ZUVPresetsController::addPreset(const QString& title) {
    presetsMenu->addItem(title, [this](const QString& name) { loadPresets(name); });
    presetsMenuDelete->addItem(title, [this](const QString& name) { deletePreset(name); });
}

void ZUVPresetsController::reportFailure(const QString& message, const QString& reason) {
    QMessageBox alert(QMessageBox::Warning, ZUVLocalizedString("Zuvo", "Application name"),
                      message);
    // A preset name may hold "<" or "&", which nameProblem lets pass; plain text shows them
    // literally instead of as markup.
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(reason);
    ZUVSheet::runAlert(alert);
}

void ZUVPresetsController::loadPresets(const QString& title) {
    const ZUVPresets::ReadResult result =
        ZUVPresets::readPresetFile(ZUVPresets::presetsURL(title), settings);
    // An unreadable file and a root that is no dictionary end here without a message, just as
    // success does.
    if (result.status != ZUVPresets::ReadStatus::tooLarge &&
        result.status != ZUVPresets::ReadStatus::malformed)
        return;
    reportFailure(
        ZUVLocalizedString("The preset “%1” could not be loaded.", "Preset load error").arg(title),
        result.error);
}

// The file goes first and the menu items only after that, so a failed removal leaves the preset
// listed in both menus and it can be chosen again.
void ZUVPresetsController::deletePreset(const QString& title) {
    const QString error = ZUVPresets::deletePreset(title);
    if (!error.isEmpty()) {
        const QByteArray line =
            "Error on delete preset " + title.toUtf8() + ": " + error.toUtf8() + "\n";
        std::fputs(line.constData(), stdout);
        std::fflush(stdout);
        return;
    }
    presetsMenu->removeItem(title);
    presetsMenuDelete->removeItem(title);
}

bool ZUVPresetsController::validateName(QLineEdit* field, QWidget* sheet) {
    if (!field) qFatal("The save sheet has no name field");
    const QString name = field->text();
    if (name.isEmpty()) {
        if (beep) beep();
        return false;
    }
    QString message;
    // The name's form is tested before a path is built from it, as presetsURL requires. The titles
    // compared next include the title item, so a preset cannot be called "Load Preset" while the
    // menu bears that title.
    if (!ZUVPresets::nameProblem(name).isEmpty()) {
        message = ZUVLocalizedString(
            "A preset name cannot begin with a dot or contain “/”, “\\” or control characters. "
            "Please enter another name.",
            "Invalid preset name error");
    } else if (presetsMenu->itemTitles().contains(name) ||
               QFileInfo::exists(ZUVPresets::presetsURL(name))) {
        // The disk counts too: a file that is not listed must not be replaced unasked.
        message = duplicateNameMessage();
    } else {
        return true;
    }
    showSheetAlert(message, sheet);
    return false;
}

QString ZUVPresetsController::duplicateNameMessage() {
    return ZUVLocalizedString(
        "A preset with this name already exists. Please enter a unique name for these settings.",
        "Duplicate preset name error");
}

void ZUVPresetsController::showSheetAlert(const QString& message, QWidget* sheet) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setTextFormat(Qt::PlainText);
    alert->setText(message);
    ZUVSheet::beginAlert(std::move(alert), sheet);
}

// False keeps the name open for another try; true means the write was attempted, not that it
// succeeded. A failure other than a taken name returns true with its reason in error, which must
// not be null. Each attempt overwrites error: after a taken name, a second name that is written
// leaves it empty again.
bool ZUVPresetsController::saveNamed(QLineEdit* field, QWidget* sheet, QString* error) {
    if (!validateName(field, sheet)) return false;
    // Written while the sheet is up: a name that another dialog took since
    // the check above gets the same alert, on the sheet.
    bool exists = false;
    *error =
        ZUVPresets::writePropertyList(ZUVPresets::presetsURL(field->text()), settings, &exists);
    if (!exists) return true;
    showSheetAlert(duplicateNameMessage(), sheet);
    return false;
}

void ZUVPresetsController::openSavePresetsModal() {
    if (!mainWindow) qFatal("The save sheet needs the main window");
    auto* controller = new ZUVSaveModalController(this);
    saveSheet = controller;
    QPointer<ZUVPresetsController> weakSelf(this);
    // The outcome of the write that Save made, for the sheet's end.
    auto writeError = std::make_shared<QString>();
    // The text is shared because both handlers use it after this function has returned. The weak
    // pointer makes validation fail once the presets controller is gone.
    controller->validateTextField = [weakSelf, controller, writeError](QLineEdit* field) {
        if (!weakSelf) return false;
        return weakSelf->saveNamed(field, controller->window(), writeError.get());
    };
    ZUVSheet::begin(controller->window(), mainWindow, [this, controller, writeError](int response) {
        // Runs for every response, so a cancelled sheet is released too; the deletion is deferred,
        // which keeps filename() readable below.
        controller->deleteLater();
        if (response != ZUVSheet::responseOK) return;
        const QString name = controller->filename();
        const QString& error = *writeError;
        if (!error.isEmpty()) {
            // Nothing was written: no menu item that would load nothing.
            reportFailure(
                ZUVLocalizedString("The preset “%1” could not be saved.", "Preset save error")
                    .arg(name),
                error);
            return;
        }
        // The new items go to the end of the menus; the order by name comes only from list() when
        // the folder is loaded.
        addPreset(name);
    });
}
