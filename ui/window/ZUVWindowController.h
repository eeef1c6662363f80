// The dialog's main window: the one object through which the host side talks
// to the dialog. It loads its form, starts the dialog up, runs the window
// application-modally on the host's main thread, and answers the preview and
// mask controllers as their WindowDelegate. The settings the controls are
// bound to live in its ZUVBoundSettings; its own properties forward there.
#pragma once

#include <QColor>
#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZUVShared.h"
#include "masks/WindowDelegate.h"
#include "masks/ZUVToolInput.h"
#include "preview/ZUVTiledImageView.h"
#include "preview/ZUVZoomingClipView.h"
#include "window/ZUVBoundSettings.h"
#include "window/ZUVMagnification.h"
#include "window/ZUVPresets.h"
#include "window/ZUVPreviewCoordinator.h"
#include "window/ZUVToolsCoordinator.h"

enum class UpdateReason;
enum class ProxyColorSpace;
class IntensityMask;
class MaskPath;
class QScreen;
class QAbstractButton;
class QKeyEvent;
class ZUVDefectMarkingController;
class ZUVMaskController;
class ZUVMaskListView;
enum class DefectMode;
class ZUVNavigatorPanelController;
class ZUVAboutWindowController;
class ZUVPopUpButton;
class ZUVPresetsController;
class ZUVPreviewController;
class ZUVSlider;
class ZUVZoomComboBox;
class ZUVProgressIndicator;
class ZUVSettingsWindowController;
class ZUVSliderComboView;

namespace Ui {
class ZUVWindowController;
}

