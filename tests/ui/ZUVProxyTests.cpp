// The working copy against a recording fake bridge: construction order and
// failures, the exact pointers, offsets and strides of every stage, the tiled
// host rendering, the defects image and the Lab conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/ZUVProxy.h"

namespace {

// Writes top, left, bottom, right, the same order as the braces of a VRect, so expected strings
// read like the initialisers.
std::string str(const VRect& r) {
    std::ostringstream s;
    s << "{" << r.top << "," << r.left << "," << r.bottom << "," << r.right << "}";
    return s.str();
}

// Records every call with its arguments; pointers are written as the name of
// the block they point into plus the offset, so a wrong offset shows as such.
class RecordingBridge : public ProxyBridge {
public:
    // 50 rows of 101 pixels. The odd width makes a packed plane row (101 bytes) differ from a
    // padded image row (104), so a mixed-up stride changes the logged offsets.
    VRect rect{0, 0, 50, 101};
    int16_t outputChannels = 3;
    int16_t colorSpace = 0;
    // Zero is success here and in prepareResult; another value makes the copy give up at that
    // step.
    int32_t readResult = 0;
    int32_t prepareResult = 0;
    int32_t maskRowBytes = 128;
    // One byte a pixel, with rows maskRowBytes apart. It must be filled before the copy is
    // constructed, since the constructor asks for it.
    std::vector<uint8_t> selection;  // empty: the host has no selection
    std::function<void(uint8_t*)> fillPixels;
    // Draws one tile: (src, context); none draws nothing.
    std::function<void(VRect, const ZUVGraphicsContext&, const uint8_t*, int32_t, int32_t)> draw;

    std::vector<std::string> calls;
    // Describes memory owned by others and does not keep it alive.
    struct Block {
        std::string name;
        const uint8_t* start;
        size_t size;
    };
    std::vector<Block> blocks;

    // Adds a range without replacing an earlier one. The first match wins in ptr(), so ranges of
    // released memory have to be cleared before their addresses can come round again.
    void name(const std::string& n, const void* p, size_t size) {
        blocks.push_back({n, static_cast<const uint8_t*>(p), size});
    }
    // A pointer 2535 bytes into the defect map comes out as defects+2535. One that lies in none of
    // the named ranges gives a question mark, as for a block the copy allocates for a single call.
    std::string ptr(const void* p) const {
        if (!p) return "null";
        const auto* b = static_cast<const uint8_t*>(p);
        for (const Block& block : blocks)
            if (b >= block.start && b < block.start + block.size)
                return block.name + "+" + std::to_string(b - block.start);
        return "?";
    }
    void log(const std::string& s) { calls.push_back(s); }

