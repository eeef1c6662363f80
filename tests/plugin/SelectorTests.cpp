// The entry point, the selectors, the memory estimate and the kept handles.
#include <gtest/gtest.h>

#include "ColorUtilities.h"
#include "PluginFixture.h"
#include "SpyEngine.h"
#include "ZUVOperation.h"

using namespace ZUVPlugin;

namespace {

// Starting from an empty SpyLog means engine counts begin at 0 and no refusal is armed, since gSpy
// is a global that would otherwise carry over from the test before.
class SelectorTest : public PluginTest {
protected:
    void SetUp() override { gSpy = SpyLog{}; }
};

TEST_F(SelectorTest, ParametersFinishAndUnknownSelectorsChangeNothing) {
    // A non-empty rectangle, so that a selector which wrongly emptied the requests, as Continue
    // does, would show up in the byte comparison.
    host.bigDocument.inRect32 = {1, 2, 3, 4};
    for (int16_t selector :
         {int16_t(filterSelectorParameters), int16_t(filterSelectorFinish), int16_t(9)}) {
        SCOPED_TRACE(selector);
        const FilterRecord before = host.record;
        BigDocumentStruct expected = host.bigDocument;
        expected.PluginUsing32BitCoordinates = 1;  // set on every filter call
        EXPECT_EQ(host.call(selector), FakeHost::kResultUnset);
        EXPECT_TRUE(sameBytes(&before, &host.record, sizeof before));
        EXPECT_TRUE(sameBytes(&expected, &host.bigDocument, sizeof expected));
        EXPECT_EQ(host.dataWord, 0);
        EXPECT_TRUE(host.handles.empty());
        // Cleared so that the next selector has to set the flag itself; a 1 left over from this
        // pass would satisfy the check without it.
        host.bigDocument.PluginUsing32BitCoordinates = 0;
    }
}

TEST_F(SelectorTest, ContinueEmptiesTheThreeRequestsWithoutARun) {
    host.bigDocument.inRect32 = {1, 2, 3, 4};
    host.bigDocument.outRect32 = {5, 6, 7, 8};
    host.bigDocument.maskRect32 = {9, 10, 11, 12};
    EXPECT_EQ(host.call(filterSelectorContinue), FakeHost::kResultUnset);
    for (const VRect32& r :
         {host.bigDocument.inRect32, host.bigDocument.outRect32, host.bigDocument.maskRect32}) {
        // The OR is 0 only if all four sides are 0. A sum would not do, as -1 and 1 cancel out.
        EXPECT_EQ(r.top | r.left | r.bottom | r.right, 0);
    }
    EXPECT_EQ(host.bigDocument.PluginUsing32BitCoordinates, 1);
}

TEST_F(SelectorTest, WithoutBigDocumentFilterSelectorsAnswer30900WhileAboutStillRuns) {
    // 1 to 5 run from Parameters to Finish. About is 0 and takes a record of another type, so it
    // is tried separately below.
    for (int16_t selector = 1; selector <= 5; ++selector) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(host.callWithout(selector), errPlugInHostInsufficient);
    }
    EXPECT_TRUE(host.acquired.empty());
    EXPECT_TRUE(host.handles.empty());
    EXPECT_EQ(gSpy.created, 0);

    // The about record has no big-document extension at all.
    SPBasicSuite aboutBasic = host.basic;
    // aboutBasic is a copy with its own address, so the pointer comparison below can tell the
    // about record's suite from host.basic.
    AboutRecord about{nullptr, &aboutBasic};
    int shown = 0;
    SPBasicSuite* basicWhileShown = nullptr;
    SetAboutHandler([&] {
        ++shown;
        // Read while the handler runs, because what matters is the suite in force during the about
        // call, not after it has returned.
        basicWhileShown = ZUVSuites::BasicSuite();
    });
    int16_t result = FakeHost::kResultUnset;
    host.entry(filterSelectorAbout, &about, &host.dataWord, &result);
    // The handler captures locals of this test by reference, so it must be removed before they go
    // out of scope.
    SetAboutHandler(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(basicWhileShown, &aboutBasic);
    EXPECT_EQ(result, FakeHost::kResultUnset);
}

// One image and host limit, with the maxSpace expected after Prepare: the smaller of the limit and
// the estimate. The estimate is width x height, each capped at 512, times two bytes per plane plus
// one, plus one more with a mask.
struct PrepareCase {
    const char* name;
    int32_t width, height;
    int16_t mode, planes;
    bool mask;
    int32_t maxSpace;
    int32_t expected;
};

// WithParamInterface only adds GetParam. TestWithParam would bring in a second ::testing::Test
// base beside the one the fixture already has.
class PrepareTest : public SelectorTest, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareTest, LowersMaxSpaceToOneTilesEstimate) {
    const PrepareCase& c = GetParam();
    host.setImage(c.width, c.height, c.mode, c.planes, 8);
    // One byte is enough, as the expected estimate depends only on whether maskData is set. It is
    // static because host.record still points at it after the test body has ended.
    static uint8_t maskByte = 255;
    host.record.maskData = c.mask ? &maskByte : nullptr;
    host.record.maxSpace = c.maxSpace;
    // Any non-zero start value will do: the 0 checked below then proves that Prepare wrote the
    // field.
    host.record.bufferSpace = 777;
    EXPECT_EQ(host.call(filterSelectorPrepare), FakeHost::kResultUnset);
    EXPECT_EQ(host.record.maxSpace, c.expected);
    EXPECT_EQ(host.record.bufferSpace, 0);
}

