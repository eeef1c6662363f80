/*
 * Looks for a newer version in a local file and offers its download. check opens and judges the
 * file, keeps either the answer or the reason there is none, and posts the callback when the
 * version is newer. checkUpdate and beginUpdateAlert work on the information they are given and
 * show it as a sheet.
 */
#include "window/ZUVUpdateSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVLog.h"
#include "foundation/ZUVMainQueue.h"
#include "window/ZUVSheet.h"

ZUVUpdateSource& ZUVUpdateSource::shared() {
    static ZUVUpdateSource source;
    return source;
}

QVersionNumber ZUVUpdateSource::installedVersion() {
    // Text after the dotted numbers is dropped: 1.4.0-rc1 would give 1.4.0.
    return QVersionNumber::fromString(QStringLiteral(ZUVO_VERSION));
}

QString ZUVUpdateSource::noSource() {
    return ZUVLocalizedString("No update source is set up, so nothing was checked.",
                              "No update source");
}

void ZUVUpdateSource::check(QObject* context, std::function<void()> answered) {
    // Both results of an earlier check are replaced first, so an early return leaves no stale
    // answer behind.
    answer.reset();
    unavailable = noSource();
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty()) return;
    auto unusable = [&](const QString& why) {
        unavailable = ZUVLocalizedString("The update information file %1 cannot be used: %2.",
                                         "Unusable update file")
                          .arg(path, why);
        log(QStringLiteral("Update information ignored: %1").arg(unavailable));
    };
    // Only a regular file of modest size, opened so that a pipe or a device
    // at the path, even one put there after a look, never blocks the main
    // thread.
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        // A regular file that did not open is reported as unreadable; anything else at the path,
        // or nothing there, as not a fitting file.
        return unusable(
            QFileInfo(path).isFile()
                ? ZUVLocalizedString("it cannot be read", "Update file problem")
                : ZUVLocalizedString("it is not a file of at most 64 KB", "Update file problem"));
    }
    QFile file;
    // Once open, file closes the descriptor when it goes out of scope; if opening fails, the
    // descriptor is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unusable(ZUVLocalizedString("it cannot be read", "Update file problem"));
    }
    if (file.size() > kMaxFileSize)
        return unusable(
            ZUVLocalizedString("it is not a file of at most 64 KB", "Update file problem"));
    QString problem;
    std::optional<UpdateInfo> found =
        parse(file.read(kMaxFileSize + 1), installedVersion(), &problem);
    // The parser names its problem by the table's English key.
    if (!problem.isEmpty())
        return unusable(ZUVLocalizedString(problem.toUtf8().constData(), "Update file problem"));
    // The file has been judged, so no reason remains to be shown, even when its version is the
    // same or older and answered is not called.
    unavailable.clear();
    if (!found) return;
    answer = std::move(found);
    ZUVMainQueue::post(context, std::move(answered));
}

void beginUpdateAlert(QWidget* window, const UpdateInfo& info) {
    // Copied because the sheet is answered after this function has returned, when info may be
    // gone.
    const QUrl url = info.url;
    ZUVSheet::beginAlert(ZUVAlert::softwareUpdateAvailable(info), window, [url](int response) {
        if (response != ZUVAlertFirstButtonReturn) return;
        log(QStringLiteral("Open download link."));
        URL::open(url);
    });
}

void checkUpdate(QWidget* mainWindow, const std::optional<UpdateInfo>& info) {
    // Tested before the window, so a null window is acceptable as long as there is nothing to
    // announce.
    if (!info) return;
    if (!mainWindow) qFatal("The update notice needs the main window");
    log(QStringLiteral("An update is available."));
    beginUpdateAlert(mainWindow, *info);
}
