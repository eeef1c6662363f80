// The engine's marking, small-defect removal, write-out, correction and
// dimming stages against the engine as first written (namespace reference):
// the same inputs must give byte-identical outputs and the same progress and
// cancellation units, at every pixel type, with flag patterns from sparse
// specks to blobs deeper than the correction reaches, and for passes that lie
// inside a larger prepared rectangle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include <tbb/task_arena.h>

#include "OracleTestSupport.h"

namespace {

using namespace zuvtest;

// ---- Flag patterns ----

using Flags = std::function<bool(int32_t, int32_t)>;  // in pass coordinates

struct PatternCase {
    const char* name;
    // Builds the pattern for a pass of the given size.
    std::function<Flags(VSize, uint32_t seed)> make;
};

Flags RandomFlags(VSize size, uint32_t seed, double density) {
    auto flags = std::make_shared<std::vector<uint8_t>>(size_t(size.width) * size.height);
    std::mt19937 random(seed);
    std::bernoulli_distribution on(density);
    for (auto& f : *flags) f = on(random);
    return
        [flags, size](int32_t y, int32_t x) { return (*flags)[size_t(y) * size.width + x] != 0; };
}

const PatternCase kPatterns[] = {
    {"Sparse", [](VSize s, uint32_t seed) { return RandomFlags(s, seed, 0.03); }},
    {"Medium", [](VSize s, uint32_t seed) { return RandomFlags(s, seed, 0.35); }},
    {"Dense", [](VSize s, uint32_t seed) { return RandomFlags(s, seed, 0.8); }},
    // A blob more than 30 pixels deep (its centre survives ten sweeps), one
    // across the pass's corner, and thin diagonal lines that are connected
    // only through corners.
    {"BlobsAndLines",
     [](VSize s, uint32_t) -> Flags {
         return [s](int32_t y, int32_t x) {
             const bool blob = y >= 8 && y < 78 && x >= 20 && x < 92;
             const bool corner = y < 6 && x < 9;
             const bool edge = x == s.width - 1 && y > 40;
             const bool diagonal = x > 95 && (x - y) % 7 == 0;
             const bool antiDiagonal = y > 80 && (x + y) % 5 == 0;
             const bool comb = y >= 84 && y < 90 && x < 20 && (x % 3 == 0 || y == 89);
             return blob || corner || edge || diagonal || antiDiagonal || comb;
         };
     }},
    {"Everything", [](VSize, uint32_t) -> Flags { return [](int32_t, int32_t) { return true; }; }},
    {"Nothing", [](VSize, uint32_t) -> Flags { return [](int32_t, int32_t) { return false; }; }},
};

// The prepared rectangle has a margin around the pass so that the pass's
// origin is not (0, 0) and flags may touch the pass's edges.
constexpr VPoint kOrigin{3, 5};
constexpr VSize kPass{130, 100};
constexpr VSize kPrepared{kPass.width + 9, kPass.height + 6};

// Puts exactly `flags` (pass coordinates, at kOrigin) into an engine through
// its own stages: flagged pixels one level above a flat field, medians taken
// so far apart that all eight outer samples are the field at the prepared
// rectangle's border, a selection mask admitting only the flagged pixels and
// an intensity map that marks any contrast (a one-level difference stays
// under the contrast threshold, so every contrast is a quarter level).
template <typename Engine, typename T>
void SeedFlags(Engine& engine, int16_t channels, const Flags& flags) {
    const VSize size = kPrepared;
    Image<T> image(size.width, size.height, channels);
    std::vector<uint8_t> mask(size_t(size.width) * size.height, 0);
    const std::vector<uint8_t> intensity(mask.size(), 255);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            const int32_t py = y - kOrigin.v, px = x - kOrigin.h;
            const bool on =
                py >= 0 && py < kPass.height && px >= 0 && px < kPass.width && flags(py, px);
            image.setPixel(y, x, FromLevel<T>(on ? 101 : 100));
            mask[size_t(y) * size.width + x] = on ? 255 : 0;
        }
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    engine.CPUMedianAndContrastDifference(image.rect(), mask.data(), size.width,
                                          Settings(true, true, 1000), size, 0, VPointZero,
                                          VPointZero);
    engine.MarkDefects(mask.data(), nullptr, 0, size, 0, 8, intensity.data(), nullptr, size.width,
                       VPointZero);
}

