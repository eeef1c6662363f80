#include "ZUVWindowController.h"

void ZUVWindowController::setUpMasks() {}
