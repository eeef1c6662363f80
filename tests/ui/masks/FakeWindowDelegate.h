// A window delegate that records what the mask list asks of the window.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "MaskTestSupport.h"
#include "masks/WindowDelegate.h"
#include "masks/ZUVMaskController.h"

// Stands in for the window, so the controller's calls can be counted and answered in tests. Tests
// write the public fields to choose the answers and read the counters afterwards. The fixture
// below ties fake and controller to each other in SetUp, and controller must be set before
// maskBitmaps() or a removing deleteCurrentPath() runs, as both go through that pointer.
class FakeDelegate : public WindowDelegate {
public:
    FilterSettings active{};
    QSizeF size{60, 40};
    int previewUpdates = 0;
    int deleteCalls = 0;
    ZUVMaskController* controller = nullptr;
    bool deleteRemovesMask = false;

    Parameters parameters() const override { return {}; }
    MaskBitmaps maskBitmaps() override { return controller->filterMaps(); }
    FilterSettings activeFilterParameters() const override { return active; }
    void setActiveFilterParameters(const FilterSettings& s) override { active = s; }
    std::optional<NativeColor> nativeDefectColor() const override { return std::nullopt; }
    QSizeF maskSize() const override { return size; }
    QColor defectColor() const override { return Qt::red; }
    void cancelProcessing() override {}
    void updatePreview() override { ++previewUpdates; }
    void updateNavigatorFrame() override {}
    bool deleteCurrentPath() override {
        ++deleteCalls;
        if (deleteRemovesMask) controller->deleteActiveMask();
        return deleteRemovesMask;
    }
};

inline std::shared_ptr<MaskPath> squareOutline(double x, double y, double side) {
    auto p = std::make_shared<MaskPath>(ToolType::of(ToolType::Kind::penMask), QPointF(x, y));
    p->path = rectPath(x, y, side, side);
    return p;
}

// A mask list over the fake window: masks enabled, tile size 2, 60 x 40.
struct MaskListFixture : testing::Test {
    FakeDelegate delegate;
    // Declared after delegate because it takes its address: members are built in this order and
    // destroyed in reverse, so the controller never outlives the window it points to.
    ZUVMaskController controller{&delegate};
    void SetUp() override {
        delegate.controller = &controller;
        delegate.active.enabled = true;
        delegate.active.tileSize = 2;
    }
};
