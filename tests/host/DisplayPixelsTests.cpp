/*
 * Draws tiny 8-bit pixel maps through HostDisplayPixels into an RGBA buffer in memory and reads
 * the bytes back. Map borrows a test's vector as the source, while Target supplies the destination
 * bytes and the context that points at them, so both have to outlive the call. Because the buffer
 * starts out filled with a known byte, the tests can check where drawing stopped as well as what
 * was drawn.
 */
#include "DisplayPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// An RGBA target of w x h, every byte 1 so that untouched pixels show.
struct Target {
    // pixels is declared before context, so the buffer exists when its address is stored. The
    // context of a copied Target would still point at the first one's buffer.
    Target(int w, int h) : pixels(size_t(w) * h * 4, 1) {
        context = {pixels.data(), w * 4, w, h, 0, 0, h, w};
    }
    const uint8_t* at(int row, int col) const {
        return pixels.data() + (row * context.width + col) * 4;
    }
    std::vector<uint8_t> pixels;
    ZUVPlatformContext context;
};

// Lays the channels side by side: planeBytes steps to the next channel, colBytes to the next
// pixel, and rows have no padding. The map holds only a pointer into data; the cast drops const
// just to fill baseAddr.
PSPixelMap Map(int mode, const std::vector<uint8_t>& data, int channels, int width,
               VRect32 bounds) {
    PSPixelMap map{};
    map.version = 1;
    map.bounds = bounds;
    map.imageMode = mode;
    map.colBytes = channels;
    map.rowBytes = width * channels;
    map.planeBytes = 1;
    map.baseAddr = const_cast<uint8_t*>(data.data());
    return map;
}

struct ModeCase {
    const char* name;
    int mode;
    std::vector<uint8_t> pixel;
    uint8_t r, g, b;
};

TEST(DisplayPixels, ConvertsEachModeToRGB) {
    // CMYK bytes are inverted, 255 meaning no ink: in the half black row red is 255 * 128 / 255 =
    // 128 and green 128 * 128 / 255 = 64. Lab scales L* to 0..255 and shifts a and b by 128.
    const ModeCase cases[] = {
        {"grey", plugInModeGrayScale, {200}, 200, 200, 200},
        {"duotone", plugInModeDuotone, {17}, 17, 17, 17},
        {"RGB", plugInModeRGBColor, {10, 20, 30}, 10, 20, 30},
        {"CMYK no ink", plugInModeCMYKColor, {255, 255, 255, 255}, 255, 255, 255},
        {"CMYK full black", plugInModeCMYKColor, {255, 255, 255, 0}, 0, 0, 0},
        {"CMYK full cyan", plugInModeCMYKColor, {0, 255, 255, 255}, 0, 255, 255},
        {"CMYK half black", plugInModeCMYKColor, {255, 128, 255, 128}, 128, 64, 128},
        {"Lab white", plugInModeLabColor, {255, 128, 128}, 255, 255, 255},
        {"Lab black", plugInModeLabColor, {0, 128, 128}, 0, 0, 0},
        {"Lab mid grey", plugInModeLabColor, {137, 128, 128}, 128, 128, 128},  // L* 53.7
        {"Lab red", plugInModeLabColor, {138, 209, 198}, 255, 0, 0},  // sRGB red: L* 54.3 a 81 b 70
                                                                      // (D50)
    };
    for (const ModeCase& c : cases) {
        Target target(1, 1);
        const int channels = int(c.pixel.size());
        const PSPixelMap map = Map(c.mode, c.pixel, channels, 1, {0, 0, 1, 1});
        const VRect32 src{0, 0, 1, 1};
        ASSERT_EQ(HostDisplayPixels(&map, &src, 0, 0, &target.context), noErr) << c.name;
        const uint8_t* d = target.at(0, 0);
        EXPECT_NEAR(d[0], c.r, 2) << c.name;
        EXPECT_NEAR(d[1], c.g, 2) << c.name;
        EXPECT_NEAR(d[2], c.b, 2) << c.name;
        EXPECT_EQ(d[3], 255) << c.name;
    }
}

TEST(DisplayPixels, OffsetFilterRectangleNamesTheSamePixels) {
    // A 3 x 2 working copy of a filter rectangle starting at (100, 50): the
    // bounds are in image coordinates and so is the source rectangle.
    const std::vector<uint8_t> grey = {1, 2, 3, 4, 5, 6};
    const PSPixelMap map = Map(plugInModeGrayScale, grey, 1, 3, {100, 50, 102, 53});
    Target target(4, 3);
    const VRect32 src{101, 51, 102, 53};  // working-copy pixels (1, 1) and (1, 2)
    ASSERT_EQ(HostDisplayPixels(&map, &src, 0, 0, &target.context), noErr);
    // With the bounds starting at (100, 50), source pixel (101, 51) is index 1 * 3 + 1 = 4 of the
    // copy, value 5.
    EXPECT_EQ(target.at(0, 0)[0], 5);
    EXPECT_EQ(target.at(0, 1)[0], 6);
    EXPECT_EQ(target.at(0, 2)[0], 1) << "nothing beyond the source";
    EXPECT_EQ(target.at(1, 0)[0], 1);
}

TEST(DisplayPixels, ClipsToBoundsAndDestination) {
    const std::vector<uint8_t> grey(16, 9);
    const PSPixelMap map = Map(plugInModeGrayScale, grey, 1, 4, {0, 0, 4, 4});
    Target target(3, 3);
    target.context.destTop = 1;
    target.context.destLeft = 1;
    target.context.destBottom = 3;
    target.context.destRight = 3;
    const VRect32 src{-2, -2, 8, 8};  // only the bounds are drawn
    ASSERT_EQ(HostDisplayPixels(&map, &src, 2, 2, &target.context), noErr);
    // srcRect's top-left (-2, -2) lands at (1 + 2, 1 + 2); pixel (0, 0) of the
    // bounds at (5, 5): outside the 3 x 3 target, so nothing is drawn.
    for (size_t i = 0; i < target.pixels.size(); ++i) ASSERT_EQ(target.pixels[i], 1) << i;

    // Now the source corner lands at (1 - 2, 1 - 2) = (-1, -1), which puts pixel (0, 0) of the
    // bounds at (1, 1) and pixel (1, 1) at (2, 2).
    ASSERT_EQ(HostDisplayPixels(&map, &src, -2, -2, &target.context), noErr);
    EXPECT_EQ(target.at(0, 0)[0], 1) << "outside the destination area";
    EXPECT_EQ(target.at(1, 1)[0], 9);
    EXPECT_EQ(target.at(2, 2)[0], 9);
}

TEST(DisplayPixels, RefusesWhatItCannotDraw) {
    const std::vector<uint8_t> grey(4, 0);
    PSPixelMap map = Map(plugInModeRGB48, grey, 1, 2, {0, 0, 2, 2});
    Target target(2, 2);
    const VRect32 src{0, 0, 2, 2};
    EXPECT_NE(HostDisplayPixels(&map, &src, 0, 0, &target.context), noErr);
    // The mode is made drawable again first, so that the null arguments, and after them the
    // version, are the only reasons left to refuse.
    map.imageMode = plugInModeGrayScale;
    EXPECT_NE(HostDisplayPixels(&map, &src, 0, 0, nullptr), noErr);
    EXPECT_NE(HostDisplayPixels(nullptr, &src, 0, 0, &target.context), noErr);
    map.version = 2;
    EXPECT_NE(HostDisplayPixels(&map, &src, 0, 0, &target.context), noErr);
}

}  // namespace