    VRect filterRectangle() override { return rect; }
    int16_t filterOutputChannels() override { return outputChannels; }
    // Tops the channels up to four: 1 gives 3, 3 gives 1, and 4 gives 0.
    int16_t filterExtraChannels() override {
        return outputChannels <= 3 ? int16_t(4 - outputChannels) : int16_t(0);
    }
    int16_t filterColorspace() override { return colorSpace; }
    int32_t filterMaskRowBytes() override { return maskRowBytes; }
    // Logged even when there is no selection, so a test sees that the copy asked. The offset is in
    // bytes and applied here, so the caller gets a pointer to the wanted pixel.
    const uint8_t* filterSelectionMask(int64_t offset) override {
        log("filterSelectionMask(" + std::to_string(offset) + ")");
        return selection.empty() ? nullptr : selection.data() + offset;
    }
    void filterCreate() override { log("filterCreate"); }
    void filterDestroy() override { log("filterDestroy"); }
    // The buffer belongs to the copy and its address is first known here, so this is where it gets
    // the name the later calls are logged with.
    int32_t readImageData(uint8_t* dst) override {
        name("proxy", dst, size_t(RectWidth(rect)) * RectHeight(rect) * 4);
        log("readImageData(proxy+0)");
        // Filled on success alone; after a refusal the buffer keeps what the copy put there.
        if (readResult == 0 && fillPixels) fillPixels(dst);
        return readResult;
    }
    int32_t filterPrepare(const void* data, int32_t rowBytes, int32_t colBytes, VRect r) override {
        log("filterPrepare(" + ptr(data) + "," + std::to_string(rowBytes) + "," +
            std::to_string(colBytes) + "," + str(r) + ")");
        return prepareResult;
    }
    void filterVisualizeSelection(void* data, int32_t rowBytes, int32_t colBytes,
                                  const uint8_t* mask, int32_t mrb, VRect r) override {
        log("filterVisualizeSelection(" + ptr(data) + "," + std::to_string(rowBytes) + "," +
            std::to_string(colBytes) + "," + ptr(mask) + "," + std::to_string(mrb) + "," + str(r) +
            ")");
    }
    // Of the settings, just the tile size goes into the log.
    void filterCalculateMedianAndContrastDifference(VRect region, const uint8_t* mask, int32_t mrb,
                                                    VRect tile, FilterSettings settings,
                                                    int32_t offset) override {
        log("filterCalculateMedianAndContrastDifference(" + str(region) + "," + ptr(mask) + "," +
            std::to_string(mrb) + "," + str(tile) + ",tileSize " +
            std::to_string(settings.tileSize) + "," + std::to_string(offset) + ")");
    }
    void filterMarkDefects(const uint8_t* mask, const uint8_t* sel, int32_t selRowBytes, VRect r,
                           int32_t offset, int32_t intensity, const uint8_t* plane,
                           const uint8_t* brush, int32_t stride) override {
        log("filterMarkDefects(" + ptr(mask) + "," + ptr(sel) + "," + std::to_string(selRowBytes) +
            "," + str(r) + "," + std::to_string(offset) + "," + std::to_string(intensity) + "," +
            ptr(plane) + "," + ptr(brush) + "," + std::to_string(stride) + ")");
    }
    void filterIgnoreSmallDefects(VRect r, int32_t tileSize) override {
        log("filterIgnoreSmallDefects(" + str(r) + "," + std::to_string(tileSize) + ")");
    }
    void filterWriteOutData(const void* in, void* out, int32_t rowBytes, int32_t colBytes, VRect r,
                            int32_t offset, const uint8_t* brush, int32_t stride) override {
        log("filterWriteOutData(" + ptr(in) + "," + ptr(out) + "," + std::to_string(rowBytes) +
            "," + std::to_string(colBytes) + "," + str(r) + "," + std::to_string(offset) + "," +
            ptr(brush) + "," + std::to_string(stride) + ")");
    }
    void filterWriteOutDefects(uint8_t* out, int32_t rowBytes, VRect r, int32_t offset,
                               const uint8_t* brush, int32_t stride) override {
        log("filterWriteOutDefects(" + ptr(out) + "," + std::to_string(rowBytes) + "," + str(r) +
            "," + std::to_string(offset) + "," + ptr(brush) + "," + std::to_string(stride) + ")");
    }
    void filterCorrectDefects(void* data, int32_t rowBytes, int32_t colBytes, VRect r) override {
        log("filterCorrectDefects(" + ptr(data) + "," + std::to_string(rowBytes) + "," +
            std::to_string(colBytes) + "," + str(r) + ")");
    }
    // The context is left out of the log and handed to draw, which writes the tile's pixels
    // through it.
    void displayRect(VRect src, const ZUVGraphicsContext* context, int32_t side, const void* data,
                     int32_t rowBytes, int32_t colBytes) override {
        log("displayRect(" + str(src) + "," + std::to_string(side) + "," + ptr(data) + ")");
        if (draw) draw(src, *context, static_cast<const uint8_t*>(data), rowBytes, colBytes);
    }
    // The host's answer to its memory requests, numbered from 1: true refuses.
    std::function<bool(int request)> refuseMemory;
    // Goes up only while refuseMemory is set, because the condition stops before the increment
    // otherwise. Numbering therefore starts at the first request after the hook is installed and
    // the count set to 0.
    int memoryRequests = 0;
    // A null block is the refusal; a granted request goes on to the base class for real memory.
    HostBlock hostMemory(int64_t bytes) override {
        if (refuseMemory && refuseMemory(++memoryRequests)) return nullptr;
        return ProxyBridge::hostMemory(bytes);
    }
};

// ---- VRect extension ----

TEST(VRectExtension, IntersectionAndOffset) {
    // A shared corner yields an empty rectangle that keeps its position, whereas disjoint
    // rectangles yield the zero one. No second rectangle means no restriction.
    const VRect a{0, 0, 10, 10};
    struct Case {
        const char* name;
        std::optional<VRect> other;
        VRect expected;
    } cases[] = {
        {"touching corner meets, empty", VRect{10, 10, 20, 20}, VRect{10, 10, 10, 10}},
        {"disjoint gives zero", VRect{11, 0, 20, 10}, vrect::zero},
        {"overlap", VRect{5, -3, 8, 4}, VRect{5, 0, 8, 4}},
        {"none gives itself", std::nullopt, a},
    };
    for (const Case& c : cases) EXPECT_EQ(vrect::intersection(a, c.other), c.expected) << c.name;

    // 2 rows * 400 + 3 columns * 4 = 812; only the top left corner of the rectangle counts.
    EXPECT_EQ(vrect::offset(VRect{2, 3, 9, 9}, 400, 4), 812);
    // Offsets of a large copy stay exact beyond 32 bits.
    EXPECT_EQ(vrect::offset(VRect{60000, 10, 60001, 11}, 200000, 4), 12000000040LL);
    // x, y, width, height become top 20, left 10, bottom 20 + 5, right 10 + 30. Rows are not
    // flipped here, unlike in the copy's own vRect().
    EXPECT_EQ(vrect::fromRect(QRectF(10, 20, 30, 5)), (VRect{20, 10, 25, 40}));
}

TEST(VRectExtensionDeathTest, ConversionOutsideTheRangeIsAProgrammingError) {
    // This style starts the test program afresh for the dying statement instead of going on from a
    // bare fork, which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 2^31 is one more than the largest 32-bit signed value.
    EXPECT_DEATH(vrect::make(0, 0, int64_t(1) << 31, 1), "32-bit range");
    // A NaN fails every ordered comparison, so the range check has to be phrased so that it is
    // refused and not let through.
    EXPECT_DEATH(vrect::fromRect(QRectF(std::nan(""), 0, 1, 1)), "32-bit range");
    EXPECT_DEATH(vrect::fromRect(QRectF(0, 0, 3e9, 1)), "32-bit range");
}

// ---- Construction ----

struct ProxyFixture : ::testing::Test {
    // Shared with the copy, so it outlives it and can still be asked for the calls made during
    // destruction. A test sets its fields before constructing the copy, which calls the bridge at
    // once.
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
};

TEST_F(ProxyFixture, ConstructionOrderWithSelection) {
    bridge->selection.assign(128 * 50, 1);
    // Named before construction so that the mask pointer in the log can be resolved.
    bridge->name("selection", bridge->selection.data(), bridge->selection.size());
    // 50 rows by 101 columns again, but away from the origin: the engine gets the rectangle in
    // image coordinates while the data pointer still starts at the copy's first byte.
    bridge->rect = {50, 100, 100, 201};  // filter rectangle not at the image origin
    {
        ZUVProxy proxy(bridge);
        EXPECT_TRUE(proxy.isFilterPrepare());
        EXPECT_EQ(bridge->calls, (std::vector<std::string>{
                                     "filterCreate",
                                     "readImageData(proxy+0)",
                                     "filterPrepare(proxy+0,404,4,{50,100,100,201})",
                                     "filterSelectionMask(0)",
                                     "filterVisualizeSelection(proxy+0,404,4,selection+0,128,"
                                     "{50,100,100,201})",
                                 }));
        // Cleared inside the scope so that what remains afterwards comes from the destructor.
        bridge->calls.clear();
    }
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"filterDestroy"}));
}

