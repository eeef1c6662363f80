/*
 * Keeps the list of masks, the selected row and the editing mode, and turns finished outlines into
 * masks. A new mask is appended and selected without an outline; addMask then applies each outline
 * to the selected mask as its editing mode says, and rasterises the result. Changes are announced
 * by signals, and those that alter what the engine filters with mostly ask the delegate for a new
 * preview too. The delegate may be null. The selection is an index into the list, so removals must
 * adjust it.
 */
#include "masks/ZUVMaskController.h"

#include <algorithm>

#include "foundation/Resources.h"

ZUVMaskController::ZUVMaskController(WindowDelegate* delegate_, QObject* parent)
    : QObject(parent), delegate(delegate_) {}

void ZUVMaskController::select(std::optional<size_t> row) {
    // A row past the end clears the selection, which keeps selected_ a valid index whenever it is
    // set.
    if (row && *row >= masks_.size()) row.reset();
    if (row == selected_) return;
    selected_ = row;
    emit selectionChanged();
}

std::shared_ptr<Mask> ZUVMaskController::selectedMask() const {
    return selected_ ? masks_[*selected_] : nullptr;
}

std::shared_ptr<MaskPath> ZUVMaskController::selectedMaskPath() const {
    const auto mask = selectedMask();
    return mask ? mask->path : nullptr;
}

// The pointer leads into the path the mask owns, so it is good only while the mask keeps that
// path; addMask can replace it.
const BezierPath* ZUVMaskController::selectedBezier() const {
    const auto path = selectedMaskPath();
    return path ? &path->path : nullptr;
}

std::optional<QRectF> ZUVMaskController::selectedMaskBounds() const {
    const BezierPath* bezier = selectedBezier();
    if (!bezier) return std::nullopt;
    return bezier->paddedBounds();
}

EditType ZUVMaskController::selectedMaskEditingMode() const {
    const auto mask = selectedMask();
    return mask ? mask->editing : EditType::closed;
}

// The mode is stored in the mask, the three flags here. At most one flag is on, and they are set
// and announced even when no mask is selected.
void ZUVMaskController::setSelectedMaskEditingMode(EditType mode) {
    if (const auto mask = selectedMask()) mask->editing = mode;
    moveOn_ = mode == EditType::moving;
    addOn_ = mode == EditType::adding;
    subOn_ = mode == EditType::subtracting;
    emit togglesChanged();
}

MaskBitmaps ZUVMaskController::filterMaps() const {
    MaskBitmaps maps;
    for (const auto& mask : masks_) {
        if (!mask->settings.enabled || !mask->hasArea()) continue;
        QImage plane = mask->bitmap();  // shares the bytes; the mask never writes them again
        if (const auto map = filterMap(*mask, plane)) {
            maps.filterMaps.push_back(*map);
            // Moving a QImage leaves its pixels where they are, so the record's pointer stays
            // valid. Both lists grow together, which keeps their indices matched; intensity stays
            // null here.
            maps.mapImages.push_back(std::move(plane));
        }
    }
    return maps;
}

void ZUVMaskController::removeMask(const std::shared_ptr<Mask>& mask) {
    const auto it = std::find(masks_.begin(), masks_.end(), mask);
    if (it == masks_.end()) return;
    const size_t row = size_t(it - masks_.begin());
    masks_.erase(it);
    // Rows behind the removed one move up: with row 3 selected, removing row 1 makes it 2.
    // Removing the selected row itself leaves nothing selected.
    if (selected_) {
        if (*selected_ == row)
            selected_.reset();
        else if (*selected_ > row)
            --*selected_;
    }
    emit masksChanged();
    emit selectionChanged();
    // The runs must not go on filtering with a mask that is gone.
    if (delegate) delegate->updatePreview();
}

void ZUVMaskController::deleteActiveMask() {
    if (const auto mask = selectedMask()) removeMask(mask);
}

qreal ZUVMaskController::tileSize() const {
    return delegate ? qreal(delegate->activeFilterParameters().tileSize) : 0;
}

