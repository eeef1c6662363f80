/*
 * Keeps a box on a thumbnail in step with the part of the image the preview shows. Frames from the
 * preview are multiplied by the model's scale to place the box; a press or drag moves the box, and
 * its frame is divided by the same scale before it goes to the delegate. Both paths rely on the
 * scale set with the image, which is 1 until then. Rectangles stay y-up throughout and are flipped
 * only where a widget is placed or a mouse position is read.
 */
#include "preview/ZUVNavigatorPanelController.h"

#include <QMouseEvent>
#include <QPainter>

#include "foundation/Resources.h"
#include "foundation/Utilities.h"

bool ZUVNavigatorModel::setImageSize(const QSizeF& size) {
    // Rejecting empty sizes keeps scale_ above zero, which previewRectForBox needs for its
    // division.
    if (size.width() <= 0 || size.height() <= 0) return false;
    // An image of 1024 x 512 gives 256 / 1024 = 0.25 and a content size of 256 x 128.
    scale_ = maxThumbnailSize / std::max(size.width(), size.height());
    contentSize_ = size * scale_;
    return true;
}

QRectF ZUVNavigatorModel::boxForPreviewFrame(const QRectF& frame) const { return frame * scale_; }

QRectF ZUVNavigatorModel::previewRectForBox(const QRectF& box) const { return box / scale_; }

QRectF ZUVNavigatorModel::draggedBox(const QRectF& boxAtClick, const QPointF& click,
                                     const QPointF& location, const QRectF& bounds) {
    // The offset is taken from the click, not from the last move, so a box held at an edge picks
    // up the mouse again at the same spot. A box at (10, 10) clicked at (100, 100) and dragged to
    // (130, 90) goes to (40, 0) before the bounds apply.
    return constrain(QRectF(boxAtClick.topLeft() - (click - location), boxAtClick.size()), bounds);
}

QRectF ZUVNavigatorModel::boxCenteredAt(const QRectF& box, const QPointF& point,
                                        const QRectF& bounds) {
    const QPointF origin(point.x() - box.width() / 2, point.y() - box.height() / 2);
    return constrain(QRectF(origin, box.size()), bounds);
}

// ---- The box ----

namespace {
// A point of a widget's Qt coordinates (y down) in its y-up model form.
QPointF upward(const QWidget* widget, const QPointF& p) {
    return QPointF(p.x(), widget->height() - p.y());
}
// A screen point with y turned upward; a drag needs only differences, and
// the panel does not move under the mouse.
QPointF upward(const QPointF& global) { return QPointF(global.x(), -global.y()); }
}  // namespace

ZUVNavigatorBox::ZUVNavigatorBox(QWidget* thumbnail) : QWidget(thumbnail) {
    setFocusPolicy(Qt::NoFocus);
    // There is nothing to outline until setPreviewFrame places the box and shows it.
    hide();
}

QRectF ZUVNavigatorBox::superviewFrame() const {
    return parentWidget() ? QRectF(QPointF(0, 0), QSizeF(parentWidget()->size())) : QRectF();
}

void ZUVNavigatorBox::setFrame(const QRectF& frame) {
    frame_ = frame;
    const qreal height = parentWidget() ? parentWidget()->height() : 0;
    // Qt wants the top edge measured downward: in a thumbnail 128 high, a frame with y 20 and
    // height 30 gets top 128 - 50 = 78. Only the widget is rounded outward to whole pixels; frame_
    // keeps its fractions, so converting back to image coordinates adds no rounding.
    setGeometry(
        QRectF(frame.x(), height - frame.bottom(), frame.width(), frame.height()).toAlignedRect());
    update();
}

void ZUVNavigatorBox::moveTo(const QPointF& point) {
    setFrame(ZUVNavigatorModel::boxCenteredAt(frame_, point, superviewFrame()));
    if (delegate_) delegate_->didMoveNavigatorBox(this);
}

void ZUVNavigatorBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A 4-point line along the bounds: the outer half falls outside.
    painter.setPen(QPen(Qt::red, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()));
}