TEST_F(ProxyFixture, LayoutIsFourBytesAPixelForEveryChannelCount) {
    struct Case {
        int16_t channels;
    } cases[] = {{1}, {3}, {4}};
    for (const Case& c : cases) {
        bridge->rect = {0, 0, 50, 100};
        bridge->outputChannels = c.channels;
        ZUVProxy proxy(bridge);
        SCOPED_TRACE(c.channels);
        // The same numbers for 1, 3 and 4 channels: 100 pixels * 4 = 400 bytes a row, and 100 * 50
        // = 5000 bytes for a plane of one byte a pixel.
        EXPECT_EQ(proxy.numChannels(), 4);
        EXPECT_EQ(proxy.colBytes(), 4);
        EXPECT_EQ(proxy.rowBytes(), 400);
        EXPECT_EQ(proxy.planeSize(), 5000);
        EXPECT_EQ(proxy.proxyRect(), QRectF(0, 0, 100, 50));
    }
}

TEST_F(ProxyFixture, BuffersStartZeroFilled) {
    // Non-zero pixels tell the working copy from the other two buffers: those must be zero
    // although the host delivered data.
    bridge->fillPixels = [](uint8_t* dst) { std::memset(dst, 0x7f, 101 * 50 * 4); };
    ZUVProxy proxy(bridge);
    ASSERT_TRUE(proxy.isFilterPrepare());
    const auto allZero = [](const uint8_t* p, size_t n) {
        return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(allZero(proxy.defectsBytes(), 101 * 50));
    EXPECT_TRUE(allZero(proxy.optimizedBytes(), 101 * 50 * 4));
    // The last byte of the copy, to show that the fill reached its end.
    EXPECT_EQ(proxy.proxyBytes()[101 * 50 * 4 - 1], 0x7f);
}

TEST_F(ProxyFixture, FailuresLeaveAnUnpreparedCopyThatShowsNothing) {
    // The host's memory requests: the working copy, the defect map and the
    // corrected copy; after the engine's preparation the four images and two
    // regions of a whole run, asked for and given back.
    const std::vector<std::string> prepared = {"filterCreate", "readImageData(proxy+0)",
                                               "filterPrepare(proxy+0,404,4,{0,0,50,101})",
                                               "filterSelectionMask(0)"};
    // A refusal after the engine's preparation adds a second filterCreate to the usual calls.
    std::vector<std::string> restarted = prepared;
    restarted.push_back("filterCreate");  // the engine's buffers go back to the host
    // Requests 1 to 3 are the copy's own buffers, 4 to 7 the images and 8 to 9 the regions.
    // Refusing 4 and 9 thus covers the first image and the last region.
    struct Case {
        const char* name;
        int32_t readResult, prepareResult;
        int refusedRequest;  // 0: none
        std::vector<std::string> calls;
    } cases[] = {
        {"host refuses the pixels", -108, 0, 0, {"filterCreate", "readImageData(proxy+0)"}},
        {"engine refuses its buffers",
         0,
         -108,
         0,
         {"filterCreate", "readImageData(proxy+0)", "filterPrepare(proxy+0,404,4,{0,0,50,101})"}},
        {"no memory for the working copy", 0, 0, 1, {"filterCreate"}},
        {"no memory for the corrected copy", 0, 0, 3, {"filterCreate"}},
        {"no room for a whole run's images", 0, 0, 4, restarted},
        {"no room for a whole run's regions", 0, 0, 9, restarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge->calls.clear();
        bridge->readResult = c.readResult;
        bridge->prepareResult = c.prepareResult;
        bridge->blocks.clear();  // the last case's blocks may have been reused
        // Back to 0 so that the request numbers in the table hold for each case.
        bridge->memoryRequests = 0;
        // A refused number of 0 matches nothing, since the first request is number 1.
        bridge->refuseMemory = [refused = c.refusedRequest](int request) {
            return request == refused;
        };
        bridge->draw = [](VRect, const ZUVGraphicsContext& ctx, const uint8_t*, int32_t, int32_t) {
            std::memset(ctx.pixels, 0xff, size_t(ctx.rowBytes) * 16);
        };
        {
            ZUVProxy proxy(bridge);
            EXPECT_FALSE(proxy.isFilterPrepare());
            EXPECT_EQ(bridge->calls, c.calls);
            // The pixels are not exposed after a failure, even where the host had already
            // delivered them.
            EXPECT_EQ(proxy.proxyBytes(), nullptr);

            // From here to the check for an empty log, each stage and display call must return
            // without reaching the bridge.
            bridge->calls.clear();
            const QImage plane(101, 50, QImage::Format_Grayscale8);
            const QRectF all = proxy.proxyRect();
            proxy.calculateMedianAndContrastDifference(all, DefaultFilterSettings(), nullptr,
                                                       std::nullopt, nullptr, 104);
            proxy.markDefects(all, 8, nullptr, plane, QImage());
            proxy.ignoreSmallDefects(all, 8);
            proxy.writeOutData(all, QImage());
            proxy.correctDefects(all);
            EXPECT_TRUE(proxy.displayOriginal().isNull());
            EXPECT_TRUE(proxy.displayDefects().isNull());
            EXPECT_TRUE(proxy.displayOptimized().isNull());
            // front() is evaluated only if the expectation fails, which is when the log has an
            // entry.
            EXPECT_TRUE(bridge->calls.empty()) << bridge->calls.front();
        }
        // The engine lives until the copy is released.
        EXPECT_EQ(bridge->calls, (std::vector<std::string>{"filterDestroy"}));
    }
}

// Once open, a refused image leaves the one shown as it was, and a refused
// region fails the run (the pipeline reports it) instead of the process.
TEST_F(ProxyFixture, MemoryRefusedOnceOpenKeepsTheImagesAndFailsTheRun) {
    bridge->draw = [](VRect, const ZUVGraphicsContext& ctx, const uint8_t*, int32_t, int32_t) {
        for (int32_t y = 0; y < ctx.height; ++y)
            std::memset(ctx.pixels + y * ctx.rowBytes, 0xff, size_t(ctx.width) * 4);
    };
    ZUVProxy proxy(bridge);
    ASSERT_TRUE(proxy.isFilterPrepare());
    // Made while memory is still granted, like the region below; both are needed once the host
    // refuses.
    const QImage shown = proxy.displayOptimized();
    ASSERT_FALSE(shown.isNull());
    const ProxyRegion region = proxy.copyOptimized(VRect{0, 0, 10, 10});
    bridge->refuseMemory = [](int) { return true; };
    EXPECT_TRUE(proxy.displayOriginal().isNull());
    QImage image = shown;  // held by a view too: bringing it up to date needs a new one
    proxy.renderOptimized(image, region);
    // Equal addresses show that the image still shares its pixels with the one shown: it was
    // neither detached nor replaced.
    EXPECT_EQ(image.constBits(), shown.constBits());
    // A region has no empty form to fall back on here, so the refusal is an exception, whereas a
    // refused display image comes back null.
    EXPECT_THROW(proxy.copyOptimized(VRect{0, 0, 10, 10}), std::bad_alloc);
    EXPECT_THROW(proxy.copyDefects(VRect{0, 0, 10, 10}), std::bad_alloc);
}

// ---- Coordinates ----

TEST_F(ProxyFixture, VRectFlipsIntoTopDownRows) {
    // The height of 50 is what the rows are flipped against: y 20 to 25 becomes top 50 - 25 = 25
    // and bottom 50 - 20 = 30, while the columns stay as they are.
    bridge->rect = {0, 0, 50, 100};
    ZUVProxy proxy(bridge);
    struct Case {
        QRectF rect;
        VRect expected;
    } cases[] = {
        {QRectF(10, 20, 30, 5), VRect{25, 10, 30, 40}},
        {QRectF(0, 0, 100, 50), VRect{0, 0, 50, 100}},
        {QRectF(0, 49, 1, 1), VRect{0, 0, 1, 1}},           // the top row
        {QRectF(99, 0, 1, 1), VRect{49, 99, 50, 100}},      // the bottom-right pixel
        {QRectF(40, 30, -30, -10), VRect{20, 10, 30, 40}},  // negative sizes normalised
    };
    for (const Case& c : cases) EXPECT_EQ(proxy.vRect(c.rect), c.expected) << str(c.expected);
}

TEST_F(ProxyFixture, VRectOutsideTheCopyIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bridge->rect = {0, 0, 50, 100};
    ZUVProxy proxy(bridge);
    // Right edge at 90 + 20 = 110 of 100 columns; the next one reaches y = 55 of 50 rows. The last
    // two are stopped earlier, by the conversion to integers.
    EXPECT_DEATH(proxy.vRect(QRectF(90, 0, 20, 10)), "outside the working copy");
    EXPECT_DEATH(proxy.vRect(QRectF(0, 45, 10, 10)), "outside the working copy");
    EXPECT_DEATH(proxy.vRect(QRectF(0, std::nan(""), 10, 10)), "32-bit range");
    EXPECT_DEATH(proxy.vRect(QRectF(0, 0, 1e12, 10)), "32-bit range");
}

// ---- Stage arithmetic ----

// A 101 x 50 RGB copy: 404 row bytes, 4 column bytes; its Grayscale8 planes
// are padded to 104 bytes a row, the host selection to 128.
struct StageFixture : ProxyFixture {
    QImage intensity{101, 50, QImage::Format_Grayscale8};
    QImage brush{101, 50, QImage::Format_Grayscale8};
    // Laid out with the same 104-byte rows as the two images, since the stages are given that
    // stride for it.
    std::vector<uint8_t> maskPlane = std::vector<uint8_t>(104 * 50);
    std::unique_ptr<ZUVProxy> proxy;

    // The selection has to be in place before the copy is built, and the copy before its buffers
    // can be named. The log is cleared last, so the constructor's calls do not show up in the
    // first case.
    void SetUp() override {
        bridge->selection.assign(128 * 50, 1);
        bridge->name("selection", bridge->selection.data(), bridge->selection.size());
        proxy = std::make_unique<ZUVProxy>(bridge);
        // QImage aligns its rows to 4 bytes, so 101 becomes 104. The offsets expected by the tests
        // rest on this.
        ASSERT_EQ(intensity.bytesPerLine(), 104);
        bridge->name("intensity", intensity.constBits(), intensity.sizeInBytes());
        bridge->name("brush", brush.constBits(), brush.sizeInBytes());
        bridge->name("mask", maskPlane.data(), maskPlane.size());
        bridge->name("defects", proxy->defectsBytes(), 101 * 50);
        bridge->name("optimized", proxy->optimizedBytes(), 101 * 50 * 4);
        bridge->calls.clear();
    }
};

TEST_F(StageFixture, EveryStagePassesTheExactPointersOffsetsAndStrides) {
    // (10, 20, 30, 5) in y-up coordinates is r = {25, 10, 30, 40} in rows.
    const QRectF rect(10, 20, 30, 5);
    FilterSettings settings = DefaultFilterSettings();
    settings.tileSize = 13;
    const uint8_t* mask = maskPlane.data();
    // For r = {25, 10, 30, 40} an offset is 25 rows plus 10 columns: 25 * 104 + 10 = 2610 in a
    // padded plane, 25 * 101 + 10 = 2535 in the defect map, 25 * 404 + 40 = 10140 in the pixels
    // and 25 * 128 + 10 = 3210 in the selection.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> calls;
    } cases[] = {
        {"median and contrast, with mask bounds",
         [&] {
             // The mask bounds narrow the first rectangle, the region measured, to {25,10,28,20};
             // the tile stays the whole of r.
             proxy->calculateMedianAndContrastDifference(rect, settings, mask, VRect{0, 0, 28, 20},
                                                         nullptr, 104);
         },
         {"filterCalculateMedianAndContrastDifference({25,10,28,20},mask+0,104,"
          "{25,10,30,40},tileSize 13,2610)"}},
        {"median and contrast, no mask",
         [&] {
             proxy->calculateMedianAndContrastDifference(rect, settings, nullptr, std::nullopt,
                                                         nullptr, 104);
         },
         {"filterCalculateMedianAndContrastDifference({25,10,30,40},null,104,"
          "{25,10,30,40},tileSize 13,2610)"}},
        {"median and contrast, mask bounds elsewhere",
         [&] {
             // Bounds that miss r give a zero region, and the engine is still called with it.
             proxy->calculateMedianAndContrastDifference(rect, settings, mask, VRect{0, 60, 10, 90},
                                                         nullptr, 104);
         },
         {"filterCalculateMedianAndContrastDifference({0,0,0,0},mask+0,104,"
          "{25,10,30,40},tileSize 13,2610)"}},
        {"mark defects with the host selection",
         [&] { proxy->markDefects(rect, 7, mask, intensity, brush); },
         {"filterSelectionMask(3210)",
          "filterMarkDefects(mask+0,selection+3210,128,{25,10,30,40},2610,7,intensity+0,"
          "brush+0,104)"}},
        {"mark defects ignoring the selection",
         [&] { proxy->markDefects(rect, 7, nullptr, intensity, QImage(), true); },
         {"filterMarkDefects(null,null,128,{25,10,30,40},2610,7,intensity+0,null,104)"}},
        {"drop small defects",
         [&] { proxy->ignoreSmallDefects(proxy->proxyRect(), 13); },
         {"filterIgnoreSmallDefects({0,0,50,101},13)"}},
        {"write out: defects first, then the pixels",
         [&] { proxy->writeOutData(rect, brush); },
         {"filterWriteOutDefects(defects+2535,101,{25,10,30,40},2610,brush+0,104)",
          "filterWriteOutData(proxy+10140,optimized+10140,404,4,{25,10,30,40},2610,brush+0,104)"}},
        {"write out without a brush-area plane",
         [&] { proxy->writeOutData(rect, QImage()); },
         {"filterWriteOutDefects(defects+2535,101,{25,10,30,40},10,null,0)",
          "filterWriteOutData(proxy+10140,optimized+10140,404,4,{25,10,30,40},10,null,0)"}},
        // A part is corrected in a block of its own over the part grown by
        // the correction's reach (30 pixels), within the copy.
        {"correct a part",
         [&] { proxy->correctDefects(rect); },
         {"filterCorrectDefects(?,280,4,{0,0,50,70})"}},
        {"correct the whole copy in place",
         [&] { proxy->correctDefects(proxy->proxyRect()); },
         {"filterCorrectDefects(optimized+0,404,4,{0,0,50,101})"}},
    };
    for (const Case& c : cases) {
        // Cleared before each run, so a case sees its own calls and not those of the case before.
        bridge->calls.clear();
        c.run();
        EXPECT_EQ(bridge->calls, c.calls) << c.name;
    }
}

TEST_F(StageFixture, PlanesThatDoNotCoverTheCopyAreAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Too narrow: 50 of the 101 columns.
    const QImage small(50, 50, QImage::Format_Grayscale8);
    // Wide enough, but with rows of 200 bytes. The engine gets a single stride for the intensity
    // and brush planes, so the two have to agree.
    const QImage otherStride(200, 50, QImage::Format_Grayscale8);
    EXPECT_DEATH(proxy->markDefects(proxy->proxyRect(), 8, nullptr, small, QImage()),
                 "intensity plane");
    EXPECT_DEATH(proxy->markDefects(proxy->proxyRect(), 8, nullptr, intensity, otherStride),
                 "brush-area plane");
    EXPECT_DEATH(proxy->writeOutData(proxy->proxyRect(), small), "brush-area plane");
}

// ---- Images ----

// Draws like a host: RGB bytes of the working copy, shifted to the tile.
void drawRgb(VRect src, const ZUVGraphicsContext& ctx, const uint8_t* data, int32_t rowBytes,
             int32_t colBytes) {
    // Source positions are those of the whole copy, because data points to its first pixel. The
    // target subtracts the tile's corner: column 725 of the tile starting at 720 lands in column
    // 5.
    for (int32_t y = src.top; y < src.bottom; ++y)
        for (int32_t x = src.left; x < src.right; ++x) {
            const uint8_t* p = data + int64_t(y) * rowBytes + int64_t(x) * colBytes;
            uint8_t* q = ctx.pixels + (y - src.top) * ctx.rowBytes + (x - src.left) * 4;
            // The fourth byte is set to opaque, whatever the copy holds there.
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
}

TEST_F(ProxyFixture, HostRendersInTilesOf720) {
    // 1500 columns make tiles of 720, 720 and 60, and 800 rows make 720 and 80: six tiles, row by
    // row.
    bridge->rect = {0, 0, 800, 1500};
    bridge->fillPixels = [](uint8_t* dst) {
        for (int32_t y = 0; y < 800; ++y)
            for (int32_t x = 0; x < 1500; ++x) {
                uint8_t* p = dst + (int64_t(y) * 1500 + x) * 4;
                // A position-dependent pattern. It repeats after 256 pixels, and 720 is no
                // multiple of that, so a tile drawn one place off would show wrong colours.
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
            }
    };
    bridge->draw = drawRgb;
    ZUVProxy proxy(bridge);
    // Drops the constructor's calls, so the list below is the rendering alone.
    bridge->calls.clear();
    const QImage image = proxy.displayOriginal();
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{
                                 "displayRect({0,0,720,720},720,proxy+0)",
                                 "displayRect({0,720,720,1440},720,proxy+0)",
                                 "displayRect({0,1440,720,1500},720,proxy+0)",
                                 "displayRect({720,0,800,720},720,proxy+0)",
                                 "displayRect({720,720,800,1440},720,proxy+0)",
                                 "displayRect({720,1440,800,1500},720,proxy+0)",
                             }));
    ASSERT_EQ(image.size(), QSize(1500, 800));
    // Both sides of the tile seams, the two outer corners and points inside the narrow last column
    // and the low last row.
    for (const QPoint p : {QPoint(0, 0), QPoint(719, 719), QPoint(720, 0), QPoint(1499, 799),
                           QPoint(1450, 750), QPoint(700, 790)})
        EXPECT_EQ(image.pixel(p), qRgb(uint8_t(p.x()), uint8_t(p.y()), uint8_t(p.x() ^ p.y())))
            << p.x() << "," << p.y();
}