// Both engines with the same flags, checked against the pattern.
template <typename T>
struct EnginePair {
    EnginePair(int16_t channels, const Flags& flags)
        : channels(channels), fast(kRGB, channels), oracle(kRGB, channels) {
        SeedFlags<Dissolve<T>, T>(fast, channels, flags);
        SeedFlags<reference::Dissolve<T>, T>(oracle, channels, flags);
    }
    ::testing::AssertionResult FlagsAre(const Flags& flags) const {
        for (int32_t y = 0; y < kPass.height; ++y)
            for (int32_t x = 0; x < kPass.width; ++x)
                if (fast.defectAt(y + kOrigin.v, x + kOrigin.h) != flags(y, x) ||
                    oracle.defectAt(y + kOrigin.v, x + kOrigin.h) != flags(y, x))
                    return ::testing::AssertionFailure() << "seeded flag at " << y << ", " << x;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult SameFlags() const {
        for (int32_t y = 0; y < kPrepared.height; ++y)
            for (int32_t x = 0; x < kPrepared.width; ++x)
                if (fast.defectAt(y, x) != oracle.defectAt(y, x))
                    return ::testing::AssertionFailure() << "flag at " << y << ", " << x;
        return ::testing::AssertionSuccess();
    }

    int16_t channels;
    FakeBufferSuite suite;  // before the engines: they release their buffers into it
    Dissolve<T> fast;
    reference::Dissolve<T> oracle;
};

// Fine detail and noise in every channel: every sample differs, so a fill
// from the wrong sources or with other weights shows.
template <typename T>
Image<T> DetailedImage(VSize size, int16_t channels, uint32_t seed, int32_t padPixels = 0) {
    Image<T> image(size.width, size.height, channels, padPixels);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            for (int16_t c = 0; c < channels; ++c) {
                const int level =
                    120 + ((x * 7 + y * 3 + c * 11) % 40) + ((x ^ y) & 8) * 5 + noise(random);
                image.at(y, x)[c] = FromLevel<T>(std::clamp(level, 0, 255));
            }
    // Pad samples carry a value of their own, so writes beyond a row show.
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = size.width; x < image.stride; ++x)
            for (int16_t c = 0; c < channels; ++c) image.at(y, x)[c] = FromLevel<T>(7);
    return image;
}

template <typename T>
bool SameSamples(const Image<T>& a, const Image<T>& b) {
    return a.samples.size() == b.samples.size() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(T)) == 0;
}

// ---- The stages over seeded flags ----

struct StageCase {
    PatternCase pattern;
    int16_t channels;
    uint32_t seed;
};

std::vector<StageCase> StageCases() {
    std::vector<StageCase> cases;
    uint32_t seed = 1;
    for (const PatternCase& pattern : kPatterns)
        for (int16_t channels : {1, 3, 4}) cases.push_back({pattern, channels, seed++});
    return cases;
}

template <typename T>
class FastStagesTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(FastStagesTest, SampleTypes);

TYPED_TEST(FastStagesTest, SmallDefectRemovalMatchesAtEveryTileSize) {
    using T = TypeParam;
    for (const StageCase& c : StageCases()) {
        SCOPED_TRACE(std::string(c.pattern.name) + " channels " + std::to_string(c.channels));
        const Flags flags = c.pattern.make(kPass, c.seed);
        for (int32_t tileSize : {1, 3, 8, 20, 50}) {
            EnginePair<T> pair(c.channels, flags);
            ASSERT_TRUE(pair.FlagsAre(flags));
            pair.fast.IgnoreSmallDefects(kPass, tileSize, kOrigin);
            pair.oracle.IgnoreSmallDefects(kPass, tileSize, kOrigin);
            ASSERT_TRUE(pair.SameFlags()) << "tile size " << tileSize;
        }
    }
}

