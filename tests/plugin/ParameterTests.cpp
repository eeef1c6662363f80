// Parameters in descriptors, the registry entry and the recorded action.
#include <gtest/gtest.h>

#include <algorithm>

#include "PluginFixture.h"
#include "SpyEngine.h"
#include "ZUVParameters.h"
#include "ZUVRegistry.h"
#include "ZUVScripting.h"

using namespace ZUVPlugin;

namespace {

// A record in which every field differs from the defaults.
Parameters sample() {
    // DefaultParameters supplies whatever is not assigned below, among it enabled and bounds of
    // the global settings. The assigned values lie inside the limits applied on reading, such as
    // 17 within 1 to 20 and -7 within -10 to 10, so a round trip gives them back unchanged.
    Parameters p;
    DefaultParameters(&p);
    p.previewPrecision = true;
    p.zoomFactor = 0.25;
    p.windowFrame = {10, 20, 300, 400};
    p.previewTab = 2;
    p.ignoreSelection = true;
    FilterSettings& s = p.globalSettings;
    s.darkDefects = false;
    s.brightDefects = true;
    s.detectionIntensity = 17;
    s.tileSize = 33;
    // Four different components, so that a swapped or repeated index shows up.
    s.defectColorRGB[0] = 1;
    s.defectColorRGB[1] = 2;
    s.defectColorRGB[2] = 3;
    s.defectColorRGB[3] = 4;
    s.adaptiveRecognition = true;
    s.brushSize = 55;
    s.brushIntensity = -7;
    s.eraserSize = 66;
    return p;
}

// Both helpers work on a HostDescriptor on the stack, so these tests need neither a handle nor a
// start call.
class DescriptorTest : public PluginTest {
protected:
    // The record is taken by value and read into, so fields without a usable key come back as the
    // caller passed them.
    Parameters read(const FakeDescriptorKeys& keys, Parameters p) {
        SuitesOfCall suites(host);
        HostDescriptor d{keys};
        ReadParameters(&p, &d);
        return p;
    }
    // The start keys are in the descriptor before the write, which lets a test see whether an old
    // key is replaced or erased.
    FakeDescriptorKeys written(const Parameters& p, FakeDescriptorKeys start = {}) {
        SuitesOfCall suites(host);
        HostDescriptor d{std::move(start)};
        WriteParameters(&p, &d);
        return d.keys;
    }
};

// The function pointer takes lambdas without captures, so each row carries its own expected
// change.
struct ReadCase {
    const char* name;
    DescriptorKeyID key;
    FakeValue value;
    void (*expect)(Parameters&);  // applied to the record read into
};

class ReadKeyTest : public DescriptorTest, public ::testing::WithParamInterface<ReadCase> {};

// Expected and actual both start from sample() and are compared as whole records, so a change to a
// second field fails too. For detI 25 the field goes from 17 to the limit 20.
TEST_P(ReadKeyTest, OneKeyChangesOnlyItsField) {
    const ReadCase& c = GetParam();
    Parameters expected = sample();
    c.expect(expected);
    EXPECT_EQ(read({{c.key, c.value}}, sample()), expected);
}

using V = FakeValue;
// Integers out of range are pulled to the nearest limit: tile size -5 gives 1 and 101 gives 100,
// while 80 is kept. Colour and frame lists are taken as they are, and the zoom number is the same
// under either unit. A wrong type, a short list or an unknown key changes nothing. The Boolean
// rows each set the opposite of what sample() holds, since an equal value would prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadKeyTest,
    ::testing::Values(
        ReadCase{"DetectionAboveRange", FourCC("detI"), V::value(25),
                 [](Parameters& p) { p.globalSettings.detectionIntensity = 20; }},
        ReadCase{"DetectionBelowRange", FourCC("detI"), V::value(0),
                 [](Parameters& p) { p.globalSettings.detectionIntensity = 1; }},
        ReadCase{"TileSizeBeyondDialogRange", FourCC("tilE"), V::value(80),
                 [](Parameters& p) { p.globalSettings.tileSize = 80; }},
        ReadCase{"TileSizeZero", FourCC("tilE"), V::value(0),
                 [](Parameters& p) { p.globalSettings.tileSize = 1; }},
        ReadCase{"TileSizeNegative", FourCC("tilE"), V::value(-5),
                 [](Parameters& p) { p.globalSettings.tileSize = 1; }},
        ReadCase{"TileSizeAbove100", FourCC("tilE"), V::value(101),
                 [](Parameters& p) { p.globalSettings.tileSize = 100; }},
        ReadCase{"BrushSizeZero", FourCC("brsS"), V::value(0),
                 [](Parameters& p) { p.globalSettings.brushSize = 1; }},
        ReadCase{"BrushIntensityBelow", FourCC("brsI"), V::value(-11),
                 [](Parameters& p) { p.globalSettings.brushIntensity = -10; }},
        ReadCase{"BrushIntensityAbove", FourCC("brsI"), V::value(11),
                 [](Parameters& p) { p.globalSettings.brushIntensity = 10; }},
        ReadCase{"EraserSizeAbove", FourCC("ersS"), V::value(500),
                 [](Parameters& p) { p.globalSettings.eraserSize = 100; }},
        ReadCase{"SplitViewComesBackOptimized", FourCC("winT"), V::value(3),
                 [](Parameters& p) { p.previewTab = 2; }},
        ReadCase{"PreviewTabNegative", FourCC("winT"), V::value(-1),
                 [](Parameters& p) { p.previewTab = 0; }},
        ReadCase{"DefectColourTakenUnchanged", FourCC("defC"), V::list({-5, 40000, 7, 32767}),
                 [](Parameters& p) {
                     // C arrays cannot be assigned, hence the copy. The components -5 and 40000
                     // show that colours are not limited on reading.
                     int32_t c[4] = {-5, 40000, 7, 32767};
                     std::copy_n(c, 4, p.globalSettings.defectColorRGB);
                 }},
        ReadCase{"ZoomInPixelUnit", FourCC("zooM"), V::unitFloat(FourCC("#Pxl"), 2.5),
                 [](Parameters& p) { p.zoomFactor = 2.5; }},
        ReadCase{"ZoomInPercentUnit", FourCC("zooM"), V::unitFloat(FourCC("#Prc"), 2.5),
                 [](Parameters& p) { p.zoomFactor = 2.5; }},
        ReadCase{"WindowFrameTakenUnchanged", FourCC("winF"), V::list({-1, -2, 5, 6}),
                 [](Parameters& p) {
                     // The list maps to top, left, bottom, right in that order, negative values
                     // included.
                     p.windowFrame = {-1, -2, 5, 6};
                 }},
        ReadCase{"PrecisionOff", FourCC("preC"), V::boolean(false),
                 [](Parameters& p) { p.previewPrecision = false; }},
        ReadCase{"DarkOn", FourCC("darK"), V::boolean(true),
                 [](Parameters& p) { p.globalSettings.darkDefects = true; }},
        ReadCase{"AnyNonZeroBooleanIsTrue", FourCC("darK"), V{V::Bool, 7, {}},
                 [](Parameters& p) { p.globalSettings.darkDefects = true; }},
        ReadCase{"BrightOff", FourCC("briT"), V::boolean(false),
                 [](Parameters& p) { p.globalSettings.brightDefects = false; }},
        ReadCase{"AdaptiveOff", FourCC("adaP"), V::boolean(false),
                 [](Parameters& p) { p.globalSettings.adaptiveRecognition = false; }},
        ReadCase{"IgnoreSelectionOff", FourCC("ignS"), V::boolean(false),
                 [](Parameters& p) { p.ignoreSelection = false; }},
        ReadCase{"WrongTypeLeavesField", FourCC("detI"), V::boolean(true), [](Parameters&) {}},
        ReadCase{"ShortListLeavesField", FourCC("defC"), V::list({1, 2, 3}), [](Parameters&) {}},
        ReadCase{"UnknownKeyIgnored", FourCC("xxxx"), V::value(3), [](Parameters&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The checks on single keys fix the stored form, which a round trip alone could not: zoom 0.25 is
// written as 0.25 with the percent unit, not as 25.
TEST_F(DescriptorTest, WriteThenReadGivesBackEveryStoredField) {
    const FakeDescriptorKeys keys = written(sample());
    EXPECT_EQ(keys.size(), 14u);
    EXPECT_EQ(keys.at(FourCC("zooM")), V::unitFloat(FourCC("#Prc"), 0.25));
    EXPECT_EQ(keys.at(FourCC("winF")), V::list({10, 20, 300, 400}));
    EXPECT_EQ(keys.at(FourCC("defC")), V::list({1, 2, 3, 4}));
    EXPECT_EQ(keys.at(FourCC("detI")), V::value(17));
    EXPECT_EQ(keys.at(FourCC("ignS")), V::boolean(true));

    // The global settings' enabled and bounds are not stored.
    Parameters into;
    // The target gets an enabled and bounds that differ from those in sample(). If either were
    // stored, reading would overwrite it and the comparison would fail.
    DefaultParameters(&into);
    into.globalSettings.enabled = false;
    into.globalSettings.bounds = {1, 2, 3, 4};
    Parameters expected = sample();
    expected.globalSettings.enabled = false;
    expected.globalSettings.bounds = {1, 2, 3, 4};
    EXPECT_EQ(read(keys, into), expected);
}

// The record's binding and the table must agree: each row bound once, in the
// table's order (the order descriptors are written in), to a field that holds
// the row's type, since zuvo-host checks and writes keys by the row alone.
TEST(StoredFields, EveryRowOfTheTableIsBoundOnceInOrderToAFieldOfItsType) {
    using StoredSettings::Setting;
    using StoredSettings::Type;
    // The count is 0 for single values and 4 for lists, and is compared with the row's own count
    // below.
    struct Bound {
        const Setting* row;
        Type type;
        uint32_t count;
    };
    // The overload is picked by the field's own type: a non-const reference does not bind through
    // a conversion, so an int32_t field cannot pass as bool or double. A field of a type without
    // an overload fails to compile. The results go to a vector held by reference, so they survive
    // if the visitor is copied.
    struct Collect {
        std::vector<Bound>& out;
        void operator()(const Setting& s, bool&) const { out.push_back({&s, Type::Boolean, 0}); }
        void operator()(const Setting& s, int32_t&) const { out.push_back({&s, Type::Integer, 0}); }
        void operator()(const Setting& s, double&) const {
            out.push_back({&s, Type::UnitFloat, 0});
        }
        void operator()(const Setting& s, int32_t (&)[4]) const {
            out.push_back({&s, Type::Integers, 4});
        }
        // A rectangle is stored as a list of four integers, so it counts as the same type as the
        // colour array.
        void operator()(const Setting& s, VRect&) const { out.push_back({&s, Type::Integers, 4}); }
    };
    std::vector<Bound> bound;
    Parameters p;
    DefaultParameters(&p);
    ForEachStoredField(p, Collect{bound});
    // Equal sizes are asserted first, because the loop indexes kAll by the position in bound.
    ASSERT_EQ(bound.size(), std::size(StoredSettings::kAll));
    for (size_t i = 0; i < bound.size(); ++i) {
        const Setting& row = *StoredSettings::kAll[i];
        SCOPED_TRACE(i);
        // Addresses are compared, so the binding must use the very row object of the table, at the
        // same position.
        EXPECT_EQ(bound[i].row, &row);
        EXPECT_EQ(bound[i].type, row.type);
        EXPECT_EQ(bound[i].count, row.count);
    }
}

// The default window frame is zero, and the old winF key must go, not merely stay unwritten: 13
// keys remain of the 14 a full record gives. Without the key, a later read leaves the frame that
// is already there.
TEST_F(DescriptorTest, ZeroWindowFrameIsErasedAndReadingBackKeepsTheFrame) {
    const FakeDescriptorKeys keys = written(defaults(), {{FourCC("winF"), V::list({1, 2, 3, 4})}});
    EXPECT_EQ(keys.count(FourCC("winF")), 0u);
    EXPECT_EQ(keys.size(), 13u);
    Parameters framed = defaults();
    framed.windowFrame = {5, 6, 7, 8};
    EXPECT_EQ(read(keys, framed).windowFrame, (VRect{5, 6, 7, 8}));
}

TEST_F(DescriptorTest, RegistryEntryIsPersistentUnderTheFixedKeyAndReadsBack) {
    SuitesOfCall suites(host);
    Parameters p = defaults();
    // Nothing is registered yet, so the read reports the missing key and must leave the record as
    // it was.
    EXPECT_EQ(ReadRegistryParameters(&p), errKeyNotFound);
    EXPECT_EQ(p, defaults());

    const Parameters stored = sample();
    EXPECT_EQ(WriteRegistryParameters(&stored), noErr);  // the fake refuses non-persistent entries
    ASSERT_NE(host.registryEntry("197a3e20-db4b-11e5-a837-0800200c9a66"), nullptr);
    EXPECT_EQ(ReadRegistryParameters(&p), noErr);
    // Whole records can be compared here because p started from the defaults, and sample() has the
    // default values in the fields that are not stored.
    EXPECT_EQ(p, stored);
}

// The new descriptor gets a handle of its own and the old one must be disposed of: one disposal
// and one remaining handle mean that nothing leaked or was freed twice. recordInfo starts at 1 so
// that its reset to 0 can be seen.
TEST_F(DescriptorTest, RecordingReplacesTheOldDescriptorHandle) {
    host.setRecordedDescriptor({{FourCC("detI"), V::value(3)}}, 1);
    host.descriptorParameters.recordInfo = 1;
    {
        // The block ends these suites before written() below sets up its own on the same host.
        SuitesOfCall suites(host);
        const Parameters p = sample();
        EXPECT_EQ(WriteScriptParameters(&p), noErr);
    }
    EXPECT_EQ(host.handleDisposeCalls, 1);
    EXPECT_EQ(host.handles.size(), 1u);
    EXPECT_EQ(host.descriptorParameters.recordInfo, 0);
    EXPECT_EQ(host.recordedKeys(), written(sample()));
}

TEST_F(DescriptorTest, RecordedDescriptorThatCannotBeReadStillTellsWhetherToShowTheDialog) {
    SuitesOfCall suites(host);
    for (int16_t playInfo : {int16_t(0), int16_t(1)}) {
        host.setMalformedRecordedDescriptor(playInfo);
        // The flag starts as the opposite of the expected answer, so it passes only if the call
        // sets it although the descriptor cannot be read. With playInfo 0 it goes from true to
        // false.
        bool displayDialog = playInfo == 0;
        Parameters p = sample();
        EXPECT_EQ(ReadScriptParameters(&p, &displayDialog), errDescriptorMalformed);
        EXPECT_EQ(displayDialog, playInfo == 1);
        EXPECT_EQ(p, sample());
    }
}

// ---- At the start selector ----

class StartParametersTest : public PluginTest {
protected:
    void SetUp() override { gSpy = SpyLog{}; }
    // Answers the settings of the first Calculate call. If the engine was never reached the log is
    // empty and front() would be undefined, so default-constructed settings are returned.
    FilterSettings runSettings() const {
        const auto calc = gSpy.of(SpyStage::Calculate);
        return calc.empty() ? FilterSettings{} : calc.front().settings;
    }
};

// detI is in both sources: the registry's 5 gives way to the descriptor's 25, which is limited to
// 20. tilE and darK are in the registry alone and must survive the second read. playInfo 0 keeps
// the dialog out of the way.
TEST_F(StartParametersTest, RegistryIsReadFirstAndTheRecordedDescriptorOverridesItKeyByKey) {
    host.registry["197a3e20-db4b-11e5-a837-0800200c9a66"].keys = {
        {FourCC("detI"), V::value(5)},
        {FourCC("tilE"), V::value(30)},
        {FourCC("darK"), V::boolean(false)}};
    host.setRecordedDescriptor({{FourCC("detI"), V::value(25)}}, 0);
    EXPECT_EQ(host.call(filterSelectorStart), noErr);

    Parameters expected = defaults();
    expected.globalSettings.detectionIntensity = 20;
    expected.globalSettings.tileSize = 30;
    expected.globalSettings.darkDefects = false;
    EXPECT_EQ(parameters(), expected);
    EXPECT_EQ(runSettings(), expected.globalSettings);
    // Both are written back after the run, from the same parameters.
    EXPECT_EQ(host.recordedKeys(), host.registryEntry(kRegistryKey)->keys);
    // The limited value is recorded, not the 25 that was read.
    EXPECT_EQ(host.recordedKeys().at(FourCC("detI")), V::value(20));
}

// The start must stop before the engine is created, a tile is requested or the registry is
// written. The recorded handle has to be the same one as before, so the user's action is not
// replaced by a failed run.
TEST_F(StartParametersTest, UnreadableRecordedDescriptorEndsTheStartWithItsError) {
    host.setMalformedRecordedDescriptor(0);
    Handle recorded = host.descriptorParameters.descriptor;
    EXPECT_EQ(host.call(filterSelectorStart), errDescriptorMalformed);
    EXPECT_EQ(gSpy.created, 0);
    EXPECT_EQ(host.advanceCalls, 0);
    EXPECT_EQ(host.registerCalls, 0);
    EXPECT_EQ(host.descriptorParameters.descriptor, recorded);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the image buffers.
    EXPECT_TRUE(host.output == std::vector<uint8_t>(host.output.size(), FakeHost::kOutputPoison));
}

}  // namespace
