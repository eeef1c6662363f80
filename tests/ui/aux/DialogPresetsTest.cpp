// Presets and the auxiliary windows in the real main window, with a small
// image: the menus, the save sheet and loading go through the window's own
// bound settings and controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>

#include <functional>

#include "AuxWidgetSupport.h"
#include "BridgeTestHost.h"
#include "foundation/Resources.h"
#include "foundation/ZUVSliderComboView.h"
#include "preview/ZUVPreviewController.h"
#include "window/ColorTuple.h"
#include "window/ZUVAboutWindowController.h"
#include "window/ZUVPopUpButton.h"
#include "window/ZUVPresetsController.h"
#include "window/ZUVSaveModalController.h"
#include "window/ZUVSettingsWindowController.h"
#include "window/ZUVSheet.h"
#include "window/ZUVUpdateSource.h"
#include "window/ZUVWindowController.h"

namespace {

// The real controller; its preview requests are recorded, not run.
class DialogUnderTest : public ZUVWindowController {
public:
    std::vector<UpdateReason> asked;

protected:
    void requestPreview(std::optional<QRectF>, UpdateReason reason) override {
        asked.push_back(reason);
    }
};

FilterSettings defaults() {
    FilterSettings s{};
    s.darkDefects = true;
    s.detectionIntensity = 8;
    s.tileSize = 8;
    s.brushSize = 20;
    s.brushIntensity = 10;
    s.eraserSize = 10;
    const int32_t red[4] = {32767, 0, 0, 32767};
    std::copy(std::begin(red), std::end(red), s.defectColorRGB);
    return s;
}

QByteArray plist(const QByteArray& dict) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dict +
           "</dict></plist>\n";
}

