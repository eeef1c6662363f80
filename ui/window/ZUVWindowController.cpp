/*
 * Runs the plugin's dialog from loading to the answer for its caller. It joins the mask
 * controller, the settings, the tools coordinator and the preview controller: a control writes a
 * setting, the settings ask for a preview through hooks, and change signals bring the value back
 * to the controls. window() loads the dialog on first use, showPluginWindow runs it modally, and
 * OK, Cancel and the close button end in stopModalWithCode. The intensity map and the color space
 * are made when first asked for and then kept.
 */
#include "window/ZUVWindowController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <climits>
#include <cmath>

#include "bridge/ZUVBridge.h"
#include "bridge/ZUVProxy.h"
#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "foundation/ZUVAlert.h"
#include "foundation/ZUVApplication.h"
#include "foundation/ZUVLog.h"
#include "foundation/ZUVProgressIndicator.h"
#include "foundation/ZUVSliderComboView.h"
#include "masks/Cursor.h"
#include "masks/IntensityMask.h"
#include "masks/Mask.h"
#include "masks/ZUVMaskController.h"
#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVPreviewController.h"
#include "ui_ZUVWindowController.h"
#include "window/ColorTuple.h"
#include "window/ZUVAboutWindowController.h"
#include "window/ZUVSettingsWindowController.h"
#include "window/ZUVSplashWindowController.h"
#include "window/ZUVUpdateSource.h"
#include "window/ZUVWindowView.h"

namespace {

// The window: every way of closing it goes through the controller's Cancel,
// which waits for the preview's queue. Escape first ends an outline being
// drawn and cancels only when there is none.
class MainWindow : public QDialog {
public:
    explicit MainWindow(ZUVWindowController* controller) : controller(controller) {}

    void reject() override {
        if (!controller->deleteCurrentPath()) controller->cancelPressed();
    }

protected:
    // Keys reach here when the focused widget declined them; the tool input
    // decides first, Escape included, before the dialog's own handling.
    // Return in a text field belongs to that field (it ends its edit there),
    // so it never reaches the default button and ends the dialog.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && editingText()) {
            event->accept();
            return;
        }
        // An Escape that the controller does not take reaches QDialog, which calls reject above.
        if (controller->keyDown(event))
            event->accept();
        else
            QDialog::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        controller->keyUp(event);
        event->accept();
    }

    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the window open; it goes away when the modal run ends and
        // showPluginWindow hides it.
        event->ignore();
        controller->cancelPressed();
    }

private:
    // Whether the keyboard focus is in one of this window's text fields
    // (value fields, the zoom field, a mask name editor).
    bool editingText() const {
        QWidget* focus = QApplication::focusWidget();
        // Focus in another window, such as the color dialog, does not count.
        if (!focus || focus->window() != this) return false;
        // An editable combo box has the focus itself, not its inner line edit. One with fixed
        // choices is no text field, so Return there goes the ordinary way.
        if (const auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable();
        return qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
               qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
    }

    ZUVWindowController* controller;
};

// A number with at least one decimal, as the log shows image sizes.
QString decimal(double value) {
    // to_chars writes the shortest text that reads back as the same number, which fits in 64
    // characters. 4000 comes out without a point and becomes 4000.0; 0.5 stays as it is, as do
    // exponents, infinities and NaN.
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    QString s = QString::fromLatin1(text, int(end - text));
    if (!s.contains('.') && !s.contains('e') && !s.contains("inf") && !s.contains("nan")) s += ".0";
    return s;
}

void showColor(QPushButton* well, const QColor& color) {
    // HexRgb leaves out the alpha, so a half-transparent red is shown as the opaque #ff0000.
    well->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #808080;")
                            .arg(color.name(QColor::HexRgb)));
}

}  // namespace

