// Helpers shared by the outline and mask tests.
#pragma once

#include <QImage>

#include <vector>

#include "masks/BezierPath.h"

using K = BezierElement::Kind;

inline std::vector<K> kinds(const BezierPath& p) {
    std::vector<K> out;
    for (const auto& e : p.elements()) out.push_back(e.kind);
    return out;
}

// Pixels of a grey plane holding value.
inline int countValue(const QImage& plane, uchar value) {
    int n = 0;
    for (int y = 0; y < plane.height(); ++y)
        for (int x = 0; x < plane.width(); ++x) n += plane.constScanLine(y)[x] == value;
    return n;
}

inline QImage neutralPlane(int w, int h) {
    QImage plane(w, h, QImage::Format_Grayscale8);
    plane.fill(128);
    return plane;
}

// A closed rectangle outline of lines, counter-clockwise from (x, y).
inline BezierPath rectPath(double x, double y, double w, double h) {
    BezierPath p;
    p.moveTo({x, y});
    p.lineTo({x + w, y});
    p.lineTo({x + w, y + h});
    p.lineTo({x, y + h});
    p.close();
    return p;
}
