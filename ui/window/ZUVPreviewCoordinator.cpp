/*
 * Builds the zoom row and the navigator panel and keeps both in step with the window and the
 * settings. The settings hold the one zoom value: the buttons, the field and the slider write it
 * there, and showZoomInControls copies it back into the field and the slider. setUp comes first,
 * since it makes the controls, the navigator and the filter that watches the window. The window's
 * Show event then leads to showNavigator, which places the panel one pass of the event loop later.
 * From then on moves and resizes place it again.
 */
#include "window/ZUVPreviewCoordinator.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

#include "foundation/Resources.h"
#include "foundation/ZUVSliderComboView.h"
#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVBoundSettings.h"

namespace {

// The window's moves, size and showing, for the navigator.
class WindowWatcher : public QObject {
public:
    // The three callbacks are called without a check for empty, so each must be set.
    WindowWatcher(QObject* parent, std::function<void()> moved, std::function<void()> resized,
                  std::function<void()> shown)
        : QObject(parent),
          moved(std::move(moved)),
          resized(std::move(resized)),
          shown(std::move(shown)) {}

protected:
    // The base class answers false, so the window still handles the event after the callback has
    // run.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move) moved();
        if (event->type() == QEvent::Resize) resized();
        if (event->type() == QEvent::Show) shown();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> moved, resized, shown;
};

// Puts the navigator beside the window, or out of sight while there is no
// room beside it.
void placeBeside(ZUVNavigatorPanelController* navigator, QWidget* window) {
    QWidget* panel = navigator->window();
    const QScreen* screen = window->screen();
    const QRect frame = window->frameGeometry();
    // Without a screen the window's own frame stands in for it. No place beside the window lies
    // inside that frame, so the panel is hidden.
    const std::optional<QPoint> at = ZUVPreviewCoordinator::navigatorPosition(
        frame, panel->frameGeometry().size(), screen ? screen->availableGeometry() : frame);
    if (!at) {
        navigator->orderOut();
        return;
    }
    // The frame's corner, as the window system places it.
    panel->move(*at + (panel->pos() - panel->frameGeometry().topLeft()));
    // A panel hidden earlier for lack of room comes back here; one that is up already is only
    // moved.
    if (!panel->isVisible()) navigator->showWindow();
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text,
                        const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    // The keyboard stays with the window's own controls (Return is OK).
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The logo for the main screen: the large one only on screens beyond full HD.
Icon logoForScreen(const QScreen* screen) {
    if (!screen) return Icon::tvxLogo;
    const QSize size = screen->geometry().size();
    // Both sides must be larger: 2560x1440 gets the large logo, 2560x1080 the normal one. Qt gives
    // the size in device-independent pixels, so a 3840x2160 screen scaled by 2 counts as
    // 1920x1080.
    return size.width() > 1920 && size.height() > 1080 ? Icon::tvxLogo2x : Icon::tvxLogo;
}

// The slider moves in whole steps, so it holds the zoom in percent.
int sliderPercent(double zoom) { return int(std::lround(zoom * 100)); }

}  // namespace

ZUVPreviewCoordinator::ZUVPreviewCoordinator(Window window, QObject* parent)
    : QObject(parent), w_(std::move(window)) {}

std::optional<QPoint> ZUVPreviewCoordinator::navigatorPosition(const QRect& window,
                                                               const QSize& panel,
                                                               const QRect& screen) {
    const int gap = 8;
    auto along = [](int start, int length, int low, int high) {
        // QRect's right and bottom are inclusive, hence the + 1. On a screen spanning 0 to 1079, a
        // panel 300 high beside a window at 900 starts at min(900, 780) = 780 and ends at 1079.
        // The outer max makes a panel longer than the screen start at the screen's low edge.
        return std::max(low, std::min(start, high - length + 1));
    };
    const int y = along(window.top(), panel.height(), screen.top(), screen.bottom());
    const int x = along(window.left(), panel.width(), screen.left(), screen.right());
    // In order of preference. For a window at x 100, 800 wide, right() is 899, so the right-hand
    // place starts at 908; a panel 200 wide would start at -108 on the left. On a screen 1000 wide
    // neither fits, and the place below is tried next.
    const QPoint candidates[] = {{window.right() + 1 + gap, y},
                                 {window.left() - gap - panel.width(), y},
                                 {x, window.bottom() + 1 + gap},
                                 {x, window.top() - gap - panel.height()}};
    for (const QPoint& at : candidates) {
        const QRect placed(at, panel);
        if (screen.contains(placed) && !placed.intersects(window)) return at;
    }
    return std::nullopt;
}

// Meant to run once, with the preview and the settings set: another call would make a second
// navigator and a second window filter.
void ZUVPreviewCoordinator::setUp(QWidget* segmentsPlace, QWidget* controls) {
    ZUVPreviewViews* views = w_.preview->views();
    if (!views) qFatal("ZUVPreviewCoordinator: the preview has no views");
    // The mode segments go where the form keeps room for them.
    auto* segmentsRow = new QHBoxLayout(segmentsPlace);
    segmentsRow->setContentsMargins(0, 0, 0, 0);
    // The layout makes segmentsPlace the parent of the control, which then lives and dies with
    // that widget.
    segmentsRow->addWidget(views->segmentedControl());

    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    QToolButton* hand = toolButton(controls, "handButton", QString(),
                                   ZUVLocalizedString("Hand tool", "The tip of the hand button."));
    hand->setIcon(QIcon(QPixmap::fromImage(bundleImage(Icon::hand))));
    hand->setCheckable(true);
    // clicked follows the user's click, after the checkable button has toggled; setChecked from
    // code does not emit it.
    connect(hand, &QToolButton::clicked, this, [this] { w_.handClicked(); });
    handToolButton_ = hand;
    row->addWidget(hand);

    QToolButton* out =
        toolButton(controls, "zoomOutButton", QStringLiteral("\u2212"),
                   ZUVLocalizedString("Zoom out", "The tip of the zoom out button."));
    connect(out, &QToolButton::clicked, this, &ZUVPreviewCoordinator::zoomOut);
    row->addWidget(out);
    QToolButton* in = toolButton(controls, "zoomInButton", QStringLiteral("+"),
                                 ZUVLocalizedString("Zoom in", "The tip of the zoom in button."));
    connect(in, &QToolButton::clicked, this, &ZUVPreviewCoordinator::zoomIn);
    row->addWidget(in);

    auto* combo = new ZUVZoomComboBox(controls);
    combo->setObjectName("zoomComboBox");
    // The chosen zoom goes straight to the settings, without passing through this object.
    connect(combo, &ZUVZoomComboBox::zoomChosen, w_.settings, &ZUVBoundSettings::setZoomFactor);
    zoomComboBox_ = combo;
    row->addWidget(combo);

    auto* slider = new ZUVSlider(controls);
    slider->setObjectName("zoomSlider");
    // The range is set before valueChanged is connected. A new slider stands at 0, and a range
    // that excludes 0 moves it and emits the signal, which would overwrite the stored zoom.
    slider->setRange(sliderPercent(ZUVBoundSettings::minZoom),
                     sliderPercent(ZUVBoundSettings::maxZoom));
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setMinimumWidth(120);
    connect(slider, &QSlider::valueChanged, this,
            [this](int percent) { w_.settings->setZoomFactor(percent / 100.0); });
    zoomSlider_ = slider;
    row->addWidget(slider);

    QToolButton* fit =
        toolButton(controls, "zoomFitButton",
                   ZUVLocalizedString("Fit", "The title of the zoom to fit button."),
                   ZUVLocalizedString("Zoom to fit", "The tip of the zoom to fit button."));
    connect(fit, &QToolButton::clicked, this, &ZUVPreviewCoordinator::zoomFit);
    row->addWidget(fit);
    row->addStretch();

    QToolButton* about =
        toolButton(controls, "aboutZuvoButton",
                   ZUVLocalizedString("About Zuvo", "The title of the about button."), QString());
    about->setAutoRaise(true);
    // Changing a copy of the button's palette keeps its other colours.
    QPalette palette = about->palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 122, 255));
    about->setPalette(palette);
    connect(about, &QToolButton::clicked, this, [this] { w_.aboutClicked(); });
    aboutZuvoButton_ = about;
    row->addWidget(about);

    auto* logo = new QLabel(controls);
    logo->setObjectName("tvxLogoView");
    const QImage logoImage = bundleImage(logoForScreen(QGuiApplication::primaryScreen()));
    if (!logoImage.isNull())
        logo->setPixmap(QPixmap::fromImage(logoImage.scaledToHeight(24, Qt::SmoothTransformation)));
    row->addWidget(logo);

    // The new controls start with the stored zoom rather than their own defaults.
    showZoomInControls();

    auto* navigator = new ZUVNavigatorPanelController(w_.window);
    navigator->setDelegate(views);
    navigator_ = navigator;
    connect(
        views, &ZUVPreviewViews::visibleRectChanged, this, [this] { updateNavigatorFrame(); },
        Qt::DirectConnection);
    // The navigator follows the window: placed beside it again whenever it
    // moves or changes size, once start-up has shown it.
    auto follow = [this] {
        // Before showNavigator has run, the window's early moves and resizes must not bring the
        // panel up. While the modal run is ending or the window is hidden, the panel is left alone
        // too.
        if (navigator_ && navigatorShown_ && !closing() && w_.window->isVisible())
            placeBeside(navigator_, w_.window);
    };
    w_.window->installEventFilter(new WindowWatcher(
        w_.window, follow,
        [this, follow] {
            // The panel is placed first, then its box is updated, because a resize also changes
            // how much of the image is visible.
            keepMinimumSize();
            follow();
            updateNavigatorFrame();
        },
        [this] { showNavigator(); }));
}

