// One thing drawn with one tool: a brush or eraser stroke, or a pen or
// polygon outline. The tool input creates it on mouse-down and forwards the
// mouse to it; finished strokes go to the intensity map, finished outlines to
// a mask. Shared by reference (std::shared_ptr) between those owners.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

#include "masks/BezierPath.h"
#include "masks/ToolType.h"

class MaskPath {
public:
    using Update = std::function<void(MaskPath&)>;
    // The rectangle (image coordinates) that needs redrawing, or none.
    using RectUpdate = std::function<void(MaskPath&, std::optional<QRectF>)>;

    MaskPath(ToolType type, QPointF initialPoint);

    const ToolType type;
    const QPointF initialPoint;
    BezierPath path;

    // Pen only: places a node, or closes the outline near its start or on a
    // double click (clickCount above 1).
    void mouseDown(QPointF p, qreal zoom, int clickCount, const Update& update,
                   const RectUpdate& completion);
    void mouseDrag(QPointF p, const RectUpdate& update);
    void mouseUp(QPointF p, const RectUpdate& update);
    // Pen: the floating end point follows the mouse.
    void move(QPointF p, const Update& update);
    // Drops the last element while at least 3 remain.
    bool deleteLastPoint();
    // The knob squares of all anchors and handles, each once.
    std::vector<QRectF> controlRects(qreal zoom) const;
    // A closed outline is left alone.
    void simplifyPath(qreal threshold = 0.5);
    void translate(qreal dx, qreal dy) { path.translate(dx, dy); }

    // On screen; painter carries the view transform (image units, y up).
    void drawPath(QPainter& painter, qreal zoom) const;
    // Into the intensity map (rows top-down, the model y-up): the exact
    // integer operation of the tool over the stroke's coverage.
    void drawIntensity(QImage& plane) const;
    // Into the brush-area map: white over the padded bounds grown by radius,
    // the stroke black.
    void drawBrushPath(QImage& plane, qreal radius) const;

private:
    void setEndpoint(QPointF q);
    void curveToEndpoint();
    void drawKnob(QPainter& painter, QPointF at, qreal zoom, bool anchor) const;
};

// The knob square at point for a zoom: side 6/z less 0.75, centred.
QRectF knobRect(QPointF point, qreal zoom);
// Model (y up) to the rows of a plane of that height.
QTransform planeTransform(int planeHeight);
