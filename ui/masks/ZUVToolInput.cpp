/*
 * Turns mouse and key events into lists of effects for the caller to carry out, while keeping the
 * state of the gesture itself. A press decides what the gesture is: a click of the pen outline
 * under way, a grab of a knob on the selected mask, or the start of the current tool. Drag and
 * release then follow the state that press left behind, so they must arrive in that order. Strokes
 * and polygons end with the release, but a pen outline lives across many presses until it closes
 * or is deleted. Key handlers return an unhandled result for keys they leave to others, and cursor
 * choice follows the same tool order as a press.
 */
#include "masks/ZUVToolInput.h"

#include <algorithm>

#include "ZUVShared.h"
#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "masks/Cursor.h"

namespace {

using Kind = ToolEffect::Kind;
using Tool = ToolType::Kind;

// Widens a rect by d on all four sides: (10, 10, 20 x 20) grown by 3 is (7, 7, 26 x 26).
QRectF grown(const QRectF& r, qreal d) { return r.adjusted(-d, -d, d, d); }

qreal halfKnob(qreal zoom) { return pathKnobWidth(zoom) / 2; }

ToolEffect refresh(std::optional<QRectF> rect) {
    ToolEffect e{Kind::refreshPreview};
    e.rect = rect;
    return e;
}

// Used once a mask or the strokes have changed, with the reason for it; while something is still
// being drawn or dragged, refresh() is sent instead.
ToolEffect update(std::optional<QRectF> rect, ToolEffect::Reason reason, bool resetBrush = false) {
    ToolEffect e{Kind::updatePreview};
    e.rect = rect;
    e.reason = reason;
    e.resetBrushBitmap = resetBrush;
    return e;
}

ToolEffect withPath(Kind kind, std::shared_ptr<MaskPath> path, int value = 0) {
    ToolEffect e{kind};
    e.path = std::move(path);
    e.value = value;
    return e;
}

ToolEffect withValue(Kind kind, int value) {
    ToolEffect e{kind};
    e.value = value;
    return e;
}

ToolEffect dragCursor(bool canDrag) {
    ToolEffect e{Kind::updateDragCursor};
    e.flag = canDrag;
    return e;
}

// Marks the event as taken even when there are no effects, which is how a repeated key is
// swallowed. A plain {} means the opposite.
ToolResult handled(std::vector<ToolEffect> effects = {}) { return {true, std::move(effects)}; }

bool isOutlineTool(Tool kind) { return kind == Tool::penMask || kind == Tool::polyMask; }

std::optional<QRectF> maskBounds(const ToolContext& ctx) {
    if (!ctx.selectedMask || !ctx.selectedMask->path) return std::nullopt;
    return ctx.selectedMask->path->path.paddedBounds();
}

// Command is Ctrl here; Option is Alt and Control is Meta, which the zoom
// keys refuse. Shift may be held.
bool zoomModifiers(Qt::KeyboardModifiers m, bool refuseKeypad) {
    // Ctrl+Shift+Plus passes and Ctrl+Alt+Plus does not. With refuseKeypad set, Ctrl with the
    // keypad's Plus fails too.
    Qt::KeyboardModifiers refused = Qt::AltModifier | Qt::MetaModifier;
    if (refuseKeypad) refused |= Qt::KeypadModifier;
    return (m & Qt::ControlModifier) && !(m & refused);
}

}  // namespace

// Tells whether a focused text field should get the key, in which case keyDown() leaves it alone.
bool textFieldTakes(const ToolKey& k) {
    // Tested before the modifiers, so Ctrl+Backspace belongs to the field as well.
    if (k.key == Qt::Key_Backspace || k.key == Qt::Key_Delete) return true;
    // Only unmodified keys type; Shift, the keypad and AltGr's group switch
    // still do.
    const Qt::KeyboardModifiers typing =
        Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
    if (k.modifiers & ~typing) return false;
    // These are the Latin-1 characters. Escape and the arrow keys have codes above the range, so
    // they still reach the tools.
    return k.key >= Qt::Key_Space && k.key <= Qt::Key_ydiaeresis;
}

