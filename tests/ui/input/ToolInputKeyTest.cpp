/*
 * Feeds keys to the tool input and checks its answer: whether the key was handled and which
 * effects, in order, are to follow. The first table presses one key from a prepared state of
 * marking mode, sizes, text focus and half-drawn path. The second covers the shortcut monitor,
 * which needs none of that state and takes fewer keys. The hand tool tests send sequences instead,
 * because a held space bar and the hand button leave state in the input that later keys and
 * presses depend on.
 */
#include <gtest/gtest.h>

#include "ToolInputTestSupport.h"

namespace {

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Meta = Qt::MetaModifier;
// Not a key someone holds: Qt sets this flag on events that come from the keypad, so the keypad's
// plus differs from the main one only by it.
constexpr auto Pad = Qt::KeypadModifier;
constexpr auto None = Qt::NoModifier;

// How far a pen path has got before the key arrives. After one click there is no point Delete
// could take back; after three there is.
enum class Drawing { nothing, penOneClick, penThreeClicks };

// One row: the state before the key, the key itself, and the answer expected.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    Drawing drawing;
    Mode marking;
    bool textFocus;
    // False means the key is passed on, for a text field or another widget to use.
    bool handled;
    // Compared as a whole, so order and repeats count.
    std::vector<EK> effects;
    // Zero means the row checks no size. It is free for this because the sizes stop at 1.
    int value = 0;  // the new size, for a size change
};
// GoogleTest finds this through the type's namespace and prints the name of a failing case instead
// of the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The fixture already is a test class, so only the parameter interface is added; TestWithParam
// would bring in a second test base.
struct KeyTableTest : ToolInputFixture, testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, KeyDown) {
    const KeyCase& c = GetParam();
    // The brush starts away from its limit, so one step down gives 19 and one up 21. The eraser
    // starts at its lower limit, where a step down must leave 1 and a step up gives 2.
    base.markingMode = c.marking;
    base.brushSize = 20;
    base.eraserSize = 1;
    base.textFieldHasFocus = c.textFocus;
    base.mouseLocation = QPointF(90, 90);
    if (c.drawing != Drawing::nothing) {
        // The clicks draw into the selected mask, so a path mask has to be there first.
        masks.addPathMask();
        down({10, 10});
        up({10, 10});
        if (c.drawing == Drawing::penThreeClicks) {
            // With the first click this makes (10,10), (50,10) and (50,50), a path that is still
            // open when the key comes.
            click({50, 10});
            click({50, 50});
        }
    }
    const auto mask = masks.selectedMask();
    performed.clear();
    const ToolResult r = key(c.key, c.mods);
    EXPECT_EQ(r.handled, c.handled);
    EXPECT_EQ(effectKinds(r), c.effects);
    if (c.value) {
        // Stops here on an empty list, since back() on one is undefined.
        ASSERT_FALSE(r.effects.empty());
        // The effect carries the new size, not the step.
        EXPECT_EQ(r.effects.back().value, c.value);
    }
    // A key that was passed on changed nothing being drawn.
    if (!c.handled && c.drawing != Drawing::nothing) {
        EXPECT_TRUE(input.currentPath);
    }
}

// A table reads one row a line.
// clang-format off
const std::vector<EK> discard = {EK::removeMask, EK::updateMaskTrackingAreas, EK::updateTrackingCursor,
                                 EK::refreshPreview};