TYPED_TEST(FastStagesTest, CorrectionMatchesWithItsProgressUnits) {
    using T = TypeParam;
    for (const StageCase& c : StageCases()) {
        SCOPED_TRACE(std::string(c.pattern.name) + " channels " + std::to_string(c.channels));
        EnginePair<T> pair(c.channels, c.pattern.make(kPass, c.seed));
        // Rows padded, and for one case pixels wider than their samples.
        const int16_t stored = c.channels == 3 ? 4 : c.channels;
        Image<T> fastData = DetailedImage<T>(kPass, stored, c.seed, 2);
        Image<T> oracleData = fastData;
        const Image<T> before = fastData;

        CallbackRecorder fastCalls, oracleCalls;
        fastCalls.recordEvents = oracleCalls.recordEvents = true;
        fastCalls.install(pair.fast);
        oracleCalls.install(pair.oracle);
        pair.fast.CorrectDefects(fastData.data(), fastData.rowBytes(), fastData.colBytes(), kPass,
                                 kOrigin);
        pair.oracle.CorrectDefects(oracleData.data(), oracleData.rowBytes(), oracleData.colBytes(),
                                   kPass, kOrigin);
        ASSERT_TRUE(SameSamples(fastData, oracleData));
        EXPECT_EQ(fastCalls.events, oracleCalls.events);
        EXPECT_EQ(fastCalls.abortQuestions, oracleCalls.abortQuestions);
        // Without a defect or without a clean pixel nothing is filled.
        const std::string name = c.pattern.name;
        if (name != "Nothing" && name != "Everything") {
            EXPECT_FALSE(SameSamples(fastData, before));
        }
        // The flags stay for another write-out.
        EXPECT_TRUE(pair.SameFlags());
    }
}

TYPED_TEST(FastStagesTest, WriteOutsMatchWithAndWithoutBrushArea) {
    using T = TypeParam;
    for (const StageCase& c : StageCases()) {
        SCOPED_TRACE(std::string(c.pattern.name) + " channels " + std::to_string(c.channels));
        EnginePair<T> pair(c.channels, c.pattern.make(kPass, c.seed));
        // The planes are wider than the pass and the pass starts inside them.
        const int32_t planeRowBytes = kPass.width + 11;
        const int32_t maskOffset = 2 * planeRowBytes + 4;
        std::vector<uint8_t> brush(size_t(planeRowBytes) * (kPass.height + 4));
        std::mt19937 random(c.seed);
        for (auto& b : brush) b = random() % 3 == 0 ? 255 : uint8_t(random() % 255);
        for (const uint8_t* brushPlane :
             {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(brush.data())}) {
            const int16_t stored = c.seed % 2 == 0 ? c.channels : int16_t(c.channels + 1);
            const Image<T> in = DetailedImage<T>(kPass, stored, c.seed, 1);
            Image<T> fastOut = DetailedImage<T>(kPass, stored, c.seed + 100, 3);
            Image<T> oracleOut = fastOut;
            CallbackRecorder fastCalls, oracleCalls;
            fastCalls.install(pair.fast);
            oracleCalls.install(pair.oracle);
            pair.fast.WriteOutData(in.data(), in.rowBytes(), in.colBytes(), fastOut.data(),
                                   fastOut.rowBytes(), fastOut.colBytes(), kPass, maskOffset,
                                   brushPlane, planeRowBytes);
            pair.oracle.WriteOutData(in.data(), in.rowBytes(), in.colBytes(), oracleOut.data(),
                                     oracleOut.rowBytes(), oracleOut.colBytes(), kPass, maskOffset,
                                     brushPlane, planeRowBytes);
            ASSERT_TRUE(SameSamples(fastOut, oracleOut)) << (brushPlane ? "brush" : "no brush");

            const int32_t outRowBytes = kPass.width + 5;
            std::vector<uint8_t> fastMap(size_t(outRowBytes) * kPass.height, 77);
            std::vector<uint8_t> oracleMap = fastMap;
            pair.fast.WriteOutDefects(fastMap.data(), outRowBytes, kPass, maskOffset, brushPlane,
                                      planeRowBytes, kOrigin);
            pair.oracle.WriteOutDefects(oracleMap.data(), outRowBytes, kPass, maskOffset,
                                        brushPlane, planeRowBytes, kOrigin);
            ASSERT_EQ(fastMap, oracleMap) << (brushPlane ? "brush" : "no brush");
            EXPECT_EQ(fastCalls.advances, oracleCalls.advances);
            EXPECT_EQ(fastCalls.abortQuestions, oracleCalls.abortQuestions);
        }
    }
}

// ---- Marking over real contrasts ----