// The first match wins: hand scrolling, then the selected mask's own tool, then the marking mode.
// A brush is therefore out of reach while the selected mask offers an edit tool.
ToolType ZUVToolInput::mouseTool(const ToolContext& ctx) const {
    if (canScrollByDragging()) return ToolType::of(Tool::scroll);
    if (ctx.selectedMask)
        if (const auto tool = ctx.selectedMask->editTool()) return *tool;
    switch (ctx.markingMode) {
    case ToolContext::MarkingMode::brush: return ToolType::brush(ctx.brushIntensity, ctx.brushSize);
    case ToolContext::MarkingMode::eraser: return ToolType::eraser(ctx.eraserSize);
    case ToolContext::MarkingMode::none: break;
    }
    return ToolType::of(Tool::none);
}

// ---- Mouse ----

ToolResult ZUVToolInput::mouseDown(const ToolContext& ctx, const ToolMouse& m) {
    ToolResult out;
    const QPointF p = m.point;
    previousMousePoint = p;

    // While a pen outline is under way every press belongs to it: a press
    // on a knob of the mask being added to places a node there, and a tool
    // changed meanwhile cannot replace the outline.
    if (currentPath && currentPath->type.kind == Tool::penMask) {
        // The local copy keeps the outline alive for the addMask effect and while its own method
        // is still running.
        const auto path = currentPath;  // the closing below lets go of currentPath
        bool closed = false;
        path->mouseDown(
            p, ctx.zoomFactor, m.clickCount,
            [&](MaskPath& mp) { out.effects.push_back(refresh(mp.path.paddedBounds())); },
            [&](MaskPath&, std::optional<QRectF>) { closed = true; });
        if (closed) {
            out.effects.push_back(withPath(Kind::addMask, path));
            // addMask comes first so that the tracking areas are worked out for the mask with its
            // new outline.
            out.effects.push_back(ToolEffect::of(Kind::updateMaskTrackingAreas));
            endPenOutline();
            out.effects.push_back(update(std::nullopt, ToolEffect::Reason::maskPath));
            out.effects.push_back(ToolEffect::of(Kind::updateTrackingCursor));
        }
        return out;
    }

    const auto& mask = ctx.selectedMask;
    // Knobs are tested before the tool is asked for, so a press on one grabs it even when a stroke
    // or a move would otherwise begin.
    if (mask && mask->path)
        if (const auto ref = mask->path->path.hitTest(p, ctx.zoomFactor)) {
            currentPathPoint = ref;
            // Kept from before the drag, so that maskDidChange() can also update the area the
            // outline leaves.
            previousPathBounds = maskBounds(ctx);
            // Assumes a plain click; the first drag event clears it, and mouseUp() turns the
            // anchor into a corner only if it is still set.
            pathPointClicked = true;
            out.effects.push_back(ToolEffect::of(Kind::fixViewCursor));
            return out;
        }

    const ToolType tool = mouseTool(ctx);
    switch (tool.kind) {
    // Only the pen follows the mouse with no button down, to show the segment that would come
    // next.
    case Tool::penMask: acceptsMouseMoved = true; [[fallthrough]];
    case Tool::brush:
    case Tool::eraser:
    case Tool::polyMask:
        currentPath = std::make_shared<MaskPath>(tool, p);
        drawingFor.reset();
        // Remembers a mask that has no outline yet, so that cancelling this drawing can remove the
        // empty mask too. A mask that already has an outline is not recorded and survives the
        // cancel.
        if (isOutlineTool(tool.kind) && mask && !mask->path) drawingFor = mask;
        out.effects.push_back(refresh(currentPath->path.paddedBounds()));
        break;
    case Tool::moveMask: previousPathBounds = maskBounds(ctx); break;
    case Tool::none:
    case Tool::scroll: break;
    }
    return out;
}