// With Ctrl, the zoom keys work in every state tried, also while drawing or typing; Shift and the
// keypad flag do not matter, but Alt or Meta refuses them. While a path is being drawn, Space and
// the brackets pass on even in brush mode, and Escape discards the path; only an idle Escape
// cancels the dialog. The case names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTableTest,
    testing::Values(
        KeyCase{"CtrlPlusZoomsIn", Qt::Key_Plus, Ctrl, Drawing::nothing, Mode::brush, false, true, {EK::zoomIn}},
        KeyCase{"CtrlShiftPlusZoomsIn", Qt::Key_Plus, Ctrl | Shift, Drawing::nothing, Mode::brush, false, true,
                {EK::zoomIn}},
        KeyCase{"CtrlKeypadPlusZoomsIn", Qt::Key_Plus, Ctrl | Pad, Drawing::nothing, Mode::brush, false, true,
                {EK::zoomIn}},
        KeyCase{"CtrlAltPlusRefused", Qt::Key_Plus, Ctrl | Alt, Drawing::nothing, Mode::none, false, false, {}},
        KeyCase{"CtrlMetaPlusRefused", Qt::Key_Plus, Ctrl | Meta, Drawing::nothing, Mode::none, false, false, {}},
        KeyCase{"PlusAloneNothing", Qt::Key_Plus, None, Drawing::nothing, Mode::none, false, false, {}},
        KeyCase{"CtrlMinusZoomsOut", Qt::Key_Minus, Ctrl, Drawing::nothing, Mode::brush, false, true,
                {EK::zoomOut}},
        KeyCase{"CtrlZeroFits", Qt::Key_0, Ctrl, Drawing::nothing, Mode::brush, false, true, {EK::zoomFit}},
        KeyCase{"CtrlOneActualSize", Qt::Key_1, Ctrl, Drawing::nothing, Mode::brush, false, true,
                {EK::zoomActualSize}},
        KeyCase{"CtrlZeroWhileDrawing", Qt::Key_0, Ctrl, Drawing::penOneClick, Mode::none, false, true,
                {EK::zoomFit}},
        KeyCase{"ZeroAlonePassesOn", Qt::Key_0, None, Drawing::nothing, Mode::brush, false, false, {}},
        // Delete right after the first click: start and rubber band only.
        KeyCase{"DeleteAfterFirstClickPassesOn", Qt::Key_Backspace, None, Drawing::penOneClick, Mode::none, false,
                false, {}},
        KeyCase{"DeleteTakesBackAPoint", Qt::Key_Backspace, None, Drawing::penThreeClicks, Mode::none, false, true,
                {EK::refreshPreview, EK::refreshPreview}},
        KeyCase{"DeleteIdlePassesOn", Qt::Key_Delete, None, Drawing::nothing, Mode::brush, false, false, {}},
        KeyCase{"EscapeDiscardsWithoutCancel", Qt::Key_Escape, None, Drawing::penOneClick, Mode::none, false, true,
                discard},
        KeyCase{"EscapeIdleCancels", Qt::Key_Escape, None, Drawing::nothing, Mode::brush, false, true,
                {EK::cancelDialog}},
        KeyCase{"SpaceWhileDrawingPassesOn", Qt::Key_Space, None, Drawing::penOneClick, Mode::brush, false, false,
                {}},
        KeyCase{"BracketWhileDrawingPassesOn", Qt::Key_BracketLeft, None, Drawing::penOneClick, Mode::brush, false,
                false, {}},
        KeyCase{"SpaceStartsHand", Qt::Key_Space, None, Drawing::nothing, Mode::brush, false, true,
                {EK::updateDragCursor}},
        KeyCase{"BracketShrinksBrush", Qt::Key_BracketLeft, None, Drawing::nothing, Mode::brush, false, true,
                {EK::setBrushSize}, 19},
        KeyCase{"OdiaeresisShrinksBrush", Qt::Key_Odiaeresis, None, Drawing::nothing, Mode::brush, false, true,
                {EK::setBrushSize}, 19},
        KeyCase{"HashGrowsBrush", Qt::Key_NumberSign, None, Drawing::nothing, Mode::brush, false, true,
                {EK::setBrushSize}, 21},
        KeyCase{"BracketGrowsEraser", Qt::Key_BracketRight, None, Drawing::nothing, Mode::eraser, false, true,
                {EK::setEraserSize}, 2},
        // Eraser at 1: the limit holds.
        KeyCase{"EraserStaysAtOne", Qt::Key_BracketLeft, None, Drawing::nothing, Mode::eraser, false, true,
                {EK::setEraserSize}, 1},
        KeyCase{"BracketWithoutMarkingPassesOn", Qt::Key_BracketLeft, None, Drawing::nothing, Mode::none, false,
                false, {}},
        KeyCase{"OtherKeyPassesOn", Qt::Key_A, None, Drawing::nothing, Mode::brush, false, false, {}},
        // A focused text field keeps what it types or edits.
        KeyCase{"TextFieldKeepsBracket", Qt::Key_BracketLeft, None, Drawing::nothing, Mode::brush, true, false, {}},
        KeyCase{"TextFieldKeepsSpace", Qt::Key_Space, None, Drawing::nothing, Mode::brush, true, false, {}},
        KeyCase{"TextFieldKeepsShiftedHash", Qt::Key_NumberSign, Shift, Drawing::nothing, Mode::brush, true, false,
                {}},
        KeyCase{"TextFieldKeepsKeypadPlus", Qt::Key_Plus, Pad, Drawing::nothing, Mode::brush, true, false, {}},
        KeyCase{"TextFieldKeepsDelete", Qt::Key_Backspace, None, Drawing::penThreeClicks, Mode::none, true, false,
                {}},
        KeyCase{"TextFieldKeepsZero", Qt::Key_0, None, Drawing::nothing, Mode::brush, true, false, {}},
        KeyCase{"TextFieldLetsZoomThrough", Qt::Key_Plus, Ctrl, Drawing::nothing, Mode::brush, true, true,
                {EK::zoomIn}},
        KeyCase{"TextFieldLetsEscapeThrough", Qt::Key_Escape, None, Drawing::nothing, Mode::brush, true, true,
                {EK::cancelDialog}}),
    [](const auto& info) { return std::string(info.param.name); });