// A speckled image with fine detail: contrasts over the whole range 0..1.
// Both engines compute their own contrasts, which must agree before their
// flags are compared.
TYPED_TEST(FastStagesTest, MarkingMatchesForEveryPlaneCombination) {
    using T = TypeParam;
    const int32_t width = 1300, height = 40;  // more than one 1024-column abort chunk
    const std::vector<int> levels = SpeckledLevels(width, height, 5);
    Image<T> image(width, height, 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.setPixel(y, x, FromLevel<T>(levels[size_t(y) * width + x]));
    PreparedPair<T> pair(image);
    auto& [suite, fast, oracle] = pair;
    const FilterSettings settings = Settings(true, true, 4);
    CPUStageOverAll(fast, settings, image.size());
    CPUStageOverAll(oracle, settings, image.size());
    // Marking is compared where both engines hold the very same contrast;
    // the median and contrast stage has tests of its own.
    std::vector<uint8_t> sameContrast(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const float a = fast.contrastAt(y, x), b = oracle.contrastAt(y, x);
            sameContrast[size_t(y) * width + x] = std::memcmp(&a, &b, sizeof(float)) == 0;
        }
    ASSERT_GT(std::count(sameContrast.begin(), sameContrast.end(), 1), width * height / 2);

    // Planes wider than the pass, random bytes with the special values
    // 0, 254, 255 frequent; the pass is a sub-rectangle at an origin.
    const int32_t planeRowBytes = width + 7;
    const VSize pass{width - 9, height - 5};
    const VPoint origin{4, 6};
    const int32_t maskOffset = planeRowBytes + 3;
    std::mt19937 random(11);
    const auto plane = [&](int32_t rowBytes, int32_t rows) {
        std::vector<uint8_t> bytes(size_t(rowBytes) * rows);
        const uint8_t special[] = {0, 1, 127, 128, 254, 255};
        for (auto& b : bytes) b = random() % 2 ? special[random() % 6] : uint8_t(random());
        return bytes;
    };
    const auto mask = plane(planeRowBytes, height + 2);
    const auto brush = plane(planeRowBytes, height + 2);
    const auto intensity = plane(planeRowBytes, height + 2);
    const int32_t selectionRowBytes = pass.width + 2;
    const auto selection = plane(selectionRowBytes, pass.height);

    for (int32_t combination = 0; combination < 16; ++combination)
        for (int32_t detectionIntensity : {1, 8, 20}) {
            SCOPED_TRACE("planes " + std::to_string(combination) + " intensity " +
                         std::to_string(detectionIntensity));
            const uint8_t* m = combination & 1 ? mask.data() : nullptr;
            const uint8_t* s = combination & 2 ? selection.data() : nullptr;
            const uint8_t* b = combination & 4 ? brush.data() : nullptr;
            const uint8_t* i = combination & 8 ? intensity.data() : nullptr;
            fast.MarkDefects(m, s, selectionRowBytes, pass, maskOffset, detectionIntensity, i, b,
                             planeRowBytes, origin);
            oracle.MarkDefects(m, s, selectionRowBytes, pass, maskOffset, detectionIntensity, i, b,
                               planeRowBytes, origin);
            // Only the pass is marked; outside it the flags were never written.
            int flagged = 0;
            for (int32_t y = origin.v; y < origin.v + pass.height; ++y)
                for (int32_t x = origin.h; x < origin.h + pass.width; ++x) {
                    if (!sameContrast[size_t(y) * width + x]) continue;
                    ASSERT_EQ(fast.defectAt(y, x), oracle.defectAt(y, x)) << y << ", " << x;
                    flagged += fast.defectAt(y, x);
                }
            if (combination == 8 && detectionIntensity == 20) {
                EXPECT_GT(flagged, 0);
            }
        }
}

TYPED_TEST(FastStagesTest, SelectionDimmingMatches) {
    using T = TypeParam;
    const Image<T> image = DetailedImage<T>({70, 30}, 4, 3, 2);
    PreparedPair<T> pair(image);
    auto& [suite, fast, oracle] = pair;
    std::vector<uint8_t> mask(75 * 30);
    std::mt19937 random(4);
    for (auto& b : mask) b = random() % 2 ? 0 : uint8_t(random());
    Image<T> fastData = image, oracleData = image;
    fast.VisualizeSelection(fastData.data(), fastData.rowBytes(), fastData.colBytes(), mask.data(),
                            75, image.rect());
    oracle.VisualizeSelection(oracleData.data(), oracleData.rowBytes(), oracleData.colBytes(),
                              mask.data(), 75, image.rect());
    EXPECT_TRUE(SameSamples(fastData, oracleData));
    EXPECT_FALSE(SameSamples(fastData, image));
}

// ---- Cancellation ----

// With shouldAbort answering true from the start, every stage asks what the
// engine as first written asks and leaves its outputs alone.
TEST(FastStagesCancellationTest, AbortedStagesAskAsOftenAndChangeNothing) {
    const Flags flags = kPatterns[3].make(kPass, 0);
    EnginePair<uint8_t> pair(3, flags);
    CallbackRecorder fastCalls, oracleCalls;
    fastCalls.abort = oracleCalls.abort = true;
    fastCalls.install(pair.fast);
    oracleCalls.install(pair.oracle);

    Image<uint8_t> data = DetailedImage<uint8_t>(kPass, 3, 9);
    const Image<uint8_t> before = data;
    pair.fast.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), kPass, kOrigin);
    EXPECT_TRUE(SameSamples(data, before));
    Image<uint8_t> out = DetailedImage<uint8_t>(kPass, 3, 10);
    const Image<uint8_t> outBefore = out;
    pair.fast.WriteOutData(before.data(), before.rowBytes(), before.colBytes(), out.data(),
                           out.rowBytes(), out.colBytes(), kPass, 0, nullptr, kPass.width);
    EXPECT_TRUE(SameSamples(out, outBefore));
    std::vector<uint8_t> map(size_t(kPass.width) * kPass.height, 77);
    pair.fast.WriteOutDefects(map.data(), kPass.width, kPass, 0, nullptr, kPass.width, kOrigin);
    EXPECT_EQ(std::count(map.begin(), map.end(), 77), kPass.width * kPass.height);
    const std::vector<uint8_t> none(size_t(kPass.width) * kPass.height, 0);
    pair.fast.MarkDefects(nullptr, nullptr, 0, kPass, 0, 8, none.data(), nullptr, kPass.width,
                          kOrigin);
    EXPECT_TRUE(pair.FlagsAre(flags));

    Image<uint8_t> oracleData = before, oracleOut = outBefore;
    pair.oracle.CorrectDefects(oracleData.data(), oracleData.rowBytes(), oracleData.colBytes(),
                               kPass, kOrigin);
    pair.oracle.WriteOutData(before.data(), before.rowBytes(), before.colBytes(), oracleOut.data(),
                             oracleOut.rowBytes(), oracleOut.colBytes(), kPass, 0, nullptr,
                             kPass.width);
    pair.oracle.WriteOutDefects(map.data(), kPass.width, kPass, 0, nullptr, kPass.width, kOrigin);
    pair.oracle.MarkDefects(nullptr, nullptr, 0, kPass, 0, 8, none.data(), nullptr, kPass.width,
                            kOrigin);
    EXPECT_EQ(fastCalls.abortQuestions, oracleCalls.abortQuestions);
    EXPECT_EQ(fastCalls.starts, 1);  // skipped rows count nothing: one sweep
    EXPECT_EQ(fastCalls.advances, oracleCalls.advances);
}

