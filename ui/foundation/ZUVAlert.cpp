#include "foundation/ZUVAlert.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "foundation/Resources.h"

namespace {

const char* const kResponseProperty = "zuvAlertResponse";

void setPlainText(QMessageBox& alert) {
    // Texts may carry outside input (a version); never read them as markup.
    alert.setTextFormat(Qt::PlainText);
    for (QLabel* label : alert.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

// The message box without buttons of its own shows the one default button.
std::unique_ptr<QMessageBox> alert(const QString& message, const QString& information) {
    auto box = std::make_unique<QMessageBox>();
    const QImage logo = bundleImage(Icon::alertLogo);
    if (!logo.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(logo);
        pixmap.setDevicePixelRatio(logo.width() / 64.0);  // shown 64 points wide
        box->setIconPixmap(pixmap);
    }
    box->setText(message);
    box->setInformativeText(information);
    setPlainText(*box);
    return box;
}

// The format's "%@" replaced by value, in one pass over the format only.
QString substitute(const QString& format, const QString& value) {
    const qsizetype at = format.indexOf(QLatin1String("%@"));
    if (at < 0) return format;
    return format.left(at) + value + format.mid(at + 2);
}

}  // namespace

std::unique_ptr<QMessageBox> ZUVAlert::upToDate() {
    return alert(
        ZUVLocalizedString("Zuvo is up to date", "Zuvo is up to date"),
        ZUVLocalizedString("There are no updates available.", "There are no updates available."));
}

std::unique_ptr<QMessageBox> ZUVAlert::noUpdateInformation(const QString& reason) {
    return alert(ZUVLocalizedString("No update information available", "No update information"),
                 reason);
}

std::unique_ptr<QMessageBox> ZUVAlert::imageTooLarge() {
    return alert(ZUVLocalizedString("Image too large", "Image too large"),
                 ZUVLocalizedString("The image that you are trying to load is too large.",
                                    "The image that you are trying to load is too large."));
}

std::unique_ptr<QMessageBox> ZUVAlert::softwareUpdateAvailable(const UpdateInfo& info) {
    auto box = std::make_unique<QMessageBox>();
    // The platform's default alert icon is the application's own; Qt's
    // information icon stands in when the application has none.
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        box->setIconPixmap(appIcon.pixmap(64, 64));
    else
        box->setIcon(QMessageBox::Information);
    box->setText(ZUVLocalizedString("Zuvo Update Available", "Software update alert"));
    box->setInformativeText(
        substitute(ZUVLocalizedString("An update for Zuvo is available.\nDownload Zuvo %@?",
                                      "Software update text"),
                   info.version));
    QPushButton* yes =
        box->addButton(ZUVLocalizedString("Yes", "Yes button"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(ZUVLocalizedString("No", "No button"), QMessageBox::NoRole);
    yes->setProperty(kResponseProperty, ZUVAlertFirstButtonReturn);
    no->setProperty(kResponseProperty, ZUVAlertSecondButtonReturn);
    box->setDefaultButton(yes);
    setPlainText(*box);
    return box;
}

int ZUVAlert::response(const QMessageBox& alert) {
    const QAbstractButton* clicked = alert.clickedButton();
    if (!clicked) return 0;
    const QVariant response = clicked->property(kResponseProperty);
    // The one default button of a box without buttons of its own is its first.
    return response.isValid() ? response.toInt() : ZUVAlertFirstButtonReturn;
}
