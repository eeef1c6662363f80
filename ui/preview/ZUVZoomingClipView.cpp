#include "preview/ZUVZoomingClipView.h"

#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "foundation/Utilities.h"

namespace {
constexpr qreal kScrollEpsilon = 1e-5;
// The scroll views' own magnification range (the window's zoom range).
constexpr qreal kMinMagnification = 0.1;
constexpr qreal kMaxMagnification = 2.0;

bool samePoint(const QPointF& a, const QPointF& b, qreal epsilon) {
    return std::abs(a.x() - b.x()) <= epsilon && std::abs(a.y() - b.y()) <= epsilon;
}

// One axis of the constraint. First what a plain clip view does: keep the
// bounds inside the document, or at its start when they are larger; then
// centre bounds larger than the document. Equal lengths end at the start:
// without the first step a view grown to the document's size would keep the
// offset it had when it was larger.
qreal constrainAxis(qreal position, qreal length, qreal docMin, qreal docLength) {
    if (length > docLength) return docMin - (length - docLength) / 2;
    return std::clamp(position, docMin, docMin + docLength - length);
}
}  // namespace

QMarginsF ZUVClipGeometry::convertedContentInsetsToProposedBoundsSize(
    const QSizeF& proposed) const {
    const qreal current = boundsSize().width();
    const qreal f = current > 0 ? proposed.width() / current : 1.0;
    return QMarginsF(contentInsets.left() * f, contentInsets.top() * f, contentInsets.right() * f,
                     contentInsets.bottom() * f);
}

QRectF ZUVClipGeometry::constrainBoundsRect(const QRectF& proposed) const {
    if (documentFrame.isEmpty()) return proposed;
    QRectF r = proposed;
    const QMarginsF insets = convertedContentInsetsToProposedBoundsSize(r.size());
    const qreal minYInset = flipped ? insets.top() : insets.bottom();
    const qreal maxYInset = flipped ? insets.bottom() : insets.top();
    const QRectF o(documentFrame.x() - insets.left(), documentFrame.y() - minYInset,
                   documentFrame.width() + insets.left() + insets.right(),
                   documentFrame.height() + minYInset + maxYInset);
    r.moveLeft(constrainAxis(r.x(), r.width(), o.x(), o.width()));
    r.moveTop(constrainAxis(r.y(), r.height(), o.y(), o.height()));

    // The origin on the nearest device pixel, counted from the document's
    // own origin, so that image pixels at whole zooms land on whole pixels.
    // The size stays the viewport's: rounding the far edges as well would
    // change the width, and the next constraint would clamp differently.
    const qreal s = magnification * devicePixelRatio;
    if (!(s > 0)) return r;
    return QRectF(std::round(r.x() * s) / s, std::round(r.y() * s) / s, r.width(), r.height());
}

bool ZUVClipGeometry::scrollTo(const QPointF& p) {
    if (samePoint(origin_, p, kScrollEpsilon)) return false;
    const QPointF constrained = constrainBoundsRect(QRectF(p, boundsSize())).topLeft();
    if (samePoint(origin_, constrained, 0)) return false;
    origin_ = constrained;
    return true;
}

bool ZUVClipGeometry::reconstrain() {
    const QPointF constrained = constrainBoundsRect(bounds()).topLeft();
    if (samePoint(origin_, constrained, 0)) return false;
    origin_ = constrained;
    return true;
}

bool ZUVClipGeometry::setMagnification(qreal m, std::optional<QPointF> anchor) {
    if (!(m > 0) || !std::isfinite(m)) return false;
    const QPointF fixed = anchor ? *anchor : bounds().center();
    const QPointF place = viewportPoint(fixed);
    const bool zoomChanged = m != magnification;
    magnification = m;
    const QPointF proposed(fixed.x() - place.x() / m,
                           fixed.y() - (viewportSize.height() - place.y()) / m);
    const QPointF constrained = constrainBoundsRect(QRectF(proposed, boundsSize())).topLeft();
    const bool moved = !samePoint(origin_, constrained, 0);
    origin_ = constrained;
    return zoomChanged || moved;
}

QPointF ZUVClipGeometry::documentPoint(const QPointF& p) const {
    return QPointF(origin_.x() + p.x() / magnification,
                   origin_.y() + (viewportSize.height() - p.y()) / magnification);
}

QPointF ZUVClipGeometry::viewportPoint(const QPointF& d) const {
    return QPointF((d.x() - origin_.x()) * magnification,
                   viewportSize.height() - (d.y() - origin_.y()) * magnification);
}

QRectF ZUVClipGeometry::viewportRect(const QRectF& d) const {
    const QPointF topLeft = viewportPoint(QPointF(d.left(), d.bottom()));
    return QRectF(topLeft, d.size() * magnification);
}

qreal scrollingDelta(QPointF delta, bool precise) {
    const qreal step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    return step / (precise ? 100.0 : 10.0);
}

ZUVZoomingClipView::ZUVZoomingClipView(bool zoomWithScrollWheel, QWidget* parent)
    : QAbstractScrollArea(parent), shouldZoomWithScrollWheel_(zoomWithScrollWheel) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    geometry_.viewportSize = viewport()->size();
}

