#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <sstream>

#include "MaskPath.h"
#include "ZUVDefectMarkingController.h"
#include "ZUVMaskController.h"
#include "ZUVMaskListView.h"
#include "ZUVPreviewController.h"
#include "ZUVSliderComboView.h"
#include "ZUVWindowController.h"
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

    // Once the preview has started, as a user's first outline would come.
    QTimer::singleShot(0, this, [this] { addTestMask(); });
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

// Test-only: ZUVO_TEST_MASK="x y width height intensity" (image pixels, origin
// at the bottom-left) adds a path mask with that rectangle as its outline and
// that detection intensity, as drawing one with the pen would, so that the
// end-to-end tests can reach masks without a pointing device.
void ZUVWindowController::addTestMask() {
    const char* rectangle = std::getenv("ZUVO_TEST_MASK");
    if (!rectangle || !*rectangle) return;
    std::istringstream in(rectangle);
    double x, y, w, h;
    int intensity;
    if (!(in >> x >> y >> w >> h >> intensity)) return;
    maskController_->addPathMask();
    setDetectionIntensity(intensity);
    auto path = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::penMask), QPointF(x, y));
    path->path.moveTo({x, y});
    path->path.lineTo({x + w, y});
    path->path.lineTo({x + w, y + h});
    path->path.lineTo({x, y + h});
    path->path.close();
    maskController_->addMask(path);
}
