// The small controls on the offscreen platform: the delayed progress
// indicator, the hover button, the two cells and the link field; and one
// picture of them together.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVButton.h"
#include "foundation/ZUVCenteredTextFieldCell.h"
#include "foundation/ZUVLabelCell.h"
#include "foundation/ZUVProgressIndicator.h"
#include "foundation/ZUVURLTextField.h"

namespace {

// Records when the indicator is shown.
class ShowWatcher : public QObject {
public:
    // Installs itself as an event filter without taking a parent. Qt drops the filter when the
    // watcher is destroyed, so a local watcher in a test body can end before the indicator does.
    explicit ShowWatcher(QWidget* watched) { watched->installEventFilter(this); }
    int shows = 0;
    DispatchTime::Clock::time_point firstShow;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The count moves only for Show events, because && stops at the type check for others. The
        // time is taken at the first show alone, so a later one cannot overwrite it.
        if (event->type() == QEvent::Show && shows++ == 0) firstShow = DispatchTime::now();
        // False lets the event travel on to the indicator, which must still handle its own show.
        return false;
    }
};

// Gives each test an indicator that is hidden inside a visible window. The window owns the
// indicator as its child, so no test deletes it.
class ProgressIndicatorTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(200, 40);
        indicator = new ZUVProgressIndicator(&window);
        window.show();
        // Showing the window shows its children too, so the indicator is hidden again before a
        // test starts counting shows. A failed assertion here keeps the test body from running.
        indicator->hide();
        serveEvents(5);
        ASSERT_FALSE(indicator->isVisible());
    }
    QWidget window;
    ZUVProgressIndicator* indicator = nullptr;
};

