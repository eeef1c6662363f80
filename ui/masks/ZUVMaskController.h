// The list of selection masks, as far as the main window needs it before the
// masks themselves exist: which mask is selected, the enabled masks' maps for
// the preview and the host, and the selected mask's outline.
#pragma once

#include <QObject>
#include <QRectF>

#include <optional>
#include <vector>

#include "ZUVShared.h"

class MaskPath;
class WindowDelegate;

// A selection mask's own settings and whether it acts outside its outline.
struct Mask {
    FilterSettings settings{};
    bool inverted = false;
    QRectF bounds;  // padded bounds of its outline
};

class ZUVMaskController : public QObject {
    Q_OBJECT

public:
    explicit ZUVMaskController(QObject* parent = nullptr) : QObject(parent) {}

    WindowDelegate* delegate = nullptr;

    // The mask of the list's selection, or null.
    Mask* selectedMask() const { return selected; }
    void select(Mask* mask) { selected = mask; }
    std::optional<QRectF> selectedMaskBounds() const {
        return selected ? std::optional<QRectF>(selected->bounds) : std::nullopt;
    }
    const MaskPath* selectedMaskPath() const { return nullptr; }
    // The enabled masks with a bitmap, in list order; kept until the next call.
    std::vector<FilterMap>& filterMaps() {
        persistentMaps.clear();
        return persistentMaps;
    }
    void deactivateMove() {}

private:
    Mask* selected = nullptr;
    std::vector<FilterMap> persistentMaps;
};
