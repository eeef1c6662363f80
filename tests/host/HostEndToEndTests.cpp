// Whole host runs in-process through the real plug-in module.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "FilterHost.h"
#include "HostBuffers.h"
#include "HostHandles.h"
#include "HostProgress.h"
#include "HostTestSupport.h"
#include "PluginModule.h"
#include "SyntheticImages.h"

namespace {

// The entry the plug-in reads and writes in the host registry. Tests seed, reread and erase the
// plug-in's settings through it, so it has to equal the key the plug-in uses.
const char* kRegistryKey = "197a3e20-db4b-11e5-a837-0800200c9a66";

// The static initialiser loads the module once for the whole process, and later calls return the
// same pointer. A failed load is reported once with its reason; after that the null result stops
// each test in SetUp.
PluginMainProc Plugin() {
    static PluginMainProc entry = [] {
        std::string error;
        PluginMainProc e = LoadPlugin(ZUVO_PLUGIN_PATH, error);
        if (!e) ADD_FAILURE() << error;
        return e;
    }();
    return entry;
}

// Builds a recorded action from four-character keys. With the default playInfo of 0 the plug-in
// filters without its dialog; 1 makes it ask for one.
RecordedAction Action(std::vector<std::pair<const char*, DescriptorValue>> keys,
                      int16_t playInfo = 0) {
    RecordedAction action;
    action.playInfo = playInfo;
    for (auto& [key, value] : keys) action.descriptor.put(Code(key), value);
    return action;
}

RecordedAction DarkAndBright() {
    return Action(
        {{"darK", DescriptorValue::Boolean(true)}, {"briT", DescriptorValue::Boolean(true)}});
}

// Shared base for runs through the real module. The host is created on the first host() call, so a
// derived SetUp or a test body can still set tile size, memory budget or abort point before the
// host is constructed. messages is declared ahead of host_ and so outlives the host that may write
// to it.
class HostEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test calls through a null
        // entry point.
        ASSERT_NE(Plugin(), nullptr);
        settings.registryPath = dir.file("config/zuvo-host/registry.v1");
        settings.messages = &messages;
    }
    FilterHost& host() {
        if (!host_) host_ = std::make_unique<FilterHost>(Plugin(), settings);
        return *host_;
    }
    // Whether a run kept every spot's pixels apart from the rest: spots gone,
    // pixels away from them unchanged.
    static void ExpectFiltered(const HostImage& before, const HostImage& after,
                               const std::vector<Spot>& spots, const std::string& what) {
        for (const Spot& s : spots)
            EXPECT_LT(SpotLeft(after, s), 0.25) << what << " spot " << s.y << "," << s.x;
        // Differences are counted and checked once, so a bad run gives one failure with a total
        // instead of one per pixel. Pixels at and close to a spot are excused, since the repair
        // may alter them.
        int changed = 0;
        for (int32_t y = 0; y < before.height; ++y)
            for (int32_t x = 0; x < before.width; ++x)
                if (!InSpot(spots, y, x, 3) && !SamePixel(before, after, y, x)) ++changed;
        EXPECT_EQ(changed, 0) << what << ": pixels away from the spots changed";
    }
    TempDir dir;
    HostSettings settings;
    std::ostringstream messages;
    std::unique_ptr<FilterHost> host_;
};

// name becomes part of the generated test name, so it must be unique in the list and use only
// letters, digits or underscores. imageMode is the number expected in the record. The unnamed
// namespace keeps this type apart from the ModeCase of the display tests.
struct ModeCase {
    const char* name;
    ImageColorMode mode;
    int32_t depth;
    bool alpha;
    int16_t imageMode;
};

