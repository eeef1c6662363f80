/*
 * Turns events over the image into changes of the masks, the intensity map, the settings and the
 * preview. A mouse or key event is reduced to plain values and judged by input_, in most cases
 * against a fresh ToolContext; the ToolResult that comes back goes to perform, which carries out
 * its effects. An application-wide filter takes zoom shortcuts by a shorter path to the same
 * perform. setUpMasks and setUpToolInput belong to the window's loading, and the second needs the
 * preview controller to exist already.
 */
#include "window/ZUVToolsCoordinator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/ZUVSliderComboView.h"
#include "masks/IntensityMask.h"
#include "masks/ZUVDefectMarkingController.h"
#include "masks/ZUVMaskController.h"
#include "masks/ZUVMaskListView.h"
#include "preview/ZUVPreviewController.h"
#include "preview/ZUVPreviewViews.h"
#include "window/ZUVBoundSettings.h"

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
    // An editable combo box holds the focus in place of its inner line edit, so the test above
    // does not catch it.
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// The zoom shortcuts are the window's wherever the focus is, a text field
// included; every other key goes its ordinary way.
class EventMonitor : public QObject {
public:
    EventMonitor(QObject* parent, std::function<bool(QObject*, QKeyEvent*)> filter)
        : QObject(parent), filter_(std::move(filter)) {}

protected:
    // Sees the events of the whole application, so anything but a key press is let through at
    // once. Returning true ends the event's delivery; false lets it travel on.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        return filter_(receiver, static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(QObject*, QKeyEvent*)> filter_;
};

// Puts content into an empty placeholder of the form.
void fill(QWidget* placeholder, QWidget* content) {
    // The layout installs itself on placeholder, and addWidget makes content its child, so the
    // form then owns content. placeholder must have no layout yet, since Qt refuses a second one.
    auto* layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

}  // namespace

ZUVToolsCoordinator::ZUVToolsCoordinator(Window window, QObject* parent)
    : QObject(parent), w_(std::move(window)) {}

void ZUVToolsCoordinator::setUpMasks(QWidget* markingPanel, QWidget* masksTable) {
    defectMarking_ = new ZUVDefectMarkingController;
    fill(markingPanel, defectMarking_);
    using S = ZUVBoundSettings;
    // One row ties a slider to the getter, setter and change signal of its setting.
    struct Binding {
        ZUVSliderComboView* slider;
        int (S::*get)() const;
        void (S::*set)(int);
        void (S::*notify)();
    };
    const Binding bindings[] = {
        {defectMarking_->brushSizeSlider, &S::brushSize, &S::setBrushSize, &S::brushSizeChanged},
        {defectMarking_->brushIntensitySlider, &S::brushIntensity, &S::setBrushIntensity,
         &S::brushIntensityChanged},
        {defectMarking_->eraserSizeSlider, &S::eraserSize, &S::setEraserSize,
         &S::eraserSizeChanged},
    };
    S* s = w_.settings;
    for (const Binding& b : bindings) {
        // The slider takes the stored value before its action is connected, so filling it in does
        // not write the setting back.
        b.slider->setDoubleValue((s->*b.get)());
        // The row is copied into both lambdas, because the table is a local that is gone by the
        // time the signals fire.
        connect(b.slider, &ZUVSliderComboView::action, s,
                [s, b] { (s->*b.set)(int(b.slider->doubleValue())); });
        connect(s, b.notify, b.slider, [s, b] { b.slider->setDoubleValue((s->*b.get)()); });
    }
    // A change of tool ends a mask move.
    ZUVMaskController* masks = w_.masks;
    connect(defectMarking_, &ZUVDefectMarkingController::defectModeChanged, this,
            [masks] { masks->deactivateMove(); });

    maskListView_ = new ZUVMaskListView(masks);
    fill(masksTable, maskListView_);
    // Keys in the table are the window's keys.
    maskListView_->tableView->keyHandler = [this](QKeyEvent* event) {
        // The copy goes straight to the window, past the table's parents. sendEvent delivers it
        // before returning, so an event on the stack lives long enough.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                       event->isAutoRepeat(), ushort(event->count()));
        QCoreApplication::sendEvent(w_.window(), &copy);
    };
}

DefectMode ZUVToolsCoordinator::defectMode() const {
    return defectMarking_ ? defectMarking_->defectMode() : DefectMode::brush;
}

void ZUVToolsCoordinator::setUpToolInput() {
    if (ZUVPreviewViews* views = preview()->views()) views->setImageViewListener(w_.listener);
    // Call this once: a further call would put another monitor on the application.
    installEventMonitor();
}

