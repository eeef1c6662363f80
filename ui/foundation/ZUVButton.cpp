/*
 * Swaps the icon as the mouse enters and leaves, between two images captured at the Polish event
 * unless awakeFromNib() already ran.
 */
#include "foundation/ZUVButton.h"

#include <QEvent>

void ZUVButton::awakeFromNib() {
    awake = true;
    off = icon();
    on = alternate;
}

bool ZUVButton::event(QEvent* event) {
    if (event->type() == QEvent::Polish && !awake) awakeFromNib();
    return QPushButton::event(event);
}

void ZUVButton::enterEvent(QEnterEvent*) {
    if (isEnabled() && !isChecked() && window()->isActiveWindow()) setIcon(on);
}

void ZUVButton::leaveEvent(QEvent*) { setIcon(off); }
