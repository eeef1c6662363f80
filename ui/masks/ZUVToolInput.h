// What the mouse and the keys do in the main window: drawing strokes and
// outlines, editing knobs, moving masks, the hand tool, the key commands and
// the cursors. Every decision is a function of plain values (the point, the
// modifiers, the key, the click count, this state and a ToolContext read from
// the window), so it can be tested without events; the functions edit the
// outline model where an edit is the decision (a knob drag moves the point, a
// move drag translates the outline, a pen click adds a node) and hand
// everything else back as a list of effects for the window controller to
// carry out, in order.
//
// Wiring in the window controller (it owns one ZUVToolInput as `input`):
//
//   toolContext()  builds a ToolContext from the window at the time of the
//                  event: the mask controller's selectedMask(), the marking
//                  mode of the defect-marking controller, brushIntensity,
//                  brushSize, eraserSize, zoomFactor, tileSize, the preview
//                  controller's previewInitialized, whether
//                  QApplication::focusWidget() is a text field (QLineEdit,
//                  QAbstractSpinBox, an editable combo box), whether the
//                  selected image view has a documentCursor(), the mouse in
//                  the selected image view's coordinates
//                  (mapFromGlobal(QCursor::pos()), for the Delete key).
//   ToolKey        {event->key(), event->modifiers(), event->isAutoRepeat()}.
//   perform(res)   carries out res.effects in order (table below).
//
// Events -> functions (points in image coordinates, as the views convert
// them; the views only forward when !input.canScrollByDragging()):
//   ZUVImageViewListener (the panes' ZUVImageMouseEvent carries point,
//   modifiers and clickCount; a double click arrives as a down with
//   clickCount 2 and no press before it, as Qt sends it):
//     mouseDownAtPoint                -> mouseDown({point, modifiers, clickCount})
//     mouseDraggedToPoint             -> mouseDragged({point, modifiers})
//     mouseUpAtPoint                  -> mouseUp({point, modifiers})
//     canScrollByDragging             -> canScrollByDragging()
//     mouseMovedToPoint               -> mouseMoved(point), only from the
//                                        selected image view
//   ZUVTrackingOwner::trackingAreaEntered/Exited (the knob areas)
//                                     -> knobEntered(ctx) / knobExited()
//   ZUVZoomHost::cursorForView(view)  -> cursorFor(ctx, view != null,
//                                        view's documentCursor() is set,
//                                        its magnification), then cursor()
//   application event filter, QEvent::KeyPress, installed first and never
//       paired with a QShortcut/QAction on the same keys
//                                     -> monitorShortcut(key, receiver's
//                                        window() is the main window);
//                                        return res.handled (consumed)
//   main window keyPressEvent (keys the focused widget declined, and the
//       mask table's forwarded keys)  -> keyDown(key); when !res.handled
//                                        the event is ignored (passes on)
//   main window keyReleaseEvent       -> keyUp(key); the event is accepted
//   hand toggle toggled(bool)         -> handButton(on)
//   mask selection changed            -> perform(deleteCurrentPath(ctx)),
//                                        then the updateMaskTrackingAreas
//                                        effect's call
//   WindowDelegate::deleteCurrentPath -> deleteCurrentPath(ctx).handled
// maskPaths() adds input.currentPath (when set) for the overlay to draw.
// The Cancel button carries no Escape shortcut: Escape reaches keyDown,
// which says when it cancels.
//
// Effects -> calls:
//   refreshPreview          previewController->refreshPreview(rect)
//   updatePreview           previewController->updatePreview(rect, reason,
//                           resetBrushBitmap ? a completion that, while the
//                           window controller still exists (QPointer),
//                           resets intensityMask().brushBitmap() : none)
//   addStroke               intensityMask().addPath(path, value)
//   updateIntensityMap      intensityMask().update()
//   addMask                 maskController->addMask(path)
//   removeMask              maskController->removeMask(mask)
//   updateMaskTrackingAreas previewViews->replaceTrackingAreas(
//                           input.maskTrackingAreas(toolContext()), this)
//   updateTrackingCursor    previewController->updateTrackingCursor()
//   fixViewCursor           selected image view's setDocumentCursor(the
//                           cursor it shows now)
//   clearViewCursor         selected image view's setDocumentCursor(none)
//   switchViewMode          previewController->switchViewMode()
//   updateDragCursor        previewController->updateDragCursor(flag)
//   zoomIn, zoomOut, zoomFit zoomIn(), zoomOut(), zoomFit()
//   zoomActualSize          setZoomFactor(1.0)
//   setBrushSize, setEraserSize  setBrushSize(value), setEraserSize(value)
//   cancelDialog            cancelPressed()
//   updateCursor            selected image view's updateCursor() (the
//                           knob cursor came or went)
//   autoscroll              the selected image view scrolls its scroll area
//                           by the point's overshoot outside the viewport
//
// Main thread only.
#pragma once

#include <QColor>
#include <QCursor>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

#include "masks/BezierPath.h"
#include "masks/Mask.h"
#include "masks/MaskPath.h"
#include "masks/ToolType.h"

// What the window holds at the time of an event.
struct ToolContext {
    enum class MarkingMode { none, brush, eraser };

