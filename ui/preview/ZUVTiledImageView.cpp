// oneTBB before Qt: Qt's emit macro breaks its headers.
#include "ParallelRows.h"

#include "preview/ZUVTiledImageView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "preview/ZUVMaskOverlayView.h"

namespace {
// Enough for the tiles of a few full screens at any zoom.
constexpr size_t kTileCacheBytes = 256u << 20;
const QColor kDefaultFillColor(255, 0, 0);

// Adds one row of bytes to running column sums; kept apart so that the
// compiler vectorises it (the reduction below is bound by this loop).
__attribute__((optimize("O3"))) void accumulate(uint16_t* sums, const uint8_t* line, int count) {
    for (int i = 0; i < count; ++i) sums[i] = uint16_t(sums[i] + line[i]);
}

// The image reduced by factor (a power of two, at most 16, so a column sum
// of 16 rows of 255 fits 16 bits) by averaging each factor x factor box;
// boxes at the right and bottom edges average what they hold. Both formats
// used here keep four 8-bit channels, premultiplied or opaque, so a plain
// average per channel is right.
QImage reduced(const QImage& source, int factor) {
    const int w = source.width(), h = source.height();
    const int rw = (w + factor - 1) / factor, rh = (h + factor - 1) / factor;
    QImage result(rw, rh, source.format());
    // Row addresses from one bits() call: scanLine() on the workers would
    // run QImage's detach bookkeeping on several threads at once.
    uint8_t* const bits = result.bits();
    const qsizetype stride = result.bytesPerLine();
    parallelRows(rh, [&](int32_t row) {
        std::vector<uint16_t> sums(size_t(w) * 4, 0);
        const int y0 = row * factor, y1 = std::min(h, y0 + factor);
        for (int y = y0; y < y1; ++y) accumulate(sums.data(), source.constScanLine(y), w * 4);
        uint8_t* out = bits + row * stride;
        for (int x = 0; x < rw; ++x) {
            const int x0 = x * factor, x1 = std::min(w, x0 + factor);
            const uint32_t count = uint32_t((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (int xx = x0; xx < x1; ++xx) sum += sums[size_t(xx) * 4 + size_t(c)];
                out[x * 4 + c] = uint8_t((sum + count / 2) / count);
            }
        }
    });
    return result;
}

// The image pixels a tile spans at device scale s: kTileSize, and fewer when
// magnified, so that a tile never holds more than kTileSize device pixels a
// side and the tiles of a magnified view cost no more memory than at 100 %.
int tileSpan(qreal s) {
    constexpr int side = ZUVTiledImageView::kTileSize;
    return s > 1 ? std::max(1, int(side / s)) : side;
}

QImage drawable(const QImage& image) {
    // The preview's own formats are drawn as they are: converting a 24 MP
    // result at every update would cost more than drawing its tiles.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied: return image;
    default: break;
    }
    if (image.isNull()) return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}
}  // namespace

size_t ZUVTiledImageView::TileKeyHash::operator()(const TileKey& k) const noexcept {
    return std::hash<qint64>()(k.scale) ^ (size_t(k.tx) * 0x9E3779B97F4A7C15ull) ^
           (size_t(k.ty) * 0xC2B2AE3D27D4EB4Full);
}

ZUVTiledImageView::ZUVTiledImageView(bool zoomWithScrollWheel, QWidget* parent)
    : ZUVZoomingClipView(zoomWithScrollWheel, parent),
      overlay_(new ZUVMaskOverlayView(clipGeometry(), viewport())) {}

ZUVTiledImageView::~ZUVTiledImageView() = default;

void ZUVTiledImageView::setImage(const QImage& image) {
    if (image.isNull()) {
        image_ = QImage();
        sourceKey_ = 0;
        levels_.clear();
        clearTileCache();
        viewport()->update();
        return;
    }
    if (image_.isNull() || image.cacheKey() != sourceKey_) {
        sourceKey_ = image.cacheKey();
        image_ = drawable(image);
        levels_.assign(1, image_);
        clearTileCache();
    }
    setDocumentFrame(QRectF(documentFrame().topLeft(), QSizeF(image_.size())));
    viewport()->update();
}

void ZUVTiledImageView::setFillColor(std::optional<QColor> color) {
    if (color == fillColor_) return;
    fillColor_ = color;
    clearTileCache();
    viewport()->update();
}

void ZUVTiledImageView::setMaskPainter(MaskPainter painter) {
    overlay_->setMaskPainter(std::move(painter));
}

void ZUVTiledImageView::redisplay(std::optional<QRectF> rect) {
    if (!rect) {
        overlay_->update();
        viewport()->update();
        return;
    }
    const QRect area = clipGeometry().viewportRect(*rect).toAlignedRect().adjusted(-1, -1, 1, 1);
    overlay_->update(area);
    viewport()->update(area);
}

void ZUVTiledImageView::clearTileCache() {
    tiles_.clear();
    tileUse_.clear();
    tileBytes_ = 0;
}

