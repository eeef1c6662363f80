/*
 * Derives from a tool's kind, intensity and radius all it draws with; maskColor and
 * compositingOperator belong together, as the operator decides how the grey byte is read.
 */
#include "masks/ToolType.h"

qreal ToolType::width() const {
    switch (kind) {
    case Kind::brush:
    case Kind::eraser: return 2.0 * radius;
    case Kind::penMask:
    case Kind::polyMask: return 1.0;
    default: return 0.0;
    }
}

QColor ToolType::color() const {
    switch (kind) {
    case Kind::brush: {
        // Stronger brushes look darker: 10 gives 0.1, 0 gives 0.5 and -10 gives 0.9.
        const qreal w = 0.5 - intensity / 25.0;
        return QColor::fromRgbF(w, w, w, 0.5);
    }
    case Kind::eraser: return QColor::fromRgbF(1, 0, 0, 0.5);
    case Kind::penMask:
    case Kind::polyMask: return Qt::black;
    default: return Qt::transparent;
    }
}

std::optional<uint8_t> ToolType::maskColor() const {
    if (kind == Kind::eraser) return uint8_t(0);
    if (kind != Kind::brush || intensity == 0) return std::nullopt;
    // Device grey 10 i / 255, or 1 + 10 i / 255 below zero, as bytes.
    return uint8_t(intensity > 0 ? 10 * intensity : 255 + 10 * intensity);
}

ToolType::Compositing ToolType::compositingOperator() const {
    if (kind == Kind::brush && intensity < 0) return Compositing::plusDarker;
    if (kind == Kind::brush && intensity > 0) return Compositing::plusLighter;
    // Reached by the eraser, whose grey 0 replaces what is there.
    return Compositing::sourceOver;
}

std::optional<QColor> ToolType::shadowColor() const {
    if (kind == Kind::penMask || kind == Kind::polyMask) return QColor(Qt::white);
    return std::nullopt;
}