void ZUVZoomingClipView::setMagnification(qreal m, std::optional<QPointF> anchor) {
    geometryChanged(geometry_.setMagnification(m, anchor));
}

void ZUVZoomingClipView::scrollTo(const QPointF& origin) {
    geometryChanged(geometry_.scrollTo(origin));
}

QPointF ZUVZoomingClipView::centeredOrigin() const {
    const QSizeF half = geometry_.boundsSize() / 2;
    const QPointF centre = documentFrame().center();
    return QPointF(centre.x() - half.width(), centre.y() - half.height());
}

void ZUVZoomingClipView::scrollToCenter() {
    if (documentFrame().isEmpty()) return;
    scrollTo(centeredOrigin());
}

void ZUVZoomingClipView::centeredXScrollTo(qreal y) {
    if (documentFrame().isEmpty()) return;
    scrollTo(QPointF(centeredOrigin().x(), y));
}

void ZUVZoomingClipView::centeredYScrollTo(qreal x) {
    if (documentFrame().isEmpty()) return;
    scrollTo(QPointF(x, centeredOrigin().y()));
}

qreal ZUVZoomingClipView::aspectZoomFactor() const {
    const QRectF frame = documentFrame();
    if (frame.isEmpty()) return 1.0;
    const QSize area = maximumViewportSize();
    return std::min(area.width() / frame.width(), area.height() / frame.height());
}

void ZUVZoomingClipView::setDocumentCursor(std::optional<QCursor> cursor) {
    documentCursor_ = std::move(cursor);
    updateCursor();
}

void ZUVZoomingClipView::updateCursor() {
    if (documentCursor_) {
        viewport()->setCursor(*documentCursor_);
    } else if (auto cursor = host_ ? host_->cursorForView(this) : std::nullopt) {
        viewport()->setCursor(*cursor);
    } else {
        viewport()->unsetCursor();
    }
}

void ZUVZoomingClipView::setDocumentFrame(const QRectF& frame) {
    geometry_.documentFrame = frame;
    geometry_.reconstrain();
    geometryChanged(true);
}

void ZUVZoomingClipView::geometryChanged(bool changed) {
    if (!changed) return;
    viewport()->update();
    reflectScrolledClipView();
    emit boundsChanged();
}

void ZUVZoomingClipView::reflectScrolledClipView() {
    const QRectF frame = documentFrame();
    const QRectF b = geometry_.bounds();
    const qreal m = geometry_.magnification;
    const QSize viewportSize = viewport()->size();
    // A bar that appears or goes with its new range resizes the viewport,
    // whose resize reflects both bars afresh; what was computed here before
    // is stale then and must not overwrite it.
    const auto reflect = [this, viewportSize](QScrollBar* bar, qreal range, qreal value, int page) {
        bar->setRange(0, std::max(0, int(std::lround(range))));
        if (viewport()->size() != viewportSize) return false;
        bar->setPageStep(page);
        bar->setValue(int(std::lround(value)));
        return true;
    };
    // Showing or hiding a bar resizes the viewport, which reflects again
    // from inside; the guard must survive that nesting.
    const QScopedValueRollback<bool> guard(reflecting_, true);
    if (!reflect(horizontalScrollBar(), (frame.width() - b.width()) * m, (b.x() - frame.x()) * m,
                 viewportSize.width()))
        return;
    reflect(verticalScrollBar(), (frame.height() - b.height()) * m,
            (frame.bottom() - b.bottom()) * m, viewportSize.height());
}

void ZUVZoomingClipView::scrollContentsBy(int, int) {
    if (reflecting_) return;
    // A scroll bar moved (dragged, or the wheel through the bars).
    const QRectF frame = documentFrame();
    const qreal m = geometry_.magnification;
    const QSizeF size = geometry_.boundsSize();
    QPointF origin = geometry_.origin();
    if (frame.width() > size.width()) origin.setX(frame.x() + horizontalScrollBar()->value() / m);
    if (frame.height() > size.height())
        origin.setY(frame.bottom() - size.height() - verticalScrollBar()->value() / m);
    scrollTo(origin);
}

void ZUVZoomingClipView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    geometry_.viewportSize = viewport()->size();
    geometry_.devicePixelRatio = viewport()->devicePixelRatioF();
    geometry_.reconstrain();
    geometryChanged(true);
}

void ZUVZoomingClipView::wheelEvent(QWheelEvent* event) {
    const bool altHeld = event->modifiers().testFlag(Qt::AltModifier);
    if (!wheelZooms(altHeld, shouldZoomWithScrollWheel_)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    if (!host_) return;
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    host_->setZoomFactor(host_->zoomFactor() + scrollingDelta(delta, precise));
    updateCursor();
}

bool ZUVZoomingClipView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture) break;
        // The pinched view magnifies about the fingers first, then the
        // window's zoom follows so that every preview view takes it.
        const qreal m = clamped(magnification() * (1.0 + gesture->value()), kMinMagnification,
                                kMaxMagnification);
        setMagnification(m, documentPoint(gesture->position()));
        if (host_) host_->setZoomFactor(magnification());
        event->accept();
        return true;
    }
    case QEvent::Enter: updateCursor(); break;
    case QEvent::MouseMove: {
        // After the move is handled, so that a hover it changed counts.
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        updateCursor();
        return handled;
    }
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
