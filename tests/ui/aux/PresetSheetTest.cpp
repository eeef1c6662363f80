// The save-preset sheet and the load and delete menus on a stand-in main
// window, with the presets folder in the test's temporary home.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "AuxWidgetSupport.h"
#include "FakePresetSettings.h"
#include "window/ZUVPresetsController.h"
#include "window/ZUVSaveModalController.h"
#include "window/ZUVSheet.h"

namespace {

// Drives the presets controller with two popup menus, a fake settings object and preset files on
// disk, then checks the menus, the files, the alerts and the settings it changed. The fixture
// empties the presets folder and makes a new controller around each test. Files written by the
// helpers reach the menus only through loadPresetsFromStorage, so tests that need them listed call
// it after writing. Saves go through saveAs, which works the sheet as a user would. Events are
// served after a click or a close so that pending window work is done before the checks.
class PresetsTest : public testing::Test {
protected:
    // Never the empty path, which QDir would take for the working folder.
    static void clearFolder() {
        if (const QString folder = ZUVPresets::home(); !folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    // The folder is emptied here as well as in TearDown, so a test does not depend on what was on
    // disk before it. The beep is replaced by a counter, which lets a test tell a refusal by sound
    // from a refusal by alert.
    void SetUp() override {
        clearFolder();
        main.resize(400, 300);
        main.show();
        presets = std::make_unique<ZUVPresetsController>(&load, &remove, settings, &main);
        presets->beep = [this] { ++beeps; };
    }
    // The controller goes first, while the menus, the settings and the folder it works on still
    // exist.
    void TearDown() override {
        presets.reset();
        clearFolder();
    }

    // QFile does not create missing folders, so the presets folder must exist by the time of the
    // open. A failed ASSERT leaves only this helper, not the test that called it. The content is
    // on disk when the function returns, because the QFile closes at the end of its scope.
    void writePreset(const QString& name, const QByteArray& content) {
        QFile file(ZUVPresets::presetsURL(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // writePropertyList answers an error text, and an empty one means success. This goes past the
    // sheet and the menus, so the name is not listed until the next loadPresetsFromStorage.
    void savePreset(const QString& name) {
        ASSERT_EQ(ZUVPresets::writePropertyList(ZUVPresets::presetsURL(name), settings), QString());
    }

    // Opens the sheet, types name and presses Save; answers the sheet.
    QDialog* saveAs(const QString& name) {
        presets->openSavePresetsModal();
        ZUVSaveModalController* controller = presets->saveController();
        // Null is passed on to the caller, so tests that go on to use the sheet assert on it
        // first.
        if (!controller) return nullptr;
        QDialog* sheet = controller->window();
        controller->filenameTextField()->setText(name);
        sheet->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        // Lets the closing of the sheet, or the alert on it, take effect before the caller looks.
        // The sheet may be closed by now, and callers still ask isSheet about it.
        serveEvents(5);
        return sheet;
    }

    // Must stay declared before the menus. Members are destroyed in reverse order, so the menus
    // leave their parent first; the other way round the parent would delete children that are not
    // on the heap.
    QWidget main;
    ZUVPopUpButton load{&main};
    ZUVPopUpButton remove{&main};
    FakePresetSettings settings;
    // Declared after the menus and settings it refers to, so it never outlives them.
    std::unique_ptr<ZUVPresetsController> presets;
    int beeps = 0;
};

TEST_F(PresetsTest, ListingFillsBothMenus) {
    // Written in reverse order, so the A, B expected below shows that the listing is sorted.
    savePreset("B");
    savePreset("A");
    presets->loadPresetsFromStorage();
    for (ZUVPopUpButton* menu : {&load, &remove}) {
        // The title item is compared with itself, so only the names after it are really checked.
        EXPECT_EQ(menu->itemTitles(), (QStringList{menu->itemTitles().front(), "A", "B"}));
        EXPECT_TRUE(menu->isEnabled());
    }
}

TEST(PresetMenus, TheFormsTextIsTheTitleItem) {
    QWidget main;
    ZUVPopUpButton load(&main), remove(&main);
    // Only load gets a text before the controller is made. It must come back as the sole item,
    // while remove, left without one, must still get some title that is not empty.
    load.setText(QStringLiteral("Presets"));
    FakePresetSettings settings;
    ZUVPresetsController presets(&load, &remove, settings, &main);
    EXPECT_EQ(load.itemTitles(), QStringList{"Presets"});
    EXPECT_FALSE(remove.itemTitles().front().isEmpty());
}

TEST_F(PresetsTest, AnEmptyFolderLeavesBothMenusDisabled) {
    presets->loadPresetsFromStorage();
    EXPECT_FALSE(load.isEnabled());
    EXPECT_FALSE(remove.isEnabled());
    // The one item left is the title.
    EXPECT_EQ(load.itemTitles().size(), 1);
}

TEST_F(PresetsTest, TheSheetIsWindowModalOnTheMainWindow) {
    presets->openSavePresetsModal();
    QDialog* sheet = presets->saveController()->window();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &main);
    EXPECT_TRUE(ZUVSheet::isSheet(sheet));
}

// Names the sheet refuses: it stays up, writes nothing and adds no item.
TEST_F(PresetsTest, RefusedNamesKeepTheSheet) {
    savePreset("A");
    presets->loadPresetsFromStorage();
    // Made after the listing: on disk, but in no menu.
    writePreset("Unlisted", "<plist version=\"1.0\"><dict/></plist>");
    // Where the typed name "../x" would end up if it were joined to the folder unchecked.
    const QString outside = QDir(ZUVPresets::home()).filePath(QStringLiteral("../x.zuv"));
    // Only the empty name beeps, and it shows no alert; the others show an alert and do not beep.
    // The menu's own title counts as taken although no file has that name, and "Unlisted" counts
    // as taken although no menu shows it, so both the menu items and the disk matter.
    const struct {
        const char* name;
        QString typed;
        int beeps;
        const char* alert;  // the start of the alert on the sheet, or null
    } cases[] = {
        {"empty", "", 1, nullptr},
        {"listed", "A", 0, "A preset with this name already exists."},
        {"the menu's own title", load.itemTitles().front(), 0,
         "A preset with this name already exists."},
        {"a file not listed", "Unlisted", 0, "A preset with this name already exists."},
        {"parent folder", "../x", 0, "A preset name cannot begin with a dot"},
        {"sub-folder", "sub/x", 0, "A preset name cannot begin with a dot"},
        {"leading dot", ".x", 0, "A preset name cannot begin with a dot"},
        {"control character", "a\nb", 0, "A preset name cannot begin with a dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter adds up over saves, so it starts again for each case.
        beeps = 0;
        QDialog* sheet = saveAs(c.typed);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(ZUVSheet::isSheet(sheet));
        EXPECT_EQ(beeps, c.beeps);
        QMessageBox* alert = sheetAlert(sheet);
        if (c.alert) {
            ASSERT_TRUE(alert);
            EXPECT_TRUE(alert->text().startsWith(QString::fromUtf8(c.alert)))
                << alert->text().toStdString();
            // The alert sits on the sheet, so it is dismissed before the sheet is closed.
            alert->done(0);
        } else {
            EXPECT_FALSE(alert);
        }
        presets->saveController()->closeModal();
        serveEvents(5);
        // The title and "A": neither the refused name nor "Unlisted" has been added.
        EXPECT_EQ(load.itemTitles().size(), 2);
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(ZUVPresets::list(), (QStringList{"A", "Unlisted"}));
    // The list alone would not show an overwrite, so the content is compared too.
    QFile unlisted(ZUVPresets::presetsURL("Unlisted"));
    ASSERT_TRUE(unlisted.open(QIODevice::ReadOnly));
    EXPECT_EQ(unlisted.readAll(), QByteArray("<plist version=\"1.0\"><dict/></plist>"));
}

TEST_F(PresetsTest, SavingAddsTheNameToBothMenus) {
    savePreset("A");
    presets->loadPresetsFromStorage();
    // A value to recognise: it is written by the save and must come back as 42 in a separate
    // settings object.
    settings.tile = 42;
    QDialog* sheet = saveAs("a");  // another name than A: the comparison is exact
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(ZUVSheet::isSheet(sheet));
    for (ZUVPopUpButton* menu : {&load, &remove}) {
        EXPECT_EQ(menu->itemTitles().back(), QStringLiteral("a"));
        EXPECT_TRUE(menu->isEnabled());
    }
    FakePresetSettings loaded;
    EXPECT_EQ(ZUVPresets::readPresetFile(ZUVPresets::presetsURL("a"), loaded).status,
              ZUVPresets::ReadStatus::applied);
    EXPECT_EQ(loaded.tile, 42);
}

// A name that something took after the sheet's check (here a link to
// nowhere, which the check does not see; as well another dialog saving the
// same name at the same moment) gets the duplicate-name alert on the sheet at
// the write, and what has the name stays as it is.
TEST_F(PresetsTest, ANameTakenSinceTheCheckGetsTheAlertOnTheSheet) {
    presets->loadPresetsFromStorage();
    const QString link = ZUVPresets::presetsURL(QStringLiteral("Racer"));
    const QString outside = QDir(ZUVPresets::home()).filePath(QStringLiteral("../outside.zuv"));
    // Writing through the link would create the outside file, and replacing the link would lose
    // its target. The two checks at the end rule out one each.
    ASSERT_TRUE(QFile::link(outside, link));
    QDialog* sheet = saveAs(QStringLiteral("Racer"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(ZUVSheet::isSheet(sheet));
    QMessageBox* alert = sheetAlert(sheet);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("A preset with this name already exists.")))
        << alert->text().toStdString();
    alert->done(0);
    presets->saveController()->closeModal();
    serveEvents(5);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(outside).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(load.itemTitles().size(), 1);
}

// A FIFO in the folder is neither listed nor waited for when a preset of its
// name is loaded.
TEST_F(PresetsTest, AFifoInTheFolderIsNotWaitedFor) {
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open here would
    // hang the test instead of failing it.
    ASSERT_EQ(
        mkfifo(QFile::encodeName(ZUVPresets::presetsURL(QStringLiteral("x"))).constData(), 0644),
        0);
    presets->loadPresetsFromStorage();
    EXPECT_EQ(load.itemTitles().size(), 1);
    AlertCloser closer;
    presets->loadPresets(QStringLiteral("x"));
    serveEvents(5);
    // No alert and no setter call: the same silent outcome as for a missing file.
    EXPECT_TRUE(closer.texts.isEmpty());
    EXPECT_TRUE(settings.calls.isEmpty());
}

// With a presets folder that cannot be made the menus stay off with a line
// saying why, a preset in the home folder is not offered, and a save is
// reported as failed without writing anywhere.
TEST_F(PresetsTest, AFolderThatCannotBeMadeTurnsThePresetsOff) {
    const QString home = qEnvironmentVariable("HOME");
    {
        // The inner scope closes the file, so its content is on disk before the listing runs.
        QFile holiday(home + "/holiday.zuv");
        ASSERT_TRUE(holiday.open(QIODevice::WriteOnly));
        holiday.write("<plist version=\"1.0\"><dict/></plist>");
    }
    QTemporaryDir scratch;
    {
        // A plain file where the path needs a folder. Creating "file/config" then fails whatever
        // the user's permissions, even for root.
        QFile file(scratch.filePath(QStringLiteral("file")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Put back before the last checks, as TearDown looks up the folder again. Nothing in between
    // may leave the test early, which is why those checks are EXPECT and not ASSERT.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The controller already exists at this point, so the test relies on the folder being looked
    // up anew by the listing and the save.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("file/config")).toUtf8());
    testing::internal::CaptureStdout();
    presets->loadPresetsFromStorage();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("]: Presets are off: the presets folder cannot be made: "),
              std::string::npos)
        << out;
    for (ZUVPopUpButton* menu : {&load, &remove}) {
        EXPECT_FALSE(menu->isEnabled());
        EXPECT_EQ(menu->itemTitles().size(), 1);
    }
    AlertCloser closer;
    saveAs(QStringLiteral("New"));
    EXPECT_TRUE(waitUntil([&] { return !closer.texts.isEmpty(); }));
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(load.itemTitles().size(), 1);
    // Also shows that the failed save did not drop a "New.zuv" into the home folder.
    EXPECT_EQ(QDir(home).entryList({QStringLiteral("*.zuv")}, QDir::Files),
              QStringList{"holiday.zuv"});
    // This file lies outside the presets folder, so clearFolder would not remove it.
    QFile::remove(home + "/holiday.zuv");
}

TEST_F(PresetsTest, CancelWritesNothing) {
    presets->openSavePresetsModal();
    ZUVSaveModalController* controller = presets->saveController();
    controller->filenameTextField()->setText("New");
    controller->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    serveEvents(5);
    EXPECT_FALSE(ZUVSheet::isSheet(controller->window()));
    EXPECT_TRUE(ZUVPresets::list().isEmpty());
    EXPECT_EQ(load.itemTitles().size(), 1);
}

// A write that fails is reported and adds no item that would load nothing.
TEST_F(PresetsTest, AFailedWriteIsReportedAndAddsNoItem) {
    // Each case fails for one reason only. 300 characters exceed the 255 bytes that common Linux
    // file systems allow for a name, and that case has a valid colour; the other has a short name
    // and no colour.
    const struct {
        const char* name;
        QString typed;
        bool colour;
    } cases[] = {
        {"name too long for the file system", QString(300, QLatin1Char('n')), true},
        {"colour without RGB components", "NoColour", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.color = c.colour ? std::optional(PresetSettings::RGBA{1, 0, 0, 1}) : std::nullopt;
        AlertCloser closer;
        saveAs(c.typed);
        ASSERT_TRUE(waitUntil([&] { return !closer.texts.isEmpty(); }));
        EXPECT_TRUE(closer.texts.front().startsWith(QStringLiteral("The preset “") + c.typed))
            << closer.texts.front().toStdString();
        EXPECT_EQ(load.itemTitles().size(), 1);
        EXPECT_FALSE(load.isEnabled());
        EXPECT_TRUE(ZUVPresets::list().isEmpty());
    }
}

TEST_F(PresetsTest, TheLoadMenuAppliesThePreset) {
    writePreset("Big tiles",
                "<plist version=\"1.0\"><dict><key>tileSize</key><integer>40</integer>"
                "<key>detectionIntensity</key><integer>50</integer></dict></plist>");
    presets->loadPresetsFromStorage();
    // presetActions leaves out the title item, so one preset gives one action.
    ASSERT_EQ(load.presetActions().size(), 1);
    load.presetActions().front()->trigger();
    EXPECT_EQ(settings.tile, 40);
    // The file says 50 and the setting becomes 20, while the tile size of 40 arrives unchanged.
    EXPECT_EQ(settings.intensity, 20);
}

// Malformed and oversized files: a message, and no setter runs.
TEST_F(PresetsTest, RefusedFilesShowAMessageAndChangeNothing) {
    const struct {
        const char* name;
        QByteArray content;
        // A fragment expected somewhere in the message. "Huge" is one byte over the limit, the
        // smallest size that must be refused.
        const char* reason;
    } cases[] = {
        {"Broken", "<plist version=\"1.0\"><dict><key>tileSize</key>", "line"},
        {"Huge", QByteArray(ZUVPresets::kMaxFileSize + 1, ' '), "larger than 1 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePreset(c.name, c.content);
        // A new closer for each case, so the count of one below covers this load alone.
        AlertCloser closer;
        presets->loadPresets(c.name);
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_TRUE(closer.texts.front().startsWith(
            QStringLiteral("The preset “%1” could not be loaded.|").arg(c.name)));
        EXPECT_TRUE(closer.texts.front().contains(QString::fromLatin1(c.reason)))
            << closer.texts.front().toStdString();
        // The recorded calls are not cleared between cases, so a setter run by an earlier case
        // would show here too.
        EXPECT_TRUE(settings.calls.isEmpty());
    }
    AlertCloser closer;
    presets->loadPresets("Missing");  // an unreadable file says nothing
    EXPECT_TRUE(closer.texts.isEmpty());
}

TEST_F(PresetsTest, DeletingTheLastPresetDisablesBothMenus) {
    savePreset("A");
    savePreset("B");
    presets->loadPresetsFromStorage();
    // The first action is A because the listing is sorted. The last preset is then deleted by a
    // direct call, so both ways in are used.
    remove.presetActions().front()->trigger();  // A
    serveEvents(5);
    EXPECT_EQ(load.itemTitles().mid(1), QStringList{"B"});
    EXPECT_EQ(remove.itemTitles().mid(1), QStringList{"B"});
    EXPECT_TRUE(load.isEnabled());
    presets->deletePreset("B");
    serveEvents(5);
    for (ZUVPopUpButton* menu : {&load, &remove}) {
        EXPECT_FALSE(menu->isEnabled());
        EXPECT_EQ(menu->itemTitles().size(), 1);
        // The button shows its title again, not the name of a deleted preset.
        EXPECT_EQ(menu->text(), menu->itemTitles().front());
    }
    EXPECT_TRUE(ZUVPresets::list().isEmpty());
}

TEST_F(PresetsTest, AFailedDeleteLeavesTheMenus) {
    savePreset("A");
    presets->loadPresetsFromStorage();
    // Removed behind the controller's back, so the delete finds no file and the menus still list
    // A.
    QFile::remove(ZUVPresets::presetsURL("A"));
    testing::internal::CaptureStdout();
    presets->deletePreset("A");
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(out.rfind("Error on delete preset A: ", 0), 0u) << out;
    EXPECT_EQ(load.itemTitles().mid(1), QStringList{"A"});
    EXPECT_EQ(remove.itemTitles().mid(1), QStringList{"A"});
}

}  // namespace
