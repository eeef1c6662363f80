/*
 * Guards the German texts from two sides. One test reads the keys out of the interface's sources
 * and forms with regular expressions and looks each one up in the German table, so a missing entry
 * shows without opening a window. The window tests build the real dialogs, collect the texts their
 * widgets hold and compare them with lists, which catches a text that is never looked up. The
 * table test names its language itself, while the window tests rely on the German default locale
 * being set before the application object is made.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextDocumentFragment>

#include <functional>
#include <memory>

#include "BridgeTestHost.h"
#include "DialogTestSupport.h"
#include "foundation/Resources.h"
#include "foundation/ZUVAlert.h"
#include "masks/ZUVMaskListView.h"
#include "window/ZUVAboutWindowController.h"
#include "window/ZUVSaveModalController.h"
#include "window/ZUVSettingsWindowController.h"
#include "window/ZUVWindowController.h"

namespace {

// A C string literal's text, its escapes undone.
QString unescaped(const QString& literal) {
    QString text;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        // A backslash in the last place has nothing to escape and is kept, which also keeps the
        // ++i below inside the string.
        if (literal[i] != QLatin1Char('\\') || i + 1 == literal.size()) {
            text += literal[i];
            continue;
        }
        // Steps over the escaped character, so it is not read again: in \\n the second backslash
        // is used up by the first, and the n stays a letter.
        const QChar c = literal[++i];
        text += c == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                : c == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                        : c;
    }
    return text;
}

// Every key the interface asks the strings table for, read from the sources
// and forms themselves: the first argument of ZUVLocalizedString and of tr()
// (adjacent literals joined), the texts marked with QT_TRANSLATE_NOOP, and
// every translatable <string> of the forms.
QSet<QString> keysOfTheSources() {
    // One or more quoted pieces with only white space between them. An escaped character is
    // matched as a pair, so \" does not end a piece. The group takes the quotes too and is the
    // only one in the pattern, which fixes the group numbers in calls.
    static const QString literal = QStringLiteral(R"re(((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    // Group 1 is the key of a lookup call, group 2 that of QT_TRANSLATE_NOOP, whose first
    // argument, the context, is matched but not captured. The \b keeps out names that merely end
    // in tr. A call that passes a variable does not match; its texts are found only where they are
    // marked.
    const QRegularExpression calls(
        QStringLiteral(R"re((?:\bZUVLocalizedString|\btr)\(\s*)re") + literal +
        QStringLiteral("|QT_TRANSLATE_NOOP\\(\\s*\"[^\"]*\"\\s*,\\s*") + literal);
    // Takes a single piece out of a joined literal, without its quotes.
    const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    const QRegularExpression formString(
        QStringLiteral(R"re(<string(?![^>]*notr="true")[^>]*>([^<]*)</string>)re"));
    QSet<QString> keys;
    QDirIterator files(QStringLiteral(ZUVO_UI_SOURCE_DIR), {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened fails the test but reads as empty, so the remaining files
        // are still searched.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        if (file.fileName().endsWith(QLatin1String(".ui"))) {
            for (const auto& m : formString.globalMatch(text))
                keys.insert(QTextDocumentFragment::fromHtml(m.captured(1)).toPlainText());
            continue;
        }
        for (const auto& m : calls.globalMatch(text)) {
            // The group of the alternative that did not match is empty. The other never is, since
            // it holds at least the two quotes.
            const QString joined = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            QString key;
            // Pieces are unescaped one by one and then joined, as the language does it: "a\n" "b"
            // gives a, a line break and b.
            for (const auto& p : piece.globalMatch(joined)) key += unescaped(p.captured(1));
            keys.insert(key);
        }
    }
    return keys;
}

TEST(GermanTable, HoldsEveryKeyOfTheSourcesAndForms) {
    const QSet<QString> keys = keysOfTheSources();
    // One key of each kind, so that a reading that finds nothing cannot pass.
    for (const char* known : {"Dark defects", "Polygon", "Fit", "Split View", "Size",
                              "An update for Zuvo is available.\nDownload Zuvo %@?"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(known))) << known;
    // The language is given here, so the result does not depend on the default locale.
    const ZUVStringsTable german = ZUVStringsTable::forLanguages({QStringLiteral("de-DE")});
    // All gaps are gathered before the check, so one run names them all; sorting makes the list
    // stable, as a QSet has no fixed order.
    QStringList missing;
    for (const QString& key : keys)
        if (german.lookup(key).isNull()) missing.append(key);
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "no German entry for:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

// Every text a window shows: titles, buttons, labels, group titles, an
// alert's message and information.
QSet<QString> textsOf(QWidget* window) {
    QSet<QString> texts{window->windowTitle()};
    if (auto* box = qobject_cast<QMessageBox*>(window))
        texts << box->text() << box->informativeText();
    // The search goes down through all levels and includes hidden widgets, so texts on pages not
    // shown at the moment count as well.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text() << b->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    }
    return texts;
}

class GermanWindows : public ::testing::Test {
protected:
    // The duration is static and therefore set before a test creates its controller.
    void SetUp() override { ZUVWindowController::splashDuration = 0; }
    // The rectangle takes the height before the width. As a member, the host exists before the
    // controllers in a test's body and outlives them.
    BridgeTestHost host{64, 48, plugInModeRGBColor, 3, 8, VRect{0, 0, 48, 64}};
};

// The real window, its sheets and the alerts, each with a row of the texts
// it shows; an English text left over means a text that bypasses the table.
TEST_F(GermanWindows, ShowGermanTexts) {
    ZUVWindowController controller;
    controller.setParameters(DialogTestParameters());
    ShowDialogWindow(controller);
    ZUVSaveModalController save;
    ZUVAboutWindowController about;
    ZUVSettingsWindowController settings;
    // Owns the alerts until the test ends, because the rows hand out plain pointers that are read
    // after the lambda has returned.
    std::vector<std::unique_ptr<QMessageBox>> alerts;
    auto alert = [&](std::unique_ptr<QMessageBox> box) {
        alerts.push_back(std::move(box));
        return alerts.back().get();
    };
    // The window comes from a function, so an alert is built only when its row is reached, under
    // that row's trace.
    const struct {
        const char* name;
        std::function<QWidget*()> window;
        std::vector<const char*> german, english;
    } cases[] = {
        {"main window",
         [&] { return controller.window(); },
         {"Erkennung",
          "Erkennungsstärke",
          "Kachelgröße",
          "Dunkle Defekte",
          "Helle Defekte",
          "Adaptive Erkennung",
          "Genaue Vorschau",
          "Defektfarbe",
          "OK",
          "Abbrechen",
          "Einpassen",
          "Über Zuvo",
          "Vorgabe sichern…",
          "Einstellungen…",
          "Anleitung",
          "Pinsel",
          "Radierer",
          "Größe",
          "Intensität",
          "Stift",
          "Polygon",
          "Löschen",
          "Bewegen",
          "Hinzufügen",
          "Abziehen",
          "Umkehren",
          "Original",
          "Defekte markieren",
          "Optimiert",
          "Geteilte Ansicht",
          "Vorgabe laden",
          "Vorgabe löschen",
          "Hand-Werkzeug",
          "Vergrößern",
          "Verkleinern"},
         {"Detection", "Cancel", "Fit", "Brush", "Pen", "Subtract", "Split View", "Load Preset"}},
        {"navigator",
         [&] { return controller.navigatorController()->window(); },
         {"Navigator"},
         {}},
        {"save-preset sheet",
         [&] { return save.window(); },
         {"Vorgabe sichern", "Die aktuellen Einstellungen als Vorgabe sichern unter:", "Sichern",
          "Abbrechen"},
         {"Save", "Cancel"}},
        {"about window",
         [&] { return about.window(); },
         {"Über Zuvo", "Staub- und Fleckentfernung"},
         {}},
        {"settings sheet",
         [&] { return settings.window(); },
         {"Einstellungen", "Allgemein", "Nach Aktualisierungen suchen…", "Lernvideos", "Schließen"},
         {"Close", "General"}},
        {"up-to-date alert",
         [&] { return alert(ZUVAlert::upToDate()); },
         {"Zuvo ist auf dem neuesten Stand", "Es sind keine Aktualisierungen verfügbar."},
         {}},
        {"no-information alert",
         [&] {
             return alert(ZUVAlert::noUpdateInformation(ZUVLocalizedString(
                 "No update source is set up, so nothing was checked.", "No update source")));
         },
         {"Keine Aktualisierungsinformationen verfügbar",
          "Es ist keine Quelle für Aktualisierungen eingerichtet, daher wurde nichts geprüft."},
         {}},
        {"image-too-large alert",
         [&] { return alert(ZUVAlert::imageTooLarge()); },
         {"Bild zu groß", "Das Bild, das Sie laden möchten, ist zu groß."},
         {}},
        {"update alert",
         [&] {
             // The version must take the place of %@ in the key, which the expected "Zuvo 2.1
             // herunterladen?" shows.
             return alert(ZUVAlert::softwareUpdateAvailable(
                 {QStringLiteral("2.1"), QUrl("https://example.org/")}));
         },
         {"Zuvo-Aktualisierung verfügbar",
          "Eine Aktualisierung für Zuvo ist verfügbar.\nZuvo 2.1 herunterladen?", "Ja", "Nein"},
         {"Yes", "No"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> texts = textsOf(c.window());
        for (const char* text : c.german)
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        // Whole texts are compared, so "Save" is found only if a widget shows exactly that, not as
        // part of a longer text.
        for (const char* text : c.english)
            EXPECT_FALSE(texts.contains(QString::fromUtf8(text))) << text;
    }
    // Ends the dialog, which was shown without a modal loop, before its controller goes out of
    // scope.
    controller.cancelPressed();
}

// German texts are longer: they too show whole at every size.
TEST_F(GermanWindows, EveryControlShowsItsWholeTextAtEverySize) {
    ZUVWindowController controller;
    controller.setParameters(DialogTestParameters());
    ShowDialogWindow(controller);
    ExpectWholeTextsAtEverySize(controller);
    controller.cancelPressed();
}

}  // namespace
