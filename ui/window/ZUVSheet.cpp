/*
 * Runs dialogs as window-modal sheets, marking each with a property from begin until its finished
 * signal. The completion passes through that one signal, whether end or the user closes the
 * dialog.
 */
#include "window/ZUVSheet.h"

#include <QPointer>

#include "foundation/ZUVAlert.h"

namespace ZUVSheet {
namespace {

const char* const kSheetProperty = "zuvSheet";

}  // namespace

void begin(QDialog* sheet, QWidget* parent, std::function<void(int)> completion) {
    if (!sheet || !parent) qFatal("A sheet needs its window and a parent window");
    // Finishing the old run first delivers its completion before the new one is connected.
    if (sheet->isVisible()) sheet->done(responseCancel);
    // setParent resets the window flags; without Qt::Dialog the sheet would be embedded in the
    // parent.
    if (sheet->parentWidget() != parent)
        sheet->setParent(parent, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setProperty(kSheetProperty, true);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(sheet, &QDialog::finished, sheet,
                         [sheet, connection, completion = std::move(completion)](int code) {
                             // A dialog can be begun again, so the old completion must not stay
                             // connected.
                             QObject::disconnect(*connection);
                             // Cleared before the completion runs, which may begin the sheet anew.
                             sheet->setProperty(kSheetProperty, false);
                             if (completion) completion(code);
                         });
    sheet->open();
}

bool isSheet(const QWidget* window) {
    return window && window->isVisible() && window->property(kSheetProperty).toBool();
}

void end(QDialog* sheet, int code) {
    if (isSheet(sheet)) sheet->done(code);
}

void beginAlert(std::unique_ptr<QMessageBox> alert, QWidget* parent,
                std::function<void(int)> completion) {
    QMessageBox* box = alert.release();
    begin(box, parent, [box, completion = std::move(completion)](int) {
        const int response = ZUVAlert::response(*box);
        // Deferred, as the box is still emitting finished.
        box->deleteLater();
        if (completion) completion(response);
    });
}

int runAlert(QMessageBox& alert) {
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    return ZUVAlert::response(alert);
}

}  // namespace ZUVSheet
