// The settings and about windows as sheets, the update notice, and the
// splash's modal run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "AuxWidgetSupport.h"
#include "foundation/Resources.h"
#include "foundation/ZUVApplication.h"
#include "window/ZUVAboutWindowController.h"
#include "window/ZUVSettingsWindowController.h"
#include "window/ZUVSheet.h"
#include "window/ZUVSplashWindowController.h"
#include "window/ZUVUpdateSource.h"

namespace {

const UpdateInfo kUpdate{QStringLiteral("2.1"),
                         QUrl(QStringLiteral("https://example.org/zuvo-2.1.tar.gz"))};

class AuxWindowsTest : public testing::Test {
protected:
    void SetUp() override {
        main.resize(500, 400);
        main.show();
        ZUVUpdateSource::shared().setUpdateAvailable(std::nullopt);
    }
    void TearDown() override { ZUVUpdateSource::shared().setUpdateAvailable(std::nullopt); }

    // The log lines written since the test began.
    QStringList newLogLines() const { return logLines().mid(logStart); }

    QWidget main;
    UrlCatcher urls;
    qsizetype logStart = logLines().size();
};

TEST_F(AuxWindowsTest, CheckForUpdateWithoutAnUpdateSaysUpToDate) {
    ZUVSettingsWindowController settings;
    ZUVSheet::begin(settings.window(), &main);
    settings.checkForUpdateButton()->click();
    QMessageBox* alert = sheetAlert(settings.window());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Zuvo is up to date"));
    EXPECT_EQ(newLogLines().size(), 2);
    EXPECT_TRUE(newLogLines().value(0).endsWith(QStringLiteral("Check for updates...")));
    EXPECT_TRUE(newLogLines().value(1).endsWith(QStringLiteral("No update available.")));
    alert->buttons().front()->click();
    EXPECT_TRUE(urls.opened.isEmpty());
}

// Check for Updates says "up to date" only when a file was read and named no
// newer version; when nothing could be checked it says so, and for a bad
// file why.
TEST_F(AuxWindowsTest, CheckForUpdateTellsNothingCheckedFromUpToDate) {
    QTemporaryDir folder;
    auto write = [&](const char* name, const QByteArray& content) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const QString fifo = folder.filePath(QStringLiteral("pipe.json"));
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString path;  // empty: the variable unset
        const char* message;
        const char* because;  // in the informative text
    } cases[] = {
        {"no source", QString(), "No update information available", "No update source is set up"},
        {"missing file", folder.filePath(QStringLiteral("none.json")),
         "No update information available", "not a file of at most 64 KB"},
        {"a folder", folder.path(), "No update information available",
         "not a file of at most 64 KB"},
        // With no writer, a plain open of it would wait for ever.
        {"a FIFO", fifo, "No update information available", "not a file of at most 64 KB"},
        {"not JSON", write("bad.json", "version 2"), "No update information available",
         "not a JSON object"},
        {"no version", write("noversion.json", R"({"url": "https://example.org/z"})"),
         "No update information available", "no dotted version number"},
        {"an older version",
         write("old.json", R"({"version": "0.9", "url": "https://example.org/z"})"),
         "Zuvo is up to date", "There are no updates available."},
    };
    ZUVSettingsWindowController settings;
    ZUVSheet::begin(settings.window(), &main);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path.isEmpty())
            qunsetenv(ZUVUpdateSource::environmentVariable);
        else
            qputenv(ZUVUpdateSource::environmentVariable, c.path.toUtf8());
        ZUVUpdateSource::shared().check(&main, [] {});
        logStart = logLines().size();
        settings.checkForUpdate();
        QMessageBox* alert = sheetAlert(settings.window());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QString::fromLatin1(c.message));
        EXPECT_TRUE(alert->informativeText().contains(QString::fromLatin1(c.because)))
            << alert->informativeText().toStdString();
        EXPECT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(newLogLines().size(), 2);
        alert->buttons().front()->click();
        serveEvents(5);
    }
    qunsetenv(ZUVUpdateSource::environmentVariable);
}

// Yes opens the download address and logs it; No does nothing else. Both the
// settings window's check and the main window's notice behave so.
TEST_F(AuxWindowsTest, TheUpdateAlertOpensTheAddressOnYesOnly) {
    ZUVSettingsWindowController settings;
    ZUVSheet::begin(settings.window(), &main);
    const struct {
        const char* name;
        bool fromSettings;
        const char* button;
        bool opens;
    } cases[] = {
        {"settings, Yes", true, "Yes", true},
        {"settings, No", true, "No", false},
        {"notice, Yes", false, "Yes", true},
        {"notice, No", false, "No", false},
    };
    ZUVUpdateSource::shared().setUpdateAvailable(kUpdate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        urls.opened.clear();
        logStart = logLines().size();
        QWidget* window = c.fromSettings ? static_cast<QWidget*>(settings.window()) : &main;
        if (c.fromSettings)
            settings.checkForUpdate();
        else
            checkUpdate(&main, ZUVUpdateSource::shared().updateAvailable());
        QMessageBox* alert = sheetAlert(window);
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Download Zuvo 2.1?")));
        ASSERT_TRUE(pressButton(alert, QString::fromLatin1(c.button)));
        serveEvents(5);
        EXPECT_EQ(urls.opened, c.opens ? QList<QUrl>{kUpdate.url} : QList<QUrl>{});
        const QStringList lines = newLogLines();
        EXPECT_EQ(lines.filter(QStringLiteral("An update is available.")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("Open download link.")).size(), c.opens ? 1 : 0);
    }
}

