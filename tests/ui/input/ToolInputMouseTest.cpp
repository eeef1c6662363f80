/*
 * Feeds mouse and key events to the tool input and checks the effects it returns, then the masks,
 * rasters, knob areas and cursors that result. The fixture builds a new context for an event from
 * base plus the selected mask, so a test steers the next event by changing base or the selection
 * first. Its event helpers perform the returned effects at once, and that is where an outline
 * reaches the mask list or a mask is removed. A gesture needs press, drags and release in that
 * order, because the tool input keeps the current path, knob or last point between them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ToolInputTestSupport.h"
#include "foundation/Utilities.h"

namespace {

// ---- Which tool the mouse has ----

enum class MaskState { none, newPath, newPolygon, finished, adding, subtracting, moving };

// Brings the mask list into the wanted state through the same calls the other tests use. The two
// new states leave a selected mask that has no outline yet, while the square ones have a closed
// outline and differ only in their editing mode. With none the list is not touched, so the caller
// must start from an empty one.
void selectMask(ToolInputFixture& t, MaskState state) {
    switch (state) {
    case MaskState::none: break;
    case MaskState::newPath: t.masks.addPathMask(); break;
    case MaskState::newPolygon: t.masks.addPolygonMask(); break;
    case MaskState::finished: t.squareMask(10, 10, 40); break;
    case MaskState::adding: t.squareMask(10, 10, 40, EditType::adding); break;
    case MaskState::subtracting: t.squareMask(10, 10, 40, EditType::subtracting); break;
    case MaskState::moving: t.squareMask(10, 10, 40, EditType::moving); break;
    }
}

// One row of inputs and the tool kind expected from them. The name doubles as the test's name
// suffix, so it must be unique in the table and hold only letters, digits or underscores.
struct ToolCase {
    const char* name;
    bool space, hand;
    MaskState mask;
    Mode marking;
    TK tool;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

struct MouseToolTest : ToolInputFixture, testing::WithParamInterface<ToolCase> {};

TEST_P(MouseToolTest, Decides) {
    const ToolCase& c = GetParam();
    input.spaceBarPressed = c.space;
    input.handToggleOn = c.hand;
    base.markingMode = c.marking;
    // The mask must be selected before ctx() is called, since the context takes the selected mask
    // at that moment.
    selectMask(*this, c.mask);
    const ToolType tool = input.mouseTool(ctx());
    EXPECT_EQ(tool.kind, c.tool);
    // The kind alone would not show that the settings arrive: 50 and 20 are the fixture's
    // brushIntensity and brushSize, and the eraser's 10 is its eraserSize.
    if (c.tool == TK::brush) {
        EXPECT_EQ(tool, ToolType::brush(50, 20));
    }
    if (c.tool == TK::eraser) {
        EXPECT_EQ(tool, ToolType::eraser(10));
    }
}

// The rows pin an order of precedence. Space or the hand toggle wins even over a mask being drawn
// or moved; next comes a mask that waits for an outline or is being edited; the marking mode
// counts only when there is no mask or a finished one. NewPolygonMask shows the middle step: the
// mode is eraser, yet the polygon tool is chosen.
INSTANTIATE_TEST_SUITE_P(
    Tools, MouseToolTest,
    testing::Values(
        ToolCase{"SpaceScrolls", true, false, MaskState::newPath, Mode::brush, TK::scroll},
        ToolCase{"HandScrolls", false, true, MaskState::moving, Mode::brush, TK::scroll},
        ToolCase{"NewPathMaskPen", false, false, MaskState::newPath, Mode::brush, TK::penMask},
        ToolCase{"NewPolygonMask", false, false, MaskState::newPolygon, Mode::eraser, TK::polyMask},
        ToolCase{"AddingPen", false, false, MaskState::adding, Mode::brush, TK::penMask},
        ToolCase{"SubtractingPen", false, false, MaskState::subtracting, Mode::brush, TK::penMask},
        ToolCase{"Moving", false, false, MaskState::moving, Mode::brush, TK::moveMask},
        ToolCase{"FinishedMaskBrush", false, false, MaskState::finished, Mode::brush, TK::brush},
        ToolCase{"Eraser", false, false, MaskState::none, Mode::eraser, TK::eraser},
        ToolCase{"Nothing", false, false, MaskState::none, Mode::none, TK::none}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Outlines ----

struct OutlineTest : ToolInputFixture {
    // Raster value at model point (x, y): rows run top-down.
    int rasterAt(const Mask& m, int x, int y) {
        // Flips y: in a bitmap 200 rows high, y = 0 reads row 199 and y = 25 reads row 174.
        // Indexing the line by x relies on one byte per pixel.
        return m.bitmap().constScanLine(m.bitmap().height() - 1 - y)[x];
    }
};

TEST_F(OutlineTest, PenByClicksClosedByDoubleClickOrStartKnob) {
    // Both ways of closing run in one fixture, so the second pass also shows that the first left
    // no path or mouse-move tracking behind that would disturb a new mask.
    for (const bool byDoubleClick : {true, false}) {
        SCOPED_TRACE(byDoubleClick ? "double click" : "start knob");
        masks.addPathMask();
        const auto mask = masks.selectedMask();
        // The release does not end a pen outline. The path stays open between clicks, which is why
        // plain mouse moves have to be accepted from here on.
        click({10, 10});
        EXPECT_TRUE(input.acceptsMouseMoved);

        // The rubber band follows the mouse and redraws old and new bounds.
        const ToolResult band = moved({40, 12});
        // Asserted rather than expected, because the rect is read from effects[0] below and must
        // belong to the refreshPreview.
        ASSERT_EQ(effectKinds(band), (std::vector<EK>{EK::refreshPreview, EK::autoscroll}));
        EXPECT_EQ(*input.currentPath->path.currentPoint(), QPointF(40, 12));
        EXPECT_TRUE(band.effects[0].rect->contains(QRectF(10, 10, 30, 2)));

        // The move before the click puts the loose end of the path on the new point first, as a
        // real mouse would.
        penClick({40, 10});
        penClick({40, 40});
        ToolResult closing;
        if (byDoubleClick) {
            moved({10, 40});
            // doubleClick returns the effects of the second press only, so the addMask found below
            // came from that press and not from the first click or the final release.
            closing = doubleClick({10, 40});
        } else {
            penClick({10, 40});
            moved({11, 11});
            closing = down({11, 11});  // within the start knob
        }
        ASSERT_TRUE(hasEffect(closing, EK::addMask));
        const ToolEffect* update = findEffect(closing, EK::updatePreview);
        ASSERT_TRUE(update);
        // Closing a new outline names no area, whereas the knob edits and mask moves further down
        // send a rect with the same effect.
        EXPECT_FALSE(update->rect);
        EXPECT_EQ(update->reason, ToolEffect::Reason::maskPath);
        // The path is handed over on the press itself, before the button comes up.
        EXPECT_FALSE(input.currentPath);
        EXPECT_FALSE(input.acceptsMouseMoved);
        ASSERT_TRUE(mask->path);
        EXPECT_TRUE(mask->path->path.isClosed());
        // (25, 25) lies inside the square from 10 to 40 and (100, 100) well outside it, so a
        // raster filled everywhere, or not at all, fails one of the two checks.
        EXPECT_EQ(rasterAt(*mask, 25, 25), 255);
        EXPECT_EQ(rasterAt(*mask, 100, 100), 0);
        // The knobs now follow the new outline.
        ASSERT_TRUE(trackingAreas);
        // The 1.0 is the fixture's zoomFactor, which sets the size of the knob areas.
        EXPECT_EQ(*trackingAreas, mask->path->controlRects(1.0));
        // The closing press still has a release to come. Neither that nor a later move may start
        // another outline.
        up({11, 11});
        moved({90, 90});
        EXPECT_FALSE(input.currentPath);
    }
}

TEST_F(OutlineTest, PolygonByOneDrag) {
    masks.addPolygonMask();
    const auto mask = masks.selectedMask();
    EXPECT_TRUE(hasEffect(down({10, 10}), EK::refreshPreview));
    // The last point, (10, 12), is only near the start at (10, 10); the release there has to close
    // the polygon all the same.
    for (QPointF p : {QPointF(40, 10), QPointF(40, 40), QPointF(10, 40), QPointF(10, 12)}) {
        const ToolResult r = drag(p);
        ASSERT_EQ(effectKinds(r), std::vector<EK>{EK::refreshPreview});
        EXPECT_TRUE(r.effects[0].rect);  // only the changed area
    }
    const ToolResult r = up({10, 12});
    // The order matters because effects are performed one by one: addMask has to give the mask its
    // outline before updateMaskTrackingAreas reads the knobs from it. Index 3, used below, is the
    // updatePreview.
    EXPECT_EQ(effectKinds(r),
              (std::vector<EK>{EK::addMask, EK::updateMaskTrackingAreas, EK::updateIntensityMap,
                               EK::updatePreview, EK::updateTrackingCursor}));
    EXPECT_FALSE(r.effects[3].rect);
    ASSERT_TRUE(mask->path);
    EXPECT_TRUE(mask->path->path.isClosed());
    EXPECT_EQ(rasterAt(*mask, 25, 25), 255);
    EXPECT_FALSE(input.currentPath);
}

TEST_F(OutlineTest, PressOnAKnobWhilePenOutlineUnderWayPlacesANode) {
    const auto mask = squareMask(10, 10, 40, EditType::adding);
    click({100, 100});
    // Counted after the first node is down, so the two presses that follow should add exactly one
    // element each.
    const int64_t before = input.currentPath->path.count();
    // (50, 10) is an anchor of the mask being added to.
    const ToolResult r = down({50, 10});
    // A fixViewCursor effect and a set currentPathPoint are the marks of a knob press; both must
    // be absent here, as the outline under way has first claim on the mouse.
    EXPECT_FALSE(hasEffect(r, EK::fixViewCursor));
    EXPECT_FALSE(input.currentPathPoint);
    EXPECT_EQ(input.currentPath->path.count(), before + 1);
    up({50, 10});
    // A tool change meanwhile (the add toggle off: the brush would take
    // over) does not replace the outline either.
    masks.setSelectedMaskEditingMode(EditType::closed);
    base.markingMode = Mode::brush;
    // The context now describes a finished mask and a brush, which would give the brush tool if no
    // path were open. The path keeps the type it was started with, and the press adds its second
    // node since the count was taken.
    down({100, 50});
    EXPECT_EQ(input.currentPath->type.kind, TK::penMask);
    EXPECT_EQ(input.currentPath->path.count(), before + 2);
}

// ---- Knob edits and moves ----

struct KnobTest : OutlineTest {
    std::shared_ptr<Mask> mask;
    // A closed pen outline (10,10) (50,10) (50,50) (10,50). The start was
    // dragged out to a handle at (20,0), the node at (50,10) to handles at
    // (60,20) and (40,0); a knob press finds a handle before its anchor, so
    // only those two anchors can be taken.
    void SetUp() override {
        OutlineTest::SetUp();
        masks.addPathMask();
        mask = masks.selectedMask();
        // Press, drag and release pull a handle out of a node, and the opposite handle mirrors it
        // about the anchor: for (50, 10) dragged to (60, 20) the other lands on 2 * 50 - 60 = 40
        // and 2 * 10 - 20 = 0.
        down({10, 10});
        drag({20, 0});
        up({20, 0});
        moved({50, 10});
        down({50, 10});
        drag({60, 20});
        up({60, 20});
        penClick({50, 50});
        penClick({10, 50});
        moved({10, 10});
        // Pressing on the start closes the outline. The assertion below stops the test before its
        // body if that did not happen, since outline() dereferences mask->path.
        down({10, 10});
        up({10, 10});
        ASSERT_TRUE(mask->path && mask->path->path.isClosed());
        base.markingMode = Mode::brush;  // a knob press takes precedence over it
        // Forgets the effects recorded while the outline was drawn.
        performed.clear();
    }
    // Looks the path up again on each call and returns a reference, so later edits show through
    // it. Copy the result to compare before and after.
    const BezierPath& outline() { return mask->path->path; }
    // Finds the element that ends at p. Moves are skipped because the start point is also held by
    // a move; for it the search gives the curve that ends there instead of element 0. Empty if no
    // element matches.
    std::optional<int64_t> anchorAt(QPointF p) {
        for (int64_t i = 0; i < outline().count(); ++i)
            if (outline()[i].point() == p && !outline()[i].isMove()) return i;
        return std::nullopt;
    }
};

TEST_F(KnobTest, DragAnchorEditsMaskAndRecomputesBothBounds) {
    const QRectF before = outline().paddedBounds();
    // QImage shares its pixels until one copy is written to, so this keeps the old raster while
    // the mask redraws its own.
    const QImage rasterBefore = mask->bitmap();
    const ToolResult press = down({50, 10});
    EXPECT_EQ(effectKinds(press), std::vector<EK>{EK::fixViewCursor});
    EXPECT_FALSE(input.currentPath);  // no stroke starts
    // The outline already follows during the drag, but the mask's preview update and new knob
    // areas wait for the release.
    EXPECT_EQ(effectKinds(drag({80, 0})), std::vector<EK>{EK::refreshPreview});
    EXPECT_TRUE(anchorAt({80, 0}));
    const ToolResult r = up({80, 0});
    EXPECT_EQ(effectKinds(r), (std::vector<EK>{EK::updateMaskTrackingAreas, EK::updatePreview,
                                               EK::updateTrackingCursor, EK::clearViewCursor}));
    const QRectF after = outline().paddedBounds();
    // The area joins the bounds before and after the edit, because the place the outline has left
    // needs redrawing as much as the one it now covers. It is then grown by 3 on each side.
    EXPECT_EQ(*r.effects[1].rect, rectUnion(before, after).adjusted(-3, -3, 3, 3));
    EXPECT_EQ(r.effects[1].reason, ToolEffect::Reason::maskPath);
    EXPECT_NE(mask->bitmap(), rasterBefore);
    // Both are kept only for the length of a knob drag; left set, they would leak into the next
    // gesture.
    EXPECT_FALSE(input.currentPathPoint);
    EXPECT_FALSE(input.previousPathBounds);
}

TEST_F(KnobTest, StartAnchorDragsTheCoincidentEndAnchor) {
    down({10, 10});
    drag({5, 5});
    up({5, 5});
    // The start is stored twice, in the opening move and as the end of the last curve. Behind that
    // curve come the close and its trailing move, so the search below has to walk back from the
    // end.
    EXPECT_EQ(outline()[0].end, QPointF(5, 5));
    // The outline's last curve, which ended on the start, ends there too.
    int64_t last = outline().count() - 1;
    while (!outline()[last].isCurve()) --last;
    EXPECT_EQ(outline()[last].end, QPointF(5, 5));
}

TEST_F(KnobTest, ClickOnAnchorMakesACornerAndClickOnHandleChangesNothing) {
    const int64_t i = *anchorAt({50, 10});
    // Without a handle pulled away from the anchor, the corner checks at the end would pass with
    // nothing done.
    ASSERT_NE(outline()[i].cp2, outline()[i].end);
    const BezierPath shaped = outline();

    // A handle first: the outline stays, the mask is still redrawn.
    down(outline()[i].cp2);
    EXPECT_TRUE(hasEffect(up(outline()[i].cp2), EK::updatePreview));
    EXPECT_EQ(outline(), shaped);

    // Press and release on an anchor with no drag between them collapse both of its handles onto
    // it: cp2 of the curve that ends there and cp1 of the one that starts there.
    down({50, 10});
    EXPECT_TRUE(hasEffect(up({50, 10}), EK::updatePreview));
    EXPECT_EQ(outline()[i].cp2, QPointF(50, 10));
    EXPECT_EQ(outline()[i + 1].cp1, QPointF(50, 10));
}

TEST_F(KnobTest, OptionDragMovesOneHandleAlone) {
    const int64_t i = *anchorAt({50, 10});
    // Both passes edit the same node, so the handles are read again at the top of the loop; the
    // second pass starts from where the first left them.
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option ? "with Option" : "without");
        const QPointF handle = outline()[i].cp2;
        const QPointF opposite = outline()[i + 1].cp1;
        down(handle);
        // Only the drag carries the modifier here; press and release are sent without it, so the
        // choice has to be made from the drag event.
        drag(handle + QPointF(0, 8), option ? Qt::AltModifier : Qt::NoModifier);
        up(handle + QPointF(0, 8));
        const QPointF moved = outline()[i].cp2;
        const QPointF now = outline()[i + 1].cp1;
        if (option) {
            EXPECT_EQ(now, opposite);
        } else {
            // The opposite handle stays on the line through the anchor.
            const QPointF a = moved - QPointF(50, 10), b = now - QPointF(50, 10);
            // A zero cross product means the handles lie on one line through the anchor, and the
            // negative dot product puts them on opposite sides. For a = (-10, -2) and b = (5, 1)
            // these are -10 + 10 = 0 and -50 - 2 = -52.
            EXPECT_NEAR(a.x() * b.y() - a.y() * b.x(), 0.0, 1e-9);
            EXPECT_LT(QPointF::dotProduct(a, b), 0);
        }
    }
}

TEST_F(OutlineTest, MoveDragTranslatesByEachStep) {
    const auto mask = squareMask(10, 10, 40, EditType::moving);
    // Taken by value before the press, as the outline itself is shifted in place of a preview copy
    // while dragging.
    const QRectF before = mask->path->path.paddedBounds();
    const QImage raster = mask->bitmap();
    EXPECT_TRUE(down({20, 20}).effects.empty());
    // The step is measured from the previous mouse point: (25, 22) - (20, 20) = (5, 2). The same
    // point again gives a zero step.
    EXPECT_EQ(effectKinds(drag({25, 22})), std::vector<EK>{EK::refreshPreview});
    // The same point again: nothing moves, nothing redraws.
    EXPECT_TRUE(drag({25, 22}).effects.empty());
    EXPECT_EQ(mask->path->path.paddedBounds(), before.translated(5, 2));
    const ToolResult r = up({25, 22});
    const ToolEffect* update = findEffect(r, EK::updatePreview);
    ASSERT_TRUE(update);
    // One shift of (5, 2) makes the joined area 5 wider and 2 taller than the outline's bounds,
    // before the margin of 3.
    EXPECT_EQ(*update->rect, rectUnion(before, before.translated(5, 2)).adjusted(-3, -3, 3, 3));
    EXPECT_NE(mask->bitmap(), raster);
    // If the last point survived the release, the next drag would take its first step from there.
    EXPECT_FALSE(input.previousMousePoint);
}

// ---- Brush and eraser ----

struct StrokeCase {
    const char* name;
    Mode marking;
    bool previewInitialized;
};
// Prints the row's name in failures, as for ToolCase.
void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }

struct StrokeTest : ToolInputFixture, testing::WithParamInterface<StrokeCase> {};

TEST_P(StrokeTest, StrokeRequestsItsAreaGrownByTheTileSize) {
    const StrokeCase& c = GetParam();
    base.markingMode = c.marking;
    base.previewInitialized = c.previewInitialized;
    // Differs from the fixture's 2, so the margin of 4 expected below can only come from the
    // context.
    base.tileSize = 4;
    // Two quick strokes: each asks for its own area.
    for (const double y : {20.0, 80.0}) {
        down({20, y});
        EXPECT_EQ(input.currentPath->type.kind, c.marking == Mode::brush ? TK::brush : TK::eraser);
        EXPECT_TRUE(drag({40, y}).effects[0].rect);
        // Holds on to the path, because the release clears input.currentPath and the checks still
        // need its identity and bounds.
        const auto path = input.currentPath;
        const ToolResult r = up({40, y});
        std::vector<EK> expected = {EK::updateIntensityMap, EK::switchViewMode, EK::updatePreview,
                                    EK::refreshPreview, EK::updateTrackingCursor};
        // Before the preview exists a stroke is shown but not kept.
        if (c.previewInitialized) expected.insert(expected.begin(), EK::addStroke);
        ASSERT_EQ(effectKinds(r), expected);
        if (c.previewInitialized) {
            EXPECT_EQ(r.effects[0].path, path);
            EXPECT_EQ(r.effects[0].value, 4);
        }
        // The lookup cannot return null: the assertion on the effect list above has already found
        // an updatePreview.
        const ToolEffect& update = *findEffect(r, EK::updatePreview);
        EXPECT_EQ(*update.rect, path->path.paddedBounds().adjusted(-4, -4, 4, 4));
        EXPECT_EQ(update.reason, ToolEffect::Reason::intensityMask);
        EXPECT_TRUE(update.resetBrushBitmap);
        EXPECT_FALSE(input.currentPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Strokes, StrokeTest,
                         testing::Values(StrokeCase{"Brush", Mode::brush, true},
                                         StrokeCase{"Eraser", Mode::eraser, true},
                                         StrokeCase{"BrushBeforePreview", Mode::brush, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Discarding what is being drawn ----

struct DiscardTest : OutlineTest {};

// What counts is whether the mask already has an outline. A new mask goes together with its
// unfinished first outline; one that is being added to, or merely lies under a brush stroke, stays
// and only the path is dropped.
TEST_F(DiscardTest, EscapeTakesOnlyAMaskWaitingForItsFirstOutline) {
    // The setup receives the fixture as an argument, since the table's lambdas capture nothing.
    struct Case {
        const char* name;
        std::function<void(DiscardTest&)> setUp;
        size_t masksLeft;
    };
    const std::vector<Case> cases = {
        {"new path mask",
         [](DiscardTest& t) {
             t.masks.addPathMask();
             t.click({10, 10});
         },
         0},
        {"new polygon mask mid-drag",
         [](DiscardTest& t) {
             t.masks.addPolygonMask();
             t.down({10, 10});
             t.drag({30, 30});
         },
         0},
        {"adding to a mask",
         [](DiscardTest& t) {
             t.squareMask(10, 10, 40, EditType::adding);
             t.click({100, 100});
         },
         1},
        {"brush stroke over a finished mask",
         [](DiscardTest& t) {
             t.squareMask(10, 10, 40);
             t.base.markingMode = Mode::brush;
             t.down({100, 100});
             t.drag({120, 100});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (!masks.masks().empty()) masks.removeMask(masks.masks().back());
        // The cases share one fixture and the last one turns the brush on, so the mode is reset
        // along with the mask list.
        base.markingMode = Mode::none;
        c.setUp(*this);
        ASSERT_TRUE(input.currentPath);
        const ToolResult r = key(Qt::Key_Escape);
        EXPECT_TRUE(r.handled);
        // Escape is used up by the discard and must not close the dialog as well.
        EXPECT_FALSE(hasEffect(r, EK::cancelDialog));
        EXPECT_EQ(masks.masks().size(), c.masksLeft);
        EXPECT_FALSE(input.currentPath);
        EXPECT_FALSE(input.acceptsMouseMoved);
        // The release of a discarded drag does nothing.
        EXPECT_TRUE(up({120, 100}).effects.empty());
    }
}

TEST_F(DiscardTest, SelectionChangeTakesTheMaskBeingDrawnNotTheNewlySelected) {
    const auto finished = squareMask(10, 10, 40);
    masks.addPathMask();
    const auto drawing = masks.selectedMask();
    click({100, 100});
    click({150, 100});
    // The window's answer to the selection change, after it moved.
    masks.select(0);
    // By now the context reports the finished mask as selected, so the mask to remove has to be
    // the one the outline was begun for. Going by the selection would delete the wrong one.
    run(input.deleteCurrentPath(ctx()));
    ASSERT_EQ(masks.masks().size(), 1u);
    EXPECT_EQ(masks.masks()[0], finished);
    EXPECT_EQ(masks.selectedMask(), finished);
    EXPECT_FALSE(input.currentPath);
    // The knobs are the finished mask's.
    ASSERT_TRUE(trackingAreas);
    EXPECT_EQ(*trackingAreas, finished->path->controlRects(1.0));
    // Nothing drawn: nothing to discard.
    EXPECT_FALSE(input.deleteCurrentPath(ctx()).handled);
}

TEST_F(DiscardTest, SubtractionThatEmptiesAMaskStillRemovesIt) {
    squareMask(20, 20, 20, EditType::subtracting);
    const auto other = squareMask(100, 100, 20);
    masks.select(0);
    masks.setSelectedMaskEditingMode(EditType::subtracting);
    // The outline from 5 to 60 encloses the whole square from 20 to 40, so the subtraction leaves
    // nothing of the mask.
    for (QPointF p : {QPointF(5, 5), QPointF(60, 5), QPointF(60, 60)}) click(p);
    doubleClick({5, 60});
    ASSERT_EQ(masks.masks().size(), 1u);
    EXPECT_EQ(masks.masks()[0], other);
    // The count rises when the mask list asks for the current path to be discarded; the delegate
    // passes that request on to the tool input.
    EXPECT_EQ(delegate.deleteCalls, 1);
    EXPECT_FALSE(input.currentPath);
}

TEST_F(DiscardTest, DeleteTakesBackTheLastNodeAndTheBandFollows) {
    masks.addPathMask();
    click({10, 10});
    click({40, 10});
    click({40, 40});
    // A key event carries no position, so the loose end of the path has to be placed from the
    // context's mouse location.
    base.mouseLocation = QPointF(70, 70);
    const int64_t before = input.currentPath->path.count();
    EXPECT_TRUE(key(Qt::Key_Backspace).handled);
    // One node fewer, while the loose end that follows the mouse remains and moves to (70, 70).
    EXPECT_EQ(input.currentPath->path.count(), before - 1);
    EXPECT_EQ(*input.currentPath->path.currentPoint(), QPointF(70, 70));
}

// ---- Knob hover and cursors ----

TEST_F(OutlineTest, KnobHoverShowsThePenOnlyWhenEnteredWithoutTheViewsCursor) {
    base.markingMode = Mode::brush;
    const auto pen = ToolCursor::of(ToolCursor::Kind::pen);
    // Areas count the mouse as inside when made: a leave without an entry
    // changes nothing.
    EXPECT_TRUE(input.knobExited().effects.empty());
    EXPECT_EQ(effectKinds(input.knobEntered(ctx())), std::vector<EK>{EK::updateCursor});
    EXPECT_EQ(input.cursorFor(ctx(), true, false, 1.0), pen);
    EXPECT_EQ(effectKinds(input.knobExited()), std::vector<EK>{EK::updateCursor});
    EXPECT_EQ(input.cursorFor(ctx(), true, false, 1.0)->kind, ToolCursor::Kind::circle);
    // Entered while the view shows its own cursor (a hand drag): no pen.
    base.selectedViewHasCursor = true;
    EXPECT_TRUE(input.knobEntered(ctx()).effects.empty());
    base.selectedViewHasCursor = false;
    EXPECT_TRUE(input.knobExited().effects.empty());
    EXPECT_EQ(input.cursorFor(ctx(), true, false, 1.0)->kind, ToolCursor::Kind::circle);
}

TEST_F(OutlineTest, KnobAreasFollowTheSelectedOutline) {
    // No areas without a selected mask, and none for a selected mask that still lacks an outline.
    EXPECT_FALSE(input.maskTrackingAreas(ctx()));
    masks.addPathMask();
    EXPECT_FALSE(input.maskTrackingAreas(ctx()));
    const auto mask = squareMask(10, 10, 40);
    base.zoomFactor = 2;
    EXPECT_EQ(*input.maskTrackingAreas(ctx()), mask->path->controlRects(2));
}

// One row for the cursor choice. An empty cursor means that the tool input offers none.
struct CursorCase {
    const char* name;
    MaskState mask;
    Mode marking;
    bool hasView, viewHasCursor;
    std::optional<ToolCursor> cursor;
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

struct CursorTest : ToolInputFixture, testing::WithParamInterface<CursorCase> {};

TEST_P(CursorTest, ByTool) {
    const CursorCase& c = GetParam();
    base.markingMode = c.marking;
    selectMask(*this, c.mask);
    // The last argument scales the circle: brush size 20 * 0.5 gives 10 and eraser size 10 * 0.5
    // gives 5, as the table expects.
    EXPECT_EQ(input.cursorFor(ctx(), c.hasView, c.viewHasCursor, 0.5), c.cursor);
}

using C = ToolCursor::Kind;
// Adding and subtracting use the same pen tool as a new path, and only the cursor tells them
// apart. The last two rows keep the brush on to show that a view with its own cursor, or no view
// at all, overrides the tool.
INSTANTIATE_TEST_SUITE_P(
    Cursors, CursorTest,
    testing::Values(
        CursorCase{"BrushCircle", MaskState::none, Mode::brush, true, false,
                   ToolCursor{C::circle, 10, Qt::black}},
        CursorCase{"EraserCircle", MaskState::none, Mode::eraser, true, false,
                   ToolCursor{C::circle, 5, Qt::red}},
        CursorCase{"Pen", MaskState::newPath, Mode::brush, true, false, ToolCursor::of(C::pen)},
        CursorCase{"PenAdd", MaskState::adding, Mode::brush, true, false,
                   ToolCursor::of(C::penAdd)},
        CursorCase{"PenSub", MaskState::subtracting, Mode::brush, true, false,
                   ToolCursor::of(C::penSub)},
        CursorCase{"Move", MaskState::moving, Mode::brush, true, false,
                   ToolCursor::of(C::openHand)},
        CursorCase{"Nothing", MaskState::none, Mode::none, true, false,
                   ToolCursor::of(C::crosshair)},
        CursorCase{"ViewKeepsItsOwn", MaskState::none, Mode::brush, true, true, std::nullopt},
        CursorCase{"NoView", MaskState::none, Mode::brush, false, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
