#include "window/ZUVWindowController.h"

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

#include "masks/MaskPath.h"
#include "foundation/Resources.h"
#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "foundation/ZUVSliderComboView.h"
#include "ui_ZUVWindowController.h"

namespace {

// The window's moves, size and showing, for the navigator.
class WindowWatcher : public QObject {
public:
    WindowWatcher(QObject* parent, std::function<void()> moved, std::function<void()> resized,
                  std::function<void()> shown)
        : QObject(parent), moved(std::move(moved)), resized(std::move(resized)), shown(std::move(shown)) {}

protected:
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
    const std::optional<QPoint> at = ZUVWindowController::navigatorPosition(
        frame, panel->frameGeometry().size(), screen ? screen->availableGeometry() : frame);
    if (!at) {
        navigator->orderOut();
        return;
    }
    // The frame's corner, as the window system places it.
    panel->move(*at + (panel->pos() - panel->frameGeometry().topLeft()));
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
    return size.width() > 1920 && size.height() > 1080 ? Icon::tvxLogo2x : Icon::tvxLogo;
}

// The slider moves in whole steps, so it holds the zoom in percent.
int sliderPercent(double zoom) { return int(std::lround(zoom * 100)); }

}  // namespace

std::optional<QPoint> ZUVWindowController::navigatorPosition(const QRect& window, const QSize& panel,
                                                             const QRect& screen) {
    const int gap = 8;
    auto along = [](int start, int length, int low, int high) {
        return std::max(low, std::min(start, high - length + 1));
    };
    const int y = along(window.top(), panel.height(), screen.top(), screen.bottom());
    const int x = along(window.left(), panel.width(), screen.left(), screen.right());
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

void ZUVWindowController::setUpViews() {
    ZUVPreviewViews* views = previewController_->views();
    if (!views) qFatal("ZUVWindowController: the preview has no views");
    views->setZoomHost(this);
    views->setMaskPainter([this](QPainter& painter, qreal zoom) {
        for (const MaskPath* path : maskPaths()) path->drawPath(painter, zoom);
    });

    // The mode segments go where the form keeps room for them.
    auto* segmentsRow = new QHBoxLayout(ui_->segmentedControl);
    segmentsRow->setContentsMargins(0, 0, 0, 0);
    segmentsRow->addWidget(views->segmentedControl());

    QWidget* controls = ui_->zoomControls;
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    QToolButton* hand = toolButton(controls, "handButton", QString(),
                                   ZUVLocalizedString("Hand tool", "The tip of the hand button."));
    hand->setIcon(QIcon(QPixmap::fromImage(bundleImage(Icon::hand))));
    hand->setCheckable(true);
    connect(hand, &QToolButton::clicked, this, [this] { handButton(); });
    handToolButton_ = hand;
    row->addWidget(hand);

    QToolButton* out = toolButton(controls, "zoomOutButton", QStringLiteral("\u2212"),
                                  ZUVLocalizedString("Zoom out", "The tip of the zoom out button."));
    connect(out, &QToolButton::clicked, this, &ZUVWindowController::zoomOut);
    row->addWidget(out);
    QToolButton* in = toolButton(controls, "zoomInButton", QStringLiteral("+"),
                                 ZUVLocalizedString("Zoom in", "The tip of the zoom in button."));
    connect(in, &QToolButton::clicked, this, &ZUVWindowController::zoomIn);
    row->addWidget(in);

    auto* combo = new ZUVZoomComboBox(controls);
    combo->setObjectName("zoomComboBox");
    connect(combo, &ZUVZoomComboBox::zoomChosen, this, &ZUVWindowController::setZoomFactor);
    zoomComboBox_ = combo;
    row->addWidget(combo);

    auto* slider = new ZUVSlider(controls);
    slider->setObjectName("zoomSlider");
    slider->setRange(sliderPercent(minWindowZoom), sliderPercent(maxWindowZoom));
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setMinimumWidth(120);
    connect(slider, &QSlider::valueChanged, this,
            [this](int percent) { setZoomFactor(percent / 100.0); });
    zoomSlider_ = slider;
    row->addWidget(slider);

    QToolButton* fit = toolButton(controls, "zoomFitButton",
                                  ZUVLocalizedString("Fit", "The title of the zoom to fit button."),
                                  ZUVLocalizedString("Zoom to fit", "The tip of the zoom to fit button."));
    connect(fit, &QToolButton::clicked, this, &ZUVWindowController::zoomFit);
    row->addWidget(fit);
    row->addStretch();

    QToolButton* about = toolButton(controls, "aboutZuvoButton",
                                    ZUVLocalizedString("About Zuvo", "The title of the about button."),
                                    QString());
    about->setAutoRaise(true);
    QPalette palette = about->palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 122, 255));
    about->setPalette(palette);
    connect(about, &QToolButton::clicked, this, &ZUVWindowController::openAbout);
    aboutZuvoButton_ = about;
    row->addWidget(about);

    auto* logo = new QLabel(controls);
    logo->setObjectName("tvxLogoView");
    const QImage logoImage = bundleImage(logoForScreen(QGuiApplication::primaryScreen()));
    if (!logoImage.isNull())
        logo->setPixmap(QPixmap::fromImage(
            logoImage.scaledToHeight(24, Qt::SmoothTransformation)));
    row->addWidget(logo);

    connect(this, &ZUVWindowController::zoomFactorChanged, this,
            &ZUVWindowController::showZoomInControls);
    showZoomInControls();

    auto* navigator = new ZUVNavigatorPanelController(window_.get());
    navigator->setDelegate(views);
    navigator_ = navigator;
    connect(views, &ZUVPreviewViews::visibleRectChanged, this,
            [this] {
                if (previewController_) updateNavigatorFrame();
            },
            Qt::DirectConnection);
    // The navigator follows the window: placed beside it again whenever it
    // moves or changes size, once start-up has shown it.
    auto follow = [this] {
        if (navigator_ && navigatorShown_ && !closing_ && window_ && window_->isVisible())
            placeBeside(navigator_, window_.get());
    };
    window_->installEventFilter(new WindowWatcher(
        window_.get(), follow,
        [this, follow] {
            keepMinimumSize();
            follow();
            if (previewController_) updateNavigatorFrame();
        },
        [this] { showNavigator(); }));
}