// Continues what mouseDown() began: a grabbed knob first, then a path being drawn, then a move of
// the whole mask. Only the outline changes here; the mask's bitmap waits for the release.
ToolResult ZUVToolInput::mouseDragged(const ToolContext& ctx, const ToolMouse& m) {
    ToolResult out;
    const QPointF p = m.point;
    const auto& mask = ctx.selectedMask;
    if (currentPathPoint && mask && mask->path) {
        pathPointClicked.reset();
        // Alt breaks the smooth join, letting one handle move without keeping the other in line.
        const bool colinear = !(m.modifiers & Qt::AltModifier);
        BezierPath& bezier = mask->path->path;
        // The start anchor of a closed outline and the end anchor lying on
        // it move together.
        if (currentPathPoint->cpt == ControlPoint::endPoint)
            if (const auto q = bezier.matchingEndpoint(*currentPathPoint, ctx.zoomFactor))
                bezier.move(*q, p, colinear);
        bezier.move(*currentPathPoint, p, colinear);
        out.effects.push_back(refresh(std::nullopt));
        return out;
    }
    if (currentPath) {
        const auto path = currentPath;
        path->mouseDrag(
            p, [&](MaskPath&, std::optional<QRectF> r) { out.effects.push_back(refresh(r)); });
        return out;
    }
    if (mask && mask->editing == EditType::moving && mask->path && previousMousePoint) {
        // Each step is measured from the last event, not from the press. From (10, 10) through
        // (13, 10) to (15, 12) the steps are (3, 0) and (2, 2), together (5, 2), so
        // previousMousePoint must advance every time or the mask would run ahead of the mouse.
        const QPointF delta = p - *previousMousePoint;
        if (!delta.isNull()) {
            mask->path->translate(delta.x(), delta.y());
            out.effects.push_back(refresh(std::nullopt));
        }
        previousMousePoint = p;
    }
    return out;
}

ToolResult ZUVToolInput::mouseUp(const ToolContext& ctx, const ToolMouse& m) {
    ToolResult out;
    const auto& mask = ctx.selectedMask;
    if (currentPathPoint) {
        // A click on an anchor without a drag makes it a sharp corner.
        if (pathPointClicked == true && currentPathPoint->cpt == ControlPoint::endPoint && mask &&
            mask->path)
            mask->path->path.resetControlPoints(*currentPathPoint);
        maskDidChange(ctx, out);
    } else if (currentPath) {
        const auto path = currentPath;
        std::optional<QRectF> finished;
        // finished records that the path reported an end, even when it gave no rect; an empty one
        // then stands in. If the callback is not called, the path stays current.
        path->mouseUp(m.point,
                      [&](MaskPath&, std::optional<QRectF> r) { finished = r.value_or(QRectF()); });
        if (finished) finishPath(ctx, path, *finished, out);
    } else if (mask && mask->editing == EditType::moving) {
        maskDidChange(ctx, out);
    }
    previousMousePoint.reset();
    return out;
}

// Ends a knob drag or a move: rebuilds the bitmap from the changed outline, asks for the updates
// and lets go of the knob. Without a mask that has an outline it does nothing.
void ZUVToolInput::maskDidChange(const ToolContext& ctx, ToolResult& out) {
    const auto& mask = ctx.selectedMask;
    if (!mask || !mask->path) return;
    mask->updateBitmap(ctx.tileSize);
    out.effects.push_back(ToolEffect::of(Kind::updateMaskTrackingAreas));
    // Joins the bounds from before the gesture with those of now, so the place left is updated
    // along with the place reached. The margin of half a knob takes in knobs sitting on the edge.
    if (const auto r = previousPathBounds + maskBounds(ctx))
        out.effects.push_back(
            update(grown(*r, halfKnob(ctx.zoomFactor)), ToolEffect::Reason::maskPath));
    out.effects.push_back(ToolEffect::of(Kind::updateTrackingCursor));
    out.effects.push_back(ToolEffect::of(Kind::clearViewCursor));
    currentPathPoint.reset();
    previousPathBounds.reset();
}