// A window system without a manager lets the window be made smaller than
// its layout needs; it grows back at once.
void ZUVPreviewCoordinator::keepMinimumSize() {
    QWidget* window = w_.window;
    const QSize size = window->size(), least = window->minimumSize();
    if (size.width() >= least.width() && size.height() >= least.height()) return;
    // Deferred so that the window is not resized from inside its own resize event. The sizes are
    // read again when the timer fires, and expandedTo enlarges only the side that is too small:
    // 500x700 with a minimum of 600x400 becomes 600x700.
    QTimer::singleShot(
        0, window, [window] { window->resize(window->size().expandedTo(window->minimumSize())); });
}

// Does nothing before setUp has made the navigator or once the preview is gone.
void ZUVPreviewCoordinator::startNavigator() {
    if (navigator_ && w_.preview) navigator_->setPreviewImage(w_.preview->originalImage());
}

void ZUVPreviewCoordinator::showNavigator() {
    // After the show has laid the window out.
    QTimer::singleShot(0, navigator_, [this] {
        // The window may have been hidden, or its closing begun, between the Show event and this
        // pass, so everything is checked again.
        if (!navigator_ || !w_.window->isVisible() || closing() || !w_.preview) return;
        // Only now do the panes know their sizes: the image starts centred.
        if (ZUVPreviewViews* views = w_.preview->views())
            views->forEachImageView([](ZUVTiledImageView* view) { view->scrollToCenter(); });
        // Lets the follow callback of setUp act from now on. The flag is never reset, but each
        // later Show event centres the image and places the panel again.
        navigatorShown_ = true;
        placeBeside(navigator_, w_.window);
        updateNavigatorFrame();
    });
}

