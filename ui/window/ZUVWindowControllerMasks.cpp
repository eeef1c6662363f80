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
    using S = ZUVBoundSettings;
    struct Binding {
        ZUVSliderComboView* slider;
        int (S::*get)() const;
        void (S::*set)(int);
        void (S::*notify)();
    };
    const Binding bindings[] = {
        {defectMarking_->brushSizeSlider, &S::brushSize, &S::setBrushSize, &S::brushSizeChanged},
        {defectMarking_->brushIntensitySlider, &S::brushIntensity, &S::setBrushIntensity,
         &S::brushIntensityChanged},
        {defectMarking_->eraserSizeSlider, &S::eraserSize, &S::setEraserSize, &S::eraserSizeChanged},
    };
    S* s = settings_.get();
    for (const Binding& b : bindings) {
        b.slider->setDoubleValue((s->*b.get)());
        connect(b.slider, &ZUVSliderComboView::action, s,
                [s, b] { (s->*b.set)(int(b.slider->doubleValue())); });
        connect(s, b.notify, b.slider, [s, b] { b.slider->setDoubleValue((s->*b.get)()); });
    }
}
