// The save-preset sheet: asks for the preset's name. Save ends the sheet with
// OK only when the validation callback accepts the name; Cancel ends it with
// Cancel. A new controller serves each opening.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class ZUVSaveModalController;
}

class ZUVSaveModalController : public QObject {
    Q_OBJECT

public:
    explicit ZUVSaveModalController(QObject* parent = nullptr);
    ~ZUVSaveModalController() override;

    // The sheet's window, loaded from its form on first access.
    QDialog* window();

    QLineEdit* filenameTextField() const { return textField; }
    void setFilenameTextField(QLineEdit* field) { textField = field; }
    // The name as typed.
    QString filename() const;

    std::function<bool(QLineEdit*)> validateTextField;

    // Both do nothing unless the window is up as a sheet.
    void save();
    void closeModal();

private:
    std::unique_ptr<Ui::ZUVSaveModalController> form;
    QPointer<QDialog> sheetWindow;
    QPointer<QLineEdit> textField;
};