void ZUVToolsCoordinator::installEventMonitor() {
    // A child of this coordinator: it leaves the application's filters with it.
    auto* monitor = new EventMonitor(this, [this](QObject* receiver, QKeyEvent* event) {
        // Qt shows an application filter the same press first for the QWindow, which is not a
        // QWidget. The cast then gives null, and the press counts as outside the window until it
        // arrives again for the focused widget.
        const auto* widget = qobject_cast<QWidget*>(receiver);
        QWidget* window = w_.window();
        // widget->window() is the nearest top-level widget, so a press in a separate dialog counts
        // as outside even when that dialog is a child of this window.
        const bool inWindow = widget && window && widget->window() == window;
        const ToolResult r = input_.monitorShortcut(toolKey(event), inWindow);
        // An unhandled press goes on to its widget; a handled one has its effects carried out and
        // is then swallowed.
        if (!r.handled) return false;
        perform(r);
        return true;
    });
    qApp->installEventFilter(monitor);
}

// Gathers the state that the tool input judges by, read anew at each call. It works before the
// preview is loaded too: previewInitialized is then false, and the cursor and mouse fields keep
// their defaults.
ToolContext ZUVToolsCoordinator::toolContext() const {
    const ZUVBoundSettings& s = *w_.settings;
    ToolContext ctx;
    ctx.selectedMask = w_.masks->selectedMask();
    ctx.markingMode = defectMode() == DefectMode::eraser ? ToolContext::MarkingMode::eraser
                                                         : ToolContext::MarkingMode::brush;
    ctx.brushIntensity = s.brushIntensity();
    ctx.brushSize = s.brushSize();
    ctx.eraserSize = s.eraserSize();
    ctx.zoomFactor = s.zoomFactor();
    ctx.tileSize = s.tileSize();
    ZUVPreviewController* previewController = preview();
    ctx.previewInitialized = previewController && previewController->previewInitialized();
    ctx.textFieldHasFocus = isTextField(QApplication::focusWidget());
    if (ZUVTiledImageView* view = selectedImageView()) {
        ctx.selectedViewHasCursor = view->documentCursor().has_value();
        // The pointer's position is asked of the system, since a key event carries none. It is
        // passed on in document coordinates while the pointer is over the viewport: in one 400
        // pixels wide, a local x of 399 counts and 400 does not.
        const QPoint local = view->viewport()->mapFromGlobal(QCursor::pos());
        if (view->viewport()->rect().contains(local))
            ctx.mouseLocation = view->documentPoint(local);
    }
    return ctx;
}

// Null when there is no preview controller, when it has no views or when no pane is selected, so
// callers test the result.
ZUVTiledImageView* ZUVToolsCoordinator::selectedImageView() const {
    ZUVPreviewController* previewController = preview();
    ZUVPreviewViews* views = previewController ? previewController->views() : nullptr;
    return views ? views->selectedImageView() : nullptr;
}

// The areas are worked out from the present context, so call this after the selected mask has
// changed. Without views it does nothing.
void ZUVToolsCoordinator::updateMaskTrackingAreas() {
    ZUVPreviewController* previewController = preview();
    ZUVPreviewViews* views = previewController ? previewController->views() : nullptr;
    if (views)
        views->replaceTrackingAreas(input_.maskTrackingAreas(toolContext()), w_.trackingOwner);
}