    std::shared_ptr<Mask> selectedMask;
    MarkingMode markingMode = MarkingMode::none;
    int brushIntensity = 0;
    int brushSize = 1;
    int eraserSize = 1;
    qreal zoomFactor = 1.0;
    int tileSize = 1;
    bool previewInitialized = false;
    bool textFieldHasFocus = false;
    bool selectedViewHasCursor = false;
    // The mouse in the selected image view, when known.
    std::optional<QPointF> mouseLocation;
};

struct ToolEffect {
    enum class Kind {
        refreshPreview,
        updatePreview,
        addStroke,
        updateIntensityMap,
        addMask,
        removeMask,
        updateMaskTrackingAreas,
        updateTrackingCursor,
        fixViewCursor,
        clearViewCursor,
        switchViewMode,
        updateDragCursor,
        zoomIn,
        zoomOut,
        zoomFit,
        zoomActualSize,
        setBrushSize,
        setEraserSize,
        cancelDialog,
        updateCursor,
        autoscroll,
    };
    enum class Reason { maskPath, intensityMask };

    explicit ToolEffect(Kind k) : kind(k) {}

    Kind kind;
    std::optional<QRectF> rect;  // refresh and update: none is everything
    Reason reason = Reason::maskPath;
    bool resetBrushBitmap = false;   // update: reset the brush-area map after the run
    std::shared_ptr<MaskPath> path;  // addStroke, addMask
    std::shared_ptr<Mask> mask;      // removeMask
    int value = 0;                   // addStroke radius; new brush or eraser size
    bool flag = false;               // updateDragCursor: can drag
    QPointF point;                   // autoscroll

    static ToolEffect of(Kind kind) { return ToolEffect(kind); }
};

struct ToolResult {
    // Keys: the key was used (else it passes on); deleteCurrentPath and
    // deleteLastPathPoint: something was removed.
    bool handled = false;
    std::vector<ToolEffect> effects;
};

struct ToolMouse {
    QPointF point;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int clickCount = 1;
};

struct ToolKey {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool autoRepeat = false;
};

// The cursor over the image, as a value; cursor() makes it.
struct ToolCursor {
    enum class Kind { circle, pen, penAdd, penSub, openHand, crosshair };
    Kind kind = Kind::crosshair;
    qreal radius = 0;  // circle, in screen pixels
    QColor color;      // circle

    static ToolCursor of(Kind kind) { return {kind, 0, QColor()}; }
    bool operator==(const ToolCursor&) const = default;
};

// Whether a focused text field uses the key itself (typing or editing), so
// that no command may take it.
bool textFieldTakes(const ToolKey& key);

struct ZUVToolInput {
    // ---- State ----
    std::shared_ptr<MaskPath> currentPath;  // brush, eraser, pen or polygon only
    std::optional<ControlPointRef> currentPathPoint;
    std::optional<QRectF> previousPathBounds;
    std::optional<QPointF> previousMousePoint;
    std::optional<bool> pathPointClicked;
    bool spaceBarPressed = false;
    bool handToggleOn = false;
    // Mouse moves drive the rubber band: on from a pen outline's first
    // click to its close or discard.
    bool acceptsMouseMoved = false;
    // The mask whose first outline currentPath is: the only mask a discard
    // may take with it.
    std::weak_ptr<Mask> drawingFor;
    // The pen cursor shows over a knob: set on entering a knob area while
    // the view has no cursor of its own, cleared on leaving, so that a
    // spurious leave (areas count the mouse as inside when made) takes
    // nothing away.
    bool penCursorPushed = false;

    // ---- Decisions ----
    bool canScrollByDragging() const { return spaceBarPressed || handToggleOn; }
    ToolType mouseTool(const ToolContext& ctx) const;

    ToolResult mouseDown(const ToolContext& ctx, const ToolMouse& mouse);
    ToolResult mouseDragged(const ToolContext& ctx, const ToolMouse& mouse);
    ToolResult mouseUp(const ToolContext& ctx, const ToolMouse& mouse);
    // Mouse moved with no button held: the rubber band.
    ToolResult mouseMoved(const ToolContext& ctx, QPointF p);
    ToolResult knobEntered(const ToolContext& ctx);
    ToolResult knobExited();

    ToolResult deleteCurrentPath(const ToolContext& ctx);
    ToolResult deleteLastPathPoint(const ToolContext& ctx);
    // The knob areas of the selected mask's outline; none without one.
    std::optional<std::vector<QRectF>> maskTrackingAreas(const ToolContext& ctx) const;

    // The application filter's shortcuts; handled means consumed.
    ToolResult monitorShortcut(const ToolKey& key, bool inControllerWindow) const;
    ToolResult keyDown(const ToolContext& ctx, const ToolKey& key);
    ToolResult keyUp(const ToolKey& key);
    ToolResult handButton(bool on);

    // None: the view keeps its own cursor (no view, or the view's own
    // cursor is set: hand scrolling or a knob edit). Over a knob: the pen.
    std::optional<ToolCursor> cursorFor(const ToolContext& ctx, bool hasView, bool viewHasCursor,
                                        qreal magnification) const;
    // Needs the GUI application. The pen cursors are made on first use.
    QCursor cursor(const ToolCursor& c);

private:
    void moveToLocation(QPointF p, qreal zoom, ToolResult& out);
    void maskDidChange(const ToolContext& ctx, ToolResult& out);
    void finishPath(const ToolContext& ctx, const std::shared_ptr<MaskPath>& path, QRectF rect,
                    ToolResult& out);
    void endPenOutline();

    std::optional<QCursor> penCursor_, penCursorAdd_, penCursorSub_;
};
