// The standard alerts: texts, icons, buttons and responses, and the version
// of an update put into the text verbatim.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <functional>

#include "TestSupport.h"
#include "foundation/Resources.h"
#include "foundation/ZUVAlert.h"

namespace {

// The buttons as the user sees them once the box is up.
QList<QAbstractButton*> shownButtons(QMessageBox& box) {
    // A QMessageBox that was given no buttons adds its OK button only when it is shown, so reading
    // the list before this would give none for the one-button alerts.
    box.show();
    serveEvents(5);
    return box.buttons();
}

// Finds the label by the object name Qt gives it. Qt creates that label along with the informative
// text, so a box without such text gives null and callers check for it.
QLabel* informativeLabel(QMessageBox& box) {
    return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

TEST(Alerts, Table) {
    struct Case {
        const char* name;
        // A function rather than a finished box, so each box is built inside the loop, under its
        // own trace.
        std::function<std::unique_ptr<QMessageBox>()> make;
        const char* message;
        const char* information;
        bool logo;
        // Empty means the alert adds no button itself. Otherwise the order is that of the
        // responses, not of the layout, and the first one must also be the default button.
        QStringList buttons;
    };
    const Case cases[] = {
        {"up to date",
         &ZUVAlert::upToDate,
         "Zuvo is up to date",
         "There are no updates available.",
         true,
         {}},
        {"image too large",
         &ZUVAlert::imageTooLarge,
         "Image too large",
         "The image that you are trying to load is too large.",
         true,
         {}},
        {"update available",
         [] {
             return ZUVAlert::softwareUpdateAvailable({"2.1", QUrl("https://example.org/d")});
         },
         "Zuvo Update Available",
         "An update for Zuvo is available.\nDownload Zuvo 2.1?",
         false,
         {"Yes", "No"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMessageBox> box = c.make();
        EXPECT_EQ(box->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(box->informativeText(), QString::fromUtf8(c.information));
        if (c.logo) {
            // Images of different formats do not compare equal, and the trip through a pixmap may
            // change the format, so both sides are brought to one format first.
            EXPECT_EQ(box->iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                      bundleImage(Icon::alertLogo).convertToFormat(QImage::Format_ARGB32));
        } else {
            EXPECT_EQ(box->icon(), QMessageBox::Information);
        }
        const QList<QAbstractButton*> buttons = shownButtons(*box);
        if (c.buttons.isEmpty()) {
            ASSERT_EQ(buttons.size(), 1);  // the one default button
        } else {
            ASSERT_EQ(buttons.size(), c.buttons.size());
            // First and second by their responses, whatever order the style lays them out in.
            for (QAbstractButton* button : buttons) {
                // The position in the table gives the expected response: "Yes" is 0 and answers
                // ZUVAlertFirstButtonReturn, "No" is 1 and answers one more.
                const int index = c.buttons.indexOf(button->text());
                ASSERT_GE(index, 0) << button->text().toStdString();
                // The same box is clicked once for each button, hidden each time, so its response
                // has to follow the latest click and not keep the first.
                box->hide();
                button->click();
                EXPECT_EQ(ZUVAlert::response(*box), ZUVAlertFirstButtonReturn + index);
            }
            EXPECT_EQ(box->defaultButton()->text(), c.buttons.front());
        }
    }
}

TEST(Alerts, SingleButtonAnswersTheFirstResponse) {
    std::unique_ptr<QMessageBox> box = ZUVAlert::upToDate();
    const QList<QAbstractButton*> buttons = shownButtons(*box);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(ZUVAlert::response(*box), 0);  // not closed yet
    buttons.front()->click();
    EXPECT_EQ(ZUVAlert::response(*box), ZUVAlertFirstButtonReturn);
}

// The version comes from outside the plug-in: whatever it holds, it shows as
// it stands, never taken as a format or as markup.
TEST(Alerts, UpdateVersionIsPutInVerbatim) {
    // QString::arg would replace %1, a printf-style call would consume %s and turn %% into %, and
    // a label that detects rich text would swallow the tags. Each of these would change the text
    // compared below.
    const char* versions[] = {"2.1", "%1 %n %s", "%@ %@", "%%", "<b>3.0</b>", "a\nb", ""};
    for (const char* version : versions) {
        SCOPED_TRACE(version);
        const QString text = QString::fromUtf8(version);
        std::unique_ptr<QMessageBox> box =
            ZUVAlert::softwareUpdateAvailable({text, QUrl("file:///anything")});
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("An update for Zuvo is available.\nDownload Zuvo ") + text + "?");
        QLabel* label = informativeLabel(*box);
        ASSERT_NE(label, nullptr);
        // The informative text has a label of its own, so its format is checked as well as the
        // box's.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
    }
}

TEST(Alerts, TheAddressHasNoEffect) {
    auto a = ZUVAlert::softwareUpdateAvailable({"2.1", QUrl("https://example.org/a")});
    auto b = ZUVAlert::softwareUpdateAvailable({"2.1", QUrl()});
    EXPECT_EQ(a->text(), b->text());
    EXPECT_EQ(a->informativeText(), b->informativeText());
}

TEST(LocalizedString, UnderTheApplicationFallsBackToTheKey) {
    EXPECT_EQ(ZUVLocalizedString("Yes", "Yes button"), QStringLiteral("Yes"));
}

// QCursor puts the hot spot at the centre of the pixmap when none is given, so (0, 0) has to be
// passed explicitly.
TEST(Cursors, HotSpotIsTheImagesTopLeft) {
    for (Icon icon : {Icon::penCursor, Icon::penCursorAdd, Icon::penCursorSub}) {
        const QCursor c = cursor(icon);
        EXPECT_EQ(c.hotSpot(), QPoint(0, 0));
        EXPECT_EQ(c.pixmap().size(), bundleImage(icon).size());
    }
}

}  // namespace
