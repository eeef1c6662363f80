/*
 * Passes a non-empty address to URL::open when the left button is released.
 */
#include "foundation/ZUVURLTextField.h"

#include <QMouseEvent>

#include "foundation/Utilities.h"

void ZUVURLTextField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !address.isEmpty()) URL::open(address);
}
