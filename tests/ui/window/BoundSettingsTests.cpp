#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

#include "masks/Mask.h"
#include "masks/ZUVMaskController.h"
#include "preview/ZUVPreviewController.h"
#include "window/ZUVWindowController.h"

namespace {

struct Request {
    std::optional<QRectF> rect;
    UpdateReason reason;
};

// The window controller without its window: the preview requests of the
// setters are recorded instead of run.
class RecordingController : public ZUVWindowController {
public:
    RecordingController() {
        Parameters p{};
        p.zoomFactor = 1;
        p.globalSettings = defaults();
        setParameters(p);
    }
    static FilterSettings defaults() {
        FilterSettings s{};
        s.darkDefects = true;
        s.detectionIntensity = 8;
        s.tileSize = 8;
        s.brushSize = 20;
        s.brushIntensity = 0;
        s.eraserSize = 10;
        return s;
    }
    std::vector<Request> requests;

    // A new mask of the list, selected, with the given settings.
    std::shared_ptr<Mask> selectNewMask(const FilterSettings& settings) {
        maskController()->addPathMask();
        std::shared_ptr<Mask> mask = maskController()->selectedMask();
        mask->settings = settings;
        return mask;
    }
    QSizeF maskSize() const override { return {64, 48}; }

protected:
    void requestPreview(std::optional<QRectF> rect, UpdateReason reason) override {
        requests.push_back({rect, reason});
    }
};

std::vector<UpdateReason> reasons(const std::vector<Request>& requests) {
    std::vector<UpdateReason> out;
    for (const Request& r : requests) out.push_back(r.reason);
    return out;
}

struct SetterCase {
    const char* key;
    QVariant value;
    QVariant stored;
    std::vector<UpdateReason> asked;
};

// Each key through the property system, as the controls set it: clamped,
// stored in the active settings, and followed by the preview its reason
// needs (or none). Stored: detection intensity 8, tile size 8, dark on.
TEST(BoundSettings, SettersClampStoreAndAskForTheirPreview) {
    using R = UpdateReason;
    const SetterCase cases[] = {
        {"detectionIntensity", 8, 8, {}},  // unchanged: nothing
        {"detectionIntensity", 12, 12, {R::detectionIntensity}},
        {"detectionIntensity", 25, 20, {R::detectionIntensity}},
        {"detectionIntensity", 0, 1, {R::detectionIntensity}},
        {"tileSize", 8, 8, {}},
        {"tileSize", 60, 50, {R::tileSize}},
        {"adaptiveRecognition", false, false, {R::initialization}},  // unchanged still asks
        {"adaptiveRecognition", true, true, {R::initialization}},
        {"brushSize", 150, 100, {}},
        {"brushIntensity", -20, -10, {}},
        {"eraserSize", 0, 1, {}},
        {"previewPrecision", true, true, {R::tileSize}},
        {"defectColor", QColor(0, 0, 255), QColor(0, 0, 255), {R::defectColorChange}},
        {"defectColor", QColor(), QColor::fromRgbF(1, 0, 0, 1), {R::defectColorChange}},
    };
    for (const SetterCase& c : cases) {
        RecordingController controller;
        const int32_t red[4] = {32767, 0, 0, 32767};
        Parameters p = controller.parameters();
        std::copy(std::begin(red), std::end(red), p.globalSettings.defectColorRGB);
        controller.setParameters(p);
        ASSERT_TRUE(controller.setProperty(c.key, c.value)) << c.key;
        EXPECT_EQ(controller.property(c.key), c.stored)
            << c.key << " " << c.value.toString().toStdString();
        EXPECT_EQ(reasons(controller.requests), c.asked)
            << c.key << " " << c.value.toString().toStdString();
        for (const Request& r : controller.requests) EXPECT_FALSE(r.rect) << c.key;
    }
}

TEST(BoundSettings, ZoomIsClampedAndAnEqualValueReturnsAtOnce) {
    RecordingController controller;
    QSignalSpy changed(&controller, &ZUVWindowController::zoomFactorChanged);
    controller.setZoomFactor(3.0);
    EXPECT_EQ(controller.zoomFactor(), 2.0);
    controller.setZoomFactor(2.0);
    EXPECT_EQ(changed.count(), 1);
    controller.setZoomFactor(0.01);
    EXPECT_EQ(controller.zoomFactor(), 0.1);
    EXPECT_TRUE(controller.requests.empty());
}

// One kind of defect stays on: switching one off while the other is off
// turns the other on, whose own request comes first.
TEST(BoundSettings, DarkAndBrightNeverBothOff) {
    const struct {
        bool dark, bright;
        const char* key;
        bool dark2, bright2;
        size_t requests;
    } cases[] = {
        {true, false, "darkDefects", false, true, 2},
        {false, true, "brightDefects", true, false, 2},
        {true, true, "darkDefects", false, true, 1},
        {true, true, "brightDefects", true, false, 1},
    };
    for (const auto& c : cases) {
        RecordingController controller;
        Parameters p = controller.parameters();
        p.globalSettings.darkDefects = c.dark;
        p.globalSettings.brightDefects = c.bright;
        controller.setParameters(p);
        QSignalSpy dark(&controller, &ZUVWindowController::darkDefectsChanged);
        QSignalSpy bright(&controller, &ZUVWindowController::brightDefectsChanged);
        controller.setProperty(c.key, false);
        EXPECT_EQ(controller.darkDefects(), c.dark2) << c.key;
        EXPECT_EQ(controller.brightDefects(), c.bright2) << c.key;
        EXPECT_EQ(controller.requests.size(), c.requests) << c.key;
        for (const Request& r : controller.requests)
            EXPECT_EQ(r.reason, UpdateReason::brightDarkDefects);
        // Both controls re-read their values when the other was switched on.
        EXPECT_EQ(dark.count() + bright.count(), int(c.requests)) << c.key;
    }
}

// With a mask selected the setters write the mask and copy its whole record
// into the global settings; requests cover the mask's bounds, or the whole
// preview for an inverted mask.
TEST(BoundSettings, SelectedMaskTakesTheChange) {
    for (bool inverted : {false, true}) {
        RecordingController controller;
        FilterSettings settings = RecordingController::defaults();
        settings.tileSize = 20;
        settings.enabled = true;
        settings.bounds = {5, 6, 30, 40};
        const std::shared_ptr<Mask> mask = controller.selectNewMask(settings);
        mask->inverted = inverted;
        controller.requests.clear();
        EXPECT_EQ(controller.tileSize(), 20);
        controller.setTileSize(12);
        EXPECT_EQ(mask->settings.tileSize, 12);
        const FilterSettings global = controller.parameters().globalSettings;
        EXPECT_EQ(global.tileSize, 12);
        EXPECT_TRUE(global.enabled);
        EXPECT_EQ(global.bounds.right, 40);
        ASSERT_EQ(controller.requests.size(), 1u);
        if (inverted)
            EXPECT_FALSE(controller.requests[0].rect);
        else
            EXPECT_EQ(controller.requests[0].rect,
                      controller.maskController()->selectedMaskBounds());
    }
}

// A new selection makes every control bound to the active settings read its
// value again; the two window-wide settings do not depend on it.
TEST(BoundSettings, SelectionChangeRereadsTheActiveSettings) {
    RecordingController controller;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject& meta = ZUVWindowController::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        spies.push_back(std::make_unique<QSignalSpy>(&controller, property.notifySignal()));
    }
    FilterSettings settings = RecordingController::defaults();
    settings.detectionIntensity = 3;
    // Selecting the new mask in the list is the selection change.
    controller.selectNewMask(settings);
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QString key = meta.property(i).name();
        const bool windowWide = key == "previewPrecision" || key == "zoomFactor";
        EXPECT_EQ(spies[i - meta.propertyOffset()]->count(), windowWide ? 0 : 1)
            << key.toStdString();
    }
    EXPECT_EQ(controller.detectionIntensity(), 3);
    // Only the list's change asks for a preview, the selection none.
    EXPECT_EQ(reasons(controller.requests), std::vector<UpdateReason>{UpdateReason::activeMask});
}

}  // namespace