void writePreset(const QString& name, const QByteArray& content) {
    QFile file(ZUVPresets::presetsURL(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Chooses the item of that title in a presets menu, as a user does.
bool choose(ZUVPopUpButton* menu, const QString& title) {
    for (QAction* item : menu->presetActions()) {
        if (item->data().toString() != title) continue;
        item->trigger();
        return true;
    }
    return false;
}

class DialogPresets : public testing::Test {
protected:
    void SetUp() override {
        ZUVWindowController::splashDuration = 0;
        QDir(ZUVPresets::home()).removeRecursively();
    }
    void TearDown() override { QDir(ZUVPresets::home()).removeRecursively(); }

    // Loads the window (start-up included) with the given settings.
    QWidget* open(const FilterSettings& settings = defaults()) {
        Parameters p{};
        p.zoomFactor = 1;
        p.globalSettings = settings;
        dialog.setParameters(p);
        QWidget* window = dialog.window();
        window->show();
        dialog.asked.clear();
        return window;
    }

    // The save button, the sheet, the name typed and Save pressed.
    QDialog* saveAs(const QString& name) {
        dialog.window()->findChild<QPushButton*>("savePresetButton")->click();
        ZUVSaveModalController* controller = dialog.presets()->saveController();
        if (!controller) return nullptr;
        QDialog* sheet = controller->window();
        controller->filenameTextField()->setText(name);
        sheet->findChild<QPushButton*>("saveButton")->click();
        serveEvents(5);
        return sheet;
    }

    BridgeTestHost host{24, 16, plugInModeRGBColor, 3, 8, VRect{0, 0, 16, 24}};
    DialogUnderTest dialog;
};

// Start-up lists what is in the folder into both menus.
TEST_F(DialogPresets, StartUpListsTheFolder) {
    writePreset("Night", plist(""));
    writePreset("Day", plist(""));
    open();
    for (ZUVPopUpButton* menu : {dialog.presetsMenu(), dialog.presetsMenuDelete()}) {
        EXPECT_EQ(menu->itemTitles().mid(1), (QStringList{"Day", "Night"}));
        EXPECT_TRUE(menu->isEnabled());
        EXPECT_TRUE(menu->isVisible());
    }
}

// Each setting of a preset reaches the window like a change by hand: the
// setter clamps it, the control shows it, and the preview is asked for with
// the setting's reason (the brush settings ask for none).
TEST_F(DialogPresets, ALoadedPresetIsClampedShownAndPreviewed) {
    using R = UpdateReason;
    const struct {
        const char* name;
        QByteArray dict;
        std::function<bool(DialogUnderTest&)> stored;
        std::function<bool(QWidget*)> shown;  // null where the control is elsewhere
        std::optional<R> reason;
    } cases[] = {
        {"intensity above the range", "<key>detectionIntensity</key><integer>50</integer>",
         [](auto& d) { return d.detectionIntensity() == 20; }, [](QWidget*) { return true; },
         R::detectionIntensity},
        {"tile size below the range", "<key>tileSize</key><integer>-3</integer>",
         [](auto& d) { return d.tileSize() == 1; }, nullptr, R::tileSize},
        {"dark off, bright on", "<key>darkDefects</key><false/><key>brightDefects</key><true/>",
         [](auto& d) { return !d.darkDefects() && d.brightDefects(); },
         [](QWidget* w) {
             return !w->findChild<QCheckBox*>("darkDefectsCheckBox")->isChecked() &&
                    w->findChild<QCheckBox*>("brightDefectsCheckBox")->isChecked();
         },
         R::brightDarkDefects},
        {"adaptive on", "<key>adaptiveRecognition</key><true/>",
         [](auto& d) { return d.adaptiveRecognition(); },
         [](QWidget* w) {
             return w->findChild<QCheckBox*>("adaptiveRecognitionCheckBox")->isChecked();
         },
         R::initialization},
        {"brush size", "<key>brushSize</key><integer>150</integer>",
         [](auto& d) { return d.brushSize() == 100; }, nullptr, std::nullopt},
        {"brush intensity", "<key>brushIntensity</key><integer>-20</integer>",
         [](auto& d) { return d.brushIntensity() == -10; }, nullptr, std::nullopt},
        {"eraser size", "<key>eraserSize</key><integer>0</integer>",
         [](auto& d) { return d.eraserSize() == 1; }, nullptr, std::nullopt},
        {"colour",
         "<key>defectColor</key><array><real>0</real><real>0.5</real><real>1</real><real>1</real></"
         "array>",
         [](auto& d) {
             const FilterSettings s = d.activeFilterParameters();
             const int32_t* c = s.defectColorRGB;
             return c[0] == 0 && c[1] == 16383 && c[2] == 32767 && c[3] == 32767;
         },
         [](QWidget* w) {
             const int32_t shown[4] = {0, 16383, 32767, 32767};
             return w->findChild<QPushButton*>("defectColorWell")
                 ->styleSheet()
                 .contains(ColorTuple::color(shown).name(QColor::HexRgb));
         },
         R::defectColorChange},
    };
    QWidget* window = open();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::number(n++);
        writePreset(name, plist(c.dict));
        dialog.presets()->addPreset(name);
        dialog.setActiveFilterParameters(defaults());
        dialog.asked.clear();
        ASSERT_TRUE(choose(dialog.presetsMenu(), name));
        EXPECT_TRUE(c.stored(dialog));
        if (c.shown) {
            EXPECT_TRUE(c.shown(window));
        }
        if (c.reason) {
            EXPECT_NE(std::find(dialog.asked.begin(), dialog.asked.end(), *c.reason),
                      dialog.asked.end());
        }
    }
    // The sliders show the clamped values of the last loads.
    writePreset("sliders", plist("<key>detectionIntensity</key><integer>50</integer>"
                                 "<key>tileSize</key><integer>60</integer>"));
    dialog.presets()->addPreset("sliders");
    ASSERT_TRUE(choose(dialog.presetsMenu(), "sliders"));
    EXPECT_EQ(dialog.defectDetectionSlider()->doubleValue(), 20);
    EXPECT_EQ(dialog.tileSizeSlider()->doubleValue(), 50);
}

// Saved through the sheet and loaded through the menu, every setting comes
// back exactly, the colour's odd components included (a 16-bit colour would
// lose them).
TEST_F(DialogPresets, SaveThenLoadRestoresEverySettingExactly) {
    FilterSettings chosen{};
    chosen.darkDefects = false;
    chosen.brightDefects = true;
    chosen.detectionIntensity = 17;
    chosen.tileSize = 33;
    chosen.adaptiveRecognition = true;
    chosen.brushSize = 77;
    chosen.brushIntensity = -4;
    chosen.eraserSize = 55;
    const int32_t colour[4] = {1, 16351, 32766, 12345};
    std::copy(std::begin(colour), std::end(colour), chosen.defectColorRGB);
    open(chosen);

    QDialog* sheet = saveAs("Mine");
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(ZUVSheet::isSheet(sheet));
    for (ZUVPopUpButton* menu : {dialog.presetsMenu(), dialog.presetsMenuDelete()}) {
        EXPECT_EQ(menu->itemTitles().mid(1), QStringList{"Mine"});
        EXPECT_TRUE(menu->isEnabled());
    }

    dialog.setActiveFilterParameters(defaults());
    ASSERT_TRUE(choose(dialog.presetsMenu(), "Mine"));
    const FilterSettings back = dialog.activeFilterParameters();
    EXPECT_EQ(back.darkDefects, chosen.darkDefects);
    EXPECT_EQ(back.brightDefects, chosen.brightDefects);
    EXPECT_EQ(back.detectionIntensity, chosen.detectionIntensity);
    EXPECT_EQ(back.tileSize, chosen.tileSize);
    EXPECT_EQ(back.adaptiveRecognition, chosen.adaptiveRecognition);
    EXPECT_EQ(back.brushSize, chosen.brushSize);
    EXPECT_EQ(back.brushIntensity, chosen.brushIntensity);
    EXPECT_EQ(back.eraserSize, chosen.eraserSize);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.defectColorRGB[i], colour[i]) << i;
}

// Every stored colour component survives a preset document and back.
TEST_F(DialogPresets, EveryColourComponentSurvivesAPreset) {
    open();
    int lost = 0;
    for (int32_t n = 0; n <= 32764; n += 4) {
        FilterSettings s = defaults();
        const int32_t tuple[4] = {n, n + 1, n + 2, n + 3};
        std::copy(std::begin(tuple), std::end(tuple), s.defectColorRGB);
        dialog.setActiveFilterParameters(s);
        const std::optional<QByteArray> document = ZUVPresets::presetDocument(dialog, nullptr);
        ASSERT_TRUE(document);
        dialog.setActiveFilterParameters(defaults());
        ZUVPresets::readPropertyList(*document, dialog);
        const FilterSettings read = dialog.activeFilterParameters();
        const int32_t* back = read.defectColorRGB;
        for (int i = 0; i < 4; ++i) lost += back[i] != tuple[i];
    }
    EXPECT_EQ(lost, 0);
}

// A refused name keeps the sheet with its alert; a failed write says so.
// Neither adds an item or a file.
TEST_F(DialogPresets, AFailedOrRefusedSaveAddsNoItem) {
    open();
    QDialog* sheet = saveAs("../outside");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(ZUVSheet::isSheet(sheet));
    QMessageBox* alert = sheetAlert(sheet);
    ASSERT_TRUE(alert);
    alert->done(0);
    dialog.presets()->saveController()->closeModal();
    serveEvents(5);

    AlertCloser closer;
    saveAs(QString(300, QLatin1Char('n')));
    ASSERT_TRUE(waitUntil([&] { return !closer.texts.isEmpty(); }));
    EXPECT_TRUE(closer.texts.front().startsWith(QStringLiteral("The preset “n")));

    for (ZUVPopUpButton* menu : {dialog.presetsMenu(), dialog.presetsMenuDelete()}) {
        EXPECT_EQ(menu->itemTitles().size(), 1);
        EXPECT_FALSE(menu->isEnabled());
    }
    EXPECT_TRUE(ZUVPresets::list().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(ZUVPresets::home()).filePath("../outside.zuv")));
}