// HostEndToEnd already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class HostModes : public HostEndToEnd, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(HostModes, SpotsAreRemovedAndTheRestIsKept) {
    const ModeCase& c = GetParam();
    const std::vector<Spot> spots = SpotGrid(64, 48, 16);
    const HostImage before = MakeSpotted(c.mode, c.depth, 64, 48, c.alpha, spots);
    HostImage image = before;
    {
        // The record the plug-in sees for this image.
        FilterRun run(host(), image, nullptr, nullptr);
        ASSERT_EQ(run.setupError(), "");
        EXPECT_EQ(run.record().imageMode, c.imageMode);
        EXPECT_EQ(run.record().depth, c.depth);
        EXPECT_EQ(run.record().planes, before.colorChannels);
    }
    const RecordedAction action = DarkAndBright();
    const RunReport report = host().runFilter(image, nullptr, &action);
    ASSERT_EQ(report.result, noErr) << report.hostError;
    // There is no continue selector (4): the plug-in does its filtering inside the start call. The
    // 64 x 48 image is a single tile, hence the one progress report (1, 1).
    EXPECT_EQ(report.selectors, (std::vector<int16_t>{1, 2, 3, 5}));
    EXPECT_EQ(report.progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_EQ(report.suitesNotReleased, 0);
    ExpectFiltered(before, image, spots, c.name);
    if (c.alpha) {
        const int32_t n = image.channels();
        // Alpha is the last channel of a pixel: with n = 4, pixel 2 has it at 2 * 4 + 3 = 11. Load
        // fetches the sample, so one loop serves 8 and 16 bits.
        for (size_t p = 0; p < size_t(image.width) * image.height; ++p)
            ASSERT_EQ(Load(image, p * n + n - 1), Load(before, p * n + n - 1)) << "alpha changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepthAndMode, HostModes,
    ::testing::Values(ModeCase{"Grey8", ImageColorMode::Grey, 8, false, plugInModeGrayScale},
                      ModeCase{"Grey16", ImageColorMode::Grey, 16, false, plugInModeGray16},
                      ModeCase{"Grey32", ImageColorMode::Grey, 32, false, plugInModeGray32},
                      ModeCase{"RGB8", ImageColorMode::RGB, 8, false, plugInModeRGBColor},
                      ModeCase{"RGB16", ImageColorMode::RGB, 16, false, plugInModeRGB48},
                      ModeCase{"RGB32", ImageColorMode::RGB, 32, false, plugInModeRGB96},
                      ModeCase{"CMYK8", ImageColorMode::CMYK, 8, false, plugInModeCMYKColor},
                      ModeCase{"CMYK16", ImageColorMode::CMYK, 16, false, plugInModeCMYK64},
                      ModeCase{"Lab8", ImageColorMode::Lab, 8, false, plugInModeLabColor},
                      ModeCase{"Lab16", ImageColorMode::Lab, 16, false, plugInModeLab48},
                      ModeCase{"RGBA8", ImageColorMode::RGB, 8, true, plugInModeRGBColor},
                      ModeCase{"GreyAlpha16", ImageColorMode::Grey, 16, true, plugInModeGray16},
                      ModeCase{"CMYKAlpha8", ImageColorMode::CMYK, 8, true, plugInModeCMYKColor}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostEndToEnd, ModesTheHostDoesNotHaveAreRefused) {
    for (ImageColorMode mode : {ImageColorMode::CMYK, ImageColorMode::Lab}) {
        HostImage image = MakeSpotted(mode, 32, 8, 8, false, {});
        // The action is one that works in the supported modes, so the refusal can only come from
        // the image. It has to happen before the first selector, which the empty list shows.
        const RecordedAction action = DarkAndBright();
        const RunReport report = host().runFilter(image, nullptr, &action);
        EXPECT_NE(report.result, noErr);
        EXPECT_TRUE(report.selectors.empty()) << "the plug-in never sees the image";
        EXPECT_NE(report.hostError.find("the host has no such mode"), std::string::npos);
    }
}

// 1000 x 700 in 256 x 256 tiles: 3 rows (256, 256, 188) of 4 columns (256,
// 256, 256, 232), with a spot in the middle of every tile.
class HostTiles : public HostEndToEnd {
protected:
    void SetUp() override {
        HostEndToEnd::SetUp();
        // Must be set before the first host() call, which constructs the host from these settings.
        settings.tileWidth = settings.tileHeight = 256;
        // Spots are added row by row, so spots[t] lies in tile t = row * 4 + col. The cancel test
        // depends on this order when it picks spots by tile number.
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t col = 0; col < 4; ++col)
                spots.push_back({row * 256 + 90, col * 256 + 100});
        before = MakeSpotted(ImageColorMode::RGB, 8, 1000, 700, false, spots);
        image = before;
    }
    std::vector<Spot> spots;
    HostImage before, image;
};

TEST_F(HostTiles, TwelveTilesReportProgressOneToTwelve) {
    const RecordedAction action = DarkAndBright();
    const RunReport report = host().runFilter(image, nullptr, &action);
    ASSERT_EQ(report.result, noErr) << report.hostError;
    ASSERT_EQ(report.progress.size(), 12u);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(report.progress[i], std::make_pair(i + 1, 12));
    ASSERT_EQ(report.servedOut.size(), 12u);
    const int32_t heights[] = {256, 256, 188}, widths[] = {256, 256, 256, 232};
    // Tiles come in row-major order, so i / 4 is the row and i % 4 the column. Tile 11 is row 2,
    // column 3: it starts at (512, 768) and measures only 188 x 232, as the last row and column
    // are cut off by the image.
    for (int32_t i = 0; i < 12; ++i) {
        const VRect32& r = report.servedOut[i];
        EXPECT_EQ(r.top, (i / 4) * 256);
        EXPECT_EQ(r.left, (i % 4) * 256);
        EXPECT_EQ(r.bottom - r.top, heights[i / 4]);
        EXPECT_EQ(r.right - r.left, widths[i % 4]);
    }
    ExpectFiltered(before, image, spots, "tiled");
}

TEST_F(HostTiles, CancelAfterTheFifthTileKeepsFiveTilesFiltered) {
    // The abort takes effect after the fifth progress report, by which time tile 4 has been
    // written back. The run ends as cancelled, yet the finished tiles keep their result.
    settings.abortAfterProgress = 5;
    const RecordedAction action = DarkAndBright();
    const RunReport report = host().runFilter(image, nullptr, &action);
    EXPECT_EQ(report.result, userCanceledErr);
    EXPECT_EQ(report.failedSelector, filterSelectorStart);
    ASSERT_EQ(report.progress.size(), 5u);
    EXPECT_EQ(report.progress.back(), std::make_pair(5, 12));
    // Tiles 0..4 in row-major order are filtered, the rest are untouched.
    for (int32_t t = 0; t < 12; ++t) {
        const Spot& s = spots[t];
        if (t < 5) {
            EXPECT_LT(SpotLeft(image, s), 0.25) << "tile " << t;
        } else {
            EXPECT_TRUE(SamePixel(before, image, s.y, s.x)) << "tile " << t;
        }
    }
    // Tiles 0 to 3 fill rows 0 to 255 and tile 4 covers rows 256 to 511 up to column 255. The scan
    // therefore starts at row 256, skips 256 columns until row 512 and then takes whole rows,
    // which is exactly the unfiltered area.
    for (int32_t y = 256; y < 700; ++y)
        for (int32_t x = (y < 512 ? 256 : 0); x < 1000; ++x)
            ASSERT_TRUE(SamePixel(before, image, y, x)) << y << "," << x;
}

TEST_F(HostTiles, CtrlCStopsTheRunThroughAbortProc) {
    // The handler has to be in place before the signal is raised, because the default action of
    // SIGINT would end the test process. The interrupt is already pending when the run starts, yet
    // one tile is still finished.
    InstallInterruptHandler();
    raise(SIGINT);
    const RecordedAction action = DarkAndBright();
    const RunReport report = host().runFilter(image, nullptr, &action);
    // The interrupt state outlives the run, so it is cleared before the checks; otherwise a later
    // run in this process would be cancelled too.
    ClearInterrupt();
    EXPECT_EQ(report.result, userCanceledErr);
    EXPECT_EQ(report.progress.size(), 1u) << "the plug-in stops after the tile under way";
}

TEST_F(HostTiles, SpentMemoryBudgetIsNotEnoughMemory) {
    // One 256 x 256 RGB tile takes 196608 bytes, so 4096 cannot hold even the first. The failure
    // must come before any pixel is written back.
    settings.memoryBudget = 4096;
    const RecordedAction action = DarkAndBright();
    const RunReport report = host().runFilter(image, nullptr, &action);
    EXPECT_EQ(report.result, memFullErr);
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST_F(HostEndToEnd, FilterRectangleAtRow100Column50) {
    // A rectangular selection from (100, 50) to (300, 250): the filter
    // rectangle is its bounding box.
    const std::vector<Spot> inside = {{110, 60}, {200, 150}, {290, 240}};
    const std::vector<Spot> outside = {{50, 150}, {200, 20}, {350, 150}};
    std::vector<Spot> all = inside;
    all.insert(all.end(), outside.begin(), outside.end());
    const HostImage before = MakeSpotted(ImageColorMode::Grey, 16, 320, 400, false, all);
    HostImage image = before;
    std::vector<uint8_t> selection(size_t(320) * 400, 0);
    for (int32_t y = 100; y < 300; ++y)
        for (int32_t x = 50; x < 250; ++x) selection[size_t(y) * 320 + x] = 255;
    settings.tileWidth = settings.tileHeight = 64;
    const RecordedAction action = DarkAndBright();
    const RunReport report = host().runFilter(image, &selection, &action);
    ASSERT_EQ(report.result, noErr) << report.hostError;
    // The 200 x 200 rectangle needs four tiles a side (64, 64, 64 and 8), 16 in total. The grid
    // starts at the corner of the filter rectangle, not at the image origin.
    ASSERT_EQ(report.servedOut.size(), 16u);
    EXPECT_EQ(report.servedOut.front().top, 100);
    EXPECT_EQ(report.servedOut.front().left, 50);
    EXPECT_EQ(report.servedOut.back().bottom, 300);
    EXPECT_EQ(report.servedOut.back().right, 250);
    for (const VRect32& r : report.servedOut) EXPECT_TRUE(r.bottom > r.top && r.right > r.left);
    for (const Spot& s : inside) EXPECT_LT(SpotLeft(image, s), 0.25) << s.y << "," << s.x;
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            // Everything outside the selection is compared exactly, the outside spots included, so
            // filtering that spills over the rectangle's edge fails here.
            if (y >= 100 && y < 300 && x >= 50 && x < 250) continue;
            ASSERT_TRUE(SamePixel(before, image, y, x))
                << "outside the selection " << y << "," << x;
        }
    }
}