TEST_F(ProgressIndicatorTest, ShownOnlyAfterItsDelay) {
    ShowWatcher watcher(indicator);
    // Taken before reset(), so the measured interval can only be longer than the real delay and
    // the lower bound below stays valid on a slow machine.
    const auto reset = DispatchTime::now();
    indicator->reset(1);
    serveEvents(20);
    EXPECT_EQ(watcher.shows, 0);
    EXPECT_DOUBLE_EQ(indicator->maximumValue(), 1);
    EXPECT_DOUBLE_EQ(indicator->value(), 0);
    ASSERT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
    // Uses the moment of the Show event rather than the moment waitUntil noticed it, which may
    // come later and would hide a show that was too early.
    EXPECT_GE(watcher.firstShow - reset, std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(indicator->value(), 0);
}

TEST_F(ProgressIndicatorTest, WorkEndingBeforeTheDelayNeverShowsIt) {
    ShowWatcher watcher(indicator);
    indicator->reset(1);
    indicator->setValue(0.5);
    indicator->hide();
    // Events are served after hide() so that a show still waiting from reset() would get its
    // chance to appear and be counted.
    serveEvents(400);
    EXPECT_EQ(watcher.shows, 0);
    // hide() clears the maximum as well as the value, so the 1 and 0.5 written above are both
    // gone.
    EXPECT_DOUBLE_EQ(indicator->maximumValue(), 0);
    EXPECT_DOUBLE_EQ(indicator->value(), 0);
}

TEST_F(ProgressIndicatorTest, ZeroMaximumStaysHidden) {
    ShowWatcher watcher(indicator);
    indicator->reset(0);
    serveEvents(400);
    EXPECT_EQ(watcher.shows, 0);
}

TEST_F(ProgressIndicatorTest, StaysVisibleUntilHidden) {
    indicator->reset(1);
    ASSERT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
    indicator->setValue(0.25);
    serveEvents(5);
    EXPECT_DOUBLE_EQ(indicator->value(), 0.25);
    // The qualified calls read the integer bar underneath, whose own range stands for 0 to
    // maximumValue(). A value of 0.25 out of 1 must land on a quarter of that range, rounded down.
    EXPECT_EQ(indicator->QProgressBar::value(), indicator->QProgressBar::maximum() / 4);
    indicator->hide();
    serveEvents(5);
    EXPECT_FALSE(indicator->isVisible());
}

// Writes from other threads are applied on the main thread, after everything
// written before them, including a burst of values split by a hide.
TEST_F(ProgressIndicatorTest, WritesFromOtherThreadsKeepTheirOrder) {
    struct Case {
        const char* name;
        std::function<void()> writes;
        double value, maximum;
    };
    // Rows run in order on the same indicator. Each contains a reset or a hide, so its expected
    // value and maximum do not depend on the row before.
    const Case cases[] = {
        {"value after reset",
         [&] {
             indicator->reset(1);
             // join() fixes the order: the write has been issued before the main thread goes on.
             // The main thread serves no events meanwhile, so whatever is queued stays queued
             // until serveEvents below.
             std::thread([&] { indicator->setValue(0.5); }).join();
         },
         0.5, 1},
        {"hide after values",
         [&] {
             std::thread([&] {
                 for (int i = 1; i <= 100; ++i) indicator->setValue(i / 100.0);
             }).join();
             // The hundred values end at 1.0, but the later hide must win, leaving 0 and 0 instead
             // of a late value from the thread.
             indicator->hide();
         },
         0, 0},
        {"values around a hide",
         [&] {
             // Steps through maximum 2, value 0.3, then both 0 by the hide, then value 0.7. The
             // result 0.7 with maximum 0 shows that the hide did not swallow the later value, and
             // that the value is not clamped to the maximum.
             indicator->reset(2);
             std::thread([&] { indicator->setValue(0.3); }).join();
             indicator->hide();
             std::thread([&] { indicator->setValue(0.7); }).join();
         },
         0.7, 0},
        {"values from eight threads end with the last",
         [&] {
             indicator->reset(1);
             std::vector<std::thread> threads;
             // All 8000 writes carry the same 0.5, so how the threads interleave does not matter.
             // Only the 0.9 written after the joins differs, and it must come out last.
             for (int t = 0; t < 8; ++t)
                 threads.emplace_back([&] {
                     for (int i = 0; i < 1000; ++i) indicator->setValue(0.5);
                 });
             for (auto& thread : threads) thread.join();
             indicator->setValue(0.9);
         },
         0.9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.writes();
        serveEvents(20);
        EXPECT_DOUBLE_EQ(indicator->value(), c.value);
        EXPECT_DOUBLE_EQ(indicator->maximumValue(), c.maximum);
    }
}

TEST_F(ProgressIndicatorTest, KeepsItsPlaceWhenHidden) {
    EXPECT_TRUE(indicator->sizePolicy().retainSizeWhenHidden());
}

// ---- Hover button ----

QIcon solidIcon(QColor color) {
    // Each call makes a new pixmap with its own cache key, so even two icons of one colour count
    // as different. Copies of one icon share the key, which is what the comparisons in ButtonTest
    // rely on.
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

class ButtonTest : public testing::Test {
protected:
    void SetUp() override {
        off = solidIcon(Qt::red);
        on = solidIcon(Qt::green);
        button = new ZUVButton(&window);
        // Both images are set before the window is shown, which the first test below depends on.
        button->setIcon(off);
        button->setAlternateIcon(on);
        window.resize(100, 60);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void enter() {
        // sendEvent delivers at once and without moving a real pointer, so the icon can be checked
        // as soon as this returns.
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }
    qint64 shown() const { return button->icon().cacheKey(); }

    QWidget window;
    ZUVButton* button = nullptr;
    QIcon off, on;
};

TEST_F(ButtonTest, TakesItsImagesBeforeItIsShown) {
    EXPECT_EQ(button->imageOff().cacheKey(), off.cacheKey());
    EXPECT_EQ(button->imageOn().cacheKey(), on.cacheKey());
}

TEST_F(ButtonTest, HoverTable) {
    struct Case {
        const char* name;
        bool enabled, checkable, checked, expectOn;
    };
    // Hovering swaps the image only on a button that is enabled and not checked. Leaving must show
    // the off image in every row.
    const Case cases[] = {
        {"enabled and off", true, false, false, true},
        {"enabled toggle, off", true, true, false, true},
        {"enabled toggle, on", true, true, true, false},
        {"disabled", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->setEnabled(c.enabled);
        // Must come before setChecked, since Qt ignores checking a button that is not checkable.
        button->setCheckable(c.checkable);
        button->setChecked(c.checked);
        button->setIcon(off);
        enter();
        EXPECT_EQ(shown(), c.expectOn ? on.cacheKey() : off.cacheKey());
        leave();
        EXPECT_EQ(shown(), off.cacheKey());
    }
}

TEST_F(ButtonTest, LeavingRestoresTheFirstImageWhateverWasSetSince) {
    // The blue icon does not replace the remembered off image: leave() alone, with no enter()
    // before it, brings the red one back.
    button->setIcon(solidIcon(Qt::blue));
    leave();
    EXPECT_EQ(shown(), off.cacheKey());
}

// ---- Cells ----

QImage grabbed(QWidget& widget) {
    // grab() renders the widget without it being shown. The image is in device pixels, so the
    // coordinates used below match widget coordinates at a pixel ratio of 1.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(LabelCell, DrawsTheMiddleThreeFifthsAndALineAlongTheBottom) {
    struct Case {
        const char* name;
        QColor background;
        QColor line;
    };
    const Case cases[] = {
        {"with a background", QColor(200, 0, 0), QColor(200, 0, 0)},
        {"without a background the line takes the text colour", QColor(), QColor(0, 0, 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, QColor(0, 0, 180));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        ZUVLabelCell cell(&window);
        cell.setBackgroundColor(c.background);
        cell.setGeometry(0, 0, 100, 20);
        window.resize(100, 20);
        const QImage image = grabbed(window);
        // In a cell 100 wide the middle three fifths run from 20 to 80, so 10 and 90 must stay
        // white and 50 takes the background. Row 10 keeps clear of the line, which lies in row 19
        // and spans the full width.
        EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::white)) << "left fifth";
        EXPECT_EQ(QColor(image.pixel(90, 10)), QColor(Qt::white)) << "right fifth";
        EXPECT_EQ(QColor(image.pixel(50, 10)),
                  c.background.isValid() ? c.background : QColor(Qt::white));
        EXPECT_EQ(QColor(image.pixel(2, 19)), c.line) << "bottom line";
        EXPECT_EQ(QColor(image.pixel(97, 19)), c.line) << "bottom line";
    }
}

TEST(CenteredTextFieldCell, DrawsItsTextInTheMiddle) {
    ZUVCenteredTextFieldCell cell(QStringLiteral("Mm"));
    cell.resize(80, 60);
    QPalette palette = cell.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    cell.setPalette(palette);
    // The rectangle is as high as one text line and centred: with a line height of 16 in this 60
    // high cell it would run from 22 to 38.
    const QRectF rect = cell.drawingRect(cell.rect());
    const qreal natural = cell.fontMetrics().height();
    EXPECT_NEAR(rect.height(), natural, 1);
    EXPECT_NEAR(rect.center().y(), 30, 0.5);

    // Ink only within the centred rectangle.
    const QImage image = grabbed(cell);
    int top = -1, bottom = -1;
    // Rows are scanned downwards, so the first dark pixel fixes top and the last one fixes bottom.
    // The alpha test matters because a fully transparent pixel can read as black and would pass
    // for ink.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 128) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    EXPECT_GE(top, int(rect.top()));
    // The extra 1 makes up for int() cutting off a fraction of the rectangle's bottom edge.
    EXPECT_LE(bottom, int(rect.bottom()) + 1);
    // The tolerance is wide because "Mm" has no descenders, so its ink does not sit exactly in the
    // middle of the line height.
    EXPECT_NEAR((top + bottom) / 2.0, 30, natural / 2);

    // A cell lower than its text line gets its whole rectangle back instead of one that starts
    // above the cell.
    ZUVCenteredTextFieldCell low(QStringLiteral("Mm"));
    low.resize(80, 5);
    EXPECT_EQ(low.drawingRect(low.rect()), QRectF(low.rect()));
}

// ---- Link field ----

}  // namespace

// Stands in for the desktop's browser (moc needs it outside the unnamed namespace).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the name "open" at run time, so renaming it would still
    // compile but no address would arrive.
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

TEST(URLTextField, OpensItsWebAddressOnClick) {
    UrlCatcher catcher;
    // The schemes that must not open are caught as well, so a wrongly opened file or ftp address
    // is counted here instead of reaching the desktop.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    struct Case {
        const char* address;
        bool opens;
    };
    const Case cases[] = {
        {"https://www.example.org/", true},
        {"http://www.example.org/manual-movies/", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        catcher.opened.clear();
        ZUVURLTextField field(QStringLiteral("www.example.org"));
        field.setUrl(QUrl(QString::fromLatin1(c.address)));
        field.resize(120, 20);
        field.show();
        QTest::mouseClick(&field, Qt::LeftButton);
        // The right click must add nothing: a valid address is expected once after both clicks,
        // not twice.
        QTest::mouseClick(&field, Qt::RightButton);
        ASSERT_EQ(catcher.opened.size(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(catcher.opened.front(), QUrl(QString::fromLatin1(c.address)));
        }
    }
    // The handlers are global to the process while catcher is local, so they are removed before it
    // goes out of scope.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// ---- One picture of the controls together ----

TEST(ControlsPicture, AllControlsInOneWindow) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zuvo controls"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // The widgets below are created without a parent. Adding them to this layout, or to one nested
    // in it, makes the window their owner.
    auto* layout = new QVBoxLayout(&window);

    auto* logo = new QLabel;
    logo->setPixmap(QPixmap::fromImage(bundleImage(Icon::tvxLogo)));
    layout->addWidget(logo);

    auto* tools = new QHBoxLayout;
    for (Icon icon : {Icon::hand, Icon::pen, Icon::brush}) {
        auto* button = new ZUVButton;
        button->setIcon(QIcon(QPixmap::fromImage(bundleImage(icon))));
        button->setIconSize(QSize(24, 24));
        button->setCheckable(true);
        tools->addWidget(button);
    }
    tools->addStretch();
    layout->addLayout(tools);

    auto* label = new ZUVLabelCell(QStringLiteral("Mask 1"));
    label->setAlignment(Qt::AlignCenter);
    label->setBackgroundColor(QColor(180, 205, 235));
    label->setMinimumSize(160, 22);
    layout->addWidget(label);

    auto* centered = new ZUVCenteredTextFieldCell(QStringLiteral("Centred text"));
    centered->setMinimumHeight(40);
    centered->setFrameShape(QFrame::Box);
    layout->addWidget(centered);

    auto* link = new ZUVURLTextField(QStringLiteral("<u>Tutorial movies</u>"));
    link->setUrl(URL::tutorial());
    layout->addWidget(link);

    auto* indicator = new ZUVProgressIndicator;
    layout->addWidget(indicator);
    window.resize(240, 230);
    window.show();
    // hide() also clears value and maximum, so it has to come before reset() and setValue(). The
    // wait then lasts until the delay has passed and the bar is in the picture.
    indicator->hide();
    indicator->reset(1);
    indicator->setValue(0.4);
    ASSERT_TRUE(waitUntil([&] { return indicator->isVisible() && indicator->value() == 0.4; }));

    const QImage picture = window.grab().toImage();
    // The grabbed image counts device pixels: at a ratio of 2 the 240 x 230 window gives 480 x
    // 460.
    EXPECT_EQ(picture.size(), window.size() * picture.devicePixelRatio());
    // The picture is saved only when this variable holds a path; otherwise the test checks just
    // its size.
    const QByteArray path = qgetenv("ZUVO_SCREENSHOT");
    if (!path.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(path)));
    }
}

}  // namespace

#include "ControlsTest.moc"
