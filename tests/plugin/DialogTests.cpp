// The dialog hook of the start selector and the hand-over of a confirmed
// dialog's parameters and masks into the host-kept data record.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeDialog.h"
#include "PluginFixture.h"
#include "SpyEngine.h"
#include "ZUVRegistry.h"

using namespace ZUVPlugin;

// Runs the start selector against a scripted dialog, a fake host and a spied engine, then checks
// what the data record, the recorded descriptor and the registry hold. A start takes its
// parameters and planes from the script, and a confirmed dialog leaves copies in host handles that
// later starts without a dialog can reuse. The fixture owns the script, so it outlives the
// registration and the dialogs that refer to it. The destructor notes how many engine calls had
// been made at release, which lets a test show that the dialog lived through the run.
FakeDialog::~FakeDialog() {
    ++script_.released;
    script_.engineCallsAtRelease = gSpy.calls.size();
}

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr int32_t kStride = 72;  // the dialog's planes have padded rows
// 72 * 48 gives 3456 bytes, 384 more than the image's 64 * 48 samples, so code that took the width
// for the stride would read the wrong samples.
constexpr int64_t kPlane = int64_t(kStride) * kHeight;

std::vector<uint8_t> plane(uint8_t seed) {
    std::vector<uint8_t> p(kPlane);
    // The seed shifts the whole sequence: seed 1 gives 1, 4, 7 and seed 2 gives 2, 5, 8. Planes of
    // different seeds therefore differ in every byte, and a swapped plane shows in a comparison.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(seed + i * 3);
    return p;
}

FilterSettings maskSettings(int32_t detection, const VRect& bounds) {
    FilterSettings s = DefaultFilterSettings();
    s.detectionIntensity = detection;
    // Tied to the detection value so that either field tells which settings reached a stage;
    // detection 4 goes with tile size 5.
    s.tileSize = detection + 1;
    s.bounds = bounds;
    return s;
}

class DialogTest : public PluginTest {
protected:
    void SetUp() override {
        // The spy log is global, so calls of an earlier test would otherwise be counted here.
        gSpy = SpyLog{};
        host.setImage(kWidth, kHeight, plugInModeRGBColor, 3, 8);
        host.setTiles(32, 32);                                          // four tiles
        host.record.descriptorParameters = &host.descriptorParameters;  // a host that records
        script.confirmed = defaults();
        // The 13 and the 2.0 below mark the confirmed parameters; tests look for them in the
        // descriptor and the registry.
        script.confirmed.globalSettings.detectionIntensity = 13;
        script.confirmed.zoomFactor = 2.0;
        script.bytesPerRow = kStride;
        script.bytesPerPlane = kPlane;
        script.intensity = plane(1);
        script.brush = plane(2);
    }
    // Settings and plane are added together because the dialog pairs them by index. The dialog
    // keeps raw pointers into the planes, so masks have to be added before the start that shows
    // it, not while it lives.
    void addMask(int32_t detection, const VRect& bounds, uint8_t seed) {
        script.maskSettings.push_back(maskSettings(detection, bounds));
        script.maskPlanes.push_back(plane(seed));
    }
    // What the data record and the host's records hold, to show that a call
    // changed nothing.
    struct Kept {
        std::vector<uint8_t> data, params, intensity, settings, bitmaps;
        FakeDescriptorKeys recorded;
        std::map<std::string, HostDescriptor> registry;
        // The registry is compared by its number of entries. Registering again under the same key
        // does not change that, so the tests that use this compare registerCalls as well.
        bool operator==(const Kept& o) const {
            return data == o.data && params == o.params && intensity == o.intensity &&
                   settings == o.settings && bitmaps == o.bitmaps && recorded == o.recorded &&
                   registry.size() == o.registry.size();
        }
    };
    Kept kept() const {
        Kept k;
        // The data word is the handle of the data record. Bytes are copied, not handles, so a
        // change made in place also shows; a null handle gives an empty copy.
        k.data = host.handleBytes(reinterpret_cast<Handle>(host.dataWord));
        k.params = host.handleBytes(host.record.parameters);
        // The mask handles live inside the data record and can be read only once a start has made
        // it.
        if (const PluginData* d = data()) {
            k.intensity = host.handleBytes(d->intensityMask);
            k.settings = host.handleBytes(d->maskSettings);
            k.bitmaps = host.handleBytes(d->maskBitmaps);
        }
        k.recorded = host.recordedKeys();
        k.registry = host.registry;
        return k;
    }
    SpyCall firstCalculate() const { return gSpy.of(SpyStage::Calculate).at(0); }
    SpyCall firstMark() const { return gSpy.of(SpyStage::Mark).at(0); }
    bool ranFilter() const { return gSpy.created > 0; }