void ZUVToolInput::finishPath(const ToolContext& ctx, const std::shared_ptr<MaskPath>& path,
                              QRectF rect, ToolResult& out) {
    const Tool kind = path->type.kind;
    const bool stroke = kind == Tool::brush || kind == Tool::eraser;
    // A pen outline goes on after the button is released; it ends in mouseDown() when it closes,
    // or in deleteCurrentPath().
    if (kind == Tool::penMask) return;
    if (stroke && ctx.previewInitialized)
        out.effects.push_back(withPath(Kind::addStroke, path, ctx.tileSize));
    // A press and release without a drag (or a drag along one line) encloses
    // nothing: it is no outline, and the selected mask stays as it was.
    const QRectF drawn = path->path.bounds();
    // Uses bounds() and not the padded bounds, since padding would give a flat outline a size. A
    // drag of 40 by 0 is refused.
    const bool outline = kind == Tool::polyMask && drawn.width() > 0 && drawn.height() > 0;
    if (outline) {
        out.effects.push_back(withPath(Kind::addMask, path));
        out.effects.push_back(ToolEffect::of(Kind::updateMaskTrackingAreas));
    }
    currentPath.reset();
    drawingFor.reset();
    out.effects.push_back(ToolEffect::of(Kind::updateIntensityMap));
    if (outline) {
        out.effects.push_back(update(std::nullopt, ToolEffect::Reason::maskPath));
    } else if (kind == Tool::polyMask) {
        // No mask has changed, so redrawing the area where the polygon was shown is enough.
        out.effects.push_back(refresh(rect));
    } else if (stroke) {
        // These follow even when no stroke was added because the preview is not initialized. The
        // true passed below also asks for the brush bitmap to be reset.
        out.effects.push_back(ToolEffect::of(Kind::switchViewMode));
        out.effects.push_back(
            update(grown(rect, ctx.tileSize), ToolEffect::Reason::intensityMask, true));
        out.effects.push_back(refresh(std::nullopt));
    }
    out.effects.push_back(ToolEffect::of(Kind::updateTrackingCursor));
}

// Drops the outline and the note of the mask it was meant for. deleteCurrentPath() has to read
// drawingFor before calling this.
void ZUVToolInput::endPenOutline() {
    acceptsMouseMoved = false;
    currentPath.reset();
    drawingFor.reset();
}

// Moves have an effect only between the presses of a pen outline. The outline is moved first, then
// the view is asked to scroll to the point.
ToolResult ZUVToolInput::mouseMoved(const ToolContext& ctx, QPointF p) {
    ToolResult out;
    if (acceptsMouseMoved && currentPath) {
        moveToLocation(p, ctx.zoomFactor, out);
        ToolEffect scroll{Kind::autoscroll};
        scroll.point = p;
        out.effects.push_back(scroll);
    }
    return out;
}

// Sends a cursor update only when the state changes; a second entry is left unhandled. While the
// pen cursor is pushed, cursorFor() returns it ahead of the tool's own cursor.
ToolResult ZUVToolInput::knobEntered(const ToolContext& ctx) {
    if (penCursorPushed || ctx.selectedViewHasCursor) return {};
    penCursorPushed = true;
    return handled({ToolEffect::of(Kind::updateCursor)});
}

ToolResult ZUVToolInput::knobExited() {
    if (!penCursorPushed) return {};
    penCursorPushed = false;
    return handled({ToolEffect::of(Kind::updateCursor)});
}

void ZUVToolInput::moveToLocation(QPointF p, qreal zoom, ToolResult& out) {
    if (!currentPath) return;
    const auto path = currentPath;
    path->move(p, [&](MaskPath& mp) {
        const QRectF b = mp.path.paddedBounds();
        // The old bounds are included so that the previous position of the loose segment is wiped.
        // The sum can be dereferenced because b is always present, even on the first move when
        // there are no previous bounds.
        const QRectF both = *(std::optional<QRectF>(b) + previousPathBounds);
        out.effects.push_back(refresh(grown(both, halfKnob(zoom))));
        previousPathBounds = b;
    });
}

// ---- Removing ----