ZUVWindowController::ZUVWindowController(QObject* parent)
    : QObject(parent), maskController_(std::make_unique<ZUVMaskController>(this)) {
    // The parts are built in the order they need one another: the settings take the mask
    // controller, and the tools point at both.
    ZUVBoundSettings::Hooks hooks;
    hooks.requestPreview = [this](std::optional<QRectF> rect, UpdateReason reason) {
        requestPreview(rect, reason);
    };
    hooks.showSizeCursor = [this](int radius, const QColor& color) {
        showSizeCursor(radius, color);
    };
    // The zoom can change before the dialog is loaded, when there is no preview controller to
    // tell; startUp passes the zoom on itself.
    hooks.zoomChanged = [this](double zoom) {
        if (previewController_) previewController_->setZoomFactor(zoom);
    };
    settings_ = std::make_unique<ZUVBoundSettings>(*maskController_, std::move(hooks));
    using S = ZUVBoundSettings;
    using C = ZUVWindowController;
    // Pairs each listed change signal of the settings with this controller's member of the same
    // name. A new setting needs a row here to be announced by the controller too.
    const std::pair<void (S::*)(), void (C::*)()> notifications[] = {
        {&S::darkDefectsChanged, &C::darkDefectsChanged},
        {&S::brightDefectsChanged, &C::brightDefectsChanged},
        {&S::detectionIntensityChanged, &C::detectionIntensityChanged},
        {&S::tileSizeChanged, &C::tileSizeChanged},
        {&S::adaptiveRecognitionChanged, &C::adaptiveRecognitionChanged},
        {&S::defectColorChanged, &C::defectColorChanged},
        {&S::brushSizeChanged, &C::brushSizeChanged},
        {&S::brushIntensityChanged, &C::brushIntensityChanged},
        {&S::eraserSizeChanged, &C::eraserSizeChanged},
        {&S::previewPrecisionChanged, &C::previewPrecisionChanged},
        {&S::zoomFactorChanged, &C::zoomFactorChanged},
    };
    for (const auto& [from, to] : notifications) connect(settings_.get(), from, this, to);

    ZUVToolsCoordinator::Window tools;
    // The lambdas read the members when they are called, since the preview controller and the
    // window do not exist before load. window_ is read directly because window() would start the
    // loading.
    tools.preview = [this] { return previewController_; };
    tools.window = [this] { return window_.get(); };
    tools.masks = maskController_.get();
    tools.settings = settings_.get();
    tools.intensityMask = [this]() -> IntensityMask& { return intensityMask(); };
    tools.listener = this;
    tools.trackingOwner = this;
    tools.zoomIn = [this] { zoomIn(); };
    tools.zoomOut = [this] { zoomOut(); };
    tools.zoomFit = [this] { zoomFit(); };
    tools.cancel = [this] { cancelPressed(); };
    tools_ = std::make_unique<ZUVToolsCoordinator>(std::move(tools));
    // The mask list's selection is the window's.
    connect(maskController_.get(), &ZUVMaskController::selectionChanged, this, [this] {
        // A selected row becomes a list of one, so row 2 gives {2}; no selection gives nullopt,
        // not an empty list. tools_ must exist by now, because setSelectedMasks uses it.
        const auto row = maskController_->selectedRow();
        setSelectedMasks(row ? std::optional<std::vector<int>>(std::vector<int>{int(*row)})
                             : std::nullopt);
    });
}

ZUVWindowController::~ZUVWindowController() {
    // The preview controller waits for its queue before anything it reads goes.
    delete previewController_;
    // Whatever still asks for the preview controller during the rest of the destruction finds
    // null, not a dangling pointer.
    previewController_ = nullptr;
}

ZUVProgressIndicator* ZUVWindowController::progressIndicator() const {
    return ui_ ? ui_->progressIndicator : nullptr;
}
ZUVSliderComboView* ZUVWindowController::defectDetectionSlider() const {
    return ui_ ? ui_->defectDetectionSlider : nullptr;
}
ZUVSliderComboView* ZUVWindowController::tileSizeSlider() const {
    return ui_ ? ui_->tileSizeSlider : nullptr;
}

