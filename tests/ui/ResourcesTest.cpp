// The bundle's images and strings, icon names and the maker's addresses.
#include <gtest/gtest.h>

#include "foundation/Resources.h"

namespace {

// Kept by hand: a new icon has to be added here too, or the round trip and the image checks pass
// it by.
const Icon kAllIcons[] = {Icon::hand,      Icon::pen,          Icon::brush,
                          Icon::penCursor, Icon::penCursorAdd, Icon::penCursorSub,
                          Icon::tvxLogo,   Icon::tvxLogo2x,    Icon::alertLogo};

// Names match exactly, case included. "AlertLogo" is a name while "alertLogo" is only the
// enumerator's spelling, and an unknown or empty text gives no icon rather than a default.
TEST(IconNames, Table) {
    struct Case {
        const char* text;
        std::optional<Icon> icon;
    };
    const Case cases[] = {
        {"hand", Icon::hand},
        {"pen-cursor", Icon::penCursor},
        {"pen-cursor-add", Icon::penCursorAdd},
        {"pen-cursor-sub", Icon::penCursorSub},
        {"tvx-logo2x", Icon::tvxLogo2x},
        {"AlertLogo", Icon::alertLogo},
        {"alertLogo", std::nullopt},
        {"penCursor", std::nullopt},
        {"Hand", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iconFromRawValue(QString::fromUtf8(c.text)), c.icon) << c.text;
    // The round trip also covers the icons that the table above leaves out, such as pen and brush.
    for (Icon icon : kAllIcons) EXPECT_EQ(iconFromRawValue(rawValue(icon)), icon);
}

// A cursor without its image stops the interface, so every image must be there.
TEST(BundleImages, AllNineArePresent) {
    for (Icon icon : kAllIcons) {
        const QImage image = bundleImage(icon);
        EXPECT_FALSE(image.isNull()) << rawValue(icon).toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << rawValue(icon).toStdString();
    }
    // An unknown name has to give a null image, which the caller can test for, rather than stop
    // the program.
    EXPECT_TRUE(ZUVBundle::main().imageForResource(QStringLiteral("no-such-image")).isNull());
    EXPECT_EQ(bundleImage(Icon::tvxLogo2x).width(), 2 * bundleImage(Icon::tvxLogo).width());
}

// The pen cursors' hot spot is their top-left pixel: the pen's tip must be there.
TEST(BundleImages, PenCursorsHaveTheirTipAtTheOrigin) {
    for (Icon icon : {Icon::penCursor, Icon::penCursorAdd, Icon::penCursorSub}) {
        const QImage image = bundleImage(icon);
        // Looks one pixel in from the corner and accepts any alpha above 0, so a soft edge passes.
        // The opposite top corner must be fully clear, which a mirrored image would fail.
        EXPECT_GT(qAlpha(image.pixel(1, 1)), 0) << rawValue(icon).toStdString();
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, 0)), 0) << rawValue(icon).toStdString();
    }
}

TEST(StringsTable, Parse) {
    struct Case {
        const char* name;
        const char* text;
        bool valid;
        // Null where there is nothing to look up. Empty text is such a case although it is valid:
        // it parses to a table without entries to ask for.
        const char* key;
        const char* value;
    };
    // Parsing is all or nothing. In the trailing garbage case a complete entry comes before the
    // stray x, and still no table is returned, not one holding the good entry.
    const Case cases[] = {
        {"entry", "\"Yes\" = \"Ja\";", true, "Yes", "Ja"},
        {"comments and spacing", "/* a */\n// b\n  \"No\"\t=\n\"Nein\" ; // c", true, "No", "Nein"},
        {"escapes", R"("a\n\"b\"\\" = "x\ty";)", true, "a\n\"b\"\\", "x\ty"},
        {"empty text", "", true, nullptr, nullptr},
        {"missing semicolon", "\"a\" = \"b\"", false, nullptr, nullptr},
        {"unquoted key", "a = \"b\";", false, nullptr, nullptr},
        {"open comment", "\"a\" = \"b\"; /* no end", false, nullptr, nullptr},
        {"open quote", "\"a\" = \"b;", false, nullptr, nullptr},
        {"unknown escape", R"("a\q" = "b";)", false, nullptr, nullptr},
        {"trailing garbage", "\"a\" = \"b\"; x", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ZUVStringsTable> table = ZUVStringsTable::parse(QByteArray(c.text));
        // Has to be an ASSERT: the lookup below goes through the optional and must not be reached
        // when it is empty.
        ASSERT_EQ(table.has_value(), c.valid);
        if (c.key) {
            EXPECT_EQ(table->lookup(QString::fromUtf8(c.key)), QString::fromUtf8(c.value));
        }
    }
}

TEST(StringsTable, LanguagesPickTheBundleTable) {
    // The first language that can be served decides. French gives nothing, de-AT is served by the
    // general German table, and the English entry after it no longer matters.
    const ZUVStringsTable german = ZUVStringsTable::forLanguages({"fr-FR", "de-AT", "en"});
    EXPECT_EQ(german.lookup("Yes"), QStringLiteral("Ja"));
    // The %@ placeholder comes back as it is in the table; filling it in is left to the caller.
    EXPECT_EQ(
        german.lookup("An update for Zuvo is available.\nDownload Zuvo %@?"),
        QStringLiteral("Eine Aktualisierung für Zuvo ist verfügbar.\nZuvo %@ herunterladen?"));
    // A missing key answers a null string, so the caller can tell it from a translation and choose
    // its own fallback.
    EXPECT_TRUE(german.lookup("not a key").isNull());
    // The keys are themselves the English texts, so English needs no entries. An empty language
    // list ends in the same empty table.
    EXPECT_EQ(ZUVStringsTable::forLanguages({"en-US", "en"}).count(), 0);
    EXPECT_EQ(ZUVStringsTable::forLanguages({}).count(), 0);
}

TEST(LocalizedString, WithoutTranslationIsTheKey) {
    EXPECT_EQ(ZUVLocalizedString("Image too large", "Image too large"),
              QStringLiteral("Image too large"));
    // The second argument has no part in the result: with an empty one the key still comes back.
    EXPECT_EQ(ZUVLocalizedString("Nothing translates this", ""),
              QStringLiteral("Nothing translates this"));
}

TEST(MakerAddresses, TutorialIsTheSiteWithTheMoviesPath) {
    const QUrl& about = URL::about();
    const QUrl& tutorial = URL::tutorial();
    EXPECT_TRUE(about.isValid());
    EXPECT_TRUE(about.scheme() == "https" || about.scheme() == "http");
    EXPECT_EQ(tutorial.host(), about.host());
    EXPECT_EQ(tutorial.path(), QStringLiteral("/manual-movies/"));
    // Compares addresses, not values: the same object is returned each time, so callers may hold
    // on to the reference.
    EXPECT_EQ(&URL::about(), &about);  // made once
}

}  // namespace
