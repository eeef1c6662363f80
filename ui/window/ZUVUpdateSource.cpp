/*
 * Reads a local JSON file that may announce a newer version, and puts the notice for it on screen
 * as a sheet. check() loads the file, parse() judges it, and an accepted answer is stored in the
 * source before the caller's function is posted to the main queue. checkUpdate() takes such an
 * answer and starts the alert, whose first button opens the download address.
 */
#include "ZUVUpdateSource.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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

std::optional<UpdateInfo> ZUVUpdateSource::parse(const QByteArray& content, const QVersionNumber& installed,
                                                 QString* problem) {
    auto refuse = [problem](const char* why) -> std::optional<UpdateInfo> {
        if (problem) *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse("not a JSON object");
    const QJsonObject object = document.object();
    const QString versionText = object.value(QLatin1String("version")).toString();
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(versionText, &suffix);
    // suffix is the index at which the dotted number ends, so text left behind it is refused:
    // "1.2.0-beta" stops at 5 of 10 characters.
    if (version.isNull() || suffix != versionText.size()) return refuse("no dotted version number");
    const QUrl url(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse("no http or https address");
    // No problem is set here: an old version is a valid answer, and check() logs nothing for it.
    // Versions compare segment by segment as numbers, so 1.10.0 is above 1.9.0.
    if (version <= installed) return std::nullopt;
    return UpdateInfo{versionText, url};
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
    // Stored before the post, so that answered finds it in updateAvailable().
    answer = std::move(found);
    ZUVMainQueue::post(context, std::move(answered));
}

void beginUpdateAlert(QWidget* window, const UpdateInfo& info) {
    // The completion holds its own copy, since it can run after the caller's info has gone.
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