TEST_F(HostEndToEnd, SelectorsOneAndFiveChangeNothing) {
    HostImage image = MakeSpotted(ImageColorMode::RGB, 8, 16, 16, false, {});
    FilterRun run(host(), image, nullptr, nullptr);
    // The plug-in marks every filter call as using 32-bit coordinates.
    run.bigDocument().PluginUsing32BitCoordinates = 1;
    for (int16_t selector : {filterSelectorParameters, filterSelectorFinish}) {
        // Copies are taken afresh for each selector, so a change is blamed on the call that made
        // it. The result goes in as 1234 and must come back as 1234, which shows that the plug-in
        // does not even write a success code.
        const FilterRecord record = run.record();
        const BigDocumentStruct big = run.bigDocument();
        EXPECT_EQ(run.callSelector(selector, 1234), 1234) << selector;
        EXPECT_EQ(std::memcmp(&record, &run.record(), sizeof record), 0) << selector;
        EXPECT_EQ(std::memcmp(&big, &run.bigDocument(), sizeof big), 0) << selector;
    }
    EXPECT_EQ(host().dataWord(), 0) << "no data record before a start";
}

TEST_F(HostEndToEnd, WithoutTheBigDocumentRecordEverySelectorAnswers30900) {
    HostImage image = MakeSpotted(ImageColorMode::RGB, 8, 16, 16, false, {});
    FilterRun run(host(), image, nullptr, nullptr);
    // Only the pointer is removed and the rest of the record stays valid, so the answer can only
    // be due to the missing big document. The image is then compared with a newly made one from
    // the same arguments.
    run.record().bigDocumentData = nullptr;
    for (int16_t selector = 1; selector <= 5; ++selector)
        EXPECT_EQ(run.callSelector(selector), errPlugInHostInsufficient) << selector;
    EXPECT_EQ(image.pixels, MakeSpotted(ImageColorMode::RGB, 8, 16, 16, false, {}).pixels);
    // The about selector without the record is SelectorTests' case; the real
    // module's about window waits for the user, so the Xvfb window test
    // (tests/ui/aux) runs it through zuvo-host --about.
}

