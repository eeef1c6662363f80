// The real 8-bit engine driven through the bridge and the working copy, end to
// end, on a small RGB image with two dark spots whose filter rectangle does
// not start at the image origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "BridgeTestHost.h"
#include "bridge/ZUVBridge.h"
#include "bridge/ZUVProxy.h"
#include "foundation/ZUVProgress.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
// The filter rectangle inside an 80 x 60 image.
constexpr VRect kFilterRect{5, 8, 5 + kHeight, 8 + kWidth};

struct Spot {
    int32_t row, col;  // top-left in working-copy coordinates; 3 x 3 pixels
};
constexpr Spot kSpots[] = {{10, 15}, {30, 45}};

bool inSpot(int32_t row, int32_t col) {
    for (const Spot& s : kSpots)
        if (row >= s.row && row < s.row + 3 && col >= s.col && col < s.col + 3) return true;
    return false;
}

// Background: a gentle gradient; spots: dark.
uint8_t background(int32_t row, int32_t col, int32_t channel) {
    return uint8_t(140 + channel * 10 + (row + col) / 8);
}

struct EngineFixture : ::testing::Test {
    BridgeTestHost host{80, 60, plugInModeRGBColor, 3, 8, kFilterRect};
    QImage intensity{kWidth, kHeight, QImage::Format_Grayscale8};
    QImage brush{kWidth, kHeight, QImage::Format_Grayscale8};

    void SetUp() override {
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                const int32_t row = y - kFilterRect.top, col = x - kFilterRect.left;
                for (int32_t c = 0; c < 3; ++c)
                    host.set<uint8_t>(x, y, c,
                                      inSpot(row, col) ? uint8_t(20) : background(row, col, c));
            }
        intensity.fill(128);
        brush.fill(128);
    }

    void runAllStages(ZUVProxy& proxy) {
        const QRectF all = proxy.proxyRect();
        const FilterSettings settings = DefaultFilterSettings();
        proxy.calculateMedianAndContrastDifference(all, settings, nullptr, std::nullopt, nullptr,
                                                   int32_t(intensity.bytesPerLine()));
        proxy.markDefects(all, settings.detectionIntensity, nullptr, intensity, brush);
        proxy.ignoreSmallDefects(all, settings.tileSize);
        proxy.writeOutData(all, brush);
        proxy.correctDefects(all);
    }
};

TEST_F(EngineFixture, SpotsAreFoundAndRemoved) {
    ZUVProxy proxy;
    ASSERT_TRUE(proxy.isFilterPrepare());
    ASSERT_EQ(proxy.width(), kWidth);
    ASSERT_EQ(proxy.height(), kHeight);
    // The copy holds the filter rectangle, not the image's top-left corner.
    EXPECT_EQ(proxy.proxyBytes()[0], background(0, 0, 0));
    EXPECT_EQ(proxy.proxyBytes()[(10 * kWidth + 15) * 4], 20);

    runAllStages(proxy);

    const uint8_t* defects = proxy.defectsBytes();
    const uint8_t* optimized = proxy.optimizedBytes();
    for (int32_t row = 0; row < kHeight; ++row)
        for (int32_t col = 0; col < kWidth; ++col) {
            const uint8_t flag = defects[row * kWidth + col];
            const uint8_t* px = optimized + (row * kWidth + col) * 4;
            if (inSpot(row, col)) {
                EXPECT_EQ(flag, 255) << row << "," << col;
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(px[c], background(row, col, c), 6) << row << "," << col;
            } else if (flag == 0) {
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_EQ(px[c], background(row, col, c)) << row << "," << col;
            }
            EXPECT_EQ(px[3], 0);
        }
    // Nothing far from the spots is flagged.
    int flagged = 0;
    for (int32_t i = 0; i < kWidth * kHeight; ++i) flagged += defects[i] == 255;
    EXPECT_LE(flagged, 2 * 9 * 2);
}

