#include "ZUVWindowController.h"

void ZUVWindowController::setUpPresets() {}