TEST_F(HostEndToEnd, PrepareEstimatesOneTile) {
    struct Case {
        const char* name;
        bool selection;
        int32_t maxSpace;
        int32_t expected;
    };
    // The prepare call lowers maxSpace to its estimate but never raises it. With a selection 300 *
    // 512 * 8 = 1228800 fits into 2000000 but not into 1000000, so the tight row keeps 1000000.
    // Without a selection the estimate is one byte a pixel smaller. The tile is 300 high because
    // the image is.
    const Case cases[] = {
        {"selection, room", true, 2000000, 300 * 512 * 8},
        {"selection, tight", true, 1000000, 1000000},
        {"no selection", false, 2000000, 300 * 512 * 7},
    };
    HostImage image = MakeSpotted(ImageColorMode::RGB, 8, 2000, 300, false, {});
    const std::vector<uint8_t> selection(size_t(2000) * 300, 255);
    for (const Case& c : cases) {
        FilterRun run(host(), image, c.selection ? &selection : nullptr, nullptr);
        run.record().maxSpace = c.maxSpace;
        // Starts at a value other than 0, so the check below proves that the plug-in wrote the
        // field.
        run.record().bufferSpace = 77;
        ASSERT_EQ(run.callSelector(filterSelectorPrepare), noErr) << c.name;
        EXPECT_EQ(run.record().maxSpace, c.expected) << c.name;
        EXPECT_EQ(run.record().bufferSpace, 0) << c.name;
    }
}

