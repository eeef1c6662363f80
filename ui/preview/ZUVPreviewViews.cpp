/*
 * Builds the preview's row of mode buttons and, below it, a stack of two pages: a single pane, and
 * two panes side by side. The shared mode model holds the current mode. Clicks and
 * setSelectedSegment() go to it, and its change signal comes back through showViewMode(), which
 * updates the button and the page before telling listeners. The two split panes follow each
 * other's scrolling, except while setZoomFactor() gives all panes a new magnification. Hosts,
 * listeners, painters and cursors go to all three panes, hidden or not, so a change of mode needs
 * no new setup.
 */
#include "preview/ZUVPreviewViews.h"

#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <iterator>
#include <utility>

#include "foundation/Resources.h"

namespace {

// Calls once, at the watched widget's first show.
class FirstShow : public QObject {
public:
    // The parent owns the filter, so it lives as long as the watched widget when both are the same
    // object.
    FirstShow(QObject* parent, std::function<void()> shown)
        : QObject(parent), shown(std::move(shown)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The callback is emptied before it is called, so a show event arriving during the call,
        // or any later one, does nothing.
        if (event->type() == QEvent::Show && shown) std::exchange(shown, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> shown;
};

}  // namespace

ZUVPreviewViews::ZUVPreviewViews(bool zoomWithScrollWheel, QWidget* parent)
    : ZUVPreviewViews(zoomWithScrollWheel, nullptr, parent) {}

// A given model is shared, so the mode outlives these views if the caller keeps it; with null the
// views make their own. The panes start without a parent and get one when they are added to the
// stack or the split row.
ZUVPreviewViews::ZUVPreviewViews(bool zoomWithScrollWheel, std::shared_ptr<ZUVViewModeModel> mode,
                                 QWidget* parent)
    : QWidget(parent),
      segments_(new QWidget(this)),
      segmentGroup_(new QButtonGroup(this)),
      pages_(new QStackedWidget(this)),
      preview_(new ZUVTiledImageView(zoomWithScrollWheel)),
      splitOriginal_(new ZUVTiledImageView(zoomWithScrollWheel)),
      splitOptimized_(new ZUVTiledImageView(zoomWithScrollWheel)),
      mode_(mode ? std::move(mode) : std::make_shared<ZUVViewModeModel>()),
      mousePosition_([] { return QCursor::pos(); }) {
    auto* segmentRow = new QHBoxLayout(segments_);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    const char* const titles[] = {
        QT_TRANSLATE_NOOP("Zuvo", "Original"), QT_TRANSLATE_NOOP("Zuvo", "Mark Defects"),
        QT_TRANSLATE_NOOP("Zuvo", "Optimized"), QT_TRANSLATE_NOOP("Zuvo", "Split View")};
    static_assert(std::size(titles) == kViewModeCount, "a title for each view mode");
    segmentRow->addStretch();
    for (int i = 0; i < kViewModeCount; ++i) {
        auto* button = new QToolButton(segments_);
        button->setText(ZUVLocalizedString(titles[i], "A view mode of the preview."));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The button's id is its index, which is also the number of its view mode. The click
        // handler and showViewMode() both rely on this, so the titles must keep the order of the
        // modes.
        segmentGroup_->addButton(button, i);
        segmentRow->addWidget(button);
    }
    segmentRow->addStretch();
    segmentGroup_->setExclusive(true);
    // idClicked is sent for clicks but not for setChecked(), so checking a button in
    // showViewMode() does not select the mode again.
    connect(segmentGroup_, &QButtonGroup::idClicked, this, [this](int id) { mode_->select(id); });
    connect(mode_.get(), &ZUVViewModeModel::viewModeChanged, this, &ZUVPreviewViews::showViewMode);

    auto* split = new QWidget;
    auto* splitRow = new QHBoxLayout(split);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(2);
    splitRow->addWidget(splitOriginal_, 1);
    splitRow->addWidget(splitOptimized_, 1);
    pages_->addWidget(preview_);
    pages_->addWidget(split);
    // A page that is not shown has no size of its own yet: the split halves
    // are centred once their page first shows, after its layout.
    split->installEventFilter(new FirstShow(split, [this] {
        // The show event reaches the filter before the widget handles it, hence the wait for the
        // event loop. With this as context, the call is dropped if the views are destroyed first.
        QTimer::singleShot(0, this, [this] {
            for (ZUVTiledImageView* view : {splitOriginal_, splitOptimized_})
                view->scrollToCenter();
            emit visibleRectChanged();
        });
    }));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(segments_);
    column->addWidget(pages_, 1);

    // A shared model may already be in any mode, so the button and page are set from it here
    // without a change signal.
    segmentGroup_->button(selectedSegment())->setChecked(true);
    pages_->setCurrentIndex(viewMode() == ViewMode::splitView ? pages_->count() - 1 : 0);
    startSynchingScrollViews();
}

// Disconnects the panes first, so that none of them can reach these views through a bounds change
// during teardown.
ZUVPreviewViews::~ZUVPreviewViews() { stopSynchingScrollViews(); }

void ZUVPreviewViews::forEachImageView(const std::function<void(ZUVTiledImageView*)>& body) const {
    for (ZUVTiledImageView* view : {preview_, splitOriginal_, splitOptimized_}) body(view);
}

void ZUVPreviewViews::setZoomHost(ZUVZoomHost* host) {
    forEachImageView([host](ZUVTiledImageView* view) { view->setZoomHost(host); });
}

void ZUVPreviewViews::setImageViewListener(ZUVImageViewListener* listener) {
    forEachImageView([listener](ZUVTiledImageView* view) { view->setListener(listener); });
}

void ZUVPreviewViews::setMaskPainter(const ZUVTiledImageView::MaskPainter& painter) {
    forEachImageView([&painter](ZUVTiledImageView* view) { view->setMaskPainter(painter); });
}

void ZUVPreviewViews::setOriginalImage(const QImage& image) {
    for (ZUVTiledImageView* view : {preview_, splitOriginal_}) {
        view->setImage(image);
        view->scrollToCenter();
    }
}

// In the split view the original side stands for both.
ZUVTiledImageView* ZUVPreviewViews::selectedImageView() const {
    return viewMode() == ViewMode::splitView ? splitOriginal_ : preview_;
}

std::vector<ZUVTiledImageView*> ZUVPreviewViews::visibleImageViews() const {
    if (viewMode() == ViewMode::splitView) return {splitOriginal_, splitOptimized_};
    return {preview_};
}

void ZUVPreviewViews::setSelectedSegment(int segment) { mode_->select(segment); }

void ZUVPreviewViews::switchViewMode() { mode_->switchViewMode(); }

void ZUVPreviewViews::showViewMode(ViewMode previous, ViewMode mode) {
    segmentGroup_->button(int(mode))->setChecked(true);
    // The split page is the last one; the other three modes share page 0.
    pages_->setCurrentIndex(mode == ViewMode::splitView ? pages_->count() - 1 : 0);
    emit viewModeChanged(previous, mode);
    emit visibleRectChanged();
}

void ZUVPreviewViews::startSynchingScrollViews() {
    // Dropping the old connections first keeps a repeated call from connecting twice.
    stopSynchingScrollViews();
    observers_.push_back(connect(preview_, &ZUVZoomingClipView::boundsChanged, this,
                                 &ZUVPreviewViews::visibleRectChanged, Qt::DirectConnection));
    // Each side follows the other; the echo ends because a scroll to the
    // origin a view already has changes nothing and reports nothing.
    const auto follow = [this](ZUVTiledImageView* moved, ZUVTiledImageView* follower) {
        return connect(
            moved, &ZUVZoomingClipView::boundsChanged, this,
            [this, moved, follower] {
                // In the middle of a zoom one side has the new magnification and the other still
                // the old one, so following now would align them wrongly. setZoomFactor()
                // synchronizes them at its end.
                if (zooming_) return;
                follower->synchronize(*moved);
                emit visibleRectChanged();
            },
            Qt::DirectConnection);
    };
    observers_.push_back(follow(splitOriginal_, splitOptimized_));
    observers_.push_back(follow(splitOptimized_, splitOriginal_));
}

void ZUVPreviewViews::stopSynchingScrollViews() {
    for (const auto& observer : observers_) disconnect(observer);
    observers_.clear();
}

// Gives none when the pane is hidden or the mouse is outside its viewport.
std::optional<QPointF> ZUVPreviewViews::mouseDocumentPoint(const ZUVTiledImageView* view) const {
    if (!view->isVisible()) return std::nullopt;
    const QPoint local = view->viewport()->mapFromGlobal(mousePosition_());
    if (!view->viewport()->rect().contains(local)) return std::nullopt;
    return view->documentPoint(QPointF(local));
}

void ZUVPreviewViews::setZoomFactor(qreal zoom) {
    // The pane under the mouse zooms about the image point under it; the
    // split view's other side zooms about the same image point, so neither
    // side pulls the other away from the mouse. Following is held off until
    // all have their new magnification.
    ZUVTiledImageView* anchorView = nullptr;
    // After the loop this holds the point of the pane that was hit, or none if the mouse is over
    // no visible pane.
    std::optional<QPointF> anchor;
    for (ZUVTiledImageView* view : visibleImageViews())
        if ((anchor = mouseDocumentPoint(view))) {
            anchorView = view;
            break;
        }
    const auto partner = [this](ZUVTiledImageView* view) -> ZUVTiledImageView* {
        if (view == splitOriginal_) return splitOptimized_;
        if (view == splitOptimized_) return splitOriginal_;
        return nullptr;
    };
    zooming_ = true;
    // With the mouse over the right half at image point (300, 200), both halves zoom about (300,
    // 200), while the hidden single pane gets no point.
    forEachImageView([&](ZUVTiledImageView* view) {
        if (anchorView && (view == anchorView || view == partner(anchorView)))
            view->setMagnification(zoom, anchor);
        else
            view->setMagnification(zoom, mouseDocumentPoint(view));
    });
    zooming_ = false;
    // The single pane has no partner, so it can't lead; the original side then does, which also
    // keeps partner(leader) from being null.
    ZUVTiledImageView* leader = anchorView && partner(anchorView) ? anchorView : splitOriginal_;
    partner(leader)->synchronize(*leader);
    emit visibleRectChanged();
}

void ZUVPreviewViews::navigatorDidChange(const QRectF& rect) {
    ZUVTiledImageView* view = selectedImageView();
    const QImage& image = view->image();
    if (image.isNull()) return;
    // A side counts as fitting when the image exceeds the rectangle by less than one pixel: width
    // 400 against 399.5 is centred, against 399 it scrolls. Width is tested first, so it decides
    // when both sides fit.
    if (image.width() < rect.width() + 1)
        view->centeredXScrollTo(rect.y());
    else if (image.height() < rect.height() + 1)
        view->centeredYScrollTo(rect.x());
    else
        view->scrollTo(rect.topLeft());
}

void ZUVPreviewViews::updateDragCursor(bool canDrag) {
    // During a drag the hand cursor stays; only a later call, after the drag has ended, can remove
    // it.
    if (!canDrag && selectedImageView()->dragScrolling()) return;
    const std::optional<QCursor> cursor =
        canDrag ? std::optional<QCursor>(Qt::OpenHandCursor) : std::nullopt;
    forEachImageView([&cursor](ZUVTiledImageView* view) { view->setDocumentCursor(cursor); });
}

void ZUVPreviewViews::updateTrackingCursor() {
    for (ZUVTiledImageView* view : visibleImageViews()) view->updateCursor();
}

void ZUVPreviewViews::replaceTrackingAreas(const std::optional<std::vector<QRectF>>& rects,
                                           ZUVTrackingOwner* owner) {
    forEachImageView([&](ZUVTiledImageView* view) { view->replaceTrackingAreas(rects, owner); });
}
