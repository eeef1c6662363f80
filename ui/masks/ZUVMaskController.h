// The mask list: owns the masks and the selection, takes finished outlines
// into the selected mask, serves the list's buttons and hands the enabled
// masks to the engine. The table widget shows this list and forwards its
// buttons here; the toggles' states live here so that every change of the
// edit mode reaches them.
#pragma once

#include <QObject>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

#include "masks/Mask.h"
#include "masks/WindowDelegate.h"

class ZUVMaskController : public QObject {
    Q_OBJECT
public:
    explicit ZUVMaskController(WindowDelegate* delegate = nullptr, QObject* parent = nullptr);

    WindowDelegate* delegate = nullptr;

    const std::vector<std::shared_ptr<Mask>>& masks() const { return masks_; }
    std::optional<size_t> selectedRow() const { return selected_; }
    // Selects a row (none or out of range: no selection).
    void select(std::optional<size_t> row);

    std::shared_ptr<Mask> selectedMask() const;
    std::shared_ptr<MaskPath> selectedMaskPath() const;
    const BezierPath* selectedBezier() const;
    std::optional<QRectF> selectedMaskBounds() const;
    EditType selectedMaskEditingMode() const;
    // Sets the selected mask's mode (when there is one) and always the three
    // toggles, at most one of them on.
    void setSelectedMaskEditingMode(EditType mode);

    bool moveToggle() const { return moveOn_; }
    bool addToggle() const { return addOn_; }
    bool subToggle() const { return subOn_; }
    bool invertToggle = false;

    // The enabled masks' records, each pointing into a plane the record set
    // itself keeps alive (mapImages): a run holding the set reads planes
    // that deleting or redrawing a mask cannot touch.
    MaskBitmaps filterMaps() const;

    void deleteActiveMask();
    // Removes that mask, wherever the selection is (nothing when it is not
    // in the list).
    void removeMask(const std::shared_ptr<Mask>& mask);
    // Takes a finished outline into the selected mask by its edit mode.
    void addMask(const std::shared_ptr<MaskPath>& path);
    void deactivateMove();

    // The list's buttons.
    void addPathMask();
    void addPolygonMask();
    void eyeButton(size_t row, bool on);
    void deleteButton();
    void moveMask(bool on);
    void addPathToMask(bool on);
    void subtractPathFromMask(bool on);
    void invertMask();
    void renameMask(size_t row, const QString& name);

signals:
    void masksChanged();
    // One row's name or visibility changed (the rows themselves stand).
    void maskDataChanged(size_t row);
    void selectionChanged();
    void togglesChanged();

private:
    void addNewMask(PenType type, const QString& name);
    qreal tileSize() const;

    std::vector<std::shared_ptr<Mask>> masks_;
    std::optional<size_t> selected_;
    bool moveOn_ = false, addOn_ = false, subOn_ = false;
};
