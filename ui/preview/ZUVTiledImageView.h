// The pane that shows one full-resolution image of the preview.
//
// The image is the document of a zooming clip view: one image pixel is one
// document unit, the document's origin is the image's bottom-left corner and
// y grows upward. Only the 512 x 512 image tiles that a paint exposes are
// drawn, each rendered once per image and zoom into a cache: nearest
// neighbour above zoom 1 (square pixels), smooth below from a reduced copy
// of the image made the first time a small zoom needs it. Tiles are opaque:
// transparent image parts show the fill colour (red without one).
//
// Mouse events go to the listener in document coordinates, except while the
// listener allows hand scrolling, when a drag scrolls the pane instead.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "preview/ZUVZoomingClipView.h"

class ZUVMaskOverlayView;
class ZUVTiledImageView;

// One mouse event in document coordinates. A double click arrives as a
// mouse-down with clickCount 2.
struct ZUVImageMouseEvent {
    QPointF point;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    int clickCount = 1;
};

// The tool input of the window, as the panes see it.
class ZUVImageViewListener {
public:
    virtual ~ZUVImageViewListener() = default;
    // True while the hand tool (button or space bar) is on.
    virtual bool canScrollByDragging() const = 0;
    virtual void mouseDownAtPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) = 0;
    virtual void mouseDraggedToPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) = 0;
    virtual void mouseUpAtPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) = 0;
    virtual void mouseMovedToPoint(ZUVTiledImageView* view, const ZUVImageMouseEvent& event) = 0;
};

// Told when the mouse enters or leaves one of its areas (document
// rectangles) of a pane; only while the pane's window is active.
class ZUVTrackingOwner {
public:
    virtual ~ZUVTrackingOwner() = default;
    virtual void trackingAreaEntered(ZUVTiledImageView* view, const QRectF& area) = 0;
    virtual void trackingAreaExited(ZUVTiledImageView* view, const QRectF& area) = 0;
};

class ZUVTiledImageView : public ZUVZoomingClipView {
    Q_OBJECT
public:
    // A tile's side: in image pixels up to 100 %, in device pixels beyond.
    static constexpr int kTileSize = 512;
    // Draws the outlines above the image; the painter is in document
    // coordinates (y up, one unit one image pixel), zoom is the
    // magnification, so a line 1 / zoom wide is one pixel wide.
    using MaskPainter = std::function<void(QPainter& painter, qreal zoom)>;

    explicit ZUVTiledImageView(bool zoomWithScrollWheel, QWidget* parent = nullptr);
    ~ZUVTiledImageView() override;

    const QImage& image() const { return image_; }
    // A new image gives the document the image's size (its origin stays) and
    // redraws everything; a null image keeps the size and shows only the
    // background.
    void setImage(const QImage& image);
    std::optional<QColor> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<QColor> color);

    void setListener(ZUVImageViewListener* listener) { listener_ = listener; }
    void setMaskPainter(MaskPainter painter);
    // Redraws the overlay and the image over a document rectangle, or all.
    void redisplay(std::optional<QRectF> rect = std::nullopt);

    bool dragScrolling() const { return dragScrolling_; }

    // Removes owner's areas, then adds one for each rectangle (none only
    // removes). New areas count the mouse as inside until it first moves out.
    void replaceTrackingAreas(const std::optional<std::vector<QRectF>>& rects,
                              ZUVTrackingOwner* owner);

    // Tiles in the cache, for tests and benchmarks; dropping them makes the
    // next paint a first paint (reduced copies are kept).
    size_t cachedTileCount() const { return tiles_.size(); }
    void clearTileCache();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct TileKey {
        qint64 scale;  // device pixels per image pixel, in millionths
        int tx, ty;
        bool operator==(const TileKey&) const = default;
    };
    struct TileKeyHash {
        size_t operator()(const TileKey& k) const noexcept;
    };
    struct Tile {
        QImage image;
        std::list<TileKey>::iterator use;
    };
    struct TrackingArea {
        QRectF rect;
        ZUVTrackingOwner* owner;
        bool inside;
    };

    const QImage& tile(int tx, int ty, qreal s);
    QImage renderTile(int tx, int ty, qreal s);
    // The copy of the image reduced by 2^level (level 0 is the image).
    const QImage& level(int level);
    void pressed(QMouseEvent* event, int clickCount);
    ZUVImageMouseEvent mouseEvent(const QMouseEvent* event, int clickCount) const;
    void autoscroll(const QMouseEvent* event);
    void trackMouse(const QPointF& documentPoint, bool leaving);

    QImage image_;
    // The key of the image as given: image_ may be a converted copy, whose
    // key never matches the caller's image again.
    qint64 sourceKey_ = 0;
    std::optional<QColor> fillColor_;
    ZUVMaskOverlayView* overlay_;
    ZUVImageViewListener* listener_ = nullptr;

    std::vector<QImage> levels_;
    std::unordered_map<TileKey, Tile, TileKeyHash> tiles_;
    std::list<TileKey> tileUse_;  // most recent first
    size_t tileBytes_ = 0;

    bool dragScrolling_ = false;
    std::optional<QPointF> clickPoint_;
    std::optional<QPointF> originalClipOrigin_;

    std::vector<TrackingArea> trackingAreas_;
};
