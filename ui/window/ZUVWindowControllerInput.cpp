#include "ZUVWindowController.h"

void ZUVWindowController::setUpToolInput() {}
