// The plug-in's displayRect and zuvo-host's displayPixels must name the same
// pixels when the filter rectangle does not start at the image origin: the
// pixel map's bounds are in the image's coordinates, the working copy's
// rectangles start at the filter rectangle's top-left pixel.
#include <gtest/gtest.h>

#include <vector>

#include "BridgeTestHost.h"
#include "DisplayPixels.h"
#include "bridge/ZUVBridge.h"
#include "bridge/ZUVProxy.h"

namespace {

// Every image pixel tells where it is: R = x, G = y, B = x / 256 + 16 * mode.
constexpr int32_t kImageWidth = 300, kImageHeight = 200;
constexpr VRect kFilterRect{50, 100, 150, 250};  // starts at x 100, y 50

struct Case {
    const char* name;
    int16_t mode, planes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DisplayAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayAgreement, DisplayRectShowsTheFilterRectanglesPixels) {
    const Case& c = GetParam();
    BridgeTestHost host(kImageWidth, kImageHeight, c.mode, c.planes, 8, kFilterRect);
    host.record.displayPixels = &HostDisplayPixels;
    for (int32_t y = 0; y < kImageHeight; ++y)
        for (int32_t x = 0; x < kImageWidth; ++x) {
            host.set<uint8_t>(x, y, 0, uint8_t(x));
            for (int32_t ch = 1; ch < c.planes; ++ch)
                host.set<uint8_t>(x, y, ch, ch == 1 ? uint8_t(y) : uint8_t(x / 256 + 16));
        }
    // The host's own rendering of an image pixel.
    const auto expected = [&](int32_t x, int32_t y) {
        PSPixelMap map{};
        map.version = 1;
        map.bounds = {y, x, y + 1, x + 1};
        map.imageMode = c.mode;
        map.rowBytes = c.planes;
        map.colBytes = c.planes;
        map.planeBytes = 1;
        map.baseAddr = host.sample(x, y, 0);
        uint8_t rgba[4] = {};
        ZUVPlatformContext target{rgba, 4, 1, 1, 0, 0, 1, 1};
        EXPECT_EQ(HostDisplayPixels(&map, &map.bounds, 0, 0, &target), noErr);
        return qRgb(rgba[0], rgba[1], rgba[2]);
    };

    ZUVProxy proxy;
    ASSERT_TRUE(proxy.isFilterPrepare());
    const QImage image = proxy.displayOriginal();
    ASSERT_EQ(image.size(), QSize(150, 100));
    for (const QPoint p :
         {QPoint(0, 0), QPoint(149, 0), QPoint(0, 99), QPoint(149, 99), QPoint(73, 41)})
        EXPECT_EQ(image.pixel(p), expected(kFilterRect.left + p.x(), kFilterRect.top + p.y()))
            << p.x() << "," << p.y();

    // One rectangle inside the copy lands at the context's top-left.
    std::vector<uint8_t> target(16 * 16 * 4, 0);
    const ZUVGraphicsContext context{target.data(), 16 * 4, 16, 16};
    displayRect(VRect{10, 20, 14, 26}, &context, 16, proxy.proxyBytes(), int32_t(proxy.rowBytes()),
                proxy.colBytes());
    const auto at = [&](int32_t row, int32_t col) {
        const uint8_t* d = target.data() + (row * 16 + col) * 4;
        return qRgb(d[0], d[1], d[2]);
    };
    EXPECT_EQ(at(0, 0), expected(kFilterRect.left + 20, kFilterRect.top + 10));
    EXPECT_EQ(at(3, 5), expected(kFilterRect.left + 25, kFilterRect.top + 13));
    EXPECT_EQ(at(4, 0), qRgb(0, 0, 0));  // below the rectangle: not drawn
    EXPECT_EQ(at(0, 6), qRgb(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayAgreement,
                         ::testing::Values(Case{"grey", plugInModeGrayScale, 1},
                                           Case{"rgb", plugInModeRGBColor, 3},
                                           Case{"cmyk", plugInModeCMYKColor, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
