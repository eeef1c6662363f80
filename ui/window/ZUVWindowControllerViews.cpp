#include "ZUVWindowController.h"

void ZUVWindowController::setUpViews() {}
