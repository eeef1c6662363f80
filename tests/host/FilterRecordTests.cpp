// The record a run hands the plug-in, checked without a plug-in (no selector
// is called).
#include <gtest/gtest.h>

#include "FilterHost.h"
#include "HostHandles.h"
#include "HostTestSupport.h"
#include "SyntheticImages.h"

namespace {

// Builds a host with a null entry point, which is enough as long as a test only sets up a
// FilterRun and reads its record. host is declared last and so destroyed first, while settings and
// dir still exist.
class FilterRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.registryPath = dir.file("registry.v1");
        settings.tileWidth = 300;
        settings.tileHeight = 200;
        settings.maxSpace = 123456;
        host = std::make_unique<FilterHost>(nullptr, settings);
    }
    TempDir dir;
    HostSettings settings;
    std::unique_ptr<FilterHost> host;
};

TEST_F(FilterRecordTest, ImageModesAndDepths) {
    struct Case {
        ImageColorMode mode;
        int32_t depth;
        int16_t imageMode;  // -1: refused
    };
    const Case cases[] = {
        {ImageColorMode::Grey, 8, 1},   {ImageColorMode::Grey, 16, 10},
        {ImageColorMode::Grey, 32, 17}, {ImageColorMode::RGB, 8, 3},
        {ImageColorMode::RGB, 16, 11},  {ImageColorMode::RGB, 32, 16},
        {ImageColorMode::CMYK, 8, 4},   {ImageColorMode::CMYK, 16, 13},
        {ImageColorMode::CMYK, 32, -1}, {ImageColorMode::Lab, 8, 9},
        {ImageColorMode::Lab, 16, 12},  {ImageColorMode::Lab, 32, -1},
    };
    for (const Case& c : cases) {
        const HostImage image = MakeSpotted(c.mode, c.depth, 4, 4, true, {});
        ImageModeInfo mode;
        std::string error;
        // Accepted and refused rows share this check: the call has to succeed exactly when the row
        // names a mode. A refused row then only has its error text examined, because mode means
        // nothing after a failure.
        EXPECT_EQ(HostImageMode(image, mode, error), c.imageMode >= 0)
            << int(c.mode) << "/" << c.depth;
        if (c.imageMode < 0) {
            EXPECT_NE(error.find("the host has no such mode"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(mode.imageMode, c.imageMode);
        EXPECT_EQ(mode.depth, c.depth);
        EXPECT_EQ(mode.planes, image.colorChannels) << "the alpha channel is never a plane";
    }
}

TEST_F(FilterRecordTest, SelectionGivesTheMaskAndTheFilterRectangle) {
    HostImage image = MakeSpotted(ImageColorMode::RGB, 8, 40, 30, false, {});
    // Two lone pixels span the rectangle. Bottom and right are exclusive, so they come out as 20 +
    // 1 = 21 and 33 + 1 = 34. The low values 1 and 9 show that a pixel need not be fully selected
    // to count.
    std::vector<uint8_t> selection(40 * 30, 0);
    selection[5 * 40 + 7] = 1;    // (5, 7)
    selection[20 * 40 + 33] = 9;  // (20, 33)
    FilterRun run(*host, image, &selection, nullptr);
    ASSERT_EQ(run.setupError(), "");
    const FilterRecord& r = run.record();
    const VRect32 f = run.bigDocument().filterRect32;
    EXPECT_EQ(f.top, 5);
    EXPECT_EQ(f.left, 7);
    EXPECT_EQ(f.bottom, 21);
    EXPECT_EQ(f.right, 34);
    EXPECT_TRUE(r.haveMask);
    // maskData has to point at selection[5 * 40 + 7], which holds 1; the start of the selection
    // holds 0. The row stride stays the image's 40 bytes although the rectangle is only 34 - 7 =
    // 27 wide.
    EXPECT_EQ(static_cast<const uint8_t*>(r.maskData)[0], 1)
        << "the mask starts at the filter rectangle";
    EXPECT_EQ(r.maskRowBytes, 40);
    EXPECT_EQ(r.outTileWidth, 40) << "a tile is at most the image";
    EXPECT_EQ(r.outTileHeight, 30);
    EXPECT_EQ(r.maxSpace, 123456);
    EXPECT_EQ(r.descriptorParameters->descriptor, nullptr) << "no recorded descriptor";
    EXPECT_NE(r.displayPixels, nullptr);
    EXPECT_EQ(r.sSPBasic, HostBasicSuite());
}

TEST_F(FilterRecordTest, SelectionsThatCannotBeUsed) {
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 10, 10, false, {});
    // The image has 10 * 10 = 100 pixels, so 99 bytes fail on size alone, and 100 zeros pass the
    // size check but select nothing. A null selection is a different case: no mask, and the whole
    // image as filter rectangle.
    const std::vector<uint8_t> wrongSize(99, 255), empty(100, 0);
    EXPECT_EQ(FilterRun(*host, image, &wrongSize, nullptr).setupError(),
              "the selection is not the size of the image");
    EXPECT_EQ(FilterRun(*host, image, &empty, nullptr).setupError(),
              "the selection selects no pixels");
    FilterRun whole(*host, image, nullptr, nullptr);
    EXPECT_FALSE(whole.record().haveMask);
    EXPECT_EQ(whole.bigDocument().filterRect32.bottom, 10);
    EXPECT_EQ(whole.bigDocument().filterRect32.right, 10);
}

TEST_F(FilterRecordTest, RecordedActionBecomesTheDescriptorHandle) {
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 4, 4, false, {});
    RecordedAction action;
    action.playInfo = 1;
    action.descriptor.put(FourCC("detI"), DescriptorValue::Integer(12));
    // The count is taken before the run exists and compared after the inner scope has destroyed
    // it, so a handle the run leaves behind shows up as a difference.
    const int64_t handles = LiveHostHandles();
    {
        FilterRun run(*host, image, nullptr, &action);
        EXPECT_EQ(run.descriptorParameters().playInfo, 1);
        HostDescriptor back;
        // Reading the handle back into a descriptor compares the content, which a check for a
        // non-null handle would miss.
        ASSERT_EQ(HandleToHostDescriptor(run.descriptorParameters().descriptor, back), noErr);
        EXPECT_EQ(back, action.descriptor);
    }
    EXPECT_EQ(LiveHostHandles(), handles) << "the run disposes the descriptor handle";
}

TEST_F(FilterRecordTest, ScrollWheelPropertyIsTheHostSetting) {
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 4, 4, false, {});
    for (bool on : {false, true}) {
        // The old host goes before its successor is constructed, so two hosts never share the
        // registry path, and the new one is built from the changed setting.
        host.reset();
        settings.scrollWheelZoom = on;
        host = std::make_unique<FilterHost>(nullptr, settings);
        FilterRun run(*host, image, nullptr, nullptr);
        const GetPropertyProc get = run.record().propertyProcs->getPropertyProc;
        // Both outputs start with values the getter must not leave behind: 7 is neither 0 nor 1,
        // and complex is not null.
        intptr_t value = 7;
        Handle complex = reinterpret_cast<Handle>(1);
        ASSERT_EQ(get(FourCC("8BIM"), FourCC("zScW"), 0, &value, &complex), noErr);
        EXPECT_EQ(value, on ? 1 : 0);
        EXPECT_EQ(complex, nullptr);
        // A known signature with an unknown key and an unknown signature with a known key must
        // both fail, so the getter has to look at the pair.
        EXPECT_NE(get(FourCC("8BIM"), FourCC("xxxx"), 0, &value, nullptr), noErr);
        EXPECT_NE(get(FourCC("ABCD"), FourCC("zScW"), 0, &value, nullptr), noErr);
    }
}