    FakeDialogScript script;
};

// No dialog to show: none registered (a build without it), or a registered
// one that finds no display. The host words the message for its cause, from
// the code; the plug-in adds no second line.
TEST_F(DialogTest, ADialogThatCannotOpenAnswersItsCauseAndChangesNothing) {
    const struct {
        const char* name;
        bool registered;
        OSErr answer;
    } cases[] = {
        {"no dialog registered", false, errDialogUnavailable},
        {"a dialog without a display", true, errNoDisplay},
    };
    host.playWithoutDialog();
    host.call(filterSelectorStart);  // makes the records
    for (const auto& c : cases) {
        // A factory that answers null stands for a dialog that cannot open, which has to be told
        // apart from having no factory at all.
        if (c.registered) ZUVPlugin::SetDialogFactory([] { return nullptr; });
        gSpy = SpyLog{};
        // Play info 1 asks for the dialog. This puts a new handle into the descriptor parameters
        // on each pass, so the snapshot and the handle below are taken after it.
        host.setRecordedDescriptor({}, 1);
        const Kept before = kept();
        const int registered = host.registerCalls;
        const Handle recorded = host.descriptorParameters.descriptor;

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(host.call(filterSelectorStart), c.answer) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        // The factory is global and no registration object guards it here. The checks above do not
        // end the test on failure, so this line is still reached.
        ZUVPlugin::SetDialogFactory(nullptr);

        EXPECT_FALSE(ranFilter()) << c.name;
        EXPECT_EQ(host.registerCalls, registered) << c.name;
        EXPECT_EQ(host.descriptorParameters.descriptor, recorded) << c.name;
        EXPECT_TRUE(kept() == before) << c.name;
        EXPECT_EQ(data()->firstRun, 1) << c.name;
    }
}

TEST_F(DialogTest, FirstStartWithoutADescriptorShowsTheDialogWithTheCurrentParameters) {
    FakeDialogRegistration registration(script);
    // Cancelling ends the start right after the dialog, which is enough to see what it was given.
    script.ok = false;
    // Only one key is registered, so the tile size must come from the registry and the rest from
    // the defaults.
    host.registry[kRegistryKey].keys = {{FourCC("tilE"), FakeValue::value(40)}};
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_EQ(script.shown, 1);
    Parameters expected = defaults();
    expected.globalSettings.tileSize = 40;
    EXPECT_EQ(script.received, expected);
}