// A closed mask takes the outline in place of its old one; adding and subtracting combine it with
// the path there is. Adding to a mask without a path simply takes the outline, while subtracting
// from one does nothing.
void ZUVMaskController::addMask(const std::shared_ptr<MaskPath>& outline) {
    // Held here: the delegate's deleteCurrentPath below can remove it.
    const std::shared_ptr<Mask> mask = selectedMask();
    if (!mask || !outline) return;
    switch (mask->editing) {
    case EditType::closed: mask->path = outline; break;
    case EditType::adding:
        if (mask->path)
            mask->path->path += outline->path;
        else
            mask->path = outline;
        break;
    case EditType::subtracting:
        if (mask->path) mask->path->path -= outline->path;
        break;
    case EditType::moving: break;
    }
    // Editing ends before the delegate or the list's listeners are called, so they find the mask
    // closed.
    setSelectedMaskEditingMode(EditType::closed);
    if (mask->hasEmptyOutline()) {
        if (delegate) delegate->deleteCurrentPath();
        // An outline with nothing left in it is no mask: it goes, whatever
        // the window made of the call, and is not rasterised.
        removeMask(mask);
        return;
    }
    // Rasterised before the signal, so a listener that collects filterMaps gets the new outline's
    // plane.
    mask->updateBitmap(tileSize());
    emit masksChanged();
}

void ZUVMaskController::deactivateMove() {
    if (selectedMaskEditingMode() == EditType::moving) setSelectedMaskEditingMode(EditType::closed);
}

void ZUVMaskController::addNewMask(PenType type, const QString& name) {
    // Starts from the settings now active, or the defaults without a delegate.
    FilterSettings settings = delegate ? delegate->activeFilterParameters() : FilterSettings{};
    // A new mask is the user's: shown whatever the selected mask's state, and
    // touching nothing until its first outline is rasterised.
    settings.enabled = true;
    settings.bounds = VRect{};
    const QSizeF size = delegate ? delegate->maskSize() : QSizeF();
    auto mask = std::make_shared<Mask>(type, settings, name, size);
    mask->inverted = invertToggle;
    masks_.push_back(std::move(mask));
    // The list is announced before the selection, so listeners know the row when it becomes
    // selected.
    emit masksChanged();
    // The new mask is selected: its first outline goes to the selected mask.
    select(masks_.size() - 1);
    if (delegate) delegate->updatePreview();
}

void ZUVMaskController::addPathMask() {
    addNewMask(PenType::path,
               ZUVLocalizedString("New Path Mask", "Initial name for a newly created path mask"));
}

void ZUVMaskController::addPolygonMask() {
    addNewMask(
        PenType::polygon,
        ZUVLocalizedString("New Polygon Mask", "Initial name for a newly created polygon mask"));
}

void ZUVMaskController::eyeButton(size_t row, bool on) {
    if (row >= masks_.size()) return;
    select(row);
    masks_[row]->settings.enabled = on;
    emit maskDataChanged(row);
    // A mask switched off does not stay selected. Switching off a row that was not selected
    // therefore selects it briefly and then clears the selection.
    if (!on) select(std::nullopt);
    if (delegate) delegate->updatePreview();
}

void ZUVMaskController::deleteButton() { deleteActiveMask(); }

void ZUVMaskController::moveMask(bool on) {
    setSelectedMaskEditingMode(on ? EditType::moving : EditType::closed);
}

void ZUVMaskController::addPathToMask(bool on) {
    // Without a selected outline there is nothing to combine with, and the mode stays as it is.
    if (selectedMaskPath()) setSelectedMaskEditingMode(on ? EditType::adding : EditType::closed);
}

void ZUVMaskController::subtractPathFromMask(bool on) {
    if (selectedMaskPath())
        setSelectedMaskEditingMode(on ? EditType::subtracting : EditType::closed);
}

void ZUVMaskController::invertMask() {
    const auto mask = selectedMask();
    // Inverting needs an outline; without one the flag keeps its value.
    if (!mask || !mask->path) return;
    mask->inverted = !mask->inverted;
    // Draws a fresh plane with the flag flipped before the preview is asked for; a run under way
    // keeps the plane it holds.
    mask->updateBitmap(tileSize());
    emit masksChanged();
    if (delegate) delegate->updatePreview();
}

void ZUVMaskController::renameMask(size_t row, const QString& name) {
    // An empty name is refused and the old one stays; a rename touches no pixels, so only the row
    // is announced.
    if (row >= masks_.size() || name.isEmpty()) return;
    masks_[row]->name = name;
    emit maskDataChanged(row);
}