// Deleting removes the file and the item from both menus; the last one
// leaves them disabled.
TEST_F(DialogPresets, TheDeleteMenuRemovesFileAndItems) {
    writePreset("A", plist(""));
    writePreset("B", plist(""));
    open();
    ASSERT_TRUE(choose(dialog.presetsMenuDelete(), "A"));
    EXPECT_FALSE(QFile::exists(ZUVPresets::presetsURL("A")));
    for (ZUVPopUpButton* menu : {dialog.presetsMenu(), dialog.presetsMenuDelete()})
        EXPECT_EQ(menu->itemTitles().mid(1), QStringList{"B"});
    ASSERT_TRUE(choose(dialog.presetsMenuDelete(), "B"));
    for (ZUVPopUpButton* menu : {dialog.presetsMenu(), dialog.presetsMenuDelete()}) {
        EXPECT_EQ(menu->itemTitles().size(), 1);
        EXPECT_FALSE(menu->isEnabled());
        EXPECT_EQ(menu->text(), menu->itemTitles().front());
    }
    EXPECT_TRUE(ZUVPresets::list().isEmpty());
}

// The about and settings windows are sheets of the main window, each the
// same window every time; the tutorial button opens the tutorial page.
TEST_F(DialogPresets, AuxiliaryWindowsAreSheetsOfTheMainWindow) {
    QWidget* window = open();
    dialog.openAbout();
    QDialog* about = dialog.aboutWindow()->window();
    EXPECT_TRUE(ZUVSheet::isSheet(about));
    EXPECT_EQ(about->parentWidget(), window);
    dialog.aboutWindow()->closeWindow();
    EXPECT_FALSE(ZUVSheet::isSheet(about));
    dialog.openAbout();
    EXPECT_EQ(dialog.aboutWindow()->window(), about);
    dialog.aboutWindow()->closeWindow();

    window->findChild<QPushButton*>("settingsButton")->click();
    QDialog* settings = dialog.settingsModal()->window();
    EXPECT_TRUE(ZUVSheet::isSheet(settings));
    EXPECT_EQ(settings->parentWidget(), window);
    dialog.settingsModal()->closeButton()->click();
    EXPECT_FALSE(ZUVSheet::isSheet(settings));

    UrlCatcher urls;
    window->findChild<QPushButton*>("tutorialButton")->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{URL::tutorial()});
}

// The update source is asked after the splash; a newer version comes up as a
// notice on the main window.
TEST_F(DialogPresets, ANewerVersionIsNoticedOnTheMainWindow) {
    QTemporaryFile info;
    ASSERT_TRUE(info.open());
    info.write(R"({"version": "999.0", "url": "https://www.example.org/zuvo-999.tar.gz"})");
    info.flush();
    qputenv(ZUVUpdateSource::environmentVariable, info.fileName().toUtf8());
    QWidget* window = open();
    qunsetenv(ZUVUpdateSource::environmentVariable);
    ASSERT_TRUE(waitUntil([&] { return sheetAlert(window) != nullptr; }));
    EXPECT_TRUE(sheetAlert(window)->informativeText().contains("999.0"));
    EXPECT_TRUE(logLines().contains(QRegularExpression(".*An update is available\\.$")));
    pressButton(sheetAlert(window), "No");
    ZUVUpdateSource::shared().setUpdateAvailable(std::nullopt);
}

}  // namespace
