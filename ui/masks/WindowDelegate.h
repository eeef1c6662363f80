// What the preview and mask controllers ask of the main window. The window
// controller implements it; both controllers are owned by the window
// controller and live no longer than it, so they hold it by plain pointer.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QSizeF>

#include "ZUVShared.h"

class IntensityMask;

// The intensity map and the enabled masks, in the mask list's order.
// mapImages[i] is the 8-bit plane that filterMaps[i].bitmap points into:
// copying a MaskBitmaps (implicitly shared QImages) keeps every plane it
// points to alive and unchanged while the main thread edits the masks.
struct MaskBitmaps {
    IntensityMask* intensity = nullptr;
    std::vector<FilterMap> filterMaps;
    std::vector<QImage> mapImages;
};

// Five floats: the defect colour's components in the image's colour space,
// then its alpha; unused components 0.
using NativeColor = std::array<float, 5>;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;

    virtual Parameters parameters() const = 0;
    virtual MaskBitmaps maskBitmaps() = 0;
    virtual FilterSettings activeFilterParameters() const = 0;
    virtual void setActiveFilterParameters(const FilterSettings& settings) = 0;
    virtual std::optional<NativeColor> nativeDefectColor() const = 0;
    virtual QSizeF maskSize() const = 0;
    virtual QColor defectColor() const = 0;

    virtual void cancelProcessing() = 0;
    virtual void updatePreview() = 0;
    virtual void updateNavigatorFrame() = 0;
    // Whether an outline or stroke being drawn was discarded.
    virtual bool deleteCurrentPath() = 0;
};
