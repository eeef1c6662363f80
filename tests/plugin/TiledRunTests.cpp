// The final run over the host's tiles against the same run as one tile: with
// each tile grown by the engine's reach, every pixel must come out the same,
// whatever the tile shape, tile size, polarity, selection and mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FilterBase.h"
#include "PluginFixture.h"
#include "ZUVOperation.h"

using namespace ZUVPlugin;

namespace {

// A noisy scan with dust: spots of one to a few pixels, thin scratches that
// cross tile edges, and larger blots, dark and bright. Sample values are on
// the 8-bit scale; 16-bit images take them times 128 plus low-bit noise.
std::vector<int32_t> DustyScene(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    const auto uniform = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    std::vector<int32_t> v(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            v[size_t(y) * width + x] = 90 + (x * 60) / width + (y * 30) / height + uniform(-5, 5);
    const auto put = [&](int32_t x, int32_t y, int32_t value) {
        if (x >= 0 && y >= 0 && x < width && y < height) v[size_t(y) * width + x] = value;
    };
    const int32_t area = width * height;
    for (int32_t n = 0; n < area / 150; ++n) {  // spots
        const int32_t x = uniform(0, width - 1), y = uniform(0, height - 1);
        const int32_t value = uniform(0, 1) ? uniform(5, 40) : uniform(200, 250);
        const int32_t r = uniform(0, 2);
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx)
                if (std::abs(dx) + std::abs(dy) <= r + 1) put(x + dx, y + dy, value);
    }
    for (int32_t n = 0; n < area / 1500; ++n) {  // scratches
        const int32_t x = uniform(0, width - 1), y = uniform(0, height - 1);
        const int32_t length = uniform(6, 70);
        const int32_t sx = uniform(-1, 1), sy = sx == 0 ? 1 : uniform(-1, 1);
        const int32_t value = uniform(0, 1) ? uniform(20, 50) : uniform(190, 230);
        for (int32_t i = 0; i < length; ++i) put(x + i * sx, y + i * sy, value);
    }
    for (int32_t n = 0; n < area / 8000 + 1;
         ++n) {  // blots, some deeper than the correction reaches
        const int32_t x = uniform(0, width - 1), y = uniform(0, height - 1);
        const int32_t w = uniform(8, 70), h = uniform(8, 70);
        const int32_t value = uniform(0, 1) ? 15 : 235;
        for (int32_t dy = 0; dy < h; ++dy)
            for (int32_t dx = 0; dx < w; ++dx) put(x + dx, y + dy, value + uniform(-2, 2));
    }
    return v;
}

enum Polarity { kDark = 1, kBright = 2, kBoth = 3 };

struct TiledCase {
    const char* name;
    int32_t width, height;
    VRect filterRect;  // all zero: the whole image
    int32_t tileW, tileH;
    int32_t tileSize;
    Polarity polarity;
    int32_t depth;  // 8 or 16
    int16_t planes;
    bool selection;  // a host selection with holes
    bool mask;       // a mask plane and an intensity map
};

class TiledRunTest : public PluginTest, public ::testing::WithParamInterface<TiledCase> {
protected:
    void SetUp() override {
        const TiledCase& c = GetParam();
        const int16_t mode = c.planes == 1
                                 ? (c.depth == 16 ? plugInModeGray16 : plugInModeGrayScale)
                                 : (c.depth == 16 ? plugInModeRGB48 : plugInModeRGBColor);
        host.setImage(c.width, c.height, mode, c.planes, c.depth);
        rect = RectIsNull(c.filterRect) ? VRect{0, 0, c.height, c.width} : c.filterRect;
        host.setFilterRect(rect);

        std::mt19937 random(uint32_t(c.width * 31 + c.height));
        const std::vector<int32_t> scene =
            DustyScene(c.width, c.height, uint32_t(c.width + c.height));
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                for (int16_t p = 0; p < c.planes; ++p) {
                    // The channels differ a little, so the grey is a true mean.
                    const int32_t value =
                        std::clamp(scene[size_t(y) * c.width + x] + 3 * p, 0, 255);
                    uint8_t* px = const_cast<uint8_t*>(host.inputPixel(x, y));
                    if (c.depth == 16)
                        reinterpret_cast<uint16_t*>(px)[p] =
                            uint16_t(value * 128 + int32_t(random() % 128));
                    else
                        px[p] = uint8_t(value);
                }

        settings = DefaultFilterSettings();
        settings.tileSize = c.tileSize;
        settings.darkDefects = (c.polarity & kDark) != 0;
        settings.brightDefects = (c.polarity & kBright) != 0;
        settings.detectionIntensity = 12;

        const int32_t w = RectWidth(rect), h = RectHeight(rect);
        area = {0, 0, h, w};
        if (c.selection) {
            // Selected except for a band and a block; partly selected bytes
            // count as selected.
            std::vector<uint8_t> s(size_t(c.width) * c.height, 255);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x) {
                    if ((x + 2 * y) % 53 < 6) s[size_t(y) * c.width + x] = 0;
                    if (x % 40 < 12 && y % 30 < 9) s[size_t(y) * c.width + x] = 1;
                }
            host.setSelection(std::move(s));
        }
        if (c.mask) {
            // An ellipse of 255 with a ring of 128 around it, off centre, so
            // that its bounds (the area) leave parts of the rectangle out.
            stride = w + 5;
            maskPlane.assign(size_t(stride) * h, 0);
            intensityPlane.assign(maskPlane.size(), 0);
            const double cx = w * 0.55, cy = h * 0.45, rx = w * 0.4, ry = h * 0.38;
            VRect bounds{h, w, 0, 0};
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const double d =
                        (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry);
                    const uint8_t m = d < 0.8 ? 255 : d < 1.0 ? 128 : 0;
                    maskPlane[size_t(y) * stride + x] = m;
                    intensityPlane[size_t(y) * stride + x] = uint8_t((x * 7 + y * 3) % 256);
                    if (m != 0)
                        bounds = {std::min(bounds.top, y), std::min(bounds.left, x),
                                  std::max(bounds.bottom, y + 1), std::max(bounds.right, x + 1)};
                }
            area = bounds;
        }
    }

    // The run over host tiles of w x h; the output as the host holds it.
    std::vector<uint8_t> run(int32_t w, int32_t h, int abortAt = 0, OSErr* result = nullptr) {
        host.setTiles(w, h);
        host.output.assign(host.output.size(), FakeHost::kOutputPoison);
        host.progress.clear();
        host.abortCalls = 0;
        host.abortAtCall = abortAt;
        const TiledCase& c = GetParam();
        OSErr err;
        {
            SuitesOfCall suites(host);
            err = PerformFilter(settings, area, stride, c.mask ? maskPlane.data() : nullptr,
                                c.mask ? intensityPlane.data() : nullptr, false);
            host.commitOutput();
        }
        if (result)
            *result = err;
        else
            EXPECT_EQ(err, noErr);
        return host.output;
    }
    std::vector<uint8_t> oneTile() { return run(RectWidth(rect), RectHeight(rect)); }

    // Pixels of r (image coordinates) where the two outputs differ.
    int64_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                      const VRect& r) const {
        const size_t px = host.pixelBytes();
        int64_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const size_t at = (size_t(y) * host.imageWidth + x) * px;
                n += std::memcmp(&a[at], &b[at], px) != 0;
            }
        return n;
    }
    VRect tileAt(int32_t n) const {
        const TiledCase& c = GetParam();
        const int32_t cols = (RectWidth(rect) + c.tileW - 1) / c.tileW;
        VRect t{rect.top + n / cols * c.tileH, rect.left + n % cols * c.tileW, 0, 0};
        t.bottom = std::min(t.top + c.tileH, rect.bottom);
        t.right = std::min(t.left + c.tileW, rect.right);
        return t;
    }

    VRect rect{}, area{};
    int32_t stride = 0;
    std::vector<uint8_t> maskPlane, intensityPlane;
    FilterSettings settings{};
};