// The first three cases put the limit below, at and one above the estimate of 1228800, to pin down
// the comparison. In the CMYK case both sides are capped and there is no mask, giving 512 x 512 x
// (2 x 4 + 1) = 2359296. The names become part of the test names, so they must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Estimates, PrepareTest,
                         ::testing::Values(
                             // 300 x 512 x (2 x 3 + 1 + 1) = 1228800
                             PrepareCase{"RGBMaskSmallerLimitStays", 300, 2000, plugInModeRGBColor,
                                         3, true, 1000000, 1000000},
                             PrepareCase{"RGBMaskEqualLimitStays", 300, 2000, plugInModeRGBColor, 3,
                                         true, 1228800, 1228800},
                             PrepareCase{"RGBMaskLargerLimitLowered", 300, 2000, plugInModeRGBColor,
                                         3, true, 1228801, 1228800},
                             PrepareCase{"RGBMaskHugeLimitLowered", 2000, 300, plugInModeRGBColor,
                                         3, true, 1 << 30, 1228800},
                             PrepareCase{"GreyNoMaskSmallImage", 100, 60, plugInModeGrayScale, 1,
                                         false, 1 << 30, 100 * 60 * 3},
                             PrepareCase{"CMYKBothSidesCapped", 4000, 3000, plugInModeCMYKColor, 4,
                                         false, 1 << 30, 512 * 512 * 9},
                             PrepareCase{"MultichannelHostPlanes", 512, 512, plugInModeMultichannel,
                                         2, false, 1 << 30, 512 * 512 * 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectorTest, FirstStartMakesBothRecordsAtTheirDefaults) {
    host.playWithoutDialog();
    EXPECT_EQ(host.call(filterSelectorStart), noErr);
    // ASSERT rather than EXPECT, since the checks below read through both handles and would
    // dereference null.
    ASSERT_NE(host.record.parameters, nullptr);
    ASSERT_NE(data(), nullptr);
    EXPECT_EQ(parameters(), defaults());
    const PluginData& d = *data();
    EXPECT_EQ(d.firstRun, 1);
    EXPECT_EQ(d.maskRowBytes, 0);
    EXPECT_EQ(d.maskCount, 0);
    EXPECT_EQ(d.bytesPerPlane, 0);
    EXPECT_EQ(d.intensityMask, nullptr);
    EXPECT_EQ(d.maskSettings, nullptr);
    EXPECT_EQ(d.maskBitmaps, nullptr);
}

TEST_F(SelectorTest, KeptHandleTooSmallForItsRecordIsGrownAndReset) {
    host.playWithoutDialog();
    // Ten bytes of 'x' are too short for Parameters and unlike its defaults, so the checks below
    // show both the growth and the reset.
    host.record.parameters =
        reinterpret_cast<Handle>(new HostHandleBlock{std::vector<char>(10, 'x')});
    host.handles.push_back(host.record.parameters);
    EXPECT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(host.record.parameters->bytes.size(), sizeof(Parameters));
    EXPECT_EQ(parameters(), defaults());
}

// A failed start must leave the host's handle as it was: same pointer in the same slot, same
// bytes, same lock count, and no engine made.
TEST_F(SelectorTest, KeptHandleThatCannotBeGrownStaysTheHostsAndAnswers108) {
    struct Case {
        const char* name;
        bool dataRecord;    // the data record's handle, else the parameters'
        bool lockedByHost;  // SetSize refuses a locked handle
    };
    const Case cases[] = {
        {"parameters, grow refused", false, false},
        {"data record, grow refused", true, false},
        {"parameters locked by the host", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.playWithoutDialog();
        // Both slots are emptied, so that each case has just one undersized handle and nothing
        // left from the case before.
        host.record.parameters = nullptr;
        host.dataWord = 0;
        auto* small = new HostHandleBlock{std::vector<char>(10, 'x'), c.lockedByHost ? 1 : 0};
        host.handles.push_back(small);
        if (c.dataRecord)
            host.dataWord = reinterpret_cast<intptr_t>(small);
        else
            host.record.parameters = small;
        // The refusal is set to the size of the record under test. A locked handle needs none, as
        // the lock alone makes the resize fail.
        if (!c.lockedByHost)
            host.refuseHandleSize = int32_t(c.dataRecord ? sizeof(PluginData) : sizeof(Parameters));
        EXPECT_EQ(host.call(filterSelectorStart), memFullErr);
        EXPECT_EQ(c.dataRecord ? reinterpret_cast<Handle>(host.dataWord) : host.record.parameters,
                  small);
        EXPECT_EQ(small->bytes, std::vector<char>(10, 'x'));
        EXPECT_EQ(small->lockCount, c.lockedByHost ? 1 : 0);
        EXPECT_EQ(gSpy.created, 0);
        EXPECT_EQ(host.advanceCalls, 0);
        // The test drops the lock it took in the host's name, because TearDown expects unlocked
        // handles, and then lifts the refusal for the next case.
        small->lockCount = 0;
        host.refuseHandleSize = -1;
    }
}

TEST_F(SelectorTest, RecordHandleThatCannotBeMadeAnswers108WithoutARun) {
    for (int refusedNew : {1, 2}) {  // the parameters handle, then the data record
        SCOPED_TRACE(refusedNew);
        host.playWithoutDialog();
        // The refusal is counted in calls, so the counter starts again on each pass. Otherwise the
        // second pass would go on from the first one's count and refuse the wrong handle.
        host.handleNewCalls = 0;
        host.refuseHandleNewFromCall = refusedNew;
        EXPECT_EQ(host.call(filterSelectorStart), memFullErr);
        EXPECT_EQ(gSpy.created, 0);
        EXPECT_EQ(host.advanceCalls, 0);
        EXPECT_EQ(host.registerCalls, 0);
    }
}

TEST_F(SelectorTest, SuiteThatCannotBeAcquiredAnswersMinusOneAndUnlocksTheHandles) {
    host.unavailableSuites.insert(kPSDescriptorRegistrySuite);
    host.playWithoutDialog();
    EXPECT_EQ(host.call(filterSelectorStart), errHostGeneric);
    // The parameters record exists by the time the suite fails, so there is a handle that the
    // error path could have left locked.
    EXPECT_NE(host.record.parameters, nullptr);
    EXPECT_EQ(gSpy.created, 0);
    // TearDown: handles unlocked, suites released.
}

// The expected answers for one host mode. A space of -1 means no colour space for that mode; modes
// out of range also give 0 planes and keep their own number as display mode. Deep modes display as
// their 8-bit counterparts: 11 and 16 both give 3, the RGB mode.
struct ModeCase {
    int16_t mode;
    int16_t space, planes, display;
};

TEST(ModeTables, EveryHostModeAndTheModesOutOfRange) {
    // Six differs from every fixed plane count in the table (0, 1, 3 and 4), so a 6 can only be
    // the host's own count passed through, as for modes 7 and 14.
    constexpr int16_t hostPlanes = 6;
    const ModeCase cases[] = {
        {-1, -1, 0, -1},        {0, -1, 1, 0}, {1, 4, 1, 1},  {2, -1, 3, 2},
        {3, 0, 3, 3},           {4, 2, 4, 4},  {5, 5, 3, 5},  {6, 1, 3, 6},
        {7, -1, hostPlanes, 7}, {8, 4, 1, 8},  {9, 3, 3, 9},  {10, 4, 1, 1},
        {11, 0, 3, 3},          {12, 3, 3, 9}, {13, 2, 4, 4}, {14, -1, hostPlanes, 7},
        {15, 4, 1, 8},          {16, 0, 3, 3}, {17, 4, 1, 1}, {18, -1, 0, 18},
        {300, -1, 0, 300},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(CSModeToSpace(c.mode), c.space);
        EXPECT_EQ(CSPlanesFromMode(c.mode, hostPlanes), c.planes);
        EXPECT_EQ(DisplayPixelsMode(c.mode), c.display);
    }
}

TEST_F(SelectorTest, BooleanPropertyIsTrueOnlyForANonZeroValueAnsweredWithoutError) {
    const uint32_t key = FourCC("zScW");
    // Set by hand, because this test calls booleanProperty directly and not through the plug-in's
    // entry point.
    gFilterRecord = &host.record;
    // 2 rather than 1, to show that any non-zero value counts as true.
    host.properties[key] = 2;
    EXPECT_TRUE(booleanProperty(key));
    EXPECT_EQ(host.propertySignatures.back(), FourCC("8BIM"));
    host.properties[key] = 0;
    EXPECT_FALSE(booleanProperty(key));
    host.properties[key] = 1;
    // The stored value is now 1, so only the error can make the answer false.
    host.propertyError = -5;
    EXPECT_FALSE(booleanProperty(key));
    host.propertyError = noErr;
    EXPECT_FALSE(booleanProperty(FourCC("none")));
    // From here the way to the property is cut one link at a time, from the inside out: the
    // callback, the callback table, then the record. Clearing gFilterRecord last also keeps it
    // from pointing into this fixture's host after the test.
    host.propertyProcs.getPropertyProc = nullptr;
    EXPECT_FALSE(booleanProperty(key));
    host.record.propertyProcs = nullptr;
    EXPECT_FALSE(booleanProperty(key));
    gFilterRecord = nullptr;
    EXPECT_FALSE(booleanProperty(key));
}

}  // namespace
