#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "masks/ZUVDefectMarkingController.h"
#include "masks/ZUVMaskController.h"
#include "masks/ZUVMaskListView.h"
#include "preview/ZUVPreviewController.h"
#include "foundation/ZUVSliderComboView.h"
#include "window/ZUVWindowController.h"
#include "ui_ZUVWindowController.h"

namespace {

// Puts content into an empty placeholder of the form.
void fill(QWidget* placeholder, QWidget* content) {
    auto* layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

}  // namespace

void ZUVWindowController::setUpMasks() {
    defectMarking_ = new ZUVDefectMarkingController;
    fill(ui_->defectMarkingPanel, defectMarking_);
    bindMarkingSliders();
    // A change of tool ends a mask move.
    connect(defectMarking_, &ZUVDefectMarkingController::defectModeChanged, this,
            [this] { deactivateMoveButton(); });

    maskListView_ = new ZUVMaskListView(maskController_.get());
    fill(ui_->masksTable, maskListView_);
    // Keys in the table are the window's keys.
    maskListView_->tableView->keyHandler = [this](QKeyEvent* event) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                       event->isAutoRepeat(), ushort(event->count()));
        QCoreApplication::sendEvent(window_.get(), &copy);
    };
}

DefectMode ZUVWindowController::defectMode() const {
    return defectMarking_ ? defectMarking_->defectMode() : DefectMode::brush;
}

void ZUVWindowController::bindMarkingSliders() {
    struct Binding {
        ZUVSliderComboView* slider;
        int (ZUVWindowController::*get)() const;
        void (ZUVWindowController::*set)(int);
        void (ZUVWindowController::*notify)();
    };
    using C = ZUVWindowController;
    const Binding bindings[] = {
        {defectMarking_->brushSizeSlider, &C::brushSize, &C::setBrushSize, &C::brushSizeChanged},
        {defectMarking_->brushIntensitySlider, &C::brushIntensity, &C::setBrushIntensity,
         &C::brushIntensityChanged},
        {defectMarking_->eraserSizeSlider, &C::eraserSize, &C::setEraserSize, &C::eraserSizeChanged},
    };
    for (const Binding& b : bindings) {
        b.slider->setDoubleValue((this->*b.get)());
        connect(b.slider, &ZUVSliderComboView::action, this,
                [this, b] { (this->*b.set)(int(b.slider->doubleValue())); });
        connect(this, b.notify, b.slider,
                [this, b] { b.slider->setDoubleValue((this->*b.get)()); });
    }
}
