// The window's tools and masks: the marking panel and the mask table in
// their places, the tool input that decides on every mouse, key and cursor
// event over the image, and the effects of its decisions on the masks, the
// intensity map and the preview. The window controller makes one with
// itself and forwards the panes' events to it.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "masks/ZUVToolInput.h"
#include "preview/ZUVTiledImageView.h"

class IntensityMask;
class QKeyEvent;
class QWidget;
class ZUVBoundSettings;
class ZUVDefectMarkingController;
class ZUVMaskController;
class ZUVMaskListView;
class ZUVPreviewController;
enum class DefectMode;

class ZUVToolsCoordinator : public QObject {
    Q_OBJECT
public:
    // What it needs of the window; the pointers outlive this coordinator.
    struct Window {
        std::function<ZUVPreviewController*()> preview;  // null until loaded
        std::function<QWidget*()> window;                // null until loaded
        ZUVMaskController* masks = nullptr;
        ZUVBoundSettings* settings = nullptr;
        std::function<IntensityMask&()> intensityMask;
        // The panes' listener and tracking owner (the window controller).
        ZUVImageViewListener* listener = nullptr;
        ZUVTrackingOwner* trackingOwner = nullptr;
        std::function<void()> zoomIn, zoomOut, zoomFit, cancel;
    };
    explicit ZUVToolsCoordinator(Window window, QObject* parent = nullptr);

    // Fills the form's places for the marking panel and the mask table.
    void setUpMasks(QWidget* markingPanel, QWidget* masksTable);
    // The panes report to the listener; the zoom shortcuts are watched
    // application-wide.
    void setUpToolInput();

    ZUVDefectMarkingController* defectMarkingController() const { return defectMarking_; }
    ZUVMaskListView* maskListView() const { return maskListView_; }
    // The chosen marking tool; the brush before the panel is made.
    DefectMode defectMode() const;

    const ZUVToolInput& toolInput() const { return input_; }
    ToolContext toolContext() const;
    void perform(const ToolResult& result);
    void updateMaskTrackingAreas();
    ZUVTiledImageView* selectedImageView() const;

    void mouseDown(const ZUVImageMouseEvent& event);
    void mouseDragged(const ZUVImageMouseEvent& event);
    void mouseUp(const ZUVImageMouseEvent& event);
    void mouseMoved(ZUVTiledImageView* view, const ZUVImageMouseEvent& event);
    void knobEntered();
    void knobExited();
    bool keyDown(const QKeyEvent* event);
    void keyUp(const QKeyEvent* event);
    std::optional<QCursor> cursor(QWidget* view);
    void handButton(bool checked);
    // Ends the outline being drawn; true when there was one.
    bool deleteCurrentPath();

private:
    void installEventMonitor();
    ZUVPreviewController* preview() const { return w_.preview(); }

    Window w_;
    ZUVToolInput input_;
    ZUVDefectMarkingController* defectMarking_ = nullptr;  // owned by the form
    ZUVMaskListView* maskListView_ = nullptr;              // owned by the form
};
