// A scroll area that magnifies its document, and the pure geometry under it.
//
// Document coordinates have their origin at the document's bottom-left corner
// with y growing upward, as the interface's model keeps them. The visible part
// of the document (the bounds) has its origin in document units and its size
// = viewport size / magnification. Scrolling sets the bounds origin through
// constrainBoundsRect, which centres a document smaller than the viewport,
// keeps a larger one inside its edges and puts every edge on a device pixel,
// so two views that copy each other's origin settle after one echo.
#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class ZUVClipGeometry {
public:
    // The document's frame, in document units.
    QRectF documentFrame;
    // The viewport's size in logical pixels.
    QSizeF viewportSize;
    qreal magnification = 1.0;
    qreal devicePixelRatio = 1.0;
    // Content insets in logical pixels (top, left, bottom, right).
    QMarginsF contentInsets;
    bool flipped = false;

    QPointF origin() const { return origin_; }
    QSizeF boundsSize() const { return viewportSize / magnification; }
    QRectF bounds() const { return QRectF(origin_, boundsSize()); }
    // The part of the document that is visible: the bounds within the frame.
    QRectF documentVisibleRect() const { return bounds().intersected(documentFrame); }

    // The proposal centred in or kept inside the (inset) document, then
    // aligned to device pixels; applying it twice changes nothing more.
    QRectF constrainBoundsRect(const QRectF& proposed) const;
    // The insets scaled by the proposal's width over the current bounds width.
    QMarginsF convertedContentInsetsToProposedBoundsSize(const QSizeF& proposed) const;
    // Moves the bounds origin to p through the constraint. Answers whether the
    // origin changed; within 1e-5 of the current origin nothing happens.
    bool scrollTo(const QPointF& p);
    // Re-applies the constraint after a change of frame, viewport or ratio.
    bool reconstrain();
    // Sets the magnification so that the document point anchor keeps its
    // place in the viewport; without anchor, about the visible centre.
    bool setMagnification(qreal m, std::optional<QPointF> anchor = std::nullopt);

    // Viewport (Qt, y down, logical pixels) to document and back.
    QPointF documentPoint(const QPointF& viewportPoint) const;
    QPointF viewportPoint(const QPointF& documentPoint) const;
    QRectF viewportRect(const QRectF& documentRect) const;

private:
    QPointF origin_;
};

// What the clip views ask of the window: its zoom factor (the setter clamps
// it and applies it to every preview view) and the cursor for a view.
class ZUVZoomHost {
public:
    virtual ~ZUVZoomHost() = default;
    virtual qreal zoomFactor() const = 0;
    virtual void setZoomFactor(qreal zoom) = 0;
    virtual std::optional<QCursor> cursorForView(QWidget* view) = 0;
};

// The wheel zooms when the Alt key (held or not) differs from the host's
// wheel preference; otherwise it scrolls.
constexpr bool wheelZooms(bool altHeld, bool zoomWithScrollWheel) {
    return altHeld != zoomWithScrollWheel;
}
// The wheel step as a zoom increment: the larger axis (vertical on ties),
// / 100 for pixel deltas, / 10 for wheel notches; positive zooms in.
qreal scrollingDelta(QPointF delta, bool precise);

class ZUVZoomingClipView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // zoomWithScrollWheel is the host's wheel preference, fixed for the view.
    explicit ZUVZoomingClipView(bool zoomWithScrollWheel, QWidget* parent = nullptr);

    bool shouldZoomWithScrollWheel() const { return shouldZoomWithScrollWheel_; }
    // Without a host the wheel's zoom is swallowed and pinches stay local.
    void setZoomHost(ZUVZoomHost* host) { host_ = host; }
    ZUVZoomHost* zoomHost() const { return host_; }

    const ZUVClipGeometry& clipGeometry() const { return geometry_; }
    qreal magnification() const { return geometry_.magnification; }
    void setMagnification(qreal m, std::optional<QPointF> anchor = std::nullopt);
    QRectF bounds() const { return geometry_.bounds(); }
    QRectF documentVisibleRect() const { return geometry_.documentVisibleRect(); }
    QRectF constrainBoundsRect(const QRectF& proposed) const {
        return geometry_.constrainBoundsRect(proposed);
    }
    void scrollTo(const QPointF& origin);
    void synchronize(const ZUVZoomingClipView& other) {
        scrollTo(other.documentVisibleRect().topLeft());
    }
    // Centring subtracts half the bounds size (document units), so it is right
    // at every magnification; the constraint then centres a small document.
    void scrollToCenter();
    void centeredXScrollTo(qreal y);
    void centeredYScrollTo(qreal x);
    // The factor at which the whole document fits the viewport.
    qreal aspectZoomFactor() const;

    QPointF documentPoint(const QPointF& viewportPoint) const {
        return geometry_.documentPoint(viewportPoint);
    }

    // The document cursor: shown over the viewport in place of any other.
    std::optional<QCursor> documentCursor() const { return documentCursor_; }
    void setDocumentCursor(std::optional<QCursor> cursor);
    // Shows the document cursor, else the host's cursor for this view, else
    // the default; computed afresh on every move, nothing is stacked.
    virtual void updateCursor();

signals:
    // The bounds changed (scroll, zoom, resize); sent synchronously.
    void boundsChanged();

protected:
    void setDocumentFrame(const QRectF& frame);
    const QRectF& documentFrame() const { return geometry_.documentFrame; }

    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void geometryChanged(bool changed);
    void reflectScrolledClipView();
    QPointF centeredOrigin() const;

    ZUVClipGeometry geometry_;
    bool shouldZoomWithScrollWheel_;
    ZUVZoomHost* host_ = nullptr;
    std::optional<QCursor> documentCursor_;
    bool reflecting_ = false;
};
