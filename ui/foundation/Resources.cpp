/*
 * Serves the plug-in's embedded images, cursors, web addresses and translations. Image and strings
 * files are found through the one ZUVBundle, whose construction registers the resources. For
 * texts, forLanguages picks a .strings file, StringsParser turns it into a hash, userTable() keeps
 * the result for the life of the process, and StringsTranslator offers it to Qt. A missing cursor
 * image or a bad web address ends the process, while a missing or malformed table only means that
 * keys are shown as they are.
 */
#include "foundation/Resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

// Outside any namespace, as the resource system's initialiser requires. A
// static library's resources are not registered by themselves.
static void initBundleResources() { Q_INIT_RESOURCE(zuvo); }

// Registering in the constructor puts it ahead of every lookup, since resourcePath and
// imageForResource need a ZUVBundle to be called on.
ZUVBundle::ZUVBundle() { initBundleResources(); }

const ZUVBundle& ZUVBundle::main() {
    // A function-local static is built on the first call, not at load time, and only once even
    // when threads race to it.
    static const ZUVBundle bundle;
    return bundle;
}

QString ZUVBundle::resourcePath(const QString& relativePath) const {
    // relativePath goes in without a leading slash: "images/pen.png" gives
    // ":/zuvo/images/pen.png".
    return QStringLiteral(":/zuvo/") + relativePath;
}

QImage ZUVBundle::imageForResource(const QString& name) const {
    const QString path = resourcePath(QStringLiteral("images/") + name + QStringLiteral(".png"));
    // A null image covers two cases: no such file, or a file that QImage cannot decode.
    return QFile::exists(path) ? QImage(path) : QImage();
}

namespace {

// Both directions of the name lookup read this table, so a new Icon needs an entry here and a
// larger array size. An enumerator left out would get a null name from rawValue, and cursor()
// would then end the process.
constexpr std::array<std::pair<Icon, const char*>, 9> iconNames{{
    {Icon::hand, "hand"},
    {Icon::pen, "pen"},
    {Icon::brush, "brush"},
    {Icon::penCursor, "pen-cursor"},
    {Icon::penCursorAdd, "pen-cursor-add"},
    {Icon::penCursorSub, "pen-cursor-sub"},
    {Icon::tvxLogo, "tvx-logo"},
    {Icon::tvxLogo2x, "tvx-logo2x"},
    {Icon::alertLogo, "AlertLogo"},
}};

}  // namespace

std::optional<Icon> iconFromRawValue(QStringView text) {
    for (const auto& [icon, name] : iconNames)
        if (text == QLatin1String(name)) return icon;
    return std::nullopt;
}

QString rawValue(Icon icon) {
    for (const auto& [candidate, name] : iconNames)
        if (candidate == icon) return QString::fromLatin1(name);
    return QString();
}

QImage bundleImage(Icon icon) { return ZUVBundle::main().imageForResource(rawValue(icon)); }

QCursor cursor(Icon icon) {
    const QImage image = bundleImage(icon);
    // qFatal does not return, so the pixmap below is never made from a null image. Code that can
    // do without the picture calls bundleImage and tests the result itself.
    if (image.isNull())
        qFatal("The plug-in's resources lack the image \"%s\"", qPrintable(rawValue(icon)));
    // The hot spot is spelled out because QCursor's default of -1, -1 would put it at the pixmap's
    // centre.
    return QCursor(QPixmap::fromImage(image), 0, 0);
}

namespace URL {
namespace {

QUrl checkedAddress(const QString& text) {
    // StrictMode makes malformed text invalid; the default tolerant mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // The host is tested separately because text such as "https:page" can parse as a valid URL
    // that names no host.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        qFatal("The maker's web address \"%s\" is not a web address", qPrintable(text));
    return url;
}

}  // namespace

const QUrl& about() {
    // The check runs on the first call, so a bad build setting shows up then and not when the
    // plug-in loads.
    static const QUrl url = checkedAddress(QStringLiteral(ZUVO_SITE_URL));
    return url;
}

const QUrl& tutorial() {
    // The two literals are joined at compile time, so ZUVO_SITE_URL must be a string literal. It
    // should not end in a slash, or the path would begin with two.
    static const QUrl url = checkedAddress(QStringLiteral(ZUVO_SITE_URL "/manual-movies/"));
    return url;
}

}  // namespace URL

// ---- Strings table ----

namespace {

// A single-pass reader: at is the index of the next unread character and only moves forward. Each
// object therefore serves one parse() call; a second call after a success would start at the end
// and give an empty table.
class StringsParser {
public:
    explicit StringsParser(QString text) : text(std::move(text)) {}

    std::optional<QHash<QString, QString>> parse() {
        QHash<QString, QString> entries;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            // The end of the text is accepted only here, between entries, so a table cut off
            // inside its last entry fails as a whole. Empty text gives an empty table.
            if (at >= text.size()) return entries;
            std::optional<QString> key = quoted();
            if (!key || !skipSpaceAndComments() || !take(QLatin1Char('='))) return std::nullopt;
            if (!skipSpaceAndComments()) return std::nullopt;
            std::optional<QString> value = quoted();
            if (!value || !skipSpaceAndComments() || !take(QLatin1Char(';'))) return std::nullopt;
            // insert replaces an earlier value, so the last of several entries with the same key
            // wins.
            entries.insert(*key, *value);
        }
    }

private:
    bool take(QChar c) {
        // On a mismatch at stays where it was, and the bounds test has to come first because at
        // may equal the size.
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }

    // False on a comment that does not end.
    bool skipSpaceAndComments() {
        while (at < text.size()) {
            if (text[at].isSpace()) {
                ++at;
            } else if (text.mid(at, 2) == QLatin1String("//")) {
                while (at < text.size() && text[at] != QLatin1Char('\n')) ++at;
            } else if (text.mid(at, 2) == QLatin1String("/*")) {
                const qsizetype end = text.indexOf(QLatin1String("*/"), at + 2);
                if (end < 0) return false;
                at = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Reads one quoted text with at on its opening quote, and leaves at just past the closing one.
    // Line breaks inside the quotes are kept. Empty quotes succeed with a null QString, so an
    // entry with an empty value behaves like a missing translation and the key is shown.
    std::optional<QString> quoted() {
        if (!take(QLatin1Char('"'))) return std::nullopt;
        QString result;
        while (at < text.size()) {
            const QChar c = text[at++];
            if (c == QLatin1Char('"')) return result;
            if (c != QLatin1Char('\\')) {
                result.append(c);
                continue;
            }
            // A backslash as the very last character has nothing to escape, and the text is
            // unterminated anyway.
            if (at >= text.size()) return std::nullopt;
            const QChar escaped = text[at++];
            if (escaped == QLatin1Char('n'))
                result.append(QLatin1Char('\n'));
            else if (escaped == QLatin1Char('t'))
                result.append(QLatin1Char('\t'));
            else if (escaped == QLatin1Char('"') || escaped == QLatin1Char('\\'))
                result.append(escaped);
            else
                return std::nullopt;
        }
        return std::nullopt;
    }

    QString text;
    qsizetype at = 0;
};

class StringsTranslator : public QTranslator {
public:
    StringsTranslator(ZUVStringsTable table, QObject* parent)
        : QTranslator(parent), table(std::move(table)) {}

    // Keyed by the English text alone, whatever the context: the forms ask
    // under their class's name, tr() under its class's, and both are served
    // by the one table, as ZUVLocalizedString is.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        if (!sourceText) return QString();
        // A null result tells Qt to go on to the next translator and finally to the source text.
        return table.lookup(QString::fromUtf8(sourceText));
    }

    // QTranslator's own version looks at loaded translation data, which this class never has, and
    // Qt asks isEmpty() when a translator is installed.
    bool isEmpty() const override { return table.count() == 0; }

private:
    ZUVStringsTable table;
};

const ZUVStringsTable& userTable() {
    // The languages are read once, on the first call; a later change of the default locale does
    // not alter the table.
    static const ZUVStringsTable table = ZUVStringsTable::forLanguages(QLocale().uiLanguages());
    return table;
}

}  // namespace

// The table goes into the application's translators once there is an
// application; until then ZUVLocalizedString reads the table itself.
void ZUVInstallStringsTable() {
    static std::atomic<bool> installed{false};
    static std::mutex mutex;
    // ZUVLocalizedString comes through here for each text once there is an application, so the
    // usual case avoids the lock.
    if (installed.load()) return;
    std::lock_guard lock(mutex);
    // Tested again under the lock, since another thread may have finished meanwhile. Without an
    // application installed stays false, so a later call tries again.
    if (installed.load() || !QCoreApplication::instance()) return;
    // An empty table is not installed, yet the work still counts as done. The application is the
    // translator's parent and deletes it.
    if (userTable().count() > 0)
        QCoreApplication::installTranslator(
            new StringsTranslator(userTable(), QCoreApplication::instance()));
    // Set last, so that a thread taking the early return finds the translator already in place.
    installed.store(true);
}

std::optional<ZUVStringsTable> ZUVStringsTable::parse(const QByteArray& text) {
    std::optional<QHash<QString, QString>> entries = StringsParser(QString::fromUtf8(text)).parse();
    if (!entries) return std::nullopt;
    ZUVStringsTable table;
    table.entries = std::move(*entries);
    return table;
}

ZUVStringsTable ZUVStringsTable::forLanguages(const QStringList& uiLanguages) {
    const ZUVBundle& bundle = ZUVBundle::main();
    for (const QString& language : uiLanguages) {
        QString name = language;
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        QStringList candidates{name};
        // Only the part before the first separator is added: "zh-Hans-CN" tries zh_Hans_CN, then
        // zh. zh_Hans is tried only if uiLanguages lists it too.
        if (const qsizetype cut = name.indexOf(QLatin1Char('_')); cut > 0)
            candidates.append(name.left(cut));
        for (const QString& candidate : candidates) {
            QFile file(bundle.resourcePath(QStringLiteral("strings/") + candidate +
                                           QStringLiteral(".strings")));
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (std::optional<ZUVStringsTable> table = parse(file.readAll())) return *table;
            // A malformed file does not end the search; the next candidate or language gets its
            // turn.
            qWarning("The strings table %s is malformed", qPrintable(file.fileName()));
        }
    }
    return ZUVStringsTable();
}

QString ZUVLocalizedString(const char* key, const char* comment) {
    if (QCoreApplication::instance()) {
        // Installing before asking lets even the first text requested come out translated.
        // StringsTranslator ignores both the context and the comment passed on here.
        ZUVInstallStringsTable();
        return QCoreApplication::translate("Zuvo", key, comment);
    }
    const QString translation = userTable().lookup(QString::fromUtf8(key));
    return translation.isNull() ? QString::fromUtf8(key) : translation;
}