// Cancelled part-way through a correction of a deep blob: the sweeps end
// soon after, and only flagged pixels were touched.
TEST(FastStagesCancellationTest, CorrectionCancelledPartWayStopsSoon) {
    const Flags flags = kPatterns[3].make(kPass, 0);
    EnginePair<uint16_t> pair(3, flags);
    CallbackRecorder calls;
    std::atomic<int> questions{0};
    pair.fast.setCallbacks([&] { return ++questions > 3 * kPass.height * 50; },
                           [&](int32_t) { ++calls.starts; }, nullptr);
    Image<uint16_t> data = DetailedImage<uint16_t>(kPass, 3, 12);
    const Image<uint16_t> before = data;
    pair.fast.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), kPass, kOrigin);
    EXPECT_LE(calls.starts, 5);  // three sweeps asked, the fourth is cancelled, one more at most
    int changedFlagged = 0;
    for (int32_t y = 0; y < kPass.height; ++y)
        for (int32_t x = 0; x < kPass.width; ++x) {
            const bool changed = std::memcmp(data.at(y, x), before.at(y, x), 3 * 2) != 0;
            if (!flags(y, x)) {
                ASSERT_FALSE(changed) << y << ", " << x;
            }
            changedFlagged += changed;
        }
    EXPECT_GT(changedFlagged, 0);
}

// Answers that cancel a correction part-way, or for a while and then let it
// go on (a host may answer true and later false), by the index of the
// question. A sweep of the 100-row pass asks 5000 questions: its count pass
// 0..99, the fills of level 48 100..199 down to level 1, its commit
// 4900..4999.
struct AbortCase {
    const char* name;
    std::function<bool(int)> answer;
};