TEST_P(TiledRunTest, TiledOutputEqualsTheOneTileRunPixelForPixel) {
    const TiledCase& c = GetParam();
    const std::vector<uint8_t> whole = oneTile();
    const std::vector<uint8_t> input = host.input;
    // The scene gives the run work to do.
    ASSERT_GT(differing(whole, input, rect), 20);

    const std::vector<uint8_t> tiled = run(c.tileW, c.tileH);
    const int32_t rows = (RectHeight(rect) + c.tileH - 1) / c.tileH;
    const int32_t cols = (RectWidth(rect) + c.tileW - 1) / c.tileW;
    ASSERT_EQ(host.progress.size(), size_t(rows * cols));
    EXPECT_EQ(host.progress.back(), std::make_pair(rows * cols, rows * cols));
    EXPECT_EQ(differing(tiled, whole, {0, 0, c.height, c.width}), 0);
}

TEST_P(TiledRunTest, CancelLeavesTheTilesBeforeItFilteredAndTheRestUntouched) {
    const TiledCase& c = GetParam();
    const int32_t tiles =
        ((RectHeight(rect) + c.tileH - 1) / c.tileH) * ((RectWidth(rect) + c.tileW - 1) / c.tileW);
    if (tiles < 3) GTEST_SKIP() << "one or two tiles";
    const std::vector<uint8_t> whole = oneTile();
    const int k = int(tiles / 2);
    OSErr err = noErr;
    const std::vector<uint8_t> cancelled = run(c.tileW, c.tileH, k, &err);
    EXPECT_EQ(err, userCanceledErr);
    ASSERT_EQ(host.progress.size(), size_t(k));
    const std::vector<uint8_t> untouched(host.output.size(), FakeHost::kOutputPoison);
    for (int32_t n = 0; n < tiles; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(differing(cancelled, n < k ? whole : untouched, tileAt(n)), 0);
    }
}

