/*
 * Connects the window controller to the preview's views and builds the coordinator that runs the
 * zoom controls. setUpViews must run before any zoom command, since those go through an accessor
 * that aborts when no coordinator exists. The getters at the end tolerate an early call and return
 * a default or null instead.
 */
#include "window/ZUVWindowController.h"

#include <QPainter>

#include "masks/MaskPath.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "ui_ZUVWindowController.h"

void ZUVWindowController::setUpViews() {
    ZUVPreviewViews* views = previewController_->views();
    if (!views) qFatal("ZUVWindowController: the preview has no views");
    views->setZoomHost(this);
    // maskPaths() is read again at every paint, so a changed set of masks shows up without setting
    // a new painter.
    views->setMaskPainter([this](QPainter& painter, qreal zoom) {
        for (const MaskPath* path : maskPaths()) path->drawPath(painter, zoom);
    });

    ZUVPreviewCoordinator::Window w;
    w.window = window_.get();
    w.preview = previewController_;
    w.settings = settings_.get();
    // Reads closing_ when called; a copied bool would stay at its value from set-up.
    w.closing = [this] { return closing_; };
    w.handClicked = [this] { handButton(); };
    w.aboutClicked = [this] { openAbout(); };
    previewCoordinator_ = std::make_unique<ZUVPreviewCoordinator>(std::move(w));
    previewCoordinator_->setUp(ui_->segmentedControl, ui_->zoomControls);
    connect(this, &ZUVWindowController::zoomFactorChanged, previewCoordinator_.get(),
            &ZUVPreviewCoordinator::showZoomInControls);
}

// For callers that can't work without the coordinator; qFatal doesn't return, so the dereference
// never sees null.
ZUVPreviewCoordinator& ZUVWindowController::previewCoordinator() const {
    if (!previewCoordinator_)
        qFatal("ZUVWindowController: the preview's controls are not made yet");
    return *previewCoordinator_;
}

std::optional<QCursor> ZUVWindowController::cursorForView(QWidget* view) {
    return toolInputCursor(view);
}

void ZUVWindowController::zoomIn() { previewCoordinator().zoomIn(); }
void ZUVWindowController::zoomOut() { previewCoordinator().zoomOut(); }
void ZUVWindowController::zoomFit() { previewCoordinator().zoomFit(); }

const ZUVMagnification& ZUVWindowController::magnifier() const {
    // Static because a reference is returned: it must outlive the call.
    static const ZUVMagnification steps;
    return previewCoordinator_ ? previewCoordinator_->magnifier() : steps;
}
// Null until setUpViews has made the coordinator, so early callers must check.
ZUVZoomComboBox* ZUVWindowController::zoomComboBox() const {
    return previewCoordinator_ ? previewCoordinator_->zoomComboBox() : nullptr;
}
ZUVSlider* ZUVWindowController::zoomSlider() const {
    return previewCoordinator_ ? previewCoordinator_->zoomSlider() : nullptr;
}
QAbstractButton* ZUVWindowController::handToolButton() const {
    return previewCoordinator_ ? previewCoordinator_->handToolButton() : nullptr;
}
QAbstractButton* ZUVWindowController::aboutZuvoButton() const {
    return previewCoordinator_ ? previewCoordinator_->aboutZuvoButton() : nullptr;
}
ZUVNavigatorPanelController* ZUVWindowController::navigatorController() const {
    return previewCoordinator_ ? previewCoordinator_->navigatorController() : nullptr;
}
