// What the user looks at in the preview: a segmented control of the four
// view modes above a stack of two pages, the single pane (original, mark
// defects, optimized) and the split view (original beside optimized).
//
// The preview controller owns one ZUVPreviewViews and hands it images; the
// views decide nothing about processing. Its whole interface:
//
//  Set-up, once:
//   - setZoomHost(host): the window controller (zoom factor, cursor); wheel
//     and pinch zoom reach every pane through host->setZoomFactor, which
//     must clamp and call back setZoomFactor here.
//   - setImageViewListener(listener): the window's tool input.
//   - setMaskPainter(fn): draws the outlines above the image of every pane.
//   - setOriginalImage(image): the single pane and the split view's original
//     side show it, both centred; the split original side keeps it.
//  Images, per redraw: previewImageView()->setImage / setFillColor (the
//   defect colour under the transparent defects), and
//   splitOptimizedImageView()->setImage for the split view's other side.
//  Mode:
//   - selectedSegment / setSelectedSegment (Parameters.previewTab),
//     switchViewMode() (original -> mark defects), viewMode().
//   - signal viewModeChanged(previous, mode) after the page has changed: the
//     controller cancels or redraws there.
//  Zoom: zoomFactor() (the single pane's magnification), setZoomFactor(z)
//   (all three panes, about the mouse when it is over a pane; both split
//   sides about the same image point), aspectZoomFactor() of the selected
//   pane for zoom to fit.
//  Navigator: navigatorDidChange(rect) (this is a NavigatorDelegate),
//   visibleRect() and signal visibleRectChanged() (any scroll, zoom, resize
//   or mode switch; synchronous, connect it directly to the navigator's
//   setPreviewFrame(visibleRect())).
//  Cursors and tracking: updateDragCursor(canDrag), updateTrackingCursor(),
//   replaceTrackingAreas(rects, owner) on every pane.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "preview/ZUVNavigatorPanelController.h"
#include "preview/ZUVTiledImageView.h"
#include "preview/ZUVViewMode.h"

class QButtonGroup;
class QStackedWidget;

class ZUVPreviewViews : public QWidget, public NavigatorDelegate {
    Q_OBJECT
public:
    // zoomWithScrollWheel: the host's wheel preference for every pane.
    explicit ZUVPreviewViews(bool zoomWithScrollWheel, QWidget* parent = nullptr);
    // mode: the view mode they show and select, shared with its other users;
    // a null one is made for these views alone.
    ZUVPreviewViews(bool zoomWithScrollWheel, std::shared_ptr<ZUVViewModeModel> mode,
                    QWidget* parent = nullptr);
    ~ZUVPreviewViews() override;

    void setZoomHost(ZUVZoomHost* host);
    void setImageViewListener(ZUVImageViewListener* listener);
    void setMaskPainter(const ZUVTiledImageView::MaskPainter& painter);
    void setOriginalImage(const QImage& image);
    // Where the mouse is, in global coordinates; QCursor::pos() unless a
    // test gives its own.
    void setMousePositionProvider(std::function<QPoint()> provider) {
        mousePosition_ = std::move(provider);
    }

    // The segmented control, for the window to place (it starts at the top
    // of these views).
    QWidget* segmentedControl() const { return segments_; }
    ZUVTiledImageView* previewImageView() const { return preview_; }
    ZUVTiledImageView* splitOriginalImageView() const { return splitOriginal_; }
    ZUVTiledImageView* splitOptimizedImageView() const { return splitOptimized_; }
    // The pane the navigator and zoom to fit follow: the split view's
    // original side in split view, else the single pane.
    ZUVTiledImageView* selectedImageView() const;
    std::vector<ZUVTiledImageView*> visibleImageViews() const;
    // The three panes in their fixed order: single, split original, split optimized.
    void forEachImageView(const std::function<void(ZUVTiledImageView*)>& body) const;

    ViewMode viewMode() const { return mode_->viewMode(); }
    int selectedSegment() const { return int(viewMode()); }
    // A value that is no mode, or the current one, changes nothing.
    void setSelectedSegment(int segment);
    void switchViewMode();

    qreal zoomFactor() const { return preview_->magnification(); }
    void setZoomFactor(qreal zoom);
    qreal aspectZoomFactor() const { return selectedImageView()->aspectZoomFactor(); }

    QRectF visibleRect() const { return selectedImageView()->documentVisibleRect(); }
    void navigatorDidChange(const QRectF& rect) override;

    void updateDragCursor(bool canDrag);
    void updateTrackingCursor();
    void replaceTrackingAreas(const std::optional<std::vector<QRectF>>& rects,
                              ZUVTrackingOwner* owner);

    void startSynchingScrollViews();
    void stopSynchingScrollViews();

signals:
    void viewModeChanged(ViewMode previous, ViewMode mode);
    void visibleRectChanged();

private:
    void showViewMode(ViewMode previous, ViewMode mode);
    std::optional<QPointF> mouseDocumentPoint(const ZUVTiledImageView* view) const;

    QWidget* segments_;
    QButtonGroup* segmentGroup_;
    QStackedWidget* pages_;
    ZUVTiledImageView* preview_;
    ZUVTiledImageView* splitOriginal_;
    ZUVTiledImageView* splitOptimized_;
    std::shared_ptr<ZUVViewModeModel> mode_;
    std::function<QPoint()> mousePosition_;
    std::vector<QMetaObject::Connection> observers_;
    bool zooming_ = false;
};