const AbortCase kAbortCases[] = {
    {"FromTheStart", [](int) { return true; }},
    {"InFirstCount", [](int q) { return q >= 37; }},
    {"InFirstFills", [](int q) { return q >= 1234; }},
    {"InFirstCommit", [](int q) { return q >= 4937; }},
    {"InSecondCount", [](int q) { return q >= 5037; }},
    {"InThirdSweep", [](int q) { return q >= 12345; }},
    // Rows never counted and then committed: all their pixels turn clean.
    {"CountSkippedThenResumed", [](int q) { return q >= 20 && q < 60; }},
    {"FillsSkippedThenResumed", [](int q) { return q >= 300 && q < 2000; }},
    // Filled but not committed: counted and filled again in the next sweep.
    {"CommitSkippedThenResumed", [](int q) { return q >= 4950 && q < 4990; }},
    // Rows left with the levels and pending pixels of the sweep before.
    {"SecondCountSkippedThenResumed", [](int q) { return q >= 5010 && q < 5080; }},
    {"EveryFifthQuestion", [](int q) { return q % 5 == 0; }},
};

// Both engines on one thread, so that they meet every answer at the same
// row of the same pass: the same pixels, the same progress events and the
// same number of questions.
TEST(FastStagesCancellationTest, CorrectionCancelledPartWayLikeTheReference) {
    tbb::task_arena arena(1);
    for (const AbortCase& c : kAbortCases)
        for (const PatternCase& pattern : {kPatterns[1], kPatterns[2], kPatterns[3]}) {
            SCOPED_TRACE(std::string(c.name) + " " + pattern.name);
            const Flags flags = pattern.make(kPass, 21);
            EnginePair<uint8_t> pair(3, flags);
            Image<uint8_t> fastData = DetailedImage<uint8_t>(kPass, 3, 22);
            Image<uint8_t> oracleData = fastData;
            int fastQuestions = 0, oracleQuestions = 0;
            std::vector<std::string> fastEvents, oracleEvents;
            const auto install = [&](FilterBase& engine, int& questions,
                                     std::vector<std::string>& events) {
                engine.setCallbacks(
                    [&] { return c.answer(questions++); },
                    [&](int32_t n) { events.push_back("start " + std::to_string(n)); },
                    [&](int32_t n) { events.push_back("advance " + std::to_string(n)); });
            };
            install(pair.fast, fastQuestions, fastEvents);
            install(pair.oracle, oracleQuestions, oracleEvents);
            arena.execute([&] {
                pair.fast.CorrectDefects(fastData.data(), fastData.rowBytes(), fastData.colBytes(),
                                         kPass, kOrigin);
                pair.oracle.CorrectDefects(oracleData.data(), oracleData.rowBytes(),
                                           oracleData.colBytes(), kPass, kOrigin);
            });
            ASSERT_TRUE(SameSamples(fastData, oracleData));
            EXPECT_EQ(fastEvents, oracleEvents);
            EXPECT_EQ(fastQuestions, oracleQuestions);
            EXPECT_FALSE(pair.fast.BufferRefused());
        }
}

// Working storage that cannot be had ends the correction at once: the
// pixels stay as they are, no callback is made, nothing is thrown, and the
// engine reports its buffers refused like any refused buffer.
TEST(FastStagesCancellationTest, CorrectionWithoutStorageLeavesThePixels) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ends the process on a request this large";
#endif
    EnginePair<uint8_t> pair(3, kPatterns[2].make(kPass, 23));
    CallbackRecorder calls;
    calls.install(pair.fast);
    Image<uint8_t> data = DetailedImage<uint8_t>(kPass, 3, 24);
    const Image<uint8_t> before = data;
    // A plane of about 2^60 bytes: no allocator grants it.
    const VSize huge{1 << 30, 1 << 30};
    EXPECT_NO_THROW(
        pair.fast.CorrectDefects(data.data(), data.rowBytes(), data.colBytes(), huge, kOrigin));
    EXPECT_TRUE(SameSamples(data, before));
    EXPECT_EQ(calls.abortQuestions, 0);
    EXPECT_EQ(calls.starts, 0);
    EXPECT_TRUE(pair.fast.BufferRefused());
}

}  // namespace