TEST_F(DialogTest, OKWithoutMasksKeepsTheIntensityPlaneAndRunsWithTheGlobalSettings) {
    FakeDialogRegistration registration(script);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);

    EXPECT_EQ(parameters(), script.confirmed);
    const PluginData& d = *data();
    EXPECT_EQ(d.firstRun, 0);
    EXPECT_EQ(d.maskCount, 0);
    EXPECT_EQ(d.maskRowBytes, kStride);
    EXPECT_EQ(d.bytesPerPlane, kPlane);
    EXPECT_EQ(host.handleBytes(d.intensityMask), script.intensity);
    EXPECT_TRUE(host.handleBytes(d.maskSettings).empty());
    EXPECT_TRUE(host.handleBytes(d.maskBitmaps).empty());

    EXPECT_EQ(firstCalculate().settings, script.confirmed.globalSettings);
    // The last tile's region: the tile and its margin, within the image.
    const VRect lastGrown = IntersectRect(
        NeededRect({32, 32, 48, 64}, script.confirmed.globalSettings.tileSize), {0, 0, 48, 64});
    EXPECT_EQ(gSpy.of(SpyStage::Calculate).back().rect, lastGrown);
    EXPECT_EQ(firstCalculate().mask, nullptr);
    EXPECT_EQ(firstCalculate().stride, kStride);
    // The address is compared, not the content: this run reads the dialog's own plane and not the
    // copy in the handle. That is why the dialog may be released only after the run, as checked
    // below.
    EXPECT_EQ(firstMark().intensity, script.intensity.data());
    EXPECT_EQ(firstMark().brush, nullptr);  // the brush area only steers the preview
    EXPECT_EQ(firstMark().detectionIntensity, 13);
    // The offset leads from the start of the plane to the region's first sample, in padded rows: a
    // region at top 20, left 24 would give 24 + 20 * 72 = 1464.
    EXPECT_EQ(gSpy.of(SpyStage::Mark).back().offset, lastGrown.left + lastGrown.top * kStride);

    EXPECT_EQ(script.released, 1);
    EXPECT_EQ(script.engineCallsAtRelease, gSpy.calls.size());  // released after the run
    EXPECT_EQ(host.recordedKeys().at(FourCC("detI")), FakeValue::value(13));
    EXPECT_EQ(host.registryEntry(kRegistryKey)->keys.at(FourCC("zooM")).number, 2.0);
}

TEST_F(DialogTest, OKWithTwoMasksSavesBothAndRunsWithTheFirst) {
    FakeDialogRegistration registration(script);
    addMask(4, {2, 3, 20, 30}, 10);
    addMask(9, {5, 5, 40, 60}, 20);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);

    const PluginData& d = *data();
    EXPECT_EQ(d.maskCount, 2);
    const std::vector<uint8_t> settingsBytes = host.handleBytes(d.maskSettings);
    // Ends the test on a wrong size, because the memcpy below reads two whole settings.
    ASSERT_EQ(settingsBytes.size(), 2 * sizeof(FilterSettings));
    FilterSettings saved[2];
    std::memcpy(saved, settingsBytes.data(), sizeof saved);
    EXPECT_EQ(saved[0], script.maskSettings[0]);
    EXPECT_EQ(saved[1], script.maskSettings[1]);
    // The planes are stored back to back without a gap, so the second mask starts at byte 3456 of
    // 6912.
    std::vector<uint8_t> bitmaps = script.maskPlanes[0];
    bitmaps.insert(bitmaps.end(), script.maskPlanes[1].begin(), script.maskPlanes[1].end());
    EXPECT_EQ(host.handleBytes(d.maskBitmaps), bitmaps);

    EXPECT_EQ(firstCalculate().settings, script.maskSettings[0]);
    // With a mask the region is the mask's own bounds, not a tile with its margin.
    EXPECT_EQ(firstCalculate().rect, (VRect{2, 3, 20, 30}));
    EXPECT_EQ(firstCalculate().mask, script.maskPlanes[0].data());
    EXPECT_EQ(firstMark().mask, script.maskPlanes[0].data());
    EXPECT_EQ(firstMark().detectionIntensity, 4);
    EXPECT_EQ(gSpy.of(SpyStage::IgnoreSmall).at(0).tileSize, 5);
    // The global settings are what is recorded.
    EXPECT_EQ(host.recordedKeys().at(FourCC("detI")), FakeValue::value(13));
}