// Reach by tile size: 1 -> 33, 8 -> 50, 30 -> 93, 100 -> 191.
const TiledCase kCases[] = {
    // name, image, filter rect, host tile, tile size, polarity, depth, planes, selection, mask
    {"T1SmallTilesGrey8", 97, 61, {}, 16, 16, 1, kBoth, 8, 1, false, false},
    {"T1OnePixelLastColumnAndRow", 145, 91, {}, 48, 30, 1, kDark, 16, 3, false, true},
    {"T8TilesSmallerThanReach", 160, 120, {}, 24, 17, 8, kBoth, 8, 3, false, false},
    {"T8OnePixelLastColumn16", 193, 150, {}, 48, 50, 8, kBright, 16, 3, true, false},
    {"T8SelectionAndMask", 200, 160, {}, 64, 40, 8, kBoth, 16, 1, true, true},
    {"T8OffsetFilterRect", 230, 170, {11, 7, 161, 218}, 70, 37, 8, kDark, 8, 3, true, true},
    {"T8OneRowTiles", 120, 90, {}, 120, 1, 8, kBoth, 8, 1, false, false},
    {"T8OneColumnTiles", 100, 70, {}, 1, 70, 8, kBright, 8, 1, false, true},
    {"T30WideTiles", 260, 180, {}, 100, 20, 30, kBoth, 16, 3, false, false},
    {"T30OnePixelLastColumnMask", 201, 160, {}, 50, 64, 30, kBright, 8, 3, false, true},
    {"T30OffsetSelection", 240, 200, {20, 30, 190, 231}, 40, 40, 30, kDark, 16, 1, true, false},
    {"T100SmallTiles", 220, 160, {}, 64, 64, 100, kBoth, 16, 3, false, false},
    {"T100OnePixelLastRowSelectionMask", 250, 193, {}, 90, 64, 100, kDark, 8, 3, true, true},
    {"T100TallTiles", 200, 150, {}, 30, 150, 100, kBright, 8, 1, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TiledRunTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
