/*
 * Hands the form's marking panel and mask table to the tools coordinator.
 */
#include "ui_ZUVWindowController.h"
#include "window/ZUVWindowController.h"

void ZUVWindowController::setUpMasks() {
    tools_->setUpMasks(ui_->defectMarkingPanel, ui_->masksTable);
}

DefectMode ZUVWindowController::defectMode() const { return tools_->defectMode(); }