TEST_F(FilterRecordTest, BasicSuiteHandsOutTheFourSuites) {
    SPBasicSuite* basic = HostBasicSuite();
    const char* names[] = {kPSBufferSuite, kPSHandleSuite, kPSActionDescriptorSuite,
                           kPSDescriptorRegistrySuite};
    const int32_t versions[] = {1, 2, 2, 1};
    for (int i = 0; i < 4; ++i) {
        const void* suite = nullptr;
        EXPECT_EQ(basic->AcquireSuite(names[i], versions[i], &suite), 0) << names[i];
        EXPECT_NE(suite, nullptr);
        basic->ReleaseSuite(names[i], versions[i]);
        // suite still holds the pointer from the successful acquire, so finding null afterwards
        // proves that a failed acquire clears the output.
        EXPECT_NE(basic->AcquireSuite(names[i], versions[i] + 1, &suite), 0) << "another version";
        EXPECT_EQ(suite, nullptr);
    }
}

}  // namespace

namespace {

// Plug-ins of the older kind, which filter through the continue selector:
// one row a call, inverting 8-bit samples.
enum class FakeKind { RowByRow, NeverStops, OutsideTheImage };
// The entry point is a plain function, so the fake keeps its state in globals. A test sets the
// kind before it runs the filter; the row counter is reset by the start selector.
FakeKind gFakeKind;
int32_t gFakeRow;

// Asks for one full-width row, counted from the top of the filter rectangle: row 2 of a 6 x 5
// image gives {2, 0, 3, 6}. Planes run from 0 to planes - 1, which leaves an alpha channel out of
// the request.
void Request(FilterRecord* fr, int32_t row) {
    BigDocumentStruct* big = fr->bigDocumentData;
    const VRect32 f = big->filterRect32;
    big->inRect32 = big->outRect32 = VRect32{f.top + row, f.left, f.top + row + 1, f.right};
    if (gFakeKind == FakeKind::OutsideTheImage) big->outRect32.right += 1;
    fr->wantsAbsolute = 1;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
}

// Start makes the first request, and each continue call handles the row just served and then asks
// again or stops. Other selectors fall through without effect, and the result is left as the
// caller set it.
void FakePlugin(int16_t selector, void* record, intptr_t*, int16_t* result) {
    auto* fr = static_cast<FilterRecord*>(record);
    BigDocumentStruct* big = fr->bigDocumentData;
    if (selector == filterSelectorStart) {
        gFakeRow = 0;
        Request(fr, 0);
    } else if (selector == filterSelectorContinue) {
        auto* out = static_cast<uint8_t*>(fr->outData);
        // The row is inverted in place, so outData has to arrive holding the image's pixels. One
        // pass over outRowBytes is enough because a request is one row high.
        for (int32_t i = 0; i < fr->outRowBytes; ++i) out[i] = uint8_t(255 - out[i]);
        if (gFakeKind == FakeKind::NeverStops) return Request(fr, 0);
        // The counter moves on before the comparison: with 5 rows, the call that handles row 4
        // raises it to 5, and the empty rectangles below end the exchange.
        if (++gFakeRow < big->filterRect32.bottom - big->filterRect32.top)
            return Request(fr, gFakeRow);
        big->inRect32 = big->outRect32 = big->maskRect32 = VRect32{};
    }
    (void)result;
}

class ContinueProtocol : public FilterRecordTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first because it fills the settings; its host without an entry
        // point is then replaced by one that calls the fake.
        FilterRecordTest::SetUp();
        host = std::make_unique<FilterHost>(FakePlugin, settings);
    }
};

