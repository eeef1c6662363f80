/*
 * Passes the pointer, knob and key events of the image views and the window on to the tools
 * coordinator, which decides what they do. Of the mouse events, only a move takes its view along;
 * presses, drags and releases pass the event alone. No method here checks tools_, so it must exist
 * before the first event arrives.
 */
#include <QAbstractButton>

#include "window/ZUVWindowController.h"

void ZUVWindowController::setUpToolInput() { tools_->setUpToolInput(); }

void ZUVWindowController::mouseDownAtPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& event) {
    tools_->mouseDown(event);
}

void ZUVWindowController::mouseDraggedToPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& event) {
    tools_->mouseDragged(event);
}

void ZUVWindowController::mouseUpAtPoint(ZUVTiledImageView*, const ZUVImageMouseEvent& event) {
    tools_->mouseUp(event);
}

void ZUVWindowController::mouseMovedToPoint(ZUVTiledImageView* view,
                                            const ZUVImageMouseEvent& event) {
    tools_->mouseMoved(view, event);
}

void ZUVWindowController::trackingAreaEntered(ZUVTiledImageView*, const QRectF&) {
    tools_->knobEntered();
}

void ZUVWindowController::trackingAreaExited(ZUVTiledImageView*, const QRectF&) {
    tools_->knobExited();
}

bool ZUVWindowController::keyDown(const QKeyEvent* event) { return tools_->keyDown(event); }

void ZUVWindowController::keyUp(const QKeyEvent* event) { tools_->keyUp(event); }

std::optional<QCursor> ZUVWindowController::toolInputCursor(QWidget* view) {
    return tools_->cursor(view);
}

// A missing button counts as unchecked: the coordinator is told false.
void ZUVWindowController::handButton() {
    QAbstractButton* hand = handToolButton();
    tools_->handButton(hand && hand->isChecked());
}
