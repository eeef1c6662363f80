#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include "masks/IntensityMask.h"
#include "masks/ZUVDefectMarkingController.h"
#include "masks/ZUVMaskController.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVWindowController.h"

namespace {

ToolKey toolKey(const QKeyEvent* event) {
    return {event->key(), event->modifiers(), event->isAutoRepeat()};
}

ToolMouse toolMouse(const ZUVImageMouseEvent& event) {
    return {event.point, event.modifiers, event.clickCount};
}

// Widgets that type the keys they are given.
bool isTextField(const QWidget* w) {
    if (!w) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// The zoom shortcuts are the window's wherever the focus is, a text field
// included; every other key goes its ordinary way.
class EventMonitor : public QObject {
public:
    EventMonitor(ZUVWindowController* controller, std::function<bool(QObject*, QKeyEvent*)> filter)
        : QObject(controller), filter_(std::move(filter)) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        return filter_(receiver, static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(QObject*, QKeyEvent*)> filter_;
};

}  // namespace

void ZUVWindowController::setUpToolInput() {
    if (ZUVPreviewViews* views = previewController_->views()) views->setImageViewListener(this);
    installEventMonitor();
}

void ZUVWindowController::installEventMonitor() {
    // A child of this controller: it leaves the application's filters with it.
    auto* monitor = new EventMonitor(this, [this](QObject* receiver, QKeyEvent* event) {
        const auto* widget = qobject_cast<QWidget*>(receiver);
        const bool inWindow = widget && window_ && widget->window() == window_.get();
        const ToolResult r = input_.monitorShortcut(toolKey(event), inWindow);
        if (!r.handled) return false;
        perform(r);
        return true;
    });
    qApp->installEventFilter(monitor);
}

ToolContext ZUVWindowController::toolContext() const {
    ToolContext ctx;
    ctx.selectedMask = maskController_->selectedMask();
    ctx.markingMode = defectMode() == DefectMode::eraser ? ToolContext::MarkingMode::eraser
                                                         : ToolContext::MarkingMode::brush;
    ctx.brushIntensity = brushIntensity();
    ctx.brushSize = brushSize();
    ctx.eraserSize = eraserSize();
    ctx.zoomFactor = zoomFactor();
    ctx.tileSize = tileSize();
    ctx.previewInitialized = previewController_ && previewController_->previewInitialized();
    ctx.textFieldHasFocus = isTextField(QApplication::focusWidget());
    if (ZUVTiledImageView* view = selectedImageView()) {
        ctx.selectedViewHasCursor = view->documentCursor().has_value();
        const QPoint local = view->viewport()->mapFromGlobal(QCursor::pos());
        if (view->viewport()->rect().contains(local)) ctx.mouseLocation = view->documentPoint(local);
    }
    return ctx;
}

ZUVTiledImageView* ZUVWindowController::selectedImageView() const {
    ZUVPreviewViews* views = previewController_ ? previewController_->views() : nullptr;
    return views ? views->selectedImageView() : nullptr;
}

void ZUVWindowController::updateMaskTrackingAreas() {
    ZUVPreviewViews* views = previewController_ ? previewController_->views() : nullptr;
    if (views) views->replaceTrackingAreas(input_.maskTrackingAreas(toolContext()), this);
}

void ZUVWindowController::perform(const ToolResult& result) {
    using Kind = ToolEffect::Kind;
    ZUVPreviewViews* views = previewController_ ? previewController_->views() : nullptr;
    for (const ToolEffect& e : result.effects) {
        switch (e.kind) {
        case Kind::refreshPreview:
            if (previewController_) previewController_->refreshPreview(e.rect);
            break;
        case Kind::updatePreview: {
            if (!previewController_) break;
            const UpdateReason reason = e.reason == ToolEffect::Reason::intensityMask
                                            ? UpdateReason::intensityMask
                                            : UpdateReason::maskPath;
            std::function<void()> completion;
            if (e.resetBrushBitmap)
                completion = [self = QPointer<ZUVWindowController>(this)] {
                    if (self) IntensityMask::reset(self->intensityMask().brushBitmap());
                };
            previewController_->updatePreview(e.rect, reason, std::move(completion));
            break;
        }
        case Kind::addStroke: intensityMask().addPath(e.path, e.value); break;
        case Kind::updateIntensityMap: intensityMask().update(); break;
        case Kind::addMask: maskController_->addMask(e.path); break;
        case Kind::removeMask: maskController_->removeMask(e.mask); break;
        case Kind::updateMaskTrackingAreas: updateMaskTrackingAreas(); break;
        case Kind::updateTrackingCursor:
            if (views) views->updateTrackingCursor();
            break;
        case Kind::fixViewCursor:
            if (ZUVTiledImageView* view = selectedImageView())
                view->setDocumentCursor(view->viewport()->cursor());
            break;
        case Kind::clearViewCursor:
            if (ZUVTiledImageView* view = selectedImageView()) view->setDocumentCursor(std::nullopt);
            break;
        case Kind::switchViewMode:
            if (previewController_) previewController_->switchViewMode();
            break;
        case Kind::updateDragCursor:
            if (views) views->updateDragCursor(e.flag);
            break;
        case Kind::zoomIn: zoomIn(); break;
        case Kind::zoomOut: zoomOut(); break;
        case Kind::zoomFit: zoomFit(); break;
        case Kind::zoomActualSize: setZoomFactor(1.0); break;
        case Kind::setBrushSize: setBrushSize(e.value); break;
        case Kind::setEraserSize: setEraserSize(e.value); break;
        case Kind::cancelDialog: cancelPressed(); break;
        case Kind::updateCursor:
            if (ZUVTiledImageView* view = selectedImageView()) view->updateCursor();
            break;
        // The pane scrolls by a drag's overshoot itself, on every drag event.
        case Kind::autoscroll: break;
        }
    }
}

// ---- Mouse ----

void ZUVWindowController::mouseDownAtPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& event) {
    perform(input_.mouseDown(toolContext(), toolMouse(event)));
}

void ZUVWindowController::mouseDraggedToPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& event) {
    perform(input_.mouseDragged(toolContext(), toolMouse(event)));
}

void ZUVWindowController::mouseUpAtPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& event) {
    perform(input_.mouseUp(toolContext(), toolMouse(event)));
}

void ZUVWindowController::mouseMovedToPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) {
    if (view != selectedImageView()) return;
    perform(input_.mouseMoved(toolContext(), event.point));
}

void ZUVWindowController::trackingAreaEntered(ZUVTiledImageView*, const QRectF&) {
    perform(input_.knobEntered(toolContext()));
}

void ZUVWindowController::trackingAreaExited(ZUVTiledImageView*, const QRectF&) {
    perform(input_.knobExited());
}

// ---- Keys and cursors ----

bool ZUVWindowController::keyDown(const QKeyEvent* event) {
    const ToolResult r = input_.keyDown(toolContext(), toolKey(event));
    perform(r);
    return r.handled;
}

void ZUVWindowController::keyUp(const QKeyEvent* event) { perform(input_.keyUp(toolKey(event))); }

std::optional<QCursor> ZUVWindowController::toolInputCursor(QWidget* view) {
    const auto* pane = qobject_cast<ZUVZoomingClipView*>(view);
    const std::optional<ToolCursor> c =
        input_.cursorFor(toolContext(), view != nullptr, pane && pane->documentCursor(),
                         pane ? pane->magnification() : zoomFactor());
    if (!c) return std::nullopt;
    return input_.cursor(*c);
}

void ZUVWindowController::handButton() {
    QAbstractButton* hand = handToolButton();
    perform(input_.handButton(hand && hand->isChecked()));
}