// A window system without a manager lets the window be made smaller than
// its layout needs; it grows back at once.
void ZUVWindowController::keepMinimumSize() {
    const QSize size = window_->size(), least = window_->minimumSize();
    if (size.width() >= least.width() && size.height() >= least.height()) return;
    QTimer::singleShot(0, window_.get(),
                       [this] { window_->resize(window_->size().expandedTo(window_->minimumSize())); });
}

void ZUVWindowController::startNavigator() {
    if (navigator_) navigator_->setPreviewImage(previewController_->originalImage());
}

void ZUVWindowController::showNavigator() {
    // After the show has laid the window out.
    QTimer::singleShot(0, navigator_, [this] {
        if (!navigator_ || !window_ || !window_->isVisible() || closing_ || !previewController_)
            return;
        // Only now do the panes know their sizes: the image starts centred.
        if (ZUVPreviewViews* views = previewController_->views())
            views->forEachImageView([](ZUVTiledImageView* view) { view->scrollToCenter(); });
        navigatorShown_ = true;
        placeBeside(navigator_, window_.get());
        updateNavigatorFrame();
    });
}

void ZUVWindowController::showZoomInControls() {
    const double zoom = zoomFactor();
    if (zoomComboBox_) zoomComboBox_->showZoom(zoom);
    if (zoomSlider_) {
        const QSignalBlocker blocker(zoomSlider_.data());
        zoomSlider_->setValue(sliderPercent(zoom));
    }
}

std::optional<QCursor> ZUVWindowController::cursorForView(QWidget* view) {
    return toolInputCursor(view);
}

void ZUVWindowController::zoomIn() { setZoomFactor(magnifier_.zoomIn(zoomFactor())); }

void ZUVWindowController::zoomOut() { setZoomFactor(magnifier_.zoomOut(zoomFactor())); }

void ZUVWindowController::zoomFit() {
    if (!previewController_ || !previewController_->views())
        qFatal("ZUVWindowController: zoom to fit without the preview");
    setZoomFactor(previewController_->views()->aspectZoomFactor());
}

ZUVSlider* ZUVWindowController::zoomSlider() const { return zoomSlider_; }
QAbstractButton* ZUVWindowController::handToolButton() const { return handToolButton_; }
QAbstractButton* ZUVWindowController::aboutZuvoButton() const { return aboutZuvoButton_; }
ZUVNavigatorPanelController* ZUVWindowController::navigatorController() const { return navigator_; }