TEST_F(DialogTest, LaterStartsWithoutTheDialogUseTheSavedMasksWithTheRecordedParameters) {
    FakeDialogRegistration registration(script);
    addMask(4, {2, 3, 20, 30}, 10);
    addMask(9, {5, 5, 40, 60}, 20);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);

    // The first pass replays what the confirmed start left behind. The second brings a descriptor
    // with a detection of 3, which must change the parameters but not the settings saved with the
    // mask.
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        gSpy = SpyLog{};
        if (recorded) host.setRecordedDescriptor({{FourCC("detI"), FakeValue::value(3)}}, 0);
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        EXPECT_EQ(script.shown, 1);
        const PluginData& d = *data();
        EXPECT_EQ(firstCalculate().settings, script.maskSettings[0]);
        EXPECT_EQ(firstCalculate().rect, (VRect{2, 3, 20, 30}));
        EXPECT_EQ(firstCalculate().stride, kStride);
        // Now the planes come from the handles. Their addresses are read after the call because a
        // resize in the fake host moves the block.
        EXPECT_EQ(firstCalculate().mask, reinterpret_cast<uint8_t*>(d.maskBitmaps->bytes.data()));
        EXPECT_EQ(firstMark().intensity, reinterpret_cast<uint8_t*>(d.intensityMask->bytes.data()));
        EXPECT_EQ(parameters().globalSettings.detectionIntensity, recorded ? 3 : 13);
    }
}

TEST_F(DialogTest, SavedPlanesThatDoNotCoverTheImageAreNotUsed) {
    FakeDialogRegistration registration(script);
    addMask(4, {2, 3, 20, 30}, 10);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);

    // Wider than the planes' rows, or one row more than they have.
    for (auto [width, height] : {std::pair{kStride + 1, kHeight}, std::pair{kWidth, kHeight + 1}}) {
        SCOPED_TRACE(width * 1000 + height);
        gSpy = SpyLog{};
        host.setImage(width, height, plugInModeRGBColor, 3, 8);
        host.playWithoutDialog();
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        // Without its plane the mask's settings are not used either, and the run falls back to the
        // global ones.
        EXPECT_EQ(firstCalculate().settings, script.confirmed.globalSettings);
        EXPECT_EQ(firstCalculate().mask, nullptr);
        EXPECT_EQ(firstCalculate().stride, 0);
        EXPECT_EQ(firstMark().intensity, nullptr);
        EXPECT_EQ(data()->maskCount, 1);  // still saved for an image they fit
    }
}

TEST_F(DialogTest, PlayInfoDecidesWhetherTheDialogIsShown) {
    FakeDialogRegistration registration(script);
    host.setRecordedDescriptor({}, 0);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(script.shown, 0);  // although no dialog was ever confirmed
    // A run without the dialog leaves firstRun set; it is a confirmed dialog that clears it.
    EXPECT_EQ(data()->firstRun, 1);

    host.descriptorParameters.descriptor = nullptr;  // no recorded action
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(script.shown, 1);
    EXPECT_EQ(data()->firstRun, 0);

    host.setRecordedDescriptor({}, 1);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(script.shown, 2);  // although a dialog was confirmed before
}

TEST_F(DialogTest, CancelAnswers128AndStoresNothing) {
    FakeDialogRegistration registration(script);
    addMask(4, {2, 3, 20, 30}, 10);
    // A silent start first makes the records, so that the snapshot has something to compare. It
    // also runs the engine, which is why the spy log is cleared afterwards.
    host.playWithoutDialog();
    host.call(filterSelectorStart);
    gSpy = SpyLog{};
    host.setRecordedDescriptor({}, 1);
    const Kept before = kept();
    const int registered = host.registerCalls;
    script.ok = false;

    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_FALSE(ranFilter());
    EXPECT_EQ(host.registerCalls, registered);
    EXPECT_TRUE(kept() == before);
    EXPECT_EQ(script.released, 1);
}

TEST_F(DialogTest, RunCancelledAfterOKStillRecordsTheParameters) {
    FakeDialogRegistration registration(script);
    // The first abort poll already answers yes, so the run stops early although the dialog was
    // confirmed.
    host.abortAtCall = 1;
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.recordedKeys().at(FourCC("detI")), FakeValue::value(13));
    ASSERT_NE(host.registryEntry(kRegistryKey), nullptr);
    EXPECT_EQ(host.registryEntry(kRegistryKey)->keys.at(FourCC("detI")), FakeValue::value(13));
    EXPECT_EQ(data()->firstRun, 0);
}

