// Sheets: a dialog shown window-modally on a parent window, ended with a
// response code that its completion receives. Also the application-modal run
// of an alert that has no window to hang on. Main thread only.
#pragma once

#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <memory>

namespace ZUVSheet {

inline constexpr int responseCancel = 0;
inline constexpr int responseOK = 1;

// Shows sheet window-modally on parent and calls completion once, with the
// code of end() (or responseCancel when the sheet is closed otherwise, as by
// Escape). The sheet becomes a child window of parent; a sheet that is up
// already is ended first.
void begin(QDialog* sheet, QWidget* parent, std::function<void(int)> completion = {});
// Ends sheet with code; nothing when it is not up as a sheet.
void end(QDialog* sheet, int code);
bool isSheet(const QWidget* window);

// Begins alert as a sheet on parent, which takes it over and releases it when
// it ends; completion receives ZUVAlert::response of the button.
void beginAlert(std::unique_ptr<QMessageBox> alert, QWidget* parent,
                std::function<void(int)> completion = {});
// Runs alert application-modally; answers ZUVAlert::response.
int runAlert(QMessageBox& alert);

}  // namespace ZUVSheet