const QImage& ZUVTiledImageView::level(int index) {
    if (levels_.size() <= size_t(index)) levels_.resize(size_t(index) + 1);
    if (levels_[size_t(index)].isNull()) {
        // From the nearest finer copy already made.
        int finer = index - 1;
        while (finer > 0 && levels_[size_t(finer)].isNull()) --finer;
        // At most 16 x per pass, for the reduction's 16-bit sums.
        const int from = std::max(finer, index - 4);
        const QImage& source = level(from);
        levels_[size_t(index)] = reduced(source, 1 << (index - from));
    }
    return levels_[size_t(index)];
}

QImage ZUVTiledImageView::renderTile(int tx, int ty, qreal s) {
    const int w = image_.width(), h = image_.height(), span = tileSpan(s);
    const int c0 = tx * span, c1 = std::min(w, c0 + span);
    const int r0 = ty * span, r1 = std::min(h, r0 + span);
    // Device pixels counted from the document's bottom-left corner, upward:
    // neighbouring tiles round their shared edge alike, so they abut.
    const qreal x0 = std::round(c0 * s), x1 = std::round(c1 * s);
    const qreal u0 = std::round((h - r1) * s), u1 = std::round((h - r0) * s);
    QImage tile(int(x1 - x0), int(u1 - u0), QImage::Format_RGB32);
    if (tile.isNull()) return tile;
    tile.fill(image_.hasAlphaChannel() ? fillColor_.value_or(kDefaultFillColor)
                                       : palette().color(QPalette::Window));

    // The largest reduction that still has at least s pixels per image pixel.
    const int index = s >= 1 ? 0 : std::max(0, int(std::floor(std::log2(1.0 / s) + 1e-9)));
    const qreal k = s * qreal(1 << index);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 1);
        // The whole copy is drawn and clipped to the tile, so smoothing reads
        // across the tile's edges exactly as the neighbour does.
        painter.setTransform(QTransform(k, 0, 0, k, -x0, u1 - h * s));
        painter.drawImage(QPointF(0, 0), level(index));
    }
    tile.setDevicePixelRatio(clipGeometry().devicePixelRatio);
    return tile;
}

const QImage& ZUVTiledImageView::tile(int tx, int ty, qreal s) {
    const TileKey key{qint64(std::llround(s * 1e6)), tx, ty};
    if (auto found = tiles_.find(key); found != tiles_.end()) {
        tileUse_.splice(tileUse_.begin(), tileUse_, found->second.use);
        return found->second.image;
    }
    QImage image = renderTile(tx, ty, s);
    const size_t bytes = size_t(image.sizeInBytes());
    while (!tileUse_.empty() && tileBytes_ + bytes > kTileCacheBytes) {
        auto oldest = tiles_.find(tileUse_.back());
        tileBytes_ -= size_t(oldest->second.image.sizeInBytes());
        tiles_.erase(oldest);
        tileUse_.pop_back();
    }
    tileUse_.push_front(key);
    tileBytes_ += bytes;
    return tiles_.emplace(key, Tile{std::move(image), tileUse_.begin()}).first->second.image;
}

void ZUVTiledImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    if (image_.isNull()) {
        painter.fillRect(exposed, palette().color(QPalette::Window));
        return;
    }
    const ZUVClipGeometry& g = clipGeometry();
    const qreal dpr = g.devicePixelRatio, s = g.magnification * dpr;
    const int w = image_.width(), h = image_.height();

    // The background where the document does not reach.
    const QRect imageArea = g.viewportRect(QRectF(0, 0, w, h)).toAlignedRect();
    for (const QRect& part : QRegion(exposed).subtracted(imageArea))
        painter.fillRect(part, palette().color(QPalette::Window));

    // The viewport in device pixels: x = X - ox, y = top - U.
    const qreal ox = std::round(g.origin().x() * s);
    const qreal top = std::round(g.origin().y() * s) + std::round(g.viewportSize.height() * dpr);
    const QRectF device(exposed.x() * dpr, exposed.y() * dpr, exposed.width() * dpr,
                        exposed.height() * dpr);
    const int tiles = tileSpan(s);
    const int columns = (w + tiles - 1) / tiles, rows = (h + tiles - 1) / tiles;
    const auto tileIndex = [tiles](qreal pixel, int count) {
        return std::clamp(int(std::floor(pixel / tiles)), 0, count - 1);
    };
    const int tx0 = tileIndex((device.left() + ox) / s, columns);
    const int tx1 = tileIndex((device.right() + ox) / s, columns);
    const int ty0 = tileIndex(h - (top - device.top()) / s, rows);
    const int ty1 = tileIndex(h - (top - device.bottom()) / s, rows);
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            const qreal x = std::round(tx * tiles * s) - ox;
            const qreal y = top - std::round((h - ty * tiles) * s);
            const qreal tw =
                std::round(std::min(w, (tx + 1) * tiles) * s) - std::round(tx * tiles * s);
            const qreal th = std::round((h - ty * tiles) * s) -
                             std::round((h - std::min(h, (ty + 1) * tiles)) * s);
            if (!device.intersects(QRectF(x, y, tw, th))) continue;
            painter.drawImage(QPointF(x / dpr, y / dpr), tile(tx, ty, s));
        }
    }
}