TEST_F(ContinueProtocol, RequestsAreServedUntilTheyAreEmpty) {
    gFakeKind = FakeKind::RowByRow;
    const HostImage before = MakeSpotted(ImageColorMode::RGB, 8, 6, 5, true, {});
    HostImage image = before;
    const RunReport report = host->runFilter(image, nullptr, nullptr);
    ASSERT_EQ(report.result, noErr) << report.hostError;
    // The start call requests row 0, so an image 5 rows high takes five continue calls, and the
    // finish selector follows once the rectangles are empty.
    EXPECT_EQ(report.selectors, (std::vector<int16_t>{1, 2, 3, 4, 4, 4, 4, 4, 5}));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // With alpha a pixel has four channels, and index 3 of each must keep its value because
        // the fake never asked for that plane.
        const bool alpha = i % 4 == 3;
        ASSERT_EQ(image.pixels[i], alpha ? before.pixels[i] : uint8_t(255 - before.pixels[i])) << i;
    }
}

TEST_F(ContinueProtocol, APlugInThatNeverStopsAskingIsStopped) {
    gFakeKind = FakeKind::NeverStops;
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 6, 5, false, {});
    const RunReport report = host->runFilter(image, nullptr, nullptr);
    EXPECT_EQ(report.result, errHostGeneric);
    EXPECT_EQ(report.failedSelector, filterSelectorContinue);
    EXPECT_NE(report.hostError.find("kept asking"), std::string::npos);
    // The total is 23 calls, far beyond the 9 that the row by row run needs for the same image
    // size, so an honest plug-in has room before the host gives up.
    EXPECT_EQ(report.selectors.size(), 3u + 4 * 1 + 16);
}

TEST_F(ContinueProtocol, ARequestOutsideTheImageIsAHostError) {
    // The request made in the start call already reaches column 7 of an image 6 wide. The host has
    // to reject it with its own error code and leave the pixels as they were.
    gFakeKind = FakeKind::OutsideTheImage;
    HostImage image = MakeSpotted(ImageColorMode::Grey, 8, 6, 5, false, {});
    const HostImage before = image;
    const RunReport report = host->runFilter(image, nullptr, nullptr);
    EXPECT_EQ(report.result, kHostBadRequest);
    EXPECT_NE(report.hostError.find("outside the 6 x 5 image"), std::string::npos)
        << report.hostError;
    EXPECT_EQ(image.pixels, before.pixels);
}

}  // namespace
