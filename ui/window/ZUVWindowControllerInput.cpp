#include "ZUVWindowController.h"

void ZUVWindowController::setUpToolInput() {}

std::optional<QCursor> ZUVWindowController::toolInputCursor(QWidget*) { return std::nullopt; }

void ZUVWindowController::handButton() {}