QWidget* ZUVWindowController::window() {
    // load sets window_ before anything else, so a call of window() during the loading gets the
    // unfinished window and does not load again.
    if (!window_) load();
    return window_.get();
}

// ---- Loading and start-up ----

void ZUVWindowController::load() {
    window_ = std::make_unique<MainWindow>(this);
    ui_ = std::make_unique<Ui::ZUVWindowController>();
    ui_->setupUi(static_cast<QDialog*>(window_.get()));

    // Set before the progress signals are connected below, since their handlers end the program
    // without it.
    progress_ = ui_->progressIndicator;
    progress_->hide();

    // The working copy reads the host's pixels now; the intensity map is made
    // with it, before any request, since every run reads it.
    previewController_ = new ZUVPreviewController(nullptr, nullptr);
    previewController_->setDelegate(this);
    // The one window view: the frame round the image panes, so that the
    // gaps, the split divider and the scroll bars show the crosshair, as the
    // panes do under no tool. The side panel and the control rows are not
    // window views: their controls would take the crosshair too.
    auto* imageArea = new ZUVWindowView;
    imageArea->setObjectName("imageArea");
    auto* imageAreaLayout = new QVBoxLayout(imageArea);
    imageAreaLayout->setContentsMargins(0, 0, 0, 0);
    imageAreaLayout->addWidget(previewController_->previewWidget());
    ui_->previewContainer->layout()->addWidget(imageArea);
    // Called just to create the map. Its size comes from the preview controller, which must
    // therefore exist already.
    intensityMask();
    connect(previewController_, &ZUVPreviewController::progressChanged, this,
            &ZUVWindowController::fractionCompleted);
    connect(previewController_, &ZUVPreviewController::progressHidden, this,
            &ZUVWindowController::hideProgress);

    ui_->defectDetectionSlider->setLabel(
        ZUVLocalizedString("Detection Intensity", "The label of the detection intensity slider."));
    // The ranges are set before bindControls puts the stored values into the sliders.
    ui_->defectDetectionSlider->setRange(kMinDetectionIntensity, kMaxDetectionIntensity);
    ui_->tileSizeSlider->setLabel(
        ZUVLocalizedString("Tile Size", "The label of the tile size intensity slider."));
    ui_->tileSizeSlider->setRange(kMinTileSize, kMaxTileSize);
    bindControls();
    setUpViews();
    setUpMasks();
    setUpPresets();
    setUpToolInput();

    // The keyboard reaches the detection field first after the buttons.
    QWidget::setTabOrder(ui_->okButton, ui_->defectDetectionSlider->textField());

    // Comes last because it works with the views, controls and tools set up above.
    startUp();
}

void ZUVWindowController::startUp() {
    ZUVSplashWindowController().show(splashDuration);
    // Asked once a run; the notice comes whenever the answer does.
    ZUVUpdateSource::shared().check(this, [this] { checkUpdate(); });

    // The recorded frame is used if enough of it lies on a present screen; otherwise the window is
    // centered on the primary one. With an area of 1920 by 1080 at the origin and a window of 800
    // by 600, the centers are (959, 539) and (399, 299), so it moves to (560, 240).
    if (const auto frame = restoredFrame(settings_->parameters().windowFrame, [] {
            std::vector<QRect> areas;
            for (QScreen* screen : QGuiApplication::screens())
                areas.push_back(screen->availableGeometry());
            return areas;
        }()))
        window_->setGeometry(*frame);
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());

    previewController_->setSelectedSegment(int(settings_->parameters().previewTab));
    // Written straight into the parameters, which sends no change signal and calls no hook, so the
    // preview and the zoom controls are told separately in the next lines.
    settings_->parameters().zoomFactor = startupZoom(settings_->parameters().zoomFactor);
    previewController_->setZoomFactor(settings_->parameters().zoomFactor);
    previewCoordinator_->showZoomInControls();
    previewCoordinator_->startNavigator();

    log("Starting...");
    const QSizeF size = previewController_->originalImage().size();
    log("Image size: (" + decimal(size.width()) + ", " + decimal(size.height()) + ")");
    updateNavigatorFrame();
    loadPresetsFromStorage();

    // Started after the tab, the zoom and the presets are in place, so the preview does not begin
    // with values about to change.
    previewController_->start();
}

