#include "ZUVUpdateSource.h"

#include <QFile>
#include <QFileInfo>

#include "Utilities.h"
#include "ZUVLog.h"
#include "ZUVMainQueue.h"
#include "ZUVSheet.h"

ZUVUpdateSource& ZUVUpdateSource::shared() {
    static ZUVUpdateSource source;
    return source;
}

QVersionNumber ZUVUpdateSource::installedVersion() {
    return QVersionNumber::fromString(QStringLiteral(ZUVO_VERSION));
}

void ZUVUpdateSource::check(QObject* context, std::function<void()> answered) {
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty()) return;
    // Only a plain file of modest size: a pipe or a device would block the
    // main thread.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileSize) {
        log(QStringLiteral("Update information ignored: %1 is not a file of at most 64 KB").arg(path));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QString problem;
    std::optional<UpdateInfo> found = parse(file.read(kMaxFileSize + 1), installedVersion(), &problem);
    if (!problem.isEmpty()) log(QStringLiteral("Update information ignored: %1: %2").arg(path, problem));
    if (!found) return;
    answer = std::move(found);
    ZUVMainQueue::post(context, std::move(answered));
}

void beginUpdateAlert(QWidget* window, const UpdateInfo& info) {
    const QUrl url = info.url;
    ZUVSheet::beginAlert(ZUVAlert::softwareUpdateAvailable(info), window, [url](int response) {
        if (response != ZUVAlertFirstButtonReturn) return;
        log(QStringLiteral("Open download link."));
        URL::open(url);
    });
}

void checkUpdate(QWidget* mainWindow, const std::optional<UpdateInfo>& info) {
    if (!info) return;
    if (!mainWindow) qFatal("The update notice needs the main window");
    log(QStringLiteral("An update is available."));
    beginUpdateAlert(mainWindow, *info);
}
