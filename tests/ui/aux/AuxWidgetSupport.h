// Helpers of the aux widget tests: alerts closed as they come up, web
// addresses caught instead of opened, and the log read back.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "TestSupport.h"
#include "foundation/Utilities.h"

// Closes each application-modal alert as soon as it runs, keeping its texts.
class AlertCloser : public QObject {
public:
    AlertCloser() {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->windowModality() != Qt::ApplicationModal) return;
            texts.append(box->text() + QLatin1Char('|') + box->informativeText());
            box->done(0);
        });
        timer.start();
    }
    QStringList texts;

private:
    QTimer timer;
};

// Catches http and https addresses handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The log's lines so far.
inline QStringList logLines() {
    QFile file(standardDirectory(SearchPathDirectory::state) + QStringLiteral("/Logs/zuvo-0.log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The window-modal message box that is up on parent, or null.
inline QMessageBox* sheetAlert(QWidget* parent) {
    for (QMessageBox* box : parent->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        if (box->isVisible() && box->windowModality() == Qt::WindowModal) return box;
    return nullptr;
}

// Presses the alert's button with that text.
inline bool pressButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}