TEST_F(HostEndToEnd, RegistryIsReadBeforeTheRecordedDescriptor) {
    {
        // The seeding registry is closed at the end of this scope, before host() is first called,
        // so the host finds the values in the file when it starts.
        HostRegistry registry(settings.registryPath, nullptr);
        HostDescriptor last;
        last.put(FourCC("detI"), DescriptorValue::Integer(5));
        last.put(FourCC("tilE"), DescriptorValue::Integer(30));
        ASSERT_EQ(registry.put(kRegistryKey, last, true), noErr);
    }
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 32, 32, false, {});
    const RecordedAction action = Action({{"detI", DescriptorValue::Integer(12)}});
    const RunReport report = host().runFilter(image, nullptr, &action);
    ASSERT_EQ(report.result, noErr) << report.hostError;
    ASSERT_TRUE(report.recorded);
    // detI is in both places (5 stored, 12 played) and shows which one wins; tilE is only in the
    // registry and shows that values missing from the action are not reset.
    EXPECT_EQ(report.recorded->find(FourCC("detI"))->integer, 12) << "the recorded action wins";
    EXPECT_EQ(report.recorded->find(FourCC("tilE"))->integer, 30) << "the registry fills the rest";
    // After the run the registry holds what was used, on disk.
    HostRegistry reread(settings.registryPath, nullptr);
    HostDescriptor stored;
    ASSERT_EQ(reread.get(kRegistryKey, stored), noErr);
    EXPECT_EQ(stored.find(FourCC("detI"))->integer, 12);
}

TEST_F(HostEndToEnd, RecordedDescriptorValuesAreClamped) {
    struct Case {
        const char* key;
        DescriptorValue played;
        DescriptorValue read;
    };
    using V = DescriptorValue;
    // The rows step just past the limits: detI is held to 1..20, tilE and brsS to 1..100, brsI to
    // -10..10 and winT to 0..2, while ersS is cut to 100 at the top. defC passes unchanged even
    // with negative and large numbers. zooM keeps its number but comes back with the unit #Prc
    // when played as #Pxl.
    const Case cases[] = {
        {"detI", V::Integer(25), V::Integer(20)},
        {"detI", V::Integer(0), V::Integer(1)},
        {"tilE", V::Integer(80), V::Integer(80)},
        {"tilE", V::Integer(0), V::Integer(1)},
        {"tilE", V::Integer(-5), V::Integer(1)},
        {"tilE", V::Integer(101), V::Integer(100)},
        {"brsS", V::Integer(0), V::Integer(1)},
        {"brsS", V::Integer(101), V::Integer(100)},
        {"brsI", V::Integer(-11), V::Integer(-10)},
        {"brsI", V::Integer(11), V::Integer(10)},
        {"ersS", V::Integer(200), V::Integer(100)},
        {"winT", V::Integer(3), V::Integer(2)},
        {"winT", V::Integer(-1), V::Integer(0)},
        {"defC", V::Integers({-5, 40000, 0, 7}), V::Integers({-5, 40000, 0, 7})},
        {"zooM", V::UnitFloat(FourCC("#Pxl"), 2.5), V::UnitFloat(FourCC("#Prc"), 2.5)},
        {"darK", V::Boolean(false), V::Boolean(false)},
        {"ignS", V::Boolean(true), V::Boolean(true)},
    };
    for (const Case& c : cases) {
        // A fresh host each time: what one row plays must not leak into the next.
        host_.reset();
        std::filesystem::remove(settings.registryPath);
        HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 16, 16, false, {});
        const RecordedAction action = Action({{c.key, c.played}});
        const RunReport report = host().runFilter(image, nullptr, &action);
        ASSERT_EQ(report.result, noErr) << c.key;
        ASSERT_TRUE(report.recorded) << c.key;
        const DescriptorValue* read = report.recorded->find(Code(c.key));
        ASSERT_NE(read, nullptr) << c.key;
        // Both values are formatted with the same fixed key, so the two lines in the message
        // differ only in the value.
        EXPECT_TRUE(*read == c.read)
            << c.key << " played " << FormatDescriptorLine(0x41414141, c.played) << " read "
            << FormatDescriptorLine(0x41414141, *read);
        EXPECT_EQ(report.recorded->find(FourCC("winF")), nullptr) << "no window frame is stored";
    }
}