void ZUVTiledImageView::resizeEvent(QResizeEvent* event) {
    ZUVZoomingClipView::resizeEvent(event);
    overlay_->setGeometry(viewport()->rect());
}

ZUVImageMouseEvent ZUVTiledImageView::mouseEvent(const QMouseEvent* event, int clickCount) const {
    return ZUVImageMouseEvent{documentPoint(event->position()), event->button(), event->buttons(),
                              event->modifiers(), clickCount};
}

void ZUVTiledImageView::pressed(QMouseEvent* event, int clickCount) {
    dragScrolling_ = listener_ && listener_->canScrollByDragging();
    if (dragScrolling_) {
        // Screen coordinates keep the drag steady while the image moves
        // under the mouse (the pane itself stays put).
        clickPoint_ = event->globalPosition();
        originalClipOrigin_ = bounds().topLeft();
    } else if (listener_) {
        listener_->mouseDownAtPoint(this, mouseEvent(event, clickCount));
    }
}

void ZUVTiledImageView::mousePressEvent(QMouseEvent* event) { pressed(event, 1); }

void ZUVTiledImageView::mouseDoubleClickEvent(QMouseEvent* event) { pressed(event, 2); }

void ZUVTiledImageView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        trackMouse(documentPoint(event->position()), false);
        if (listener_) listener_->mouseMovedToPoint(this, mouseEvent(event, 0));
        return;
    }
    if (dragScrolling_) {
        if (!clickPoint_ || !originalClipOrigin_) return;
        // Screen distance over the magnification is image distance; screen y
        // grows downward, document y upward.
        const qreal m = magnification();
        const QPointF moved = *clickPoint_ - event->globalPosition();
        const QPointF origin(originalClipOrigin_->x() + moved.x() / m,
                             originalClipOrigin_->y() - moved.y() / m);
        scrollTo(constrainBoundsRect(QRectF(origin, bounds().size())).topLeft());
        return;
    }
    autoscroll(event);
    if (listener_) listener_->mouseDraggedToPoint(this, mouseEvent(event, 1));
}

void ZUVTiledImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragScrolling_) {
        clickPoint_.reset();
        originalClipOrigin_.reset();
        dragScrolling_ = false;
        // The space bar was let go during the drag.
        if (!listener_ || !listener_->canScrollByDragging()) setDocumentCursor(std::nullopt);
        return;
    }
    if (listener_) listener_->mouseUpAtPoint(this, mouseEvent(event, 1));
}

void ZUVTiledImageView::autoscroll(const QMouseEvent* event) {
    // A drag beyond the pane's edge scrolls by the overshoot, once per event.
    const QPointF p = event->position();
    const QRectF area = viewport()->rect();
    const qreal dx =
        p.x() < area.left() ? p.x() - area.left() : std::max(0.0, p.x() - area.right());
    const qreal dy = p.y() < area.top() ? p.y() - area.top() : std::max(0.0, p.y() - area.bottom());
    if (dx == 0 && dy == 0) return;
    const qreal m = magnification();
    scrollTo(bounds().topLeft() + QPointF(dx / m, -dy / m));
}

void ZUVTiledImageView::replaceTrackingAreas(const std::optional<std::vector<QRectF>>& rects,
                                             ZUVTrackingOwner* owner) {
    std::erase_if(trackingAreas_, [owner](const TrackingArea& a) { return a.owner == owner; });
    if (!rects) return;
    for (const QRectF& rect : *rects) trackingAreas_.push_back({rect, owner, true});
}

void ZUVTiledImageView::trackMouse(const QPointF& point, bool leaving) {
    if (trackingAreas_.empty() || !window()->isActiveWindow()) return;
    // Copied: an owner may replace its areas from inside its callback.
    const std::vector<TrackingArea> areas = trackingAreas_;
    for (size_t i = 0; i < areas.size(); ++i) {
        const bool inside = !leaving && areas[i].rect.contains(point);
        if (inside == areas[i].inside) continue;
        if (i < trackingAreas_.size() && trackingAreas_[i].owner == areas[i].owner &&
            trackingAreas_[i].rect == areas[i].rect)
            trackingAreas_[i].inside = inside;
        if (inside)
            areas[i].owner->trackingAreaEntered(this, areas[i].rect);
        else
            areas[i].owner->trackingAreaExited(this, areas[i].rect);
    }
}

bool ZUVTiledImageView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) trackMouse(QPointF(), true);
    return ZUVZoomingClipView::viewportEvent(event);
}