TEST_F(ProxyFixture, ATileTheHostDoesNotDrawStaysBlack) {
    // 1000 columns need two tiles, starting at 0 and at 720, and the host below draws just the
    // first.
    bridge->rect = {0, 0, 10, 1000};
    bridge->fillPixels = [](uint8_t* dst) { std::memset(dst, 200, 1000 * 10 * 4); };
    bridge->draw = [](VRect src, const ZUVGraphicsContext& ctx, const uint8_t* data,
                      int32_t rowBytes, int32_t colBytes) {
        if (src.left == 0) drawRgb(src, ctx, data, rowBytes, colBytes);
    };
    ZUVProxy proxy(bridge);
    const QImage image = proxy.displayOriginal();
    EXPECT_EQ(image.pixel(100, 5), qRgb(200, 200, 200));
    // Column 800 belongs to the undrawn tile, which must come out black and not with leftovers of
    // the tile before it.
    EXPECT_EQ(image.pixel(800, 5), qRgb(0, 0, 0));
}

TEST_F(ProxyFixture, DefectsImageIsTransparentWhereADefectIs) {
    // Two rows of three pixels, so a position in the defect map is row * 3 + column: 1 is row 0,
    // column 1, and 5 is row 1, column 2.
    bridge->rect = {0, 0, 2, 3};
    bridge->fillPixels = [](uint8_t* dst) {
        for (int i = 0; i < 6; ++i) dst[i * 4] = 100, dst[i * 4 + 1] = 150, dst[i * 4 + 2] = 200;
    };
    bridge->draw = drawRgb;
    ZUVProxy proxy(bridge);
    // Mark two pixels through the engine's write-out, faked here.
    auto* defects = const_cast<uint8_t*>(proxy.defectsBytes());
    defects[1] = 255;  // row 0, column 1
    defects[5] = 255;  // row 1, column 2
    const QImage image = proxy.displayDefects();
    ASSERT_EQ(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool defect = (y == 0 && x == 1) || (y == 1 && x == 2);
            EXPECT_EQ(image.pixelColor(x, y).alpha(), defect ? 0 : 255) << x << "," << y;
            // The colour under a transparent pixel is left open; elsewhere the host's rendering
            // must come through unchanged.
            if (!defect) {
                EXPECT_EQ(image.pixel(x, y), qRgb(100, 150, 200));
            }
        }
}