// One way for the hand-over to fail: either the host refuses the handle of exactly one size, or a
// plane size leads to a total that no 32-bit handle size can hold.
struct HandOverFailure {
    const char* name;
    int firstMasks;  // masks of an OK before (0: none)
    int masks;
    int32_t refusedSize;  // the handle size the host refuses
    int64_t bytesPerPlane;
};

class HandOverFailureTest : public DialogTest,
                            public ::testing::WithParamInterface<HandOverFailure> {};

TEST_P(HandOverFailureTest, EndsWithoutCopiesOrRunAndAnswers108) {
    const HandOverFailure& c = GetParam();
    FakeDialogRegistration registration(script);
    for (int i = 0; i < c.firstMasks; ++i) addMask(4 + i, {0, 0, 10, 10}, uint8_t(10 * i));
    // An earlier confirmed dialog leaves a saved mask, so the failing start must also give up
    // planes that were valid before it.
    if (c.firstMasks) {
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        host.setRecordedDescriptor({}, 1);
    }
    script.maskSettings.clear();
    script.maskPlanes.clear();
    for (int i = 0; i < c.masks; ++i) addMask(7 + i, {0, 0, 10, 10}, uint8_t(30 * i));
    script.bytesPerPlane = c.bytesPerPlane;
    // 44 marks the parameters of the failing dialog; finding it later would mean they were stored
    // in spite of the error.
    script.confirmed.globalSettings.tileSize = 44;
    gSpy = SpyLog{};
    const int registered = host.registerCalls;
    const Parameters paramsBefore = parameters();
    host.refuseHandleSize = c.refusedSize;

    EXPECT_EQ(host.call(filterSelectorStart), memFullErr);
    EXPECT_FALSE(ranFilter());
    EXPECT_EQ(host.registerCalls, registered);
    if (c.firstMasks) {
        EXPECT_EQ(parameters(), paramsBefore);
    }
    EXPECT_NE(parameters().globalSettings.tileSize, 44);
    // The counts must be zero whichever handle was refused, since handles filled before the
    // refusal may still hold bytes.
    EXPECT_EQ(data()->maskCount, 0);
    EXPECT_EQ(data()->bytesPerPlane, 0);
    EXPECT_EQ(data()->firstRun, c.firstMasks ? 0 : 1);

    // A later run without the dialog uses none of the planes.
    gSpy = SpyLog{};
    // No handle has a size of -1, so this lifts the refusal.
    host.refuseHandleSize = -1;
    host.playWithoutDialog();
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(firstCalculate().mask, nullptr);
    EXPECT_EQ(firstMark().intensity, nullptr);
}

// 1 << 31 is one more than the largest int32_t. 1 << 30 fits for one plane, but two masks bring
// the total to 1 << 31. The scripted planes hold just 3456 bytes, so these sizes have to be turned
// down before anything is copied.
INSTANTIATE_TEST_SUITE_P(
    Handles, HandOverFailureTest,
    ::testing::Values(HandOverFailure{"IntensityPlane", 0, 2, int32_t(kPlane), kPlane},
                      HandOverFailure{"MaskSettings", 0, 2, int32_t(2 * sizeof(FilterSettings)),
                                      kPlane},
                      HandOverFailure{"MaskBitmaps", 0, 2, int32_t(2 * kPlane), kPlane},
                      HandOverFailure{"ResizeOfSavedBitmaps", 1, 2, int32_t(2 * kPlane), kPlane},
                      HandOverFailure{"PlaneBeyond32BitSizes", 0, 0, -1, int64_t(1) << 31},
                      HandOverFailure{"BitmapsBeyond32BitSizes", 0, 2, -1, int64_t(1) << 30}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