TEST_F(AuxWindowsTest, NoUpdateNoticeWithoutAnUpdate) {
    checkUpdate(&main, std::nullopt);
    serveEvents(5);
    EXPECT_FALSE(sheetAlert(&main));
    EXPECT_TRUE(newLogLines().isEmpty());
}

// An address that is not http or https never reaches the desktop, even when
// it is handed over as update information.
TEST_F(AuxWindowsTest, OnlyWebAddressesAreOpened) {
    beginUpdateAlert(&main, {QStringLiteral("9"), QUrl(QStringLiteral("file:///etc/passwd"))});
    ASSERT_TRUE(pressButton(sheetAlert(&main), QStringLiteral("Yes")));
    serveEvents(5);
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(AuxWindowsTest, TheUpdateSourceReadsTheFileOfItsVariable) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("update.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": "99.0", "url": "https://example.org/zuvo-99.tar.gz"})");
    file.close();
    qputenv(ZUVUpdateSource::environmentVariable, path.toUtf8());
    bool answered = false;
    ZUVUpdateSource::shared().check(&main, [&] { answered = true; });
    EXPECT_FALSE(answered);  // handed to the main queue, not called inside
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(ZUVUpdateSource::shared().updateAvailable());
    EXPECT_EQ(ZUVUpdateSource::shared().updateAvailable()->version, QStringLiteral("99.0"));
    qunsetenv(ZUVUpdateSource::environmentVariable);
}

TEST_F(AuxWindowsTest, TheSettingsWindowsOtherControls) {
    ZUVSettingsWindowController settings;
    settings.closeModal();  // not a sheet: nothing
    int response = -1;
    ZUVSheet::begin(settings.window(), &main, [&](int code) { response = code; });
    settings.tutorialButton()->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{URL::tutorial()});
    testing::internal::CaptureStdout();
    settings.generalItem()->trigger();
    settings.generalItem()->trigger();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "generalAction\ngeneralAction\n");
    EXPECT_TRUE(ZUVSheet::isSheet(settings.window()));
    settings.closeButton()->click();
    EXPECT_EQ(response, ZUVSheet::responseOK);
    EXPECT_FALSE(settings.window()->isVisible());
}

TEST_F(AuxWindowsTest, AClickOutsideTheLinkClosesTheAboutSheet) {
    ZUVAboutWindowController about;
    QDialog* window = about.window();
    int response = -1;
    ZUVSheet::begin(window, &main, [&](int code) { response = code; });
    QTest::mouseClick(about.linkButton(), Qt::LeftButton);
    EXPECT_EQ(urls.opened, QList<QUrl>{URL::about()});
    EXPECT_TRUE(ZUVSheet::isSheet(window));
    // On the grey frame, away from the link: no control takes it.
    QTest::mouseClick(about.aboutController().aboutContainerView(), Qt::LeftButton, {},
                      QPoint(5, 5));
    EXPECT_EQ(response, ZUVSheet::responseOK);
    EXPECT_FALSE(window->isVisible());
    // The same window serves the next opening.
    ZUVSheet::begin(about.window(), &main);
    EXPECT_EQ(about.window(), window);
    EXPECT_TRUE(ZUVSheet::isSheet(window));
}

// Run application-modally (the host's about command), a click ends the run.
TEST_F(AuxWindowsTest, AClickEndsTheAboutWindowsModalRun) {
    ZUVAboutWindowController about;
    QTimer::singleShot(20, &main, [&] {
        QTest::mouseClick(about.aboutController().aboutContainerView(), Qt::LeftButton, {},
                          QPoint(5, 5));
    });
    EXPECT_EQ(ZUVModal::run(about.window()), ZUVSheet::responseOK);
    EXPECT_FALSE(about.window()->isVisible());
}

// The splash runs modally until its time is up; a duration of 0 closes it on
// the run's first pass. ZUVO_SPLASH_SECONDS lets the Xvfb test ask for a
// longer run.
TEST(Splash, RunsModallyUntilItsTimeIsUp) {
    const double seconds = qEnvironmentVariableIsSet("ZUVO_SPLASH_SECONDS")
                               ? qEnvironmentVariable("ZUVO_SPLASH_SECONDS").toDouble()
                               : 0.0;
    ZUVSplashWindowController splash;
    QWidget* seenModal = nullptr;
    int seenDepth = 0;
    QTimer::singleShot(0, &splash, [&] {
        seenModal = QApplication::activeModalWidget();
        seenDepth = ZUVModal::depth();
    });
    QElapsedTimer timer;
    timer.start();
    splash.show(seconds);
    EXPECT_GE(timer.elapsed(), qint64(seconds * 1000) - 1);
    EXPECT_EQ(seenModal, splash.window());
    EXPECT_EQ(seenDepth, 1);
    EXPECT_EQ(ZUVModal::depth(), 0);
    EXPECT_FALSE(splash.window()->isVisible());
    if (const QByteArray shot = qgetenv("ZUVO_SCREENSHOT"); !shot.isEmpty()) {
        // For the eye: the splash, grabbed while it runs, under a real X server.
        ZUVSplashWindowController again;
        QTimer::singleShot(300, &again,
                           [&] { again.window()->grab().save(QString::fromUtf8(shot)); });
        again.show(0.6);
    }
}

}  // namespace