// An independent reference of the Lab decode, in double precision.
void referenceLab(uint8_t L8, uint8_t a8, uint8_t b8, double rgb[3]) {
    // L runs from 0 to 100, a and b from -127 to 127. Zero lies between the codes 127 and 128, as
    // 128 decodes to about 0.5, so no 8-bit code is exactly neutral.
    const double L = L8 * 100.0 / 255.0, a = -127.0 + a8 * 254.0 / 255.0,
                 b = -127.0 + b8 * 254.0 / 255.0;
    // The inverse of the Lab curve: a cube above 6/29 and a straight line below, which meet at
    // that point.
    const auto finv = [](double t) {
        return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
    };
    const double fy = (L + 16) / 116;
    // The Y term has no factor because the white point's Y is 1; X and Z are scaled by theirs.
    const double X = 0.95047 * finv(fy + a / 500), Y = finv(fy), Z = 1.08883 * finv(fy - b / 200);
    const double lin[3] = {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                           -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                           0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
    for (int i = 0; i < 3; ++i) {
        // Clamped in linear light, before the sRGB curve, so colours outside the gamut end at 0 or
        // 255 instead of beyond them.
        const double c = std::clamp(lin[i], 0.0, 1.0);
        rgb[i] = 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
    }
}

TEST(Lab8ToRgb, MatchesTheReference) {
    struct Case {
        const char* name;
        uint8_t L, a, b;
        int r, g, bl;  // expected sRGB, -1 to take the reference alone
    } cases[] = {
        {"black", 0, 128, 128, 0, 0, 0},
        {"white", 255, 128, 128, -1, -1, -1},
        {"sRGB red", 136, 208, 195, 255, 0, 0},
        {"sRGB blue", 82, 207, 0, -1, -1, -1},
        {"mid grey", 137, 127, 128, -1, -1, -1},
        {"dark green", 50, 60, 170, -1, -1, -1},
        {"out of gamut clamps", 200, 0, 255, -1, -1, -1},
    };
    for (const Case& c : cases) {
        uint8_t rgb[3];
        Lab8ToRgb(c.L, c.a, c.b, rgb);
        double ref[3];
        referenceLab(c.L, c.a, c.b, ref);
        // Half a level for rounding to a byte, and a little more for the precision of the
        // arithmetic.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], ref[i], 0.6) << c.name << " channel " << i;
        // The fixed colours are a second check that does not depend on the reference. Their
        // tolerance is wider because an 8-bit Lab code hits an sRGB colour only approximately.
        if (c.r >= 0) {
            EXPECT_NEAR(rgb[0], c.r, 2) << c.name;
            EXPECT_NEAR(rgb[1], c.g, 2) << c.name;
            EXPECT_NEAR(rgb[2], c.bl, 2) << c.name;
        }
    }
    // White is white within the half-level step of the a and b encoding.
    uint8_t white[3];
    Lab8ToRgb(255, 128, 128, white);
    for (uint8_t c : white) EXPECT_GE(c, 253);
}

TEST_F(ProxyFixture, LabIsShownThroughOurOwnConversion) {
    bridge->rect = {0, 0, 1, 2};
    // This value sends displayOriginal() through Lab8ToRgb instead of the host's displayRect.
    bridge->colorSpace = 3;
    bridge->fillPixels = [](uint8_t* dst) {
        // Two pixels of four bytes each: L, a, b and a fourth byte that plays no part in the
        // expected colours.
        const uint8_t px[8] = {136, 208, 195, 0, 50, 60, 170, 0};
        std::memcpy(dst, px, 8);
    };
    ZUVProxy proxy(bridge);
    // Needed for the next check, as the constructor has already logged its own calls.
    bridge->calls.clear();
    const QImage image = proxy.displayOriginal();
    EXPECT_TRUE(bridge->calls.empty());  // no host rendering
    uint8_t a[3], b[3];
    Lab8ToRgb(136, 208, 195, a);
    Lab8ToRgb(50, 60, 170, b);
    EXPECT_EQ(image.pixel(0, 0), qRgb(a[0], a[1], a[2]));
    EXPECT_EQ(image.pixel(1, 0), qRgb(b[0], b[1], b[2]));
}

}  // namespace
