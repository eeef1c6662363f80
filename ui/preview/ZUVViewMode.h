// The preview's view mode and the one place that holds it. The preview
// controller and its views share one ZUVViewModeModel: the controller keeps
// it after the window has destroyed the views, so requests route the same.
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

// The preview's view mode; its value is the segment index and what
// Parameters.previewTab stores. The count follows the last mode; the views
// check their titles against it when they compile.
enum class ViewMode { original = 0, markDefects = 1, optimized = 2, splitView = 3 };
inline constexpr int kViewModeCount = int(ViewMode::splitView) + 1;

// None for an integer that is no mode.
std::optional<ViewMode> viewModeFromInt(int64_t value);

class ZUVViewModeModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    ViewMode viewMode() const { return viewMode_; }
    // A value that is no mode, or the current one, changes nothing.
    void select(int64_t value);
    // Original goes to mark defects; any other mode stays.
    void switchViewMode();

signals:
    void viewModeChanged(ViewMode previous, ViewMode mode);

private:
    ViewMode viewMode_ = ViewMode::markDefects;
};
