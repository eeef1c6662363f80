// The update file's parser in a source of its own: it needs only Qt Core,
// so the fuzz harness builds it without the rest of the dialog.
#include "window/ZUVUpdateSource.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<UpdateInfo> ZUVUpdateSource::parse(const QByteArray& content,
                                                 const QVersionNumber& installed,
                                                 QString* problem) {
    // The problem is the strings table's English key, which the caller
    // translates: this source builds without the dialog's resources.
    auto refuse = [problem](const char* why) -> std::optional<UpdateInfo> {
        if (problem) *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(QT_TRANSLATE_NOOP("Zuvo", "it is not a JSON object"));
    const QJsonObject object = document.object();
    const QString versionText = object.value(QLatin1String("version")).toString();
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(versionText, &suffix);
    if (version.isNull() || suffix != versionText.size())
        return refuse(QT_TRANSLATE_NOOP("Zuvo", "it gives no dotted version number"));
    const QUrl url(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse(QT_TRANSLATE_NOOP("Zuvo", "it gives no http or https address"));
    if (version <= installed) return std::nullopt;
    return UpdateInfo{versionText, url};
}