// clang-format on
struct MonitorCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    // Whether the key belongs to the dialog's window; if not, even a matching shortcut passes on.
    bool inWindow;
    std::vector<EK> consumed;  // empty: passes on
};
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

// Needs no masks or context, so the plain parameter base is enough.
struct MonitorTest : testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorTest, ConsumesOnlyTheTwoZoomShortcuts) {
    const MonitorCase& c = GetParam();
    ZUVToolInput input;
    // The last member of the event is the auto-repeat flag. No tool context is passed: the answer
    // rests on the event and the window alone.
    const ToolResult r = input.monitorShortcut({c.key, c.mods, false}, c.inWindow);
    // Handled and effects must agree, so one field of the row states both.
    EXPECT_EQ(r.handled, !c.consumed.empty());
    EXPECT_EQ(effectKinds(r), c.consumed);
}

// Compare the first table: there Ctrl+0 and Ctrl with the keypad's plus zoom, here both pass on.
// Shift is accepted in both, as many layouts need it to type a plus.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, MonitorTest,
    testing::Values(MonitorCase{"CtrlPlus", Qt::Key_Plus, Ctrl, true, {EK::zoomIn}},
                    MonitorCase{"CtrlShiftPlus", Qt::Key_Plus, Ctrl | Shift, true, {EK::zoomIn}},
                    MonitorCase{"CtrlMinus", Qt::Key_Minus, Ctrl, true, {EK::zoomOut}},
                    // The keypad's "+" is left to keyDown.
                    MonitorCase{"CtrlKeypadPlus", Qt::Key_Plus, Ctrl | Pad, true, {}},
                    MonitorCase{"CtrlAltMinus", Qt::Key_Minus, Ctrl | Alt, true, {}},
                    MonitorCase{"CtrlMetaPlus", Qt::Key_Plus, Ctrl | Meta, true, {}},
                    MonitorCase{"PlusAlone", Qt::Key_Plus, None, true, {}},
                    MonitorCase{"CtrlZero", Qt::Key_0, Ctrl, true, {}},
                    MonitorCase{"OtherWindow", Qt::Key_Plus, Ctrl, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HandToolTest : ToolInputFixture {};

TEST_F(HandToolTest, SpaceHeldScrollsUntilAnyRealRelease) {
    // With a marking mode set, the tool shows both changes: scrolling wins over the brush, and the
    // brush is back after the release.
    base.markingMode = Mode::brush;
    key(Qt::Key_Space);
    EXPECT_TRUE(input.canScrollByDragging());
    EXPECT_EQ(input.mouseTool(ctx()).kind, TK::scroll);
    // A held space bar repeats: nothing more happens, also on the repeat's
    // release.
    EXPECT_EQ(effectKinds(key(Qt::Key_Space)), std::vector<EK>{});
    // Qt reports a held key as repeated releases and presses. Taking such a release for a real one
    // would drop the hand while the bar is still down.
    EXPECT_TRUE(input.keyUp({Qt::Key_Space, Qt::NoModifier, true}).effects.empty());
    EXPECT_TRUE(input.canScrollByDragging());
    // Any key's release ends it.
    const ToolResult r = input.keyUp({Qt::Key_A, Qt::NoModifier, false});
    // Handled although the key is A, because it ended the scrolling. The false flag below tells
    // the cursor that dragging no longer scrolls.
    EXPECT_TRUE(r.handled);
    ASSERT_EQ(effectKinds(r), std::vector<EK>{EK::updateDragCursor});
    EXPECT_FALSE(r.effects[0].flag);
    EXPECT_EQ(input.mouseTool(ctx()).kind, TK::brush);
}

// Scrolling is on while either the button or the space bar asks for it.
TEST_F(HandToolTest, ToggleKeepsScrollingAfterRelease) {
    ToolResult r = input.handButton(true);
    ASSERT_EQ(effectKinds(r), std::vector<EK>{EK::updateDragCursor});
    EXPECT_TRUE(r.effects[0].flag);
    key(Qt::Key_Space);
    r = input.keyUp({Qt::Key_Space, Qt::NoModifier, false});
    // The release still updates the cursor, but with the flag true, because the button is on. Only
    // switching the button off, with the bar up, gives false.
    EXPECT_TRUE(r.effects[0].flag);
    EXPECT_TRUE(input.canScrollByDragging());
    EXPECT_FALSE(input.handButton(false).effects[0].flag);
}

TEST_F(HandToolTest, PressWhileScrollingStartsNothing) {
    base.markingMode = Mode::brush;
    key(Qt::Key_Space);
    // In brush mode a press would otherwise go to the brush; with the bar held it belongs to the
    // scrolling, so it has no effects and no path begins.
    EXPECT_TRUE(down({5, 5}).effects.empty());
    EXPECT_FALSE(input.currentPath);
}

}  // namespace
