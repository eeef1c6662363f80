#include "ZUVUpdateSource.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "Resources.h"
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
    auto refuse = [problem](const QString& why) -> std::optional<UpdateInfo> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(ZUVLocalizedString("it is not a JSON object", "Update file problem"));
    const QJsonObject object = document.object();
    const QString versionText = object.value(QLatin1String("version")).toString();
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(versionText, &suffix);
    if (version.isNull() || suffix != versionText.size())
        return refuse(ZUVLocalizedString("it gives no dotted version number", "Update file problem"));
    const QUrl url(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse(ZUVLocalizedString("it gives no http or https address", "Update file problem"));
    if (version <= installed) return std::nullopt;
    return UpdateInfo{versionText, url};
}

QString ZUVUpdateSource::noSource() {
    return ZUVLocalizedString("No update source is set up, so nothing was checked.",
                              "No update source");
}

void ZUVUpdateSource::check(QObject* context, std::function<void()> answered) {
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
    // Only a plain file of modest size: a pipe or a device would block the
    // main thread.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileSize)
        return unusable(ZUVLocalizedString("it is not a file of at most 64 KB", "Update file problem"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unusable(ZUVLocalizedString("it cannot be read", "Update file problem"));
    QString problem;
    std::optional<UpdateInfo> found = parse(file.read(kMaxFileSize + 1), installedVersion(), &problem);
    if (!problem.isEmpty()) return unusable(problem);
    unavailable.clear();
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
