/*
 * Drives the mask list through its controller over the fake window, with no widgets. Outlines go
 * in through addMask(), whose effect depends on the selected mask's edit mode: it sets the first
 * outline, adds to it or cuts from it. The results are read from the mask planes, the toggle
 * states, the count of preview updates and the filter maps handed to a run. Pixel counts are on an
 * image of 60 x 40 with a band of 2 around each outline.
 */
#include <gtest/gtest.h>

#include "FakeWindowDelegate.h"
#include "masks/ZUVMaskController.h"

namespace {

struct MaskControllerTest : MaskListFixture {};

}  // namespace

// A new mask takes the active settings but starts shown and touching
// nothing, even when the active settings are a hidden mask's.
TEST_F(MaskControllerTest, NewMaskCopiesSettingsAndIsSelected) {
    // The values differ from what the new mask must reset, so a plain copy of the settings would
    // fail on enabled and bounds while detectionIntensity must come through.
    delegate.active.detectionIntensity = 9;
    delegate.active.enabled = false;
    delegate.active.bounds = {5, 6, 30, 40};
    controller.invertToggle = true;
    controller.addPathMask();
    controller.addPolygonMask();
    ASSERT_EQ(controller.masks().size(), 2u);
    EXPECT_EQ(controller.selectedRow(), 1u);
    EXPECT_EQ(delegate.previewUpdates, 2);  // each change of the list
    const auto& m = controller.masks()[0];
    EXPECT_EQ(m->name, "New Path Mask");
    EXPECT_EQ(m->settings.detectionIntensity, 9);
    EXPECT_TRUE(m->settings.enabled);
    EXPECT_EQ(m->settings.bounds, VRect{});
    EXPECT_TRUE(m->inverted);
    EXPECT_EQ(m->bitmap().size(), QSize(60, 40));
    EXPECT_EQ(controller.masks()[1]->type, PenType::polygon);
}

TEST_F(MaskControllerTest, OutlinesByEditMode) {
    controller.addPathMask();
    auto mask = controller.selectedMask();

    // No outline yet: add and subtract toggles refuse, move works.
    controller.addPathToMask(true);
    // A refused toggle must leave the mode closed, or the next outline would be combined with one
    // that does not exist.
    controller.subtractPathFromMask(true);
    EXPECT_EQ(mask->editing, EditType::closed);
    EXPECT_FALSE(controller.addToggle());
    controller.moveMask(true);
    EXPECT_TRUE(controller.moveToggle());
    controller.deactivateMove();
    EXPECT_EQ(mask->editing, EditType::closed);

    const auto first = squareOutline(10, 10, 10);
    controller.addMask(first);
    // The first outline is taken as the same object, not as a copy.
    EXPECT_EQ(mask->path, first);
    EXPECT_EQ(countValue(mask->bitmap(), 255), 100);

    controller.addPathToMask(true);
    EXPECT_TRUE(controller.addToggle());
    // The squares cover x 10..20 and 15..25 and share 5 x 10 pixels, so the union has 100 + 100 -
    // 50 = 150.
    controller.addMask(squareOutline(15, 10, 10));
    // Combining ends the edit mode, so each further add or subtract has to be switched on again.
    EXPECT_EQ(mask->editing, EditType::closed);
    EXPECT_FALSE(controller.addToggle());
    EXPECT_EQ(countValue(mask->bitmap(), 255), 150);

    controller.subtractPathFromMask(true);
    // The cut lies wholly inside the outline and takes 5 x 5 pixels: 150 - 25 = 125.
    controller.addMask(squareOutline(10, 10, 5));
    EXPECT_EQ(countValue(mask->bitmap(), 255), 125);
    EXPECT_EQ(controller.masks().size(), 1u);
}

TEST_F(MaskControllerTest, ToggleStatesWithoutSelection) {
    controller.setSelectedMaskEditingMode(EditType::subtracting);
    // The toggles hold a state of their own: without a selected mask the subtract toggle is on
    // while the selected mask's mode still reads closed.
    EXPECT_TRUE(controller.subToggle());
    EXPECT_FALSE(controller.moveToggle() || controller.addToggle());
    EXPECT_EQ(controller.selectedMaskEditingMode(), EditType::closed);
}