double ZUVWindowController::startupZoom(double recorded) {
    // A record that cannot be a zoom (NaN, infinity, zero or a negative number) opens the image at
    // 1.0; other values are brought into the window's range.
    if (!std::isfinite(recorded) || recorded <= 0) return 1.0;
    return clamped(recorded, minWindowZoom, maxWindowZoom);
}

std::optional<QRect> ZUVWindowController::restoredFrame(const VRect& r,
                                                        const std::vector<QRect>& screens) {
    // Four zeros stand for no recorded frame.
    if (r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0) return std::nullopt;
    // Worked out in 64 bits, so that edges far apart cannot overflow. Empty, reversed and
    // oversized frames are refused before the sizes are narrowed to int.
    const int64_t width = int64_t(r.right) - r.left, height = int64_t(r.bottom) - r.top;
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return std::nullopt;
    const QRect frame(r.left, r.top, int(width), int(height));
    // Enough of the window must lie on a screen to be seen and moved back.
    for (const QRect& screen : screens) {
        const QRect overlap = screen.intersected(frame);
        // A piece of 50 by 30 pixels must show, or the full side where the window is smaller than
        // that. For a window 800 pixels wide on a screen 1920 wide at the origin, a left edge of
        // 1870 leaves 50 and passes, while 1880 leaves 40 and fails.
        if (overlap.width() >= std::min(frame.width(), 50) &&
            overlap.height() >= std::min(frame.height(), 30))
            return frame;
    }
    return std::nullopt;
}

VRect ZUVWindowController::frameRecord(const QRect& frame) {
    return vrect::fromRect(QRectF(frame));
}

// ---- Bindings ----

namespace {

template <class Settings, class Getter, class Setter, class Notify>
void bindCheckBox(Settings* c, QCheckBox* box, Getter get, Setter set, Notify notify) {
    box->setChecked((c->*get)());
    // clicked comes from a user's click and not from setChecked, so showing a setting in the box
    // does not call the setter again.
    QObject::connect(box, &QCheckBox::clicked, c, [c, set](bool on) { (c->*set)(on); });
    QObject::connect(c, notify, box, [c, box, get] {
        // Keeps toggled from being sent when the box merely follows its setting.
        const QSignalBlocker blocker(box);
        box->setChecked((c->*get)());
    });
}

template <class Settings, class Getter, class Setter, class Notify>
void bindSlider(Settings* c, ZUVSliderComboView* slider, Getter get, Setter set, Notify notify) {
    slider->setDoubleValue((c->*get)());
    // The fraction is cut off on the way to the setting: 12.7 is stored as 12. With the settings
    // as context, the connection ends when either side is destroyed.
    QObject::connect(slider, &ZUVSliderComboView::action, c,
                     [c, slider, set] { (c->*set)(int(slider->doubleValue())); });
    // Lets the slider follow a value that was set elsewhere, not just by its own action.
    QObject::connect(c, notify, slider, [c, slider, get] { slider->setDoubleValue((c->*get)()); });
}

}  // namespace