TEST_F(HostEndToEnd, PlayInfoDecidesTheDialog) {
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 16, 16, false, {{8, 8}});
    const RecordedAction quiet = Action({{"darK", DescriptorValue::Boolean(true)}}, 0);
    EXPECT_EQ(host().runFilter(image, nullptr, &quiet).result, noErr);
    const RecordedAction dialog = Action({{"darK", DescriptorValue::Boolean(true)}}, 1);
    // Taken after the quiet run, which has already changed the image; the dialog run is to be
    // compared with that state, not with the original.
    const HostImage before = image;
    const RunReport report = host().runFilter(image, nullptr, &dialog);
    // The host offers no display for the plug-in's dialog, so asking for one ends the run with
    // this error before any pixel changes.
    EXPECT_EQ(report.result, errNoDisplay);
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST_F(HostEndToEnd, FirstRunAndKeptHandlesAcrossImagesInOneProcess) {
    const std::vector<Spot> spots = {{8, 8}};
    HostImage first = MakeSpotted(ImageColorMode::Grey, 8, 24, 24, false, spots);
    const RecordedAction played =
        Action({{"detI", DescriptorValue::Integer(12)}, {"darK", DescriptorValue::Boolean(true)}});
    ASSERT_EQ(host().runFilter(first, nullptr, &played).result, noErr);
    ASSERT_NE(host().parametersHandle(), nullptr);
    ASSERT_NE(host().dataWord(), 0);
    // Remembered so that the last run can prove it reused these very handles instead of allocating
    // new ones.
    const Handle parameters = host().parametersHandle();
    const intptr_t data = host().dataWord();

    // No dialog was confirmed: the next image without a descriptor still
    // counts as a first run and asks for the dialog.
    HostImage second = MakeSpotted(ImageColorMode::Grey, 8, 24, 24, false, spots);
    // The failed run must not cost the host its handles: the code below goes on using the data
    // handle saved before it.
    EXPECT_EQ(host().runFilter(second, nullptr, nullptr).result, errNoDisplay);

    // After a confirmed dialog (firstRun, the data record's first byte, 0) a
    // start without a descriptor filters with the kept parameters, not with
    // the registry's.
    ASSERT_EQ(HostHandleBytes(reinterpret_cast<Handle>(data))[0], 1);
    Ptr record = nullptr;
    // The data word is a handle in integer form. Locking yields a pointer through which the byte
    // can be written, and the second call unlocks it again so that the plug-in finds the handle as
    // it left it.
    HostHandleSuite()->SetLock(reinterpret_cast<Handle>(data), 1, &record, nullptr);
    record[0] = 0;
    HostHandleSuite()->SetLock(reinterpret_cast<Handle>(data), 0, &record, nullptr);
    // With the registry entry gone and no descriptor passed, the kept parameters handle is the
    // only place left that can supply detI 12, which the end of the test looks for.
    ASSERT_EQ(host().registry().erase(kRegistryKey), noErr);
    HostImage third = MakeSpotted(ImageColorMode::Grey, 8, 24, 24, false, spots);
    const RunReport report = host().runFilter(third, nullptr, nullptr);
    ASSERT_EQ(report.result, noErr) << report.hostError;
    EXPECT_EQ(host().parametersHandle(), parameters);
    EXPECT_EQ(host().dataWord(), data);
    EXPECT_LT(SpotLeft(third, spots[0]), 0.25);
    ASSERT_TRUE(report.recorded);
    EXPECT_EQ(report.recorded->find(FourCC("detI"))->integer, 12);
}

}  // namespace