TEST_F(MaskControllerTest, EmptiedMaskIsRemovedAndNotRasterised) {
    // The window may refuse the deletion or carry it out itself during the call. In both cases the
    // mask must be gone once, with the window asked once per pass.
    for (bool windowRemoves : {false, true}) {
        SCOPED_TRACE(windowRemoves);
        delegate.deleteRemovesMask = windowRemoves;
        controller.addPolygonMask();
        // Held weakly, so the test itself does not keep the mask alive and expired() shows that no
        // other owner is left.
        const std::weak_ptr<Mask> mask = controller.selectedMask();
        controller.addMask(squareOutline(10, 10, 10));
        controller.subtractPathFromMask(true);
        controller.addMask(squareOutline(0, 0, 40));
        EXPECT_TRUE(controller.masks().empty());
        EXPECT_FALSE(controller.selectedMask());
        EXPECT_TRUE(mask.expired());
    }
    EXPECT_EQ(delegate.deleteCalls, 2);
}

TEST_F(MaskControllerTest, FilterMapsKeepOrderAndOutliveTheirMasks) {
    for (int i = 0; i < 3; ++i) {
        controller.addPolygonMask();
        controller.addMask(squareOutline(5 + 15 * i, 10, 10));
    }
    const int before = delegate.previewUpdates;
    // Hiding the middle mask drops the selection and leaves masks 0 and 2, whose left edges 5 and
    // 35 less the band of 2 give bounds at 3 and 33.
    controller.eyeButton(1, false);
    EXPECT_FALSE(controller.selectedMask());
    EXPECT_EQ(delegate.previewUpdates, before + 1);

    const MaskBitmaps maps = delegate.maskBitmaps();
    ASSERT_EQ(maps.filterMaps.size(), 2u);
    ASSERT_EQ(maps.mapImages.size(), 2u);
    EXPECT_EQ(maps.filterMaps[0].settings.bounds.left, 3);
    EXPECT_EQ(maps.filterMaps[1].settings.bounds.left, 33);

    // Delete every mask and redraw nothing: the snapshot still reads its planes.
    while (!controller.masks().empty()) {
        // Selecting row 0 in each turn keeps the loop independent of what a deletion leaves
        // selected.
        controller.select(0);
        controller.deleteButton();
    }
    const int stride = maps.mapImages[1].bytesPerLine();
    // Row 40 - 15 = 25 and column 40 lie inside the third square, x 35..45 and model y 10..20. The
    // pointer stays valid because mapImages still shares the plane.
    EXPECT_EQ(maps.filterMaps[1].bitmap[(40 - 15) * stride + 40], 255);
}

// A mask that selects no pixel of the image would turn the filter off for
// the whole run; it is handed to none.
TEST_F(MaskControllerTest, MasksThatSelectNothingAreHandedToNoRun) {
    const struct {
        const char* name;
        std::shared_ptr<MaskPath> outline;  // none: the mask is left without one
    } cases[] = {
        {"no outline", nullptr},
        {"an outline along one line", squareOutline(10, 10, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.addPathMask();
        if (c.outline) controller.addMask(c.outline);
        EXPECT_TRUE(controller.filterMaps().filterMaps.empty());
        // Empties the list so that the next case is judged on its own mask.
        controller.deleteActiveMask();
    }
    controller.addPathMask();
    controller.addMask(squareOutline(10, 10, 10));
    EXPECT_EQ(controller.filterMaps().filterMaps.size(), 1u);
}

TEST_F(MaskControllerTest, InvertRenameAndOutsideOutline) {
    controller.addPolygonMask();
    controller.invertMask();  // no outline: nothing
    EXPECT_FALSE(controller.selectedMask()->inverted);
    controller.addMask(squareOutline(500, 500, 10));
    const auto mask = controller.selectedMask();
    // The order is top, left, bottom, right. An empty result has top and bottom at the image
    // height, 40, and left and right at 0.
    EXPECT_EQ(mask->settings.bounds, (VRect{40, 0, 40, 0}));
    // Selecting nothing of the image, it would turn the filter off.
    EXPECT_TRUE(controller.filterMaps().filterMaps.empty());
    controller.invertMask();
    EXPECT_TRUE(mask->inverted);
    // The outside of an outline that misses the image is the whole image, so inverting turns a
    // mask that selects nothing into one that selects every pixel.
    EXPECT_EQ(countValue(mask->bitmap(), 255), 60 * 40);
    EXPECT_EQ(controller.filterMaps().filterMaps.size(), 1u);
    controller.renameMask(0, "Sky");
    EXPECT_EQ(mask->name, "Sky");
}