void ZUVWindowController::bindControls() {
    using S = ZUVBoundSettings;
    using C = ZUVWindowController;
    // Needs the form to be set up, and runs once: a second call would double the connections.
    S* s = settings_.get();
    bindSlider(s, ui_->defectDetectionSlider, &S::detectionIntensity, &S::setDetectionIntensity,
               &S::detectionIntensityChanged);
    bindSlider(s, ui_->tileSizeSlider, &S::tileSize, &S::setTileSize, &S::tileSizeChanged);
    bindCheckBox(s, ui_->darkDefectsCheckBox, &S::darkDefects, &S::setDarkDefects,
                 &S::darkDefectsChanged);
    bindCheckBox(s, ui_->brightDefectsCheckBox, &S::brightDefects, &S::setBrightDefects,
                 &S::brightDefectsChanged);
    bindCheckBox(s, ui_->adaptiveRecognitionCheckBox, &S::adaptiveRecognition,
                 &S::setAdaptiveRecognition, &S::adaptiveRecognitionChanged);
    bindCheckBox(s, ui_->previewPrecisionCheckBox, &S::previewPrecision, &S::setPreviewPrecision,
                 &S::previewPrecisionChanged);

    QPushButton* well = ui_->defectColorWell;
    showColor(well, s->defectColor());
    connect(s, &S::defectColorChanged, well, [s, well] { showColor(well, s->defectColor()); });
    ::addAction(well, [this](QPushButton*) {
        // open returns at once, so the dialog lives on the heap and deletes itself on closing.
        // colorSelected is sent when a color is accepted, so cancelling leaves the setting as it
        // was.
        auto* dialog = new QColorDialog(defectColor(), window_.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QColorDialog::colorSelected, settings_.get(), &S::setDefectColor);
        dialog->open();
    });

    connect(ui_->okButton, &QPushButton::clicked, this, &C::okPressed);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &C::cancelPressed);
}

void ZUVWindowController::notifySelectionDependents() { settings_->notifySelectionDependents(); }

// ---- The modal run ----

bool ZUVWindowController::showPluginWindow() {
    // The first run loads the dialog. Later ones reuse it, since it is hidden after a run and not
    // destroyed.
    QWidget* w = window();
    if (!w) return false;
    ui_->okButton->setFocus();
    if (!previewController_->isFilterPrepare()) {
        log("Error: Filter is not prepare because the image is too large.");
        // The dialog stays open without a preview: OK still filters the
        // whole image, which needs no working copy.
        QMessageBox* alert = ZUVAlert::imageTooLarge().release();
        // setParent without the window flags would make the alert a plain child widget inside the
        // dialog. release gave up its ownership, so it deletes itself on closing.
        alert->setParent(w, alert->windowFlags());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        // Opened from the event loop, so it appears once the modal run below is under way.
        QTimer::singleShot(0, alert, [alert] { alert->open(); });
    }
    // Reset before the run: left true by an earlier one, it would make stopModalWithCode ignore OK
    // and Cancel.
    closing_ = false;
    const int code = ZUVModal::run(w);
    w->hide();
    return code == 1;
}

void ZUVWindowController::stopModalWithCode(int code) {
    // The first request to close decides. A Cancel that arrives after OK is dropped, and the code
    // 1 stands.
    if (closing_) return;
    closing_ = true;
    log("Closing with code " + QString::number(code) + "...");
    if (ZUVNavigatorPanelController* navigator = navigatorController()) navigator->orderOut();
    // The cancelling comes before the stop, because showPluginWindow returns to its caller once
    // the run has ended.
    previewController_->cancelProcessing(true);
    ZUVModal::stop(window_.get(), code);
}

void ZUVWindowController::okPressed() {
    if (window_) {
        // The frame and the chosen tab are recorded before the run is stopped, and on OK alone;
        // cancelPressed leaves the earlier record as it was.
        settings_->parameters().windowFrame = frameRecord(window_->geometry());
        settings_->parameters().previewTab = int32_t(previewController_->selectedSegment());
    }
    stopModalWithCode(1);
}

void ZUVWindowController::cancelPressed() { stopModalWithCode(0); }

void ZUVWindowController::hideProgress() {
    if (!progress_) qFatal("ZUVWindowController: progress without its indicator");
    progress_->hide();
}