ToolResult ZUVToolInput::deleteLastPathPoint(const ToolContext& ctx) {
    // Unhandled when nothing is being drawn or the path has no point to give up, so keyDown() goes
    // on with its other cases.
    if (!currentPath || !currentPath->deleteLastPoint()) return {};
    ToolResult out = handled();
    // The loose end is brought back to the mouse at once; otherwise it would wait for the next
    // move.
    if (ctx.mouseLocation) moveToLocation(*ctx.mouseLocation, ctx.zoomFactor, out);
    out.effects.push_back(refresh(std::nullopt));
    return out;
}

ToolResult ZUVToolInput::deleteCurrentPath(const ToolContext&) {
    // The unhandled result is what lets Escape go on to cancel the dialog.
    if (!currentPath) return {};
    ToolResult out = handled();
    // Only a mask still waiting for its first outline goes with the
    // outline; the selection may have moved to another mask meanwhile.
    if (const auto mask = drawingFor.lock(); mask && !mask->path) {
        ToolEffect e{Kind::removeMask};
        e.mask = mask;
        out.effects.push_back(e);
    }
    out.effects.push_back(ToolEffect::of(Kind::updateMaskTrackingAreas));
    endPenOutline();
    out.effects.push_back(ToolEffect::of(Kind::updateTrackingCursor));
    out.effects.push_back(refresh(std::nullopt));
    return out;
}

// No value means there is no outline to track, as distinct from an outline whose list of rects is
// empty.
std::optional<std::vector<QRectF>> ZUVToolInput::maskTrackingAreas(const ToolContext& ctx) const {
    const auto& mask = ctx.selectedMask;
    if (!mask || !mask->path) return std::nullopt;
    return mask->path->controlRects(ctx.zoomFactor);
}

// ---- Keys ----

ToolResult ZUVToolInput::monitorShortcut(const ToolKey& k, bool inControllerWindow) const {
    // The keypad is refused here but allowed in keyDown(), so Ctrl with the keypad's Plus zooms
    // only by that second way.
    if (!inControllerWindow || !zoomModifiers(k.modifiers, true)) return {};
    if (k.key == Qt::Key_Plus) return handled({ToolEffect::of(Kind::zoomIn)});
    if (k.key == Qt::Key_Minus) return handled({ToolEffect::of(Kind::zoomOut)});
    return {};
}

// The order sets the priority: a focused text field, zooming, removing the last point, Escape, and
// then the keys that work only with nothing being drawn.
ToolResult ZUVToolInput::keyDown(const ToolContext& ctx, const ToolKey& k) {
    if (ctx.textFieldHasFocus && textFieldTakes(k)) return {};
    if (zoomModifiers(k.modifiers, false)) {
        switch (k.key) {
        case Qt::Key_Plus: return handled({ToolEffect::of(Kind::zoomIn)});
        case Qt::Key_Minus: return handled({ToolEffect::of(Kind::zoomOut)});
        case Qt::Key_0: return handled({ToolEffect::of(Kind::zoomFit)});
        case Qt::Key_1: return handled({ToolEffect::of(Kind::zoomActualSize)});
        default: break;
        }
    }
    // If no point was removed the key falls through and ends up unhandled.
    if (k.key == Qt::Key_Backspace || k.key == Qt::Key_Delete)
        if (ToolResult r = deleteLastPathPoint(ctx); r.handled) return r;
    if (k.key == Qt::Key_Escape) {
        // Escape takes back what is being drawn, and only with nothing
        // being drawn ends the dialog.
        if (ToolResult r = deleteCurrentPath(ctx); r.handled) return r;
        return handled({ToolEffect::of(Kind::cancelDialog)});
    }
    // While a path is being drawn, Space and the size keys are left unhandled, so neither hand
    // scrolling nor a new brush size can interrupt it.
    if (currentPath) return {};
    if (k.key == Qt::Key_Space) {
        // Repeats of a held Space are swallowed without sending the cursor effect again.
        if (spaceBarPressed) return handled();
        spaceBarPressed = true;
        return handled({dragCursor(canScrollByDragging())});
    }
    int step = 0;
    if (k.key == Qt::Key_Odiaeresis || k.key == Qt::Key_BracketLeft) step = -1;
    if (k.key == Qt::Key_NumberSign || k.key == Qt::Key_BracketRight) step = 1;
    if (step != 0) {
        // The new size is held within its limits: at kMaxBrushSize a further step up sends
        // kMaxBrushSize again. With neither brush nor eraser chosen, the key is left unhandled.
        if (ctx.markingMode == ToolContext::MarkingMode::brush)
            return handled({withValue(
                Kind::setBrushSize, clamped(ctx.brushSize + step, kMinBrushSize, kMaxBrushSize))});
        if (ctx.markingMode == ToolContext::MarkingMode::eraser)
            return handled(
                {withValue(Kind::setEraserSize,
                           clamped(ctx.eraserSize + step, kMinEraserSize, kMaxEraserSize))});
    }
    return {};
}