class ZUVWindowController : public QObject,
                            public WindowDelegate,
                            public ZUVZoomHost,
                            public PresetSettings,
                            public ZUVImageViewListener,
                            public ZUVTrackingOwner {
    Q_OBJECT
    Q_PROPERTY(bool darkDefects READ darkDefects WRITE setDarkDefects NOTIFY darkDefectsChanged)
    Q_PROPERTY(
        bool brightDefects READ brightDefects WRITE setBrightDefects NOTIFY brightDefectsChanged)
    Q_PROPERTY(int detectionIntensity READ detectionIntensity WRITE setDetectionIntensity NOTIFY
                   detectionIntensityChanged)
    Q_PROPERTY(int tileSize READ tileSize WRITE setTileSize NOTIFY tileSizeChanged)
    Q_PROPERTY(bool adaptiveRecognition READ adaptiveRecognition WRITE setAdaptiveRecognition NOTIFY
                   adaptiveRecognitionChanged)
    Q_PROPERTY(QColor defectColor READ defectColor WRITE setDefectColor NOTIFY defectColorChanged)
    Q_PROPERTY(int brushSize READ brushSize WRITE setBrushSize NOTIFY brushSizeChanged)
    Q_PROPERTY(
        int brushIntensity READ brushIntensity WRITE setBrushIntensity NOTIFY brushIntensityChanged)
    Q_PROPERTY(int eraserSize READ eraserSize WRITE setEraserSize NOTIFY eraserSizeChanged)
    Q_PROPERTY(bool previewPrecision READ previewPrecision WRITE setPreviewPrecision NOTIFY
                   previewPrecisionChanged)
    Q_PROPERTY(double zoomFactor READ zoomFactor WRITE setZoomFactor NOTIFY zoomFactorChanged)

public:
    static constexpr double minWindowZoom = ZUVBoundSettings::minZoom;
    static constexpr double maxWindowZoom = ZUVBoundSettings::maxZoom;
    // How long the splash stays up at start-up; benchmarks and tests set 0.
    static inline double splashDuration = 2.7;

    explicit ZUVWindowController(QObject* parent = nullptr);
    ~ZUVWindowController() override;

    // ---- The host launcher's side ----
    void setParameters(const Parameters& parameters) { settings_->setParameters(parameters); }
    Parameters parameters() const override { return settings_->parameters(); }
    // Runs the dialog modally; true when it ended with OK (code 1).
    bool showPluginWindow();
    // Borrowed planes and maps; valid while this controller lives and until
    // the next maskInfo read.
    MaskInfo maskInfo();
    // The outlines the preview draws over the image: the selected mask's and
    // the one being drawn, each when present.
    std::vector<const MaskPath*> maskPaths() const;

    // The window, loaded (with its start-up) on first call.
    QWidget* window();

    // ---- Actions of the window ----
    void okPressed();
    void cancelPressed();
    void stopModalWithCode(int code);
    // Any thread: the progress of the preview run under way.
    void hideProgress();
    void fractionCompleted(double fraction);
    // The mask list's selection (row indexes, or none).
    void setSelectedMasks(std::optional<std::vector<int>> rows);
    const std::optional<std::vector<int>>& selectedMasks() const { return selectedMasks_; }

    // ---- Outlets (null until the window is loaded) ----
    ZUVPreviewController* previewController() const { return previewController_; }
    ZUVMaskController* maskController() const { return maskController_.get(); }
    ZUVProgressIndicator* progressIndicator() const;
    ZUVSliderComboView* defectDetectionSlider() const;
    ZUVSliderComboView* tileSizeSlider() const;

    // ---- Bound settings ----
    // The model the controls and the presets reach; the properties below
    // forward to it.
    ZUVBoundSettings& boundSettings() const { return *settings_; }
    bool darkDefects() const;
    void setDarkDefects(bool value);
    bool brightDefects() const;
    void setBrightDefects(bool value);
    int detectionIntensity() const;
    void setDetectionIntensity(int value);
    int tileSize() const;
    void setTileSize(int value);
    bool adaptiveRecognition() const;
    void setAdaptiveRecognition(bool value);
    QColor defectColor() const override;
    void setDefectColor(const QColor& color);
    int brushSize() const;
    void setBrushSize(int value);
    int brushIntensity() const;
    void setBrushIntensity(int value);
    int eraserSize() const;
    void setEraserSize(int value);
    bool previewPrecision() const;
    void setPreviewPrecision(bool value);
    // Also the zoom of the preview's panes (their wheel and pinch come here).
    double zoomFactor() const override;
    void setZoomFactor(double value) override;

    // ---- WindowDelegate ----
    MaskBitmaps maskBitmaps() override;
    FilterSettings activeFilterParameters() const override;
    void setActiveFilterParameters(const FilterSettings& settings) override;
    std::optional<NativeColor> nativeDefectColor() const override;
    QSizeF maskSize() const override;
    void cancelProcessing() override;
    void updatePreview() override;
    void updateNavigatorFrame() override;
    bool deleteCurrentPath() override;

    // Made on first use with the image size.
    IntensityMask& intensityMask();
    std::optional<ProxyColorSpace> colorspace() const;

    // Start-up's checks of recorded values: a zoom that is not a finite
    // positive number gives 1, any other is clamped to minWindowZoom ...
    // maxWindowZoom (a stored zoom of 20 would otherwise size the views, and
    // every later OK would store it again); a frame that is empty or meets no screen's
    // available area gives none (the form's default frame stays).
    static double startupZoom(double recorded);
    static std::optional<QRect> restoredFrame(const VRect& recorded,
                                              const std::vector<QRect>& screens);
    // The window's frame as the record keeps it: top/left the smallest y/x,
    // bottom/right the largest.
    static VRect frameRecord(const QRect& frame);
    // Where the navigator's frame goes beside the window's, never over it:
    // right of it when the screen has room there, else left, else below,
    // else above; none when the window leaves no room on any side.
    static std::optional<QPoint> navigatorPosition(const QRect& window, const QSize& panel,
                                                   const QRect& screen) {
        return ZUVPreviewCoordinator::navigatorPosition(window, panel, screen);
    }

signals:
    void darkDefectsChanged();
    void brightDefectsChanged();
    void detectionIntensityChanged();
    void tileSizeChanged();
    void adaptiveRecognitionChanged();
    void defectColorChanged();
    void brushSizeChanged();
    void brushIntensityChanged();
    void eraserSizeChanged();
    void previewPrecisionChanged();
    void zoomFactorChanged();

protected:
    // Every preview request of the setters goes through here.
    virtual void requestPreview(std::optional<QRectF> rect, UpdateReason reason);
    // The rectangle of the setters' requests: none (the visible preview) for
    // an inverted selected mask, else the selected mask's bounds (none
    // without a selection).
    std::optional<QRectF> rectForSelectedMask() const;

private:
    void load();
    void startUp();
    void bindControls();
    void notifySelectionDependents();
    void showSizeCursor(int radius, const QColor& color);

    // Each concern of the window sets itself up in a source file of its own,
    // once the form is loaded and the settings are bound.
    void setUpViews();      // ZUVWindowControllerViews.cpp: the panes, ZUVPreviewCoordinator
    void setUpMasks();      // ZUVWindowControllerMasks.cpp: ZUVToolsCoordinator's panels
    void setUpPresets();    // ZUVWindowControllerPresets.cpp: presets, auxiliary windows
    void setUpToolInput();  // ZUVWindowControllerInput.cpp: to ZUVToolsCoordinator

    // Before the window: its watchers call the coordinator while it goes.
    std::unique_ptr<ZUVPreviewCoordinator> previewCoordinator_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<Ui::ZUVWindowController> ui_;
    ZUVPreviewController* previewController_ = nullptr;  // child of this controller
    std::unique_ptr<ZUVMaskController> maskController_;
    // After the mask controller, whose selection it reads: destroyed first.
    std::unique_ptr<ZUVBoundSettings> settings_;
    // After the settings and the masks it works on.
    std::unique_ptr<ZUVToolsCoordinator> tools_;
    std::unique_ptr<IntensityMask> intensityMask_;
    MaskBitmaps handedMaps_;  // what the last maskInfo points into
    mutable std::optional<std::optional<ProxyColorSpace>> colorspace_;
    std::optional<std::vector<int>> selectedMasks_;
    // Fixed once the form is loaded, so that progress from other threads
    // never reads a guarded pointer.
    ZUVProgressIndicator* progress_ = nullptr;
    bool closing_ = false;

    // ---- Views, zoom and navigator ----
public:
    std::optional<QCursor> cursorForView(QWidget* view) override;
    // The zoom buttons' actions, also the zoom keys'.
    void zoomIn();
    void zoomOut();
    void zoomFit();
    const ZUVMagnification& magnifier() const;
    // The controls, null until the window is loaded.
    ZUVZoomComboBox* zoomComboBox() const;
    ZUVSlider* zoomSlider() const;
    QAbstractButton* handToolButton() const;
    QAbstractButton* aboutZuvoButton() const;
    ZUVNavigatorPanelController* navigatorController() const;

private:
    // Made once the form is loaded.
    ZUVPreviewCoordinator& previewCoordinator() const;

    // ---- Masks and marking ----
public:
    // The marking panel and the mask table (null until the window is
    // loaded). The panel announces each choice of tool with its
    // defectModeChanged signal.
    ZUVDefectMarkingController* defectMarkingController() const {
        return tools_->defectMarkingController();
    }
    ZUVMaskListView* maskListView() const { return tools_->maskListView(); }
    // The chosen marking tool; the brush before the window is loaded.
    DefectMode defectMode() const;

    // ---- Presets and auxiliary windows ----
public:
    // The actions of the about, settings and tutorial buttons.
    void openAbout();
    void openSettingsModal();
    void showMovie();
    // Made on first use and kept for the dialog: each opening shows the same
    // window.
    ZUVAboutWindowController* aboutWindow();
    ZUVSettingsWindowController* settingsModal();
    // The presets menus and their controller (null until the window is loaded).
    ZUVPresetsController* presets() const { return presets_; }
    ZUVPopUpButton* presetsMenu() const { return presetsMenu_; }
    ZUVPopUpButton* presetsMenuDelete() const { return presetsMenuDelete_; }

    // The presets reach the bound settings themselves; these forward there.
    // The defect colour as presets keep it: each stored component / 32767,
    // set back exactly (a QColor would round it to 16 bits).
    std::optional<RGBA> defectColorRGBA() const override;
    void setDefectColorRGBA(const RGBA& color) override;
    // The other preset settings: the bound property of the preset key's name,
    // read and written as its control does.
    bool flag(const Setting& setting) const override;
    void setFlag(const Setting& setting, bool value) override;
    int32_t number(const Setting& setting) const override;
    void setNumber(const Setting& setting, int32_t value) override;

private:
    void loadPresetsFromStorage();
    // The update notice, once the update source has answered.
    void checkUpdate();

    ZUVPresetsController* presets_ = nullptr;  // child of this controller
    ZUVPopUpButton* presetsMenu_ = nullptr;    // in the window's view tree
    ZUVPopUpButton* presetsMenuDelete_ = nullptr;
    std::unique_ptr<ZUVAboutWindowController> aboutWindow_;
    std::unique_ptr<ZUVSettingsWindowController> settingsModal_;

    // ---- Tool input ----
public:
    // The cursor over an image view (none: the view's own), and the hand
    // toggle's action.
    std::optional<QCursor> toolInputCursor(QWidget* view);
    void handButton();
    bool canScrollByDragging() const override { return tools_->toolInput().canScrollByDragging(); }
    void mouseDownAtPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) override;
    void mouseDraggedToPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) override;
    void mouseUpAtPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) override;
    void mouseMovedToPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) override;
    void trackingAreaEntered(ZUVTiledImageView* view, const QRectF& area) override;
    void trackingAreaExited(ZUVTiledImageView* view, const QRectF& area) override;
    // The window's keys that the focused widget declined; true when used.
    bool keyDown(const QKeyEvent* event);
    void keyUp(const QKeyEvent* event);
    // The window's state as the tool input decides on it, now.
    ToolContext toolContext() const { return tools_->toolContext(); }
    const ZUVToolInput& toolInput() const { return tools_->toolInput(); }
};
