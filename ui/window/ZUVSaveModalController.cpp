/*
 * Builds the save sheet's dialog on the first call of window() and ends the sheet from its two
 * buttons. Save asks validateTextField first, and a refusal leaves the sheet up for another try.
 */
#include "window/ZUVSaveModalController.h"

#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "ui_ZUVSaveModalController.h"
#include "window/ZUVSheet.h"

ZUVSaveModalController::ZUVSaveModalController(QObject* parent) : QObject(parent) {}

// The dialog is made without a parent, so it is deleted here. If a later parent has deleted it
// already, the QPointer is null and nothing happens.
ZUVSaveModalController::~ZUVSaveModalController() { delete sheetWindow.data(); }

QDialog* ZUVSaveModalController::window() {
    if (sheetWindow) return sheetWindow;
    sheetWindow = new QDialog;
    form = std::make_unique<Ui::ZUVSaveModalController>();
    form->setupUi(sheetWindow);
    sheetWindow->setObjectName(nibName(this));
    sheetWindow->setWindowTitle(ZUVLocalizedString("Save Preset", "Save preset sheet title"));
    form->promptLabel->setText(
        ZUVLocalizedString("Save the current settings as a preset named:", "Save preset prompt"));
    form->cancelButton->setText(ZUVLocalizedString("Cancel", "Cancel button"));
    form->saveButton->setText(ZUVLocalizedString("Save", "Save button"));
    textField = form->filenameTextField;
    ::addAction(form->saveButton, [this](QPushButton*) { save(); });
    ::addAction(form->cancelButton, [this](QPushButton*) { closeModal(); });
    return sheetWindow;
}

QString ZUVSaveModalController::filename() const {
    // The field exists only after window() has run or setFilenameTextField has set one.
    if (!textField) qFatal("The save sheet has no name field");
    return textField->text();
}

void ZUVSaveModalController::save() {
    if (!ZUVSheet::isSheet(sheetWindow)) return;
    // Without a validation callback Save never ends the sheet.
    if (validateTextField && validateTextField(textField))
        ZUVSheet::end(sheetWindow, ZUVSheet::responseOK);
}

void ZUVSaveModalController::closeModal() {
    if (!ZUVSheet::isSheet(sheetWindow)) return;
    ZUVSheet::end(sheetWindow, ZUVSheet::responseCancel);
}
