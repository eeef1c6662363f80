// The standard alerts. Each builder answers a new, configured message box
// that the caller presents (modally, or window-modally on a window as a
// sheet) and owns.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <memory>

// A newer version as the update-information source reports it.
struct UpdateInfo {
    QString version;
    QUrl url;  // its download address
};

// The responses of an alert's first and second button.
inline constexpr int ZUVAlertFirstButtonReturn = 1000;
inline constexpr int ZUVAlertSecondButtonReturn = 1001;

struct ZUVAlert {
    // "Zuvo is up to date", with the alert logo and one button.
    static std::unique_ptr<QMessageBox> upToDate();
    // "No update information available", with the reason as information,
    // the alert logo and one button: the update check could check nothing.
    static std::unique_ptr<QMessageBox> noUpdateInformation(const QString& reason);
    // "Image too large", with the alert logo and one button.
    static std::unique_ptr<QMessageBox> imageTooLarge();
    // "Zuvo Update Available" for info's version, with the default icon and
    // the buttons "Yes" (first) and "No" (second). The version is put into
    // the message as it stands: it is never read as a format or as markup.
    static std::unique_ptr<QMessageBox> softwareUpdateAvailable(const UpdateInfo& info);

    // ZUVAlertFirstButtonReturn, ZUVAlertSecondButtonReturn, ... for the
    // button that closed alert; 0 when it was closed without one.
    static int response(const QMessageBox& alert);
};
