/*
 * Integers are range-checked before they become the mode, and every change passes through
 * select(), which signals it.
 */
#include "preview/ZUVViewMode.h"

std::optional<ViewMode> viewModeFromInt(int64_t value) {
    if (value < 0 || value >= kViewModeCount) return std::nullopt;
    return ViewMode(value);
}

void ZUVViewModeModel::select(int64_t value) {
    const std::optional<ViewMode> mode = viewModeFromInt(value);
    if (!mode || *mode == viewMode_) return;
    const ViewMode previous = viewMode_;
    // Stored before the signal, so a directly connected slot reading viewMode() sees the new mode.
    viewMode_ = *mode;
    emit viewModeChanged(previous, *mode);
}

void ZUVViewModeModel::switchViewMode() {
    if (viewMode_ == ViewMode::original) select(int(ViewMode::markDefects));
}