// The bridge's progress becomes the child of the progress current on the
// calling thread, the engine's row advances and restarts reach it, and a
// cancel of either the run or the bridge's progress stops the engine's pass
// under way.
TEST_F(EngineFixture, EngineReportsIntoTheRunsProgressAndHonoursItsCancel) {
    ZUVProxy proxy;
    ASSERT_TRUE(proxy.isFilterPrepare());
    const QRectF all = proxy.proxyRect();
    const FilterSettings settings = DefaultFilterSettings();
    proxy.calculateMedianAndContrastDifference(all, settings, nullptr, std::nullopt, nullptr,
                                               int32_t(intensity.bytesPerLine()));
    proxy.markDefects(all, settings.detectionIntensity, nullptr, intensity, brush);
    proxy.ignoreSmallDefects(all, settings.tileSize);

    const auto startRun = [](int64_t total) {
        auto run = ZUVProgress::discreteProgress(1);
        run->becomeCurrent(1);
        filterProgressStart(total);
        run->resignCurrent();
        return run;
    };
    const auto optimizedIsBlank = [&] {
        const uint8_t* p = proxy.optimizedBytes();
        return std::all_of(p, p + kWidth * kHeight * 4, [](uint8_t b) { return b == 0; });
    };

    struct Case {
        const char* name;
        std::function<void(ZUVProgress&)> cancel;
    } cancels[] = {
        {"the run is cancelled", [](ZUVProgress& run) { run.cancel(); }},
        {"the bridge's progress is cancelled", [](ZUVProgress&) { filterProgressCancel(); }},
    };
    for (const Case& c : cancels) {
        const auto run = startRun(kHeight);
        c.cancel(*run);
        proxy.writeOutData(all, brush);
        filterProgressEnd();
        EXPECT_TRUE(optimizedIsBlank()) << c.name;
    }

    // Both write-outs advance one unit a row: 2 of the 3 units a row.
    const auto run = startRun(3 * kHeight);
    proxy.writeOutData(all, brush);
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 2.0 / 3.0);
    EXPECT_FALSE(optimizedIsBlank());
    filterProgressEnd();
    EXPECT_DOUBLE_EQ(run->fractionCompleted(), 1.0);

    // The correction restarts the counts at its 48 levels, so a run started
    // with a far larger total still fills up as the sweeps advance.
    const auto correction = startRun(1'000'000);
    proxy.correctDefects(all);
    EXPECT_DOUBLE_EQ(correction->fractionCompleted(), 1.0);
    filterProgressEnd();
    filterProgressCancel();  // no progress any more: nothing happens
}

TEST_F(EngineFixture, SelectionDimsTheCopyOutsideIt) {
    std::vector<uint8_t> selection(80 * 60, 0);
    for (int32_t y = kFilterRect.top; y < kFilterRect.bottom; ++y)
        for (int32_t x = kFilterRect.left; x < kFilterRect.left + kWidth / 2; ++x)
            selection[y * 80 + x] = 255;
    host.select(selection);
    ZUVProxy proxy;
    ASSERT_TRUE(proxy.isFilterPrepare());
    const uint8_t* copy = proxy.proxyBytes();
    EXPECT_EQ(copy[(20 * kWidth + 5) * 4], background(20, 5, 0));
    EXPECT_EQ(copy[(20 * kWidth + 50) * 4], background(20, 50, 0) / 2);
}

TEST_F(EngineFixture, HostReadFailureLeavesTheCopyUnprepared) {
    host.advanceResult = memFullErr;
    ZUVProxy proxy;
    EXPECT_FALSE(proxy.isFilterPrepare());
    runAllStages(proxy);  // does nothing, and must not reach the engine
    EXPECT_TRUE(proxy.displayOriginal().isNull());
    EXPECT_TRUE(proxy.displayOptimized().isNull());
}

// Releasing the engine while a stage runs on the preview's queue (the working
// copy going away) cancels that stage and waits for it, instead of freeing
// the buffers under it (under ASan the unguarded release is a use after free).
TEST(BridgeRelease, DestroyWaitsForTheStageUnderWay) {
    constexpr int32_t w = 1200, h = 800;
    BridgeTestHost host{w, h, plugInModeRGBColor, 3, 8, {0, 0, h, w}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c)
                host.set<uint8_t>(x, y, c, uint8_t((x * 7 + y * 3 + c) % 251));
    ZUVProxy proxy;
    ASSERT_TRUE(proxy.isFilterPrepare());
    QImage intensity(w, h, QImage::Format_Grayscale8);
    intensity.fill(128);
    FilterSettings settings = DefaultFilterSettings();
    settings.tileSize = 50;

    auto run = ZUVProgress::discreteProgress(1);
    std::atomic<bool> started{false};
    auto observation = run->observeFractionCompleted([&](ZUVProgress&, double f) {
        if (f > 0) started.store(true);
    });
    std::thread queue([&] {
        run->becomeCurrent(1);
        proxy.progressStart(int64_t(3) * h);
        run->resignCurrent();
        proxy.calculateMedianAndContrastDifference(proxy.proxyRect(), settings, nullptr,
                                                   std::nullopt, nullptr,
                                                   int32_t(intensity.bytesPerLine()));
        proxy.progressEnd();
    });
    while (!started.load()) std::this_thread::yield();
    filterDestroy();
    queue.join();
    // Stages after the release do nothing.
    proxy.markDefects(proxy.proxyRect(), 8, nullptr, intensity, QImage());
    EXPECT_FALSE(filterBufferRefused());
}

}  // namespace