// Carries out the effects in the order the tool input listed them, so a later one sees what an
// earlier one changed. Effects on the preview or a pane are dropped quietly when it does not
// exist, and an empty list does nothing.
void ZUVToolsCoordinator::perform(const ToolResult& result) {
    using Kind = ToolEffect::Kind;
    ZUVPreviewController* previewController = preview();
    ZUVPreviewViews* views = previewController ? previewController->views() : nullptr;
    for (const ToolEffect& e : result.effects) {
        switch (e.kind) {
        case Kind::refreshPreview:
            if (previewController) previewController->refreshPreview(e.rect);
            break;
        case Kind::updatePreview: {
            if (!previewController) break;
            const UpdateReason reason = e.reason == ToolEffect::Reason::intensityMask
                                            ? UpdateReason::intensityMask
                                            : UpdateReason::maskPath;
            std::function<void()> completion;
            // The reset of the brush bitmap is handed over as a completion instead of being done
            // here. The QPointer turns it into nothing if the coordinator is gone by the time it
            // runs.
            if (e.resetBrushBitmap)
                completion = [self = QPointer<ZUVToolsCoordinator>(this)] {
                    if (self) IntensityMask::reset(self->w_.intensityMask().brushBitmap());
                };
            previewController->updatePreview(e.rect, reason, std::move(completion));
            break;
        }
        case Kind::addStroke: w_.intensityMask().addPath(e.path, e.value); break;
        case Kind::updateIntensityMap: w_.intensityMask().update(); break;
        case Kind::addMask: w_.masks->addMask(e.path); break;
        case Kind::removeMask: w_.masks->removeMask(e.mask); break;
        case Kind::updateMaskTrackingAreas: updateMaskTrackingAreas(); break;
        case Kind::updateTrackingCursor:
            if (views) views->updateTrackingCursor();
            break;
        case Kind::fixViewCursor:
            // Pins the cursor that the viewport shows now as the pane's document cursor, until
            // clearViewCursor takes it off. toolContext reports a pinned one as
            // selectedViewHasCursor.
            if (ZUVTiledImageView* view = selectedImageView())
                view->setDocumentCursor(view->viewport()->cursor());
            break;
        case Kind::clearViewCursor:
            if (ZUVTiledImageView* view = selectedImageView())
                view->setDocumentCursor(std::nullopt);
            break;
        case Kind::switchViewMode:
            if (previewController) previewController->switchViewMode();
            break;
        case Kind::updateDragCursor:
            if (views) views->updateDragCursor(e.flag);
            break;
        case Kind::zoomIn: w_.zoomIn(); break;
        case Kind::zoomOut: w_.zoomOut(); break;
        case Kind::zoomFit: w_.zoomFit(); break;
        case Kind::zoomActualSize: w_.settings->setZoomFactor(1.0); break;
        case Kind::setBrushSize: w_.settings->setBrushSize(e.value); break;
        case Kind::setEraserSize: w_.settings->setEraserSize(e.value); break;
        case Kind::cancelDialog: w_.cancel(); break;
        case Kind::updateCursor:
            if (ZUVTiledImageView* view = selectedImageView()) view->updateCursor();
            break;
        // The pane scrolls by a drag's overshoot itself, on every drag event.
        case Kind::autoscroll: break;
        }
    }
}

// ---- Mouse ----

void ZUVToolsCoordinator::mouseDown(const ZUVImageMouseEvent& event) {
    perform(input_.mouseDown(toolContext(), toolMouse(event)));
}

void ZUVToolsCoordinator::mouseDragged(const ZUVImageMouseEvent& event) {
    perform(input_.mouseDragged(toolContext(), toolMouse(event)));
}

void ZUVToolsCoordinator::mouseUp(const ZUVImageMouseEvent& event) {
    perform(input_.mouseUp(toolContext(), toolMouse(event)));
}

void ZUVToolsCoordinator::mouseMoved(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) {
    // Movement over a pane that is not selected is ignored, since the context describes the
    // selected one.
    if (view != selectedImageView()) return;
    perform(input_.mouseMoved(toolContext(), event.point));
}

void ZUVToolsCoordinator::knobEntered() { perform(input_.knobEntered(toolContext())); }

void ZUVToolsCoordinator::knobExited() { perform(input_.knobExited()); }

// ---- Keys and cursors ----

bool ZUVToolsCoordinator::keyDown(const QKeyEvent* event) {
    // The answer tells the main window whether the key was taken; if not, the dialog's own
    // handling gets it.
    const ToolResult r = input_.keyDown(toolContext(), toolKey(event));
    perform(r);
    return r.handled;
}

void ZUVToolsCoordinator::keyUp(const QKeyEvent* event) { perform(input_.keyUp(toolKey(event))); }

std::optional<QCursor> ZUVToolsCoordinator::cursor(QWidget* view) {
    const auto* pane = qobject_cast<ZUVZoomingClipView*>(view);
    // view may be null or a widget other than a pane. Then no pane cursor is reported, and the
    // zoom of the settings stands in for the pane's magnification.
    const std::optional<ToolCursor> c =
        input_.cursorFor(toolContext(), view != nullptr, pane && pane->documentCursor(),
                         pane ? pane->magnification() : w_.settings->zoomFactor());
    if (!c) return std::nullopt;
    return input_.cursor(*c);
}

void ZUVToolsCoordinator::handButton(bool checked) { perform(input_.handButton(checked)); }

bool ZUVToolsCoordinator::deleteCurrentPath() {
    // Escape relies on this answer: on true the main window stays open, on false it is cancelled.
    const ToolResult r = input_.deleteCurrentPath(toolContext());
    perform(r);
    return r.handled;
}
