// A selection mask: a named outline with its own filter settings and its
// 8-bit raster (255 inside, a grey band a tile size wide along the edge, 0
// elsewhere), which the engine reads to limit and steer its work.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

#include "ZUVShared.h"
#include "masks/MaskPath.h"
#include "masks/ToolType.h"

enum class PenType { path, polygon };
enum class EditType { closed, adding, subtracting, moving };

class Mask {
public:
    Mask(PenType type, const FilterSettings& settings, QString name, QSizeF size);

    const PenType type;
    // Editable in the list; kept here so a rename outlives the row's editor.
    QString name;
    std::shared_ptr<MaskPath> path;  // none until the first outline
    FilterSettings settings;         // bounds: the area the last rasterisation touched
    EditType editing = EditType::closed;
    bool inverted = false;

    // The tool the mouse edits this mask with, or none.
    std::optional<ToolType> editTool() const;
    // Whether the mask has an outline with no elements (emptied by a
    // subtraction, or a failed outline).
    bool hasEmptyOutline() const { return path && path->path.isEmpty(); }

    // The raster. Every rasterisation draws a fresh plane and swaps it in,
    // so a copy a preview run holds never changes under it.
    const QImage& bitmap() const { return bitmap_; }
    void updateBitmap(qreal tileSize);
    // Whether the last rasterisation left any pixel wholly inside the mask.
    // The engine filters a mask's pixels only there, so a mask without one
    // (no outline yet, an outline without area or wholly outside the image)
    // selects nothing and is handed to no run.
    bool hasArea() const { return hasArea_; }

private:
    QImage bitmap_;
    bool hasArea_ = false;
};

// The engine's record of a mask: its settings and the first byte of plane,
// which must be the caller's own copy of the mask's bitmap (kept alive as
// long as the record is used); none without pixel data.
std::optional<FilterMap> filterMap(const Mask& mask, const QImage& plane);
