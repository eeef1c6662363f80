// Helpers shared by the engine tests: interleaved test images, sample scales,
// a recorder for the engine's callbacks, and a way to put a chosen pattern of
// defect flags into an engine through its own stages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "FakeBufferSuite.h"
#include "ZUVDissolve.h"

namespace zuvtest {

constexpr int16_t kRGB = 0;
constexpr int16_t kCMYK = 2;
constexpr int16_t kLab = 3;
constexpr int16_t kGrey = 4;

// A sample of type T for an 8-bit level: the 16-bit engine's scale is
// 0..32768 (level x 128), float samples are the inverse of the float grey
// exponent, (level / 255) ^ 1.8, so their grey is the level again.
template <typename T>
T FromLevel(double level);
template <>
inline uint8_t FromLevel<uint8_t>(double level) {
    return uint8_t(level);
}
template <>
inline uint16_t FromLevel<uint16_t>(double level) {
    return uint16_t(level * 128.0);
}
template <>
inline float FromLevel<float>(double level) {
    return std::pow(float(level / 255.0), 1.8f);
}

// One level of the engine's grey scale, as a grey value of T.
template <typename T>
double LevelScale() {
    return std::is_same_v<T, uint16_t> ? 128.0 : 1.0;
}

// Interleaved pixels, rows without padding unless asked.
template <typename T>
struct Image {
    Image(int32_t width, int32_t height, int16_t channels, int32_t padPixels = 0)
        : width(width),
          height(height),
          channels(channels),
          stride(width + padPixels),
          samples(size_t(stride) * height * channels, T(0)) {}

    T* at(int32_t y, int32_t x) { return &samples[(size_t(y) * stride + x) * channels]; }
    const T* at(int32_t y, int32_t x) const {
        return &samples[(size_t(y) * stride + x) * channels];
    }
    void setPixel(int32_t y, int32_t x, T value) {
        for (int16_t c = 0; c < channels; ++c) at(y, x)[c] = value;
    }
    void fill(T value) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) setPixel(y, x, value);
    }
    int32_t rowBytes() const { return stride * channels * int32_t(sizeof(T)); }
    int32_t colBytes() const { return channels * int32_t(sizeof(T)); }
    VRect rect() const { return {0, 0, height, width}; }
    VSize size() const { return {width, height}; }
    void* data() { return samples.data(); }
    const void* data() const { return samples.data(); }

    int32_t width, height;
    int16_t channels;
    int32_t stride;  // pixels from one row to the next
    std::vector<T> samples;
};

// Counts the engine's callbacks (they come from several threads at once).
struct CallbackRecorder {
    std::atomic<int> abortQuestions{0};
    std::atomic<int> advances{0};  // sum of the advance counts
    std::atomic<int> advanceCalls{0};
    std::atomic<int> starts{0};
    std::atomic<bool> abort{false};
    std::mutex mutex;
    std::vector<std::string> events;  // "start 48", "advance 1", in call order
    bool recordEvents = false;

    void install(FilterBase& engine) {
        engine.setCallbacks(
            [this] {
                ++abortQuestions;
                return abort.load();
            },
            [this](int32_t total) {
                ++starts;
                note("start " + std::to_string(total));
            },
            [this](int32_t count) {
                advances += count;
                ++advanceCalls;
                note("advance " + std::to_string(count));
            });
    }
    void reset() {
        abortQuestions = 0;
        advances = 0;
        advanceCalls = 0;
        starts = 0;
        events.clear();
    }

private:
    void note(const std::string& event) {
        if (!recordEvents) return;
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
};

inline FilterSettings Settings(bool dark, bool bright, int32_t tileSize) {
    FilterSettings settings = DefaultFilterSettings();
    settings.darkDefects = dark;
    settings.brightDefects = bright;
    settings.tileSize = tileSize;
    return settings;
}

// The CPU median and contrast stage over a whole prepared image (tile = the
// image, origin zero, plane rows as long as the image's).
template <typename Engine>
void CPUStageOverAll(Engine& engine, const FilterSettings& settings, VSize size,
                     const uint8_t* mask = nullptr) {
    const VRect all{0, 0, size.height, size.width};
    engine.CPUMedianAndContrastDifference(all, mask, size.width, settings, size, 0, VPointZero,
                                          VPointZero);
}

// Puts exactly the flags `flagged(y, x)` into the engine's defect buffer over
// a prepared image of `size`, through the engine's own stages: flagged pixels
// are bright (200) in a field of 100, the medians are taken 50 pixels apart so
// that each is the field's value, and the selection mask lets only the chosen
// pixels be marked, with an intensity map that marks any contrast. Patterns
// must be sparse on that 50-pixel grid (each of them is). Answers whether the
// flags came out as asked.
template <typename T>
::testing::AssertionResult PutFlags(Dissolve<T>& engine, int16_t channels, VSize size,
                                    const std::function<bool(int32_t, int32_t)>& flagged) {
    Image<T> image(size.width, size.height, channels);
    std::vector<uint8_t> mask(size_t(size.width) * size.height, 0);
    const std::vector<uint8_t> intensity(mask.size(), 255);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            const bool on = flagged(y, x);
            image.setPixel(y, x, FromLevel<T>(on ? 200 : 100));
            mask[size_t(y) * size.width + x] = on ? 255 : 0;
        }
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    CPUStageOverAll(engine, Settings(false, true, 50), size);
    engine.MarkDefects(mask.data(), nullptr, 0, size, 0, 8, intensity.data(), nullptr, size.width,
                       VPointZero);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            if (engine.defectAt(y, x) != flagged(y, x))
                return ::testing::AssertionFailure() << "flag at (" << y << ", " << x << ")";
    return ::testing::AssertionSuccess();
}

// Grey levels of a flat-ish field (100, noise of +-3) with isolated specks of
// random strength in both directions (one pixel in 30), so that contrasts
// spread over the whole range 0..1.
inline std::vector<int> SpeckledLevels(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-3, 3), strength(-90, 150), speck(0, 29);
    std::vector<int> levels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            int level = 100 + x / 8 + noise(random);
            if (speck(random) == 0) level += strength(random);
            levels[size_t(y) * width + x] = std::clamp(level, 0, 245);
        }
    return levels;
}

// Rows of '#' (flagged) and '.' as a predicate.
inline std::function<bool(int32_t, int32_t)> Pattern(const std::vector<std::string>& rows,
                                                     int32_t top = 0, int32_t left = 0) {
    return [rows, top, left](int32_t y, int32_t x) {
        const int32_t r = y - top, c = x - left;
        if (r < 0 || r >= int32_t(rows.size())) return false;
        if (c < 0 || c >= int32_t(rows[r].size())) return false;
        return rows[r][c] == '#';
    };
}

}  // namespace zuvtest
