// The bridge's host side: what readImageData asks of the host and how it
// turns every depth into bytes, the channel queries and the selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BridgeTestHost.h"
#include "bridge/ZUVBridge.h"

namespace {

// Checks the bridge's free functions against a BridgeTestHost, which is built with an image size,
// mode, plane count, depth and filter rectangle. The functions take no host argument, so a test
// makes its host first and keeps it alive during the calls. Pixel data goes from host.set through
// readImageData into a buffer of four bytes a pixel, and what the bridge asked for is read back
// from the host's records. The conversions run as a parameterised table, the other queries as
// loops over local cases. One test makes no host at all and so depends on earlier hosts leaving
// nothing behind.
struct DepthCase {
    std::string name;
    int16_t imageMode;
    int16_t planes;
    int32_t depth;
    std::vector<float> samples;     // one pixel's channels, as the host's values
    std::vector<uint8_t> expected;  // the working-copy pixel: colour bytes, then zeros
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class ReadImageData : public ::testing::TestWithParam<DepthCase> {};

// A 3 x 2 filter rectangle at (row 1, column 2) of a 6 x 4 image; every pixel
// of it carries the case's samples, everything outside carries other values.
TEST_P(ReadImageData, ConvertsEachDepthToBytes) {
    const DepthCase& c = GetParam();
    // VRect is top, left, bottom, right, with bottom and right exclusive: rows 1 and 2, columns 2
    // to 4, six pixels in all.
    BridgeTestHost host(6, 4, c.imageMode, c.planes, c.depth, VRect{1, 2, 3, 5});
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            for (int32_t ch = 0; ch < c.planes; ++ch) {
                const bool inside = y >= 1 && y < 3 && x >= 2 && x < 5;
                const float v = inside ? c.samples[ch] : 0.0f;
                // The sample type follows the depth. The values outside the rectangle (77, 9999,
                // 0.9) occur in no case, so a read at a wrong offset shows in the bytes.
                switch (c.depth) {
                case 8: host.set<uint8_t>(x, y, ch, uint8_t(inside ? v : 77)); break;
                case 16: host.set<uint16_t>(x, y, ch, uint16_t(inside ? v : 9999)); break;
                default: host.set<float>(x, y, ch, inside ? v : 0.9f); break;
                }
            }

    // The filling makes sure that the zeros expected after the colour bytes are really written: a
    // grey pixel must come out as one value and three zeros, with no 0xaa left.
    std::vector<uint8_t> dst(3 * 2 * 4, 0xaa);
    ASSERT_EQ(readImageData(dst.data()), 0);

    // The whole rectangle is fetched with a single call to the host.
    EXPECT_EQ(host.advanceCalls, 1);
    EXPECT_EQ(host.big.inRect32.top, 1);
    EXPECT_EQ(host.big.inRect32.left, 2);
    EXPECT_EQ(host.big.inRect32.bottom, 3);
    EXPECT_EQ(host.big.inRect32.right, 5);
    // The mask is requested for exactly the same rectangle, so mask and pixels can share
    // coordinates.
    EXPECT_EQ(std::memcmp(&host.big.maskRect32, &host.big.inRect32, sizeof(VRect32)), 0);
    EXPECT_EQ(host.record.inLoPlane, 0);
    // The high plane is inclusive: three planes are asked for as 0 to 2.
    EXPECT_EQ(host.record.inHiPlane, c.planes - 1);
    EXPECT_EQ(host.record.wantsAbsolute, 1);
    EXPECT_EQ(host.record.inputRate, kFixedOne);
    EXPECT_EQ(host.record.maskRate, kFixedOne);
    EXPECT_EQ(host.record.inputPadding, 255);
    EXPECT_EQ(host.record.maskPadding, 255);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::vector<uint8_t>(dst.begin() + i * 4, dst.begin() + i * 4 + 4), c.expected)
            << "pixel " << i;
}

// Integer samples scale by 255 / 32768 and are cut, not rounded: 16384 gives 127.5 and so 127, 128
// gives 0.996 and so 0, and 65535 would give 509 and is held at 255. RGB floats scale by 255, so
// 0.25 gives 63. A grey float passes through a power curve first, which is why the same 0.25 gives
// 118.
INSTANTIATE_TEST_SUITE_P(
    Depths, ReadImageData,
    ::testing::Values(
        DepthCase{"rgb8", plugInModeRGBColor, 3, 8, {10, 200, 255}, {10, 200, 255, 0}},
        DepthCase{"cmyk8", plugInModeCMYKColor, 4, 8, {1, 2, 3, 4}, {1, 2, 3, 4}},
        DepthCase{"rgb16", plugInModeRGB48, 3, 16, {32768, 16384, 128}, {255, 127, 0, 0}},
        DepthCase{"lab16", plugInModeLab48, 3, 16, {32768, 16384, 128}, {255, 127, 0, 0}},
        DepthCase{"grey16", plugInModeGray16, 1, 16, {16384}, {127, 0, 0, 0}},
        // Values beyond the host's 0..32768 scale stay bytes, not wrapped ones.
        DepthCase{"grey16AboveScale", plugInModeGray16, 1, 16, {65535}, {255, 0, 0, 0}},
        DepthCase{"greyFloat", plugInModeGray32, 1, 32, {0.25f}, {118, 0, 0, 0}},
        DepthCase{"rgbFloat", plugInModeRGB96, 3, 32, {0.25f, 1.7f, -0.3f}, {63, 255, 0, 0}},
        DepthCase{"greyFloatOutOfRange", plugInModeGray32, 1, 32, {1.7f}, {255, 0, 0, 0}},
        // A negative grey has no power; it gives 0, not an undefined byte.
        DepthCase{"greyFloatNegative", plugInModeGray32, 1, 32, {-0.3f}, {0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

// The host's error code comes back unchanged, and the filling shows that the buffer was not
// touched on the way.
TEST(ReadImageDataFailure, HostErrorIsReturnedAndNothingCopied) {
    BridgeTestHost host(4, 4, plugInModeRGBColor, 3, 8, VRect{0, 0, 4, 4});
    host.advanceResult = memFullErr;
    std::vector<uint8_t> dst(4 * 4 * 4, 0xaa);
    EXPECT_EQ(readImageData(dst.data()), memFullErr);
    EXPECT_EQ(dst, std::vector<uint8_t>(4 * 4 * 4, 0xaa));
}

// Channels and extra channels add up to the four bytes of a working-copy pixel: 1 + 3 for grey, 3
// + 1 for RGB and Lab, 4 + 0 for CMYK. The three yes/no queries must agree with the colour space
// number, and for RGB all three are false.
TEST(HostQueries, ChannelsAndColourSpaceByMode) {
    struct Case {
        const char* name;
        int16_t mode, planes;
        int16_t channels, extra, space;
    } cases[] = {
        {"grey", plugInModeGrayScale, 1, 1, 3, 4}, {"rgb", plugInModeRGBColor, 3, 3, 1, 0},
        {"lab", plugInModeLabColor, 3, 3, 1, 3},   {"cmyk", plugInModeCMYKColor, 4, 4, 0, 2},
        {"rgb32", plugInModeRGB96, 3, 3, 1, 0},
    };
    for (const Case& c : cases) {
        BridgeTestHost host(2, 2, c.mode, c.planes, 8, VRect{0, 0, 2, 2});
        EXPECT_EQ(filterInputChannels(), c.channels) << c.name;
        EXPECT_EQ(filterOutputChannels(), c.channels) << c.name;
        EXPECT_EQ(filterExtraChannels(), c.extra) << c.name;
        EXPECT_EQ(filterColorspace(), c.space) << c.name;
        EXPECT_EQ(filterIsGray(), c.space == 4) << c.name;
        EXPECT_EQ(filterIsLabColor(), c.space == 3) << c.name;
        EXPECT_EQ(filterIsCMYK(), c.space == 2) << c.name;
    }
}

// Plane counts of 0, 5 and 6 are refused with memFullErr, while 3 and 4 are accepted, even when
// the mode is multichannel.
TEST(Engine, OnlyOneToFourChannelsGetAnEngine) {
    struct Case {
        const char* name;
        int16_t mode, planes;
        int32_t depth;
        int32_t prepared;
    } cases[] = {
        {"multichannel of 5", plugInModeMultichannel, 5, 8, memFullErr},
        {"deep multichannel of 6", plugInModeDeepMultichannel, 6, 16, memFullErr},
        {"multichannel of 0", plugInModeMultichannel, 0, 8, memFullErr},
        {"multichannel of 4", plugInModeMultichannel, 4, 8, noErr},
        {"rgb", plugInModeRGBColor, 3, 8, noErr},
    };
    for (const Case& c : cases) {
        BridgeTestHost host(4, 4, c.mode, c.planes, c.depth, VRect{0, 0, 4, 4});
        filterCreate();
        std::vector<uint8_t> data(4 * 4 * 4, 100);
        EXPECT_EQ(filterPrepare(data.data(), 4 * 4, 4, VRect{0, 0, 4, 4}), c.prepared) << c.name;
        // Destroyed after a refused prepare too, so that no case starts with the engine of the one
        // before.
        filterDestroy();
    }
}

TEST(HostQueries, SelectionMaskIsNoneWithoutASelection) {
    BridgeTestHost host(4, 3, plugInModeRGBColor, 3, 8, VRect{1, 1, 3, 4});
    std::vector<uint8_t> dst(3 * 2 * 4);
    ASSERT_EQ(readImageData(dst.data()), 0);
    EXPECT_EQ(filterSelectionMask(0), nullptr);
    // A non-zero offset matters here: adding it to a null base would give a pointer that is not
    // null.
    EXPECT_EQ(filterSelectionMask(1234), nullptr);
}

TEST(HostQueries, SelectionMaskCoversTheFilterRectangle) {
    BridgeTestHost host(4, 3, plugInModeRGBColor, 3, 8, VRect{1, 1, 3, 4});
    std::vector<uint8_t> mask(4 * 3, 0);
    mask[2 * 4 + 3] = 255;  // image pixel (row 2, column 3): filter rectangle (1, 2)
    host.select(mask);
    std::vector<uint8_t> dst(3 * 2 * 4);
    ASSERT_EQ(readImageData(dst.data()), 0);
    // Steps between mask rows use the row length the bridge reports, which need not be the
    // rectangle's width of 3.
    const int32_t rb = filterMaskRowBytes();
    ASSERT_NE(filterSelectionMask(0), nullptr);
    // Offsets count from the rectangle's top-left: image pixel (2, 3) less the origin (1, 1) is
    // row 1, column 2.
    EXPECT_EQ(*filterSelectionMask(1 * rb + 2), 255);
    EXPECT_EQ(*filterSelectionMask(0), 0);
}

TEST(HostQueries, WithoutAHostRecordEverythingIsEmpty) {
    EXPECT_EQ(filterRectangle(), (VRect{0, 0, 0, 0}));
    EXPECT_EQ(filterSelectionMask(0), nullptr);
    EXPECT_FALSE(zoomWithScrollWheel());
    std::vector<uint8_t> dst(4, 0xaa);
    // Which error it is stays open; it only must not be 0, and the one-pixel buffer must keep its
    // filling.
    EXPECT_NE(readImageData(dst.data()), 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(4, 0xaa));
}

// This host is given no displayPixels callback, so displayRect has nothing to draw with and must
// leave all 64 target pixels at 7.
TEST(DisplayRect, WithoutDisplayPixelsNothingIsDrawn) {
    BridgeTestHost host(4, 4, plugInModeRGBColor, 3, 8, VRect{0, 0, 4, 4});
    std::vector<uint8_t> data(4 * 4 * 4, 100);
    std::vector<uint8_t> target(8 * 8 * 4, 7);
    const ZUVGraphicsContext context{target.data(), 8 * 4, 8, 8};
    displayRect(VRect{0, 0, 4, 4}, &context, 8, data.data(), 16, 4);
    EXPECT_EQ(target, std::vector<uint8_t>(8 * 8 * 4, 7));
}

}  // namespace