void ZUVWindowController::fractionCompleted(double f) {
    if (!progress_) qFatal("ZUVWindowController: progress without its indicator");
    // 0 resets the bar and 1 or more hides it; a value between, such as 0.4, just moves it. The
    // value is set in all three cases.
    if (f == 0)
        progress_->reset(1.0);
    else if (f >= 1)
        hideProgress();
    progress_->setValue(f);
}

void ZUVWindowController::setSelectedMasks(std::optional<std::vector<int>> rows) {
    selectedMasks_ = std::move(rows);
    // An outline begun under the old selection is ended before the tracking areas and the preview
    // are renewed, so that both are brought up to date without it.
    deleteCurrentPath();
    tools_->updateMaskTrackingAreas();
    if (previewController_) previewController_->refreshPreview(std::nullopt);
    notifySelectionDependents();
}

// ---- Bound settings ----

std::optional<QRectF> ZUVWindowController::rectForSelectedMask() const {
    return settings_->rectForSelectedMask();
}

void ZUVWindowController::requestPreview(std::optional<QRectF> rect, UpdateReason reason) {
    // Asking for a preview before the loading ends the program, unlike a change of zoom, which is
    // passed over quietly.
    if (!previewController_) qFatal("ZUVWindowController: no preview controller");
    previewController_->updatePreview(rect, reason);
}

// This accessor and those after it keep no state of their own: they forward to settings_, whose
// change signals the constructor connects to this controller.
bool ZUVWindowController::darkDefects() const { return settings_->darkDefects(); }
void ZUVWindowController::setDarkDefects(bool value) { settings_->setDarkDefects(value); }
bool ZUVWindowController::brightDefects() const { return settings_->brightDefects(); }
void ZUVWindowController::setBrightDefects(bool value) { settings_->setBrightDefects(value); }
int ZUVWindowController::detectionIntensity() const { return settings_->detectionIntensity(); }
void ZUVWindowController::setDetectionIntensity(int value) {
    settings_->setDetectionIntensity(value);
}
int ZUVWindowController::tileSize() const { return settings_->tileSize(); }
void ZUVWindowController::setTileSize(int value) { settings_->setTileSize(value); }
bool ZUVWindowController::adaptiveRecognition() const { return settings_->adaptiveRecognition(); }
void ZUVWindowController::setAdaptiveRecognition(bool value) {
    settings_->setAdaptiveRecognition(value);
}
QColor ZUVWindowController::defectColor() const { return settings_->defectColor(); }
void ZUVWindowController::setDefectColor(const QColor& color) { settings_->setDefectColor(color); }
int ZUVWindowController::brushSize() const { return settings_->brushSize(); }
void ZUVWindowController::setBrushSize(int value) { settings_->setBrushSize(value); }
int ZUVWindowController::brushIntensity() const { return settings_->brushIntensity(); }
void ZUVWindowController::setBrushIntensity(int value) { settings_->setBrushIntensity(value); }
int ZUVWindowController::eraserSize() const { return settings_->eraserSize(); }
void ZUVWindowController::setEraserSize(int value) { settings_->setEraserSize(value); }
bool ZUVWindowController::previewPrecision() const { return settings_->previewPrecision(); }
void ZUVWindowController::setPreviewPrecision(bool value) { settings_->setPreviewPrecision(value); }
double ZUVWindowController::zoomFactor() const { return settings_->zoomFactor(); }
void ZUVWindowController::setZoomFactor(double value) { settings_->setZoomFactor(value); }

// The tool's cursor at the new size over the image, until the pane's next
// cursor update.
void ZUVWindowController::showSizeCursor(int radius, const QColor& color) {
    // The radius is scaled by the zoom so that the cursor has the tool's size as seen on screen:
    // 10 at a zoom of 2.0 gives 20.
    if (ZUVTiledImageView* view = previewController_ ? tools_->selectedImageView() : nullptr)
        view->viewport()->setCursor(toolCursor(radius * zoomFactor(), color));
}

// ---- Window delegate ----

FilterSettings ZUVWindowController::activeFilterParameters() const { return settings_->active(); }

