// What a request turns into, and what a run of each reason performs.
#include <gtest/gtest.h>

#include "preview/ZUVPreviewController.h"

namespace {

using R = UpdateReason;
using M = ViewMode;
using S = PreviewStage;

// Drives the preview's decision functions from tables, with no dialog, image or event loop. One
// group fixes what each update reason means: its share of the progress, its entry stage, and the
// stages that follow from there. The other feeds whole situations to routeRequest and checks
// whether the request is remembered, run, redrawn or completed at once. A new reason or routing
// rule needs a row here, and SCOPED_TRACE names the failing row.
struct ReasonRow {
    UpdateReason reason;
    // In the table this is 3 for reasons that enter at medianAndContrast and 1 for those that
    // enter later, so the two columns must change together.
    int contribution;
    PreviewStage entry;
};

TEST(PreviewReasons, ContributionAndEntryStage) {
    const ReasonRow rows[] = {
        {R::initialization, 3, S::medianAndContrast},
        {R::tileSize, 3, S::medianAndContrast},
        {R::detectionIntensity, 1, S::markDefects},
        {R::brightDarkDefects, 3, S::medianAndContrast},
        {R::intensityMask, 1, S::markDefects},
        {R::maskPath, 3, S::medianAndContrast},
        {R::activeMask, 3, S::medianAndContrast},
        {R::modeChange, 1, S::writeOut},
        {R::defectColorChange, 1, S::writeOut},
    };
    for (const ReasonRow& row : rows) {
        SCOPED_TRACE(int(row.reason));
        EXPECT_EQ(progressContribution(row.reason), row.contribution);
        EXPECT_EQ(entryStage(row.reason), row.entry);
    }
}

TEST(PreviewReasons, StagesRunFromTheEntryToTheLast) {
    // Each expected list is a tail of this one: entering at markDefects drops medianAndContrast,
    // and entering at writeOut leaves two stages. A run therefore ends with correct wherever it
    // starts.
    EXPECT_EQ(stagesFrom(S::medianAndContrast),
              (std::vector<S>{S::medianAndContrast, S::markDefects, S::dropSmallDefects,
                              S::writeOut, S::correct}));
    EXPECT_EQ(stagesFrom(S::markDefects),
              (std::vector<S>{S::markDefects, S::dropSmallDefects, S::writeOut, S::correct}));
    EXPECT_EQ(stagesFrom(S::writeOut), (std::vector<S>{S::writeOut, S::correct}));
}

TEST(PreviewReasons, ViewModeFromInteger) {
    // 0 and 3 are the ends of the accepted range; -1 and 4, just outside, give no mode instead of
    // the nearest one.
    EXPECT_EQ(viewModeFromInt(0), M::original);
    EXPECT_EQ(viewModeFromInt(3), M::splitView);
    EXPECT_EQ(viewModeFromInt(-1), std::nullopt);
    EXPECT_EQ(viewModeFromInt(4), std::nullopt);
}

struct RouteRow {
    const char* name;
    bool initialized;
    ViewMode mode;
    UpdateReason reason;
    bool empty;
    // Without an image in the view a run cannot start midway: an intensityMask request is then
    // turned into an initialization run.
    bool selectedExists;
    // Cancelled work makes a modeChange start a run where it would otherwise only redraw; in the
    // original view it still starts none.
    bool pending;
    // expected
    bool remembered, startsRun;
    // Compared only when a run starts; rows without a run hold initialization as a filler.
    UpdateReason runReason;
    // No row sets both: either the run carries the completion, or the request redraws now and
    // completes at once.
    bool runGetsCompletion, redraws;
};

TEST(PreviewRouting, Table) {
    const RouteRow rows[] = {
        // name, init, mode, reason, empty, selected, pending -> remembered, run, runReason,
        // runCompl, redraw
        {"before the first preview a setting is remembered", false, M::markDefects, R::tileSize,
         false, false, false, true, false, R::initialization, false, false},
        {"before the first preview initialization runs", false, M::markDefects, R::initialization,
         false, false, false, false, true, R::initialization, true, false},
        {"a setting change runs with its completion", true, M::markDefects, R::detectionIntensity,
         false, true, false, false, true, R::detectionIntensity, true, false},
        {"no image in the view yet: from the first stage", true, M::markDefects, R::intensityMask,
         false, false, false, false, true, R::initialization, true, false},
        {"split view runs like the optimized view", true, M::splitView, R::brightDarkDefects, false,
         true, false, false, true, R::brightDarkDefects, true, false},
        {"rectangle outside the image: redraw only", true, M::optimized, R::maskPath, true, true,
         false, false, false, R::initialization, false, true},
        {"defect colour in mark defects: redraw only", true, M::markDefects, R::defectColorChange,
         false, true, false, false, false, R::initialization, false, true},
        {"mode change: redraw only", true, M::optimized, R::modeChange, false, true, false, false,
         false, R::initialization, false, true},
        {"mode change with cancelled work: it is done now", true, M::optimized, R::modeChange,
         false, true, true, false, true, R::modeChange, false, true},
        {"original: background run, completion at once", true, M::original, R::detectionIntensity,
         false, true, false, false, true, R::detectionIntensity, false, true},
        {"original: defect colour still computed", true, M::original, R::defectColorChange, false,
         true, false, false, true, R::defectColorChange, false, true},
        {"original: a mode change queues nothing", true, M::original, R::modeChange, false, true,
         true, false, false, R::initialization, false, true},
        {"original with an empty rectangle: no run", true, M::original, R::tileSize, true, true,
         false, false, false, R::initialization, false, true},
    };
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(row.name);
        const PreviewRoute route = routeRequest(row.initialized, row.mode, row.reason, row.empty,
                                                row.selectedExists, row.pending);
        EXPECT_EQ(route.remembered, row.remembered);
        EXPECT_EQ(route.startsRun, row.startsRun);
        if (row.startsRun) {
            EXPECT_EQ(route.runReason, row.runReason);
        }
        EXPECT_EQ(route.runGetsCompletion, row.runGetsCompletion);
        EXPECT_EQ(route.redraws, row.redraws);
        // completesNow has no column of its own because it must equal redraws. A remembered
        // request has both false, and so does one whose run will report completion.
        EXPECT_EQ(route.completesNow, row.redraws);
    }
}

}  // namespace
