// The floating navigator: a thumbnail of the whole original image, at most
// 256 pixels on its longer side (smaller images are enlarged), with a red box
// over the part the preview shows. Dragging the box or clicking the thumbnail
// scrolls the preview; scrolling or zooming the preview moves the box.
//
// The panel is a tool window of the main window, so it keeps working while
// the main window runs modally, and it never takes the keyboard focus.
//
// The two directions are kept apart by updatingInternally: while the
// navigator reports a move, the preview's answering previewFrame is dropped,
// so the box stays where the user put it. That needs the chain delegate ->
// preview scroll -> previewFrame to run synchronously (direct calls only).
//
// Model rectangles have y growing upward from the thumbnail's bottom-left
// corner, as the image's own coordinates do.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

// Receives the part of the image (image coordinates) the preview is to show.
class NavigatorDelegate {
public:
    virtual ~NavigatorDelegate() = default;
    virtual void navigatorDidChange(const QRectF& rect) = 0;
};

class ZUVNavigatorBox;

class NavigatorBoxDelegate {
public:
    virtual ~NavigatorBoxDelegate() = default;
    virtual void didMoveNavigatorBox(ZUVNavigatorBox* box) = 0;
};

// The navigator's geometry without widgets.
class ZUVNavigatorModel {
public:
    static constexpr qreal maxThumbnailSize = 256.0;

    // Thumbnail points per image pixel; false (nothing changes) for an
    // image of zero size.
    bool setImageSize(const QSizeF& size);
    qreal scale() const { return scale_; }
    QSizeF contentSize() const { return contentSize_; }

    QRectF boxForPreviewFrame(const QRectF& frame) const;
    QRectF previewRectForBox(const QRectF& box) const;
    // The box moved by the mouse from click to location (both y up), kept
    // inside bounds; a box larger than bounds is pinned to bounds' minimum.
    static QRectF draggedBox(const QRectF& boxAtClick, const QPointF& click,
                             const QPointF& location, const QRectF& bounds);
    // The box centred on point as far as bounds allow.
    static QRectF boxCenteredAt(const QRectF& box, const QPointF& point, const QRectF& bounds);

private:
    qreal scale_ = 1.0;
    QSizeF contentSize_;
};

// The red viewport box, a child of the thumbnail.
class ZUVNavigatorBox : public QWidget {
public:
    explicit ZUVNavigatorBox(QWidget* thumbnail);

    void setDelegate(NavigatorBoxDelegate* delegate) { delegate_ = delegate; }
    // The frame in the thumbnail's y-up coordinates.
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    // Centres the box on a thumbnail point (y up) and reports the move.
    void moveTo(const QPointF& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF superviewFrame() const;

    NavigatorBoxDelegate* delegate_ = nullptr;
    QRectF frame_;
    std::optional<QPointF> clickPoint_;  // screen point, y up
    std::optional<QRectF> boxAtClick_;
};

class ZUVNavigatorPanelController : public QObject, public NavigatorBoxDelegate {
    Q_OBJECT
public:
    // parent is the main window; the panel stays a tool window beside it.
    explicit ZUVNavigatorPanelController(QWidget* parent);
    ~ZUVNavigatorPanelController() override;

    // The panel, made on first use.
    QWidget* window();
    void showWindow();
    void orderOut();

    void setDelegate(NavigatorDelegate* delegate) { delegate_ = delegate; }
    NavigatorDelegate* delegate() const { return delegate_; }

    QImage previewImage() const { return previewImage_; }
    // The original image; a zero size is ignored.
    void setPreviewImage(const QImage& image);
    QRectF previewFrame() const { return previewFrame_; }
    // The preview's visible rectangle (image coordinates); dropped while the
    // navigator itself reports a move.
    void setPreviewFrame(const QRectF& frame);

    const ZUVNavigatorModel& model() const { return model_; }
    ZUVNavigatorBox* navigatorBox();
    bool isUpdatingInternally() const { return updatingInternally_; }

    void didMoveNavigatorBox(ZUVNavigatorBox* box) override;

private:
    class Panel;
    template <class Block>
    void internalUpdate(Block&& block);

    QPointer<QWidget> parent_;
    Panel* panel_ = nullptr;
    ZUVNavigatorBox* box_ = nullptr;
    NavigatorDelegate* delegate_ = nullptr;
    ZUVNavigatorModel model_;
    QImage previewImage_;
    QRectF previewFrame_;
    bool updatingInternally_ = false;
};