void ZUVWindowController::setActiveFilterParameters(const FilterSettings& settings) {
    settings_->setActive(settings);
}

MaskBitmaps ZUVWindowController::maskBitmaps() {
    MaskBitmaps bitmaps = maskController_->filterMaps();
    // A pointer to the map this controller owns, so the returned bitmaps must not outlive the
    // controller.
    bitmaps.intensity = &intensityMask();
    return bitmaps;
}

std::optional<NativeColor> ZUVWindowController::nativeDefectColor() const {
    return ColorTuple::native(defectColor(), colorspace());
}

QSizeF ZUVWindowController::maskSize() const {
    if (!previewController_) qFatal("ZUVWindowController: no preview controller");
    return previewController_->imageSize();
}

void ZUVWindowController::cancelProcessing() {
    if (!previewController_) qFatal("ZUVWindowController: no preview controller");
    // Unlike stopModalWithCode, this cancels the work under way and leaves the dialog open.
    filterProgressCancel();
    previewController_->cancelProcessing(false);
    hideProgress();
}

void ZUVWindowController::updatePreview() {
    requestPreview(std::nullopt, UpdateReason::activeMask);
}

void ZUVWindowController::updateNavigatorFrame() {
    if (!previewController_) qFatal("ZUVWindowController: no preview controller");
    if (previewCoordinator_) previewCoordinator_->updateNavigatorFrame();
}

bool ZUVWindowController::deleteCurrentPath() { return tools_->deleteCurrentPath(); }

IntensityMask& ZUVWindowController::intensityMask() {
    // Made at the size the preview controller reports on first use. The size is not looked at
    // again afterwards, so a call before that controller exists ends the program.
    if (!intensityMask_) intensityMask_ = std::make_unique<IntensityMask>(maskSize());
    return *intensityMask_;
}

std::optional<ProxyColorSpace> ZUVWindowController::colorspace() const {
    // Looked up on first use and kept for later calls, which is why a const method writes a
    // member.
    if (!colorspace_) colorspace_ = ZUVProxy::colorspace();
    return *colorspace_;
}

MaskInfo ZUVWindowController::maskInfo() {
    // Taken as non-const because bits() gives writable memory; it first makes a copy of its own
    // for an image that shares its data with another QImage.
    QImage& bitmap = intensityMask().bitmap();
    QImage& brush = intensityMask().brushBitmap();
    // Kept until the next read, so that the host can copy what info points to.
    handedMaps_ = maskBitmaps();
    std::vector<FilterMap>& maps = handedMaps_.filterMaps;
    // MaskInfo holds the row length and the number of maps in 32 bits, so larger values stop the
    // program instead of being cut to a wrong layout.
    if (bitmap.bytesPerLine() > INT32_MAX || maps.size() > size_t(INT32_MAX))
        qFatal("ZUVWindowController: mask layout beyond 32 bits");
    MaskInfo info{};
    // The plane and row sizes are read from the intensity bitmap. A null image gives a null data
    // pointer.
    info.bytesPerPlane = bitmap.sizeInBytes();
    info.bytesPerRow = int32_t(bitmap.bytesPerLine());
    info.intensityData = bitmap.isNull() ? nullptr : bitmap.bits();
    info.brushData = brush.isNull() ? nullptr : brush.bits();
    info.mapCount = int32_t(maps.size());
    info.maps = maps.data();
    return info;
}

std::vector<const MaskPath*> ZUVWindowController::maskPaths() const {
    // The selected mask's path comes first, then the outline being drawn; either may be absent,
    // and the list may be empty. The pointers are borrowed and keep no path alive, so use them
    // before the selection or the outline changes.
    std::vector<const MaskPath*> paths;
    if (const std::shared_ptr<MaskPath> selected = maskController_->selectedMaskPath())
        paths.push_back(selected.get());
    if (const auto& current = tools_->toolInput().currentPath) paths.push_back(current.get());
    return paths;
}
