// The window's side of the preview: the view-mode segments in their place,
// the zoom row (hand, zoom out and in, the zoom field and slider, fit, about,
// logo) and the navigator panel that follows the window and the visible
// part of the image. The window controller makes one when its form is
// loaded and keeps answering as the panes' zoom host.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

#include "window/ZUVMagnification.h"

class QAbstractButton;
class QWidget;
class ZUVBoundSettings;
class ZUVNavigatorPanelController;
class ZUVPreviewController;
class ZUVSlider;

class ZUVPreviewCoordinator : public QObject {
    Q_OBJECT
public:
    // What it needs of the window; the pointers outlive this coordinator.
    struct Window {
        QWidget* window = nullptr;
        QPointer<ZUVPreviewController> preview;  // goes before the window
        ZUVBoundSettings* settings = nullptr;    // the zoom
        std::function<bool()> closing;           // the modal run is ending
        std::function<void()> handClicked;
        std::function<void()> aboutClicked;
    };
    explicit ZUVPreviewCoordinator(Window window, QObject* parent = nullptr);

    // Puts the segments into segmentsPlace and the zoom row into controls,
    // makes the navigator and lets it follow the window.
    void setUp(QWidget* segmentsPlace, QWidget* controls);

    // The navigator shows the original image (start-up).
    void startNavigator();
    // The navigator's box over the part of the image the panes show.
    void updateNavigatorFrame();
    void showZoomInControls();

    void zoomIn();
    void zoomOut();
    void zoomFit();

    const ZUVMagnification& magnifier() const { return magnifier_; }
    ZUVZoomComboBox* zoomComboBox() const { return zoomComboBox_; }
    ZUVSlider* zoomSlider() const;
    QAbstractButton* handToolButton() const;
    QAbstractButton* aboutZuvoButton() const;
    ZUVNavigatorPanelController* navigatorController() const;

    // Where the navigator's frame goes beside the window's, never over it:
    // right of it when the screen has room there, else left, else below,
    // else above; none when the window leaves no room on any side.
    static std::optional<QPoint> navigatorPosition(const QRect& window, const QSize& panel,
                                                   const QRect& screen);

private:
    void showNavigator();
    void keepMinimumSize();
    bool closing() const { return w_.closing && w_.closing(); }

    Window w_;
    ZUVMagnification magnifier_;
    // All children of the window.
    QPointer<ZUVZoomComboBox> zoomComboBox_;
    QPointer<ZUVSlider> zoomSlider_;
    QPointer<QAbstractButton> handToolButton_;
    QPointer<QAbstractButton> aboutZuvoButton_;
    QPointer<ZUVNavigatorPanelController> navigator_;
    bool navigatorShown_ = false;  // start-up has placed it
};
