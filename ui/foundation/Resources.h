// What the plug-in carries with it: the strings table, the bundle images and
// the cursors made of them, and the maker's two web addresses. Everything
// lives in the plug-in's own Qt resources under ":/zuvo/", so no lookup ever
// reaches resources of the host.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

class ZUVBundle {
public:
    // The bundle, registered with the resource system on first use.
    static const ZUVBundle& main();

    // ":/zuvo/" followed by relativePath.
    QString resourcePath(const QString& relativePath) const;
    // The image of that name (images/<name>.png), or a null image.
    QImage imageForResource(const QString& name) const;

private:
    ZUVBundle();
};

// The bundle images, each with the name it has in the bundle.
enum class Icon {
    hand,
    pen,
    brush,
    penCursor,
    penCursorAdd,
    penCursorSub,
    tvxLogo,
    tvxLogo2x,
    alertLogo
};

// The icon whose name is text exactly (names are case-sensitive), or none.
std::optional<Icon> iconFromRawValue(QStringView text);
QString rawValue(Icon icon);
// The icon's bundle image, or a null image when the bundle lacks it.
QImage bundleImage(Icon icon);
// A cursor of the icon's image with its hot spot at the image's top-left
// pixel. A bundle without the image is incomplete: a fatal error.
QCursor cursor(Icon icon);

namespace URL {
// The maker's home page (a setting of the build) and its tutorial-movies page.
const QUrl& about();
const QUrl& tutorial();
}  // namespace URL

// A table of translations keyed by the English texts, in the bundle's strings
// format: lines of "key" = "value"; with /* */ and // comments, and the
// escapes \" \\ \n and \t inside the quotes.
class ZUVStringsTable {
public:
    // None when text does not follow the format; a table is all or nothing.
    static std::optional<ZUVStringsTable> parse(const QByteArray& text);
    // The bundle's table for the first language of uiLanguages that has one
    // ("de-DE" tries strings/de_DE.strings, then strings/de.strings); an
    // empty table when none has.
    static ZUVStringsTable forLanguages(const QStringList& uiLanguages);

    // The translation of key, or a null text.
    QString lookup(const QString& key) const { return entries.value(key); }
    qsizetype count() const { return entries.size(); }

private:
    QHash<QString, QString> entries;
};

// The translation of key (the English text) in the user's language, through
// QCoreApplication::translate in the context "Zuvo"; key itself when there is
// none. The comment is for translators only.
QString ZUVLocalizedString(const char* key, const char* comment);
// Puts the table among the application's translators (once, when there is
// an application), so that the forms and tr() read it too; before any
// window is made.
void ZUVInstallStringsTable();