void ZUVNavigatorBox::mousePressEvent(QMouseEvent* event) {
    // Screen coordinates are used because the box moves under the mouse during a drag, which would
    // shift positions measured within it.
    clickPoint_ = upward(event->globalPosition());
    boxAtClick_ = frame_;
}

void ZUVNavigatorBox::mouseMoveEvent(QMouseEvent* event) {
    if (!clickPoint_ || !boxAtClick_) return;
    setFrame(ZUVNavigatorModel::draggedBox(*boxAtClick_, *clickPoint_,
                                           upward(event->globalPosition()), superviewFrame()));
    if (delegate_) delegate_->didMoveNavigatorBox(this);
}

void ZUVNavigatorBox::mouseReleaseEvent(QMouseEvent*) {
    clickPoint_.reset();
    boxAtClick_.reset();
}

// ---- The panel ----

// The thumbnail filling the panel; a click outside the box centres the box
// there. (The window manager's title bar never reaches the widget.)
class ZUVNavigatorPanelController::Panel : public QWidget {
public:
    Panel(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(ZUVLocalizedString("Navigator", "The title of the navigator panel."));
    }
    QImage thumbnail;
    ZUVNavigatorBox* box = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        if (!thumbnail.isNull()) painter.drawImage(rect(), thumbnail);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press on the box does not get here, since the box's own handler leaves the event
        // accepted.
        if (box && rect().contains(event->position().toPoint()))
            box->moveTo(upward(this, event->position()));
    }
};

ZUVNavigatorPanelController::ZUVNavigatorPanelController(QWidget* parent)
    : QObject(parent), parent_(parent) {}

ZUVNavigatorPanelController::~ZUVNavigatorPanelController() {
    // The panel is the main window's child when there is one; else ours.
    if (panel_ && !parent_) delete panel_;
}

QWidget* ZUVNavigatorPanelController::window() {
    if (!panel_) {
        panel_ = new Panel(parent_);
        box_ = new ZUVNavigatorBox(panel_);
        box_->setDelegate(this);
        panel_->box = box_;
    }
    return panel_;
}

ZUVNavigatorBox* ZUVNavigatorPanelController::navigatorBox() {
    // Called for its side effect: box_ is null until the panel has been made.
    window();
    return box_;
}

void ZUVNavigatorPanelController::showWindow() {
    window()->show();
    panel_->raise();
}

void ZUVNavigatorPanelController::orderOut() {
    if (panel_) panel_->hide();
}

void ZUVNavigatorPanelController::setPreviewImage(const QImage& image) {
    // Returning before window() means an empty image neither makes the panel nor replaces the
    // current thumbnail.
    if (!model_.setImageSize(QSizeF(image.size()))) return;
    window();
    previewImage_ = image;
    const QSize content = model_.contentSize().toSize();
    panel_->thumbnail = image.scaled(content, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The panel matches the scaled image so that one widget unit is one thumbnail point, as the
    // box's coordinates assume. The box itself is not moved here; it takes on the new scale at the
    // next setPreviewFrame.
    panel_->setFixedSize(content);
    panel_->update();
}

void ZUVNavigatorPanelController::setPreviewFrame(const QRectF& frame) {
    // A dropped frame is not stored either, so previewFrame() still returns the last one accepted.
    if (updatingInternally_ || !navigatorBox()) return;
    previewFrame_ = frame;
    box_->setFrame(model_.boxForPreviewFrame(frame));
    box_->show();
}

template <class Block>
void ZUVNavigatorPanelController::internalUpdate(Block&& block) {
    updatingInternally_ = true;
    block();
    updatingInternally_ = false;
}

void ZUVNavigatorPanelController::didMoveNavigatorBox(ZUVNavigatorBox* box) {
    if (box != box_) qFatal("A navigator box that is not the panel's own reported a move");
    internalUpdate([&] {
        if (delegate_) delegate_->navigatorDidChange(model_.previewRectForBox(box->frame()));
    });
}