ToolResult ZUVToolInput::keyUp(const ToolKey& k) {
    // A held key's repeats arrive as release and press pairs; only the real
    // release ends hand scrolling.
    if (k.autoRepeat) return handled();
    // The state changes before canScrollByDragging() is asked, so the effect reports the new
    // situation.
    spaceBarPressed = false;
    return handled({dragCursor(canScrollByDragging())});
}

ToolResult ZUVToolInput::handButton(bool on) {
    handToggleOn = on;
    return handled({dragCursor(canScrollByDragging())});
}

// ---- Cursors ----

std::optional<ToolCursor> ZUVToolInput::cursorFor(const ToolContext& ctx, bool hasView,
                                                  bool viewHasCursor, qreal magnification) const {
    using C = ToolCursor::Kind;
    // No value means this class has no cursor to set, because there is no view or the view has its
    // own.
    if (!hasView || viewHasCursor) return std::nullopt;
    if (penCursorPushed) return ToolCursor::of(C::pen);
    const ToolType tool = mouseTool(ctx);
    switch (tool.kind) {
    // The circle shows the tool's size on screen: a radius of 10 at magnification 2 gives a circle
    // of radius 20.
    case Tool::brush: return ToolCursor{C::circle, tool.radius * magnification, QColor(Qt::black)};
    case Tool::eraser: return ToolCursor{C::circle, tool.radius * magnification, QColor(Qt::red)};
    case Tool::penMask:
    case Tool::polyMask: {
        // Without a selected mask the mode counts as closed, which leads to the plain pen.
        const EditType mode = ctx.selectedMask ? ctx.selectedMask->editing : EditType::closed;
        if (mode == EditType::adding) return ToolCursor::of(C::penAdd);
        if (mode == EditType::subtracting) return ToolCursor::of(C::penSub);
        return ToolCursor::of(C::pen);
    }
    case Tool::moveMask: return ToolCursor::of(C::openHand);
    case Tool::none:
    case Tool::scroll: break;
    }
    return ToolCursor::of(C::crosshair);
}

// Makes the real cursor from its description. Pen cursors are built on first use and kept; the
// circle is made anew on each call because its radius and color vary.
QCursor ZUVToolInput::cursor(const ToolCursor& c) {
    auto made = [](std::optional<QCursor>& slot, Icon icon) -> QCursor {
        // The leading :: is needed, as this method's own name hides the free function that loads
        // the icon.
        if (!slot) slot = ::cursor(icon);
        return *slot;
    };
    switch (c.kind) {
    case ToolCursor::Kind::circle: return toolCursor(c.radius, c.color);
    case ToolCursor::Kind::pen: return made(penCursor_, Icon::penCursor);
    case ToolCursor::Kind::penAdd: return made(penCursorAdd_, Icon::penCursorAdd);
    case ToolCursor::Kind::penSub: return made(penCursorSub_, Icon::penCursorSub);
    case ToolCursor::Kind::openHand: return QCursor(Qt::OpenHandCursor);
    case ToolCursor::Kind::crosshair: break;
    }
    return QCursor(Qt::CrossCursor);
}
