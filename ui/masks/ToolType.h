// The mouse tools and what each draws with: stroke width, screen colour, the
// grey it paints into the intensity map and how that grey is combined there.
#pragma once

#include <QColor>

#include <cstdint>
#include <optional>

struct ToolType {
    enum class Kind { brush, eraser, none, scroll, penMask, polyMask, moveMask };
    // How a stroke's grey meets the intensity map: plus-lighter adds it
    // (limited to white), plus-darker adds it and takes white off (limited to
    // black), source-over replaces.
    enum class Compositing { sourceOver, plusDarker, plusLighter };

    Kind kind = Kind::none;
    int intensity = 0;  // brush only
    int radius = 0;     // brush and eraser

    static ToolType brush(int intensity, int radius) { return {Kind::brush, intensity, radius}; }
    static ToolType eraser(int radius) { return {Kind::eraser, 0, radius}; }
    static ToolType of(Kind kind) { return {kind, 0, 0}; }

    qreal width() const;
    QColor color() const;
    // The grey byte painted into the intensity map, or none for tools that
    // leave it alone (a brush of intensity 0 among them).
    std::optional<uint8_t> maskColor() const;
    Compositing compositingOperator() const;
    // The halo drawn around outlines on screen.
    std::optional<QColor> shadowColor() const;

    bool operator==(const ToolType&) const = default;
};