void ZUVPreviewCoordinator::showZoomInControls() {
    const double zoom = w_.settings->zoomFactor();
    if (zoomComboBox_) zoomComboBox_->showZoom(zoom);
    if (zoomSlider_) {
        // The slider holds whole percents, so a zoom of 0.333 shows as 33. Unblocked, valueChanged
        // would write 0.33 back to the settings and lose the exact zoom.
        const QSignalBlocker blocker(zoomSlider_.data());
        zoomSlider_->setValue(sliderPercent(zoom));
    }
}

// The magnifier works out the next zoom from the stored one, not from the slider's rounded value.
void ZUVPreviewCoordinator::zoomIn() {
    w_.settings->setZoomFactor(magnifier_.zoomIn(w_.settings->zoomFactor()));
}

void ZUVPreviewCoordinator::zoomOut() {
    w_.settings->setZoomFactor(magnifier_.zoomOut(w_.settings->zoomFactor()));
}

// Needs a living preview with views and ends the program otherwise, unlike updateNavigatorFrame,
// which then does nothing.
void ZUVPreviewCoordinator::zoomFit() {
    if (!w_.preview || !w_.preview->views())
        qFatal("ZUVPreviewCoordinator: zoom to fit without the preview");
    w_.settings->setZoomFactor(w_.preview->views()->aspectZoomFactor());
}

// Defined here because QPointer casts down from QObject, which needs the complete type; the header
// only declares these classes.
ZUVSlider* ZUVPreviewCoordinator::zoomSlider() const { return zoomSlider_; }
QAbstractButton* ZUVPreviewCoordinator::handToolButton() const { return handToolButton_; }
QAbstractButton* ZUVPreviewCoordinator::aboutZuvoButton() const { return aboutZuvoButton_; }
ZUVNavigatorPanelController* ZUVPreviewCoordinator::navigatorController() const {
    return navigator_;
}

void ZUVPreviewCoordinator::updateNavigatorFrame() {
    ZUVPreviewViews* views = w_.preview ? w_.preview->views() : nullptr;
    if (navigator_ && views) navigator_->setPreviewFrame(views->visibleRect());
}
