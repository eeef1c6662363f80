// The engine as a whole: progress and cancellation units, a host that
// refuses buffers, the float engine's scale, and end-to-end runs per pixel type.
#include <gtest/gtest.h>

#include <random>

#include "EngineTestSupport.h"

namespace {

using namespace zuvtest;

// ---- Progress and cancellation ----

struct UnitCase {
    // Becomes the last part of the generated test name, so it has to be unique and made of
    // letters, digits or underscores, as gtest requires.
    const char* name;
    // Takes the image as non-const because CorrectDefects and VisualizeSelection are handed its
    // own pixels to work on.
    std::function<void(Dissolve<uint8_t>&, Image<uint8_t>&)> operation;
    // Exact totals for one run of operation, not limits: a question or an advance too many fails
    // the test just as a missing one does.
    int abortQuestions, advances, starts;
};

// A flat 1100 x 6 grey image: 18 multiples of 64 and 2 of 1024 a row.
class ProgressUnitsTest : public ::testing::TestWithParam<UnitCase> {};

// Brings an engine through Prepare, the median and contrast stage and MarkDefects, then counts the
// callbacks of a single further operation. Every case starts from this same state, so an operation
// that needs flags or medians finds them ready.
TEST_P(ProgressUnitsTest, CountsAsDocumented) {
    const UnitCase& c = GetParam();
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    Image<uint8_t> image(1100, 6, 1);
    image.fill(100);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    CPUStageOverAll(engine, Settings(true, true, 8), image.size());
    engine.MarkDefects(nullptr, nullptr, 0, image.size(), 0, 8, nullptr, nullptr, 1100, VPointZero);
    // Installed after the setup stages, so that their own questions and advances stay out of the
    // counts.
    CallbackRecorder recorder;
    recorder.install(engine);
    c.operation(engine, image);
    EXPECT_EQ(recorder.abortQuestions, c.abortQuestions);
    EXPECT_EQ(recorder.advances, c.advances);
    EXPECT_EQ(recorder.starts, c.starts);
}

// The expected totals are written as products to show their source. A stage asking at multiples of
// 64 asks at x = 0, 64, ... 1088, which is 18 times a row; over two passes of 6 rows that makes 18
// * 12 = 216. A stage asking at multiples of 1024 asks at x = 0 and 1024, so 2 * 6 = 12.
// CorrectDefects comes to 6 + 288 + 6 = 300 questions, with one advance a fill pass and one start
// a sweep.
INSTANTIATE_TEST_SUITE_P(
    Operations, ProgressUnitsTest,
    ::testing::Values(
        UnitCase{
            "Prepare",
            [](auto& e, auto& i) { e.Prepare(i.data(), i.rowBytes(), i.colBytes(), i.rect()); },
            1 + 6, 0, 0},
        // One advance a row of the median pass and of the contrast pass.
        UnitCase{"MedianAndContrast",
                 [](auto& e, auto& i) { CPUStageOverAll(e, Settings(true, true, 8), i.size()); },
                 18 * 12, 12, 0},
        UnitCase{"MarkDefects",
                 [](auto& e, auto& i) {
                     e.MarkDefects(nullptr, nullptr, 0, i.size(), 0, 8, nullptr, nullptr, 1100,
                                   VPointZero);
                 },
                 2 * 6, 0, 0},
        UnitCase{"IgnoreSmallDefects",
                 [](auto& e, auto& i) { e.IgnoreSmallDefects(i.size(), 8, VPointZero); }, 0, 0, 0},
        UnitCase{"WriteOutData",
                 [](auto& e, auto& i) {
                     Image<uint8_t> out(1100, 6, 1);
                     e.WriteOutData(i.data(), i.rowBytes(), i.colBytes(), out.data(),
                                    out.rowBytes(), out.colBytes(), i.size(), 0, nullptr, 1100);
                 },
                 2 * 6, 6, 0},
        UnitCase{"WriteOutDefects",
                 [](auto& e, auto& i) {
                     std::vector<uint8_t> out(1100 * 6);
                     e.WriteOutDefects(out.data(), 1100, i.size(), 0, nullptr, 1100, VPointZero);
                 },
                 2 * 6, 6, 0},
        // No defects: one sweep of a count pass, 48 fill passes and a commit pass.
        UnitCase{"CorrectDefects",
                 [](auto& e, auto& i) {
                     e.CorrectDefects(i.data(), i.rowBytes(), i.colBytes(), i.size(), VPointZero);
                 },
                 6 + 48 * 6 + 6, 48, 1},
        UnitCase{"VisualizeSelection",
                 [](auto& e, auto& i) {
                     const std::vector<uint8_t> mask(1100 * 6, 255);
                     e.VisualizeSelection(i.data(), i.rowBytes(), i.colBytes(), mask.data(), 1100,
                                          i.rect());
                 },
                 6, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With shouldAbort answering true every row stops at its first question: the
// outputs keep what they held.
TEST(CancellationTest, StagesStopAtTheirFirstQuestion) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    Image<uint8_t> image(70, 40, 1);
    image.fill(100);
    // One black pixel in a flat field of 100, the defect that the aborted stages below must
    // neither clear nor fill.
    image.setPixel(20, 20, 0);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    CPUStageOverAll(engine, Settings(true, false, 8), image.size());
    const std::vector<uint8_t> neutral(70 * 40, 128);
    engine.MarkDefects(nullptr, nullptr, 0, image.size(), 0, 8, neutral.data(), nullptr, 70,
                       VPointZero);
    // The checks after the abort compare against this flag and this contrast, so the test ends
    // here if the flag was never set.
    ASSERT_TRUE(engine.defectAt(20, 20));
    const float contrast = engine.contrastAt(20, 20);

    // The stages above ran without callbacks and so to their end; from here on every question is
    // answered with abort.
    CallbackRecorder recorder;
    recorder.abort = true;
    recorder.install(engine);
    Image<uint8_t> other(70, 40, 1);
    other.fill(100);
    // Runs with other settings than the first time, (false, true) in place of (true, false), so
    // that a row calculated in spite of the abort could leave a different contrast.
    engine.CalculateMedianAndContrastDifference(Settings(false, true, 8), image.rect(), nullptr, 70,
                                                image.rect(), 0, VPointZero);
    EXPECT_EQ(engine.contrastAt(20, 20), contrast);
    // Bytes of 0 where the first marking had 128: the flag must survive a call whose mask differs
    // from the one that set it.
    const std::vector<uint8_t> suppress(70 * 40, 0);
    engine.MarkDefects(nullptr, nullptr, 0, image.size(), 0, 8, suppress.data(), nullptr, 70,
                       VPointZero);
    EXPECT_TRUE(engine.defectAt(20, 20));
    Image<uint8_t> out(70, 40, 1);
    engine.WriteOutData(image.data(), image.rowBytes(), image.colBytes(), out.data(),
                        out.rowBytes(), out.colBytes(), image.size(), 0, nullptr, 70);
    // The source holds 100 at this pixel, so a row copied in spite of the abort would show here.
    EXPECT_EQ(out.at(5, 5)[0], 0);
    // Clears the counts of the three stages before, so that starts below belongs to CorrectDefects
    // alone.
    recorder.reset();
    engine.CorrectDefects(image.data(), image.rowBytes(), image.colBytes(), image.size(),
                          VPointZero);
    // The pixel is still flagged and surrounded by 100, so any fill would have raised it from 0.
    EXPECT_EQ(image.at(20, 20)[0], 0);
    // Skipped rows add nothing to the pending count: the sweeps end after one.
    EXPECT_EQ(recorder.starts, 1);
}

// ---- A host that refuses buffers ----

// The engine holds a prepared 20 x 20 rectangle with a dark spot flagged.
class RefusingHostTest : public ::testing::Test {
protected:
    // Leaves the engine in the state that the refusals must preserve: size 20 x 20, grey 0 and a
    // flag at (10, 10), and a median of 100 there. The suite still grants everything at this
    // point; a test switches its answer afterwards.
    void SetUp() override {
        first.fill(100);
        first.setPixel(10, 10, 0);
        engine.Prepare(first.data(), first.rowBytes(), first.colBytes(), first.rect());
        CPUStageOverAll(engine, Settings(true, false, 8), first.size());
        engine.MarkDefects(nullptr, nullptr, 0, first.size(), 0, 8, nullptr, nullptr, 20,
                           VPointZero);
        ASSERT_TRUE(engine.defectAt(10, 10));
        // The four planes that Prepare makes. The label plane of IgnoreSmallDefects is not among
        // them, and later checks for 4 live buffers rest on this number.
        ASSERT_EQ(suite.liveBuffers(), 4u);
    }

    // Every operation after a refusal does nothing: flags, medians and the
    // caller's pixels stay as they were.
    void ExpectOperationsDoNothing() {
        // Call it only while the engine is in its refused state and still holds the planes of
        // SetUp. It runs the stages in pipeline order with inputs that differ from those of SetUp,
        // and it can follow a refusal in Prepare as well as one in IgnoreSmallDefects.
        const std::vector<uint8_t> all(20 * 20, 255);
        engine.CalculateMedianAndContrastDifference(Settings(true, true, 1), first.rect(), nullptr,
                                                    20, first.rect(), 0, VPointZero);
        EXPECT_EQ(engine.medianAt(10, 10), 100);
        engine.MarkDefects(nullptr, nullptr, 0, first.size(), 0, 8, all.data(), nullptr, 20,
                           VPointZero);
        engine.IgnoreSmallDefects(first.size(), 8, VPointZero);
        // IgnoreSmallDefects would normally clear this one-pixel defect, so the flag shows that
        // the call returned without touching the plane.
        EXPECT_TRUE(engine.defectAt(10, 10));
        EXPECT_FALSE(engine.defectAt(3, 3));
        Image<uint8_t> out(20, 20, 1);
        // 9 occurs nowhere in the source, which holds 100 and a single 0, so a copied pixel cannot
        // pass for an untouched one.
        out.fill(9);
        engine.WriteOutData(first.data(), first.rowBytes(), first.colBytes(), out.data(),
                            out.rowBytes(), out.colBytes(), first.size(), 0, nullptr, 20);
        std::vector<uint8_t> defects(20 * 20, 9);
        engine.WriteOutDefects(defects.data(), 20, first.size(), 0, nullptr, 20, VPointZero);
        engine.CorrectDefects(out.data(), out.rowBytes(), out.colBytes(), first.size(), VPointZero);
        const std::vector<uint8_t> none(20 * 20, 0);
        engine.VisualizeSelection(out.data(), out.rowBytes(), out.colBytes(), none.data(), 20,
                                  first.rect());
        // 400 is 20 x 20; with one channel the sample index is also the pixel index, so one loop
        // covers both outputs.
        for (int32_t p = 0; p < 400; ++p) {
            ASSERT_EQ(out.samples[p], 9);
            ASSERT_EQ(defects[p], 9);
        }
    }

    // Must stay declared before engine: members are destroyed in reverse order, and the engine
    // still releases its buffers into the suite when it goes.
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine{kGrey, 1};
    Image<uint8_t> first{20, 20, 1};
};

struct RefusalCase {
    const char* name;
    // With 2, for example, the grey and contrast planes are granted and the request for the median
    // plane fails.
    int grantsBefore;  // of the four buffers Prepare makes
    // The engine has to treat a grant that is too short like a refusal, so both kinds of answer
    // share the same expectations.
    FakeBufferSuite::Answer answer;
};

// RefusingHostTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PrepareRefusalTest : public RefusingHostTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PrepareRefusalTest, KeepsTheOldStateAndGivesUpUntilTheNextPrepare) {
    // Counts requests from here on: the four buffers granted in SetUp do not use up grantsBefore.
    suite.answerFrom(GetParam().grantsBefore, GetParam().answer);
    // Differs from first in size and in level, so the checks can tell which image the planes
    // belong to: grey 0 at (10, 10) is the old one, 50 would be the new one.
    Image<uint8_t> second(30, 30, 1);
    second.fill(50);
    engine.Prepare(second.data(), second.rowBytes(), second.colBytes(), second.rect());
    EXPECT_TRUE(engine.BufferRefused());
    EXPECT_EQ(engine.preparedSize(), (VSize{20, 20}));
    EXPECT_EQ(engine.greyAt(10, 10), 0);
    EXPECT_EQ(suite.liveBuffers(), 4u);  // the new buffers made before the refusal are gone
    ExpectOperationsDoNothing();
    // The refusal sticks: none of the operations just run resets it.
    EXPECT_TRUE(engine.BufferRefused());

    // Granting again is not enough by itself; the engine works again after the Prepare that
    // follows.
    suite.grantAll();
    engine.Prepare(second.data(), second.rowBytes(), second.colBytes(), second.rect());
    EXPECT_FALSE(engine.BufferRefused());
    EXPECT_EQ(engine.preparedSize(), (VSize{30, 30}));
    // (29, 29) lies outside the old 20 x 20 rectangle, so this value can come only from the new
    // plane.
    EXPECT_EQ(engine.greyAt(29, 29), 50);
    // Still four, so the old planes were released when the new ones took their place.
    EXPECT_EQ(suite.liveBuffers(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareRefusalTest,
    ::testing::Values(RefusalCase{"GreyRefused", 0, FakeBufferSuite::Answer::Refuse},
                      RefusalCase{"ContrastRefused", 1, FakeBufferSuite::Answer::Refuse},
                      RefusalCase{"MedianRefused", 2, FakeBufferSuite::Answer::Refuse},
                      RefusalCase{"DefectsRefused", 3, FakeBufferSuite::Answer::Refuse},
                      RefusalCase{"GreyShort", 0, FakeBufferSuite::Answer::GrantShort},
                      RefusalCase{"DefectsShort", 3, FakeBufferSuite::Answer::GrantShort}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefusingHostTest, RefusedLabelPlaneLeavesTheFlags) {
    // With no grants left, the first buffer IgnoreSmallDefects asks for is refused; the planes of
    // Prepare exist already and are not affected.
    suite.answerFrom(0, FakeBufferSuite::Answer::Refuse);
    engine.IgnoreSmallDefects(first.size(), 8, VPointZero);  // would clear the single pixel
    EXPECT_TRUE(engine.BufferRefused());
    EXPECT_TRUE(engine.defectAt(10, 10));
    ExpectOperationsDoNothing();
    suite.grantAll();
    engine.Prepare(first.data(), first.rowBytes(), first.colBytes(), first.rect());
    EXPECT_FALSE(engine.BufferRefused());
}

// Unlike the fixture above, there is no earlier state to fall back on: the very first Prepare
// fails and the engine has no planes at all. The stages must then return without reading any.
TEST(RefusingHostFirstPrepareTest, EngineWithoutBuffersDoesNothing) {
    FakeBufferSuite suite;
    suite.answerFrom(0, FakeBufferSuite::Answer::Refuse);
    std::unique_ptr<FilterBase> engine = createFilter(kRGB, 3, 8);
    Image<uint8_t> image(8, 8, 3);
    image.fill(10);
    engine->Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    EXPECT_TRUE(engine->BufferRefused());
    engine->CalculateMedianAndContrastDifference(Settings(true, true, 8), image.rect(), nullptr, 8,
                                                 image.rect(), 0, VPointZero);
    engine->MarkDefects(nullptr, nullptr, 0, image.size(), 0, 8, nullptr, nullptr, 8, VPointZero);
    engine->IgnoreSmallDefects(image.size(), 8, VPointZero);
    engine->CorrectDefects(image.data(), image.rowBytes(), image.colBytes(), image.size(),
                           VPointZero);
    for (uint8_t s : image.samples) ASSERT_EQ(s, 10);
    // Nothing was granted, and nothing may be left counted as live either.
    EXPECT_EQ(suite.liveBuffers(), 0u);
}

// ---- Synthetic photographs ----

struct Spot {
    // Covers rows top to top + height - 1 and columns left to left + width - 1.
    int32_t top, left, height, width;
    // On the 0 to 255 scale whatever the sample type, and the same in every channel.
    int level;
};

// Levels of a gentle gradient with a vertical step edge and a little noise,
// with dark and bright spots; channel c of an RGB pixel is the level plus
// 10 x (1 - c), so the grey (the mean) is the level itself.
struct Scene {
    static constexpr int32_t kWidth = 200, kHeight = 150;
    // Dark and bright rectangles of 9 to 16 pixels that do not touch one another. They have to be
    // large enough to come through IgnoreSmallDefects at tile size 8, since the end-to-end check
    // expects every one of their pixels to be flagged.
    std::vector<Spot> spots{{20, 30, 3, 3, 20},    {40, 150, 4, 4, 245}, {100, 60, 3, 5, 15},
                            {120, 170, 5, 3, 250}, {70, 120, 4, 3, 30},  {130, 20, 3, 4, 240}};
    // Row by row, kWidth entries a row, with noise included. FloatScaleTest replaces the entries
    // but keeps the spots.
    std::vector<int> background;  // level a pixel without spots

    Scene() {
        // A fixed seed, so that repeated runs see the same noise.
        std::mt19937 random(99);
        std::uniform_int_distribution<int> noise(-2, 2);
        // The levels run from 88 at the lowest (90 - 2 in the top left corner) to 204 at the
        // highest (162 + 40 + 2 in the bottom right one). With 10 added or taken off for a channel
        // they still fit into 8 bits without clipping.
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                background.push_back(int(90 + 0.25 * x + 0.15 * y) + (x >= 100 ? 40 : 0) +
                                     noise(random));
    }
    // Returns null for background. The pointer leads into spots and is valid as long as that
    // vector is not changed.
    const Spot* spotAt(int32_t y, int32_t x) const {
        for (const Spot& s : spots)
            if (y >= s.top && y < s.top + s.height && x >= s.left && x < s.left + s.width)
                return &s;
        return nullptr;
    }
    // Counts in steps where a diagonal one costs the same as a straight one, and gives 0 inside a
    // spot. For the spot at rows 20 to 22 and columns 30 to 32, the pixel (25, 40) has dy = 3 and
    // dx = 8, so its distance is 8.
    int32_t distanceToSpots(int32_t y, int32_t x) const {
        // Larger than any distance within the image, so the first spot always replaces it.
        int32_t best = 1 << 20;
        for (const Spot& s : spots) {
            const int32_t dy = std::max({s.top - y, 0, y - (s.top + s.height - 1)});
            const int32_t dx = std::max({s.left - x, 0, x - (s.left + s.width - 1)});
            best = std::min(best, std::max(dy, dx));
        }
        return best;
    }
    int level(int32_t y, int32_t x, int16_t channel, int16_t channels) const {
        const Spot* spot = spotAt(y, x);
        const int base = spot ? spot->level : background[size_t(y) * kWidth + x];
        // Reads as (channels == 1 || spot) ? base : ..., so a spot pixel has no colour offset. A
        // background level of 100 becomes 110, 100, 90 in RGB, whose mean is 100 again.
        return channels == 1 || spot ? base : base + 10 * (1 - channel);
    }
    template <typename T>
    Image<T> image(int16_t channels) const {
        Image<T> result(kWidth, kHeight, channels);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int16_t c = 0; c < channels; ++c)
                    result.at(y, x)[c] = FromLevel<T>(level(y, x, c, channels));
        return result;
    }
};

// Brings a sample back to the 0 to 255 scale so that one tolerance serves all sample types. For
// float it inverts s = (v / 255) ^ 1.8: a sample of 1.0 gives 255, and one of about 0.287 gives
// 127.5. A negative float would give NaN, which fails the comparison with the expected level.
template <typename T>
double ToLevel(T sample) {
    if constexpr (std::is_same_v<T, float>) return std::pow(double(sample), 1 / 1.8) * 255.0;
    return double(sample) / LevelScale<T>();
}

// The whole pipeline as the host's tile run drives it, over one tile.
template <typename T>
void RunPipeline(FilterBase& engine, const Image<T>& in, Image<T>& out,
                 const FilterSettings& settings) {
    // A mask of 128 throughout, so detection has the same strength everywhere. The offsets passed
    // below are 0 because the tile starts at the first pixel of this mask.
    const std::vector<uint8_t> neutral(size_t(in.width) * in.height, 128);
    engine.Prepare(in.data(), in.rowBytes(), in.colBytes(), in.rect());
    engine.CalculateMedianAndContrastDifference(settings, in.rect(), nullptr, in.width, in.rect(),
                                                0, VPointZero);
    engine.MarkDefects(nullptr, nullptr, 0, in.size(), 0, settings.detectionIntensity,
                       neutral.data(), nullptr, in.width, VPointZero);
    // Has to come before CorrectDefects, which fills whatever is still flagged.
    engine.IgnoreSmallDefects(in.size(), settings.tileSize, VPointZero);
    // Copies the picture before the correction, because CorrectDefects works in place on out and
    // takes its clean surroundings from there; in stays unchanged for the comparison.
    engine.WriteOutData(in.data(), in.rowBytes(), in.colBytes(), out.data(), out.rowBytes(),
                        out.colBytes(), in.size(), 0, nullptr, in.width);
    engine.CorrectDefects(out.data(), out.rowBytes(), out.colBytes(), in.size(), VPointZero);
}

// Runs the pipeline over the scene and sorts the pixels into three groups. Spot pixels must be
// flagged and filled, pixels more than 12 away from every spot must be unflagged and identical to
// the input, and those in between must merely lie near the ideal background, flagged or not.
template <typename T>
void ExpectSpotsRemoved(int16_t colorSpace, int16_t channels) {
    FakeBufferSuite suite;
    const Scene scene;
    // Must match T: createFilter picks the engine by this depth, and the dynamic_cast to a
    // reference below throws std::bad_cast if the engine is of another type.
    const int32_t depth = std::is_same_v<T, uint8_t> ? 8 : std::is_same_v<T, uint16_t> ? 16 : 32;
    std::unique_ptr<FilterBase> engine = createFilter(colorSpace, channels, depth);
    auto& dissolve = dynamic_cast<Dissolve<T>&>(*engine);
    const Image<T> in = scene.image<T>(channels);
    Image<T> out(in.width, in.height, channels);
    RunPipeline(*engine, in, out, Settings(true, true, 8));
    // Checked first, since after a refusal the stages do nothing and the pixel checks would fail
    // for a misleading reason.
    ASSERT_FALSE(engine->BufferRefused());

    for (int32_t y = 0; y < Scene::kHeight; ++y)
        for (int32_t x = 0; x < Scene::kWidth; ++x) {
            const bool spot = scene.spotAt(y, x) != nullptr;
            if (spot) {
                ASSERT_TRUE(dissolve.defectAt(y, x)) << "spot pixel " << y << ", " << x;
            }
            // For the spot in columns 30 to 32, column 44 is 12 away and gets the tolerance, while
            // column 45 is 13 away and has to match exactly.
            if (!spot && scene.distanceToSpots(y, x) > 12) {
                // Far from every spot: untouched.
                ASSERT_FALSE(dissolve.defectAt(y, x)) << "clean pixel " << y << ", " << x;
                for (int16_t c = 0; c < channels; ++c)
                    ASSERT_EQ(out.at(y, x)[c], in.at(y, x)[c]) << "clean pixel " << y << ", " << x;
                continue;
            }
            // A spot pixel, or a noisy neighbour that joined a spot's
            // component: filled close to the background it would have
            // without spot and noise.
            for (int16_t c = 0; c < channels; ++c) {
                // The formula of the scene without noise and truncation. These two move an
                // unfilled background pixel by less than 3 levels, so 6.0 leaves some room for the
                // fill, while a spot left as it was would miss by more than 40.
                const double expected = 90 + 0.25 * x + 0.15 * y + (x >= 100 ? 40 : 0) +
                                        (channels == 1 ? 0 : 10 * (1 - c));
                ASSERT_NEAR(ToLevel(out.at(y, x)[c]), expected, 6.0)
                    << "pixel " << y << ", " << x << " channel " << c;
            }
        }
}

struct EndToEndCase {
    const char* name;
    // Has to be 8, 16 or 32, since the test body picks the sample type by comparing with these
    // three.
    int32_t depth;
    int16_t colorSpace, channels;
};

class EndToEndTest : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEndTest, FlagsAndFillsEverySpotAndLeavesCleanAreas) {
    const EndToEndCase& c = GetParam();
    if (c.depth == 8) ExpectSpotsRemoved<uint8_t>(c.colorSpace, c.channels);
    if (c.depth == 16) ExpectSpotsRemoved<uint16_t>(c.colorSpace, c.channels);
    if (c.depth == 32) ExpectSpotsRemoved<float>(c.colorSpace, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Types, EndToEndTest,
                         ::testing::Values(EndToEndCase{"EightBitRgb", 8, kRGB, 3},
                                           EndToEndCase{"SixteenBitRgb", 16, kRGB, 3},
                                           EndToEndCase{"FloatRgb", 32, kRGB, 3},
                                           EndToEndCase{"EightBitGrey", 8, kGrey, 1},
                                           EndToEndCase{"SixteenBitGrey", 16, kGrey, 1},
                                           EndToEndCase{"FloatGrey", 32, kGrey, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The float engine's scale ----

// A float image made from an 8-bit one with s = (v / 255) ^ 1.8 gives the
// flags of the 8-bit engine. The grey values agree to float rounding (the
// channel sums are multiples of 3, so the 8-bit mean does not truncate); a
// flag may differ only where a contrast lies at the marking threshold itself.
TEST(FloatScaleTest, FloatImageGivesTheFlagsOfTheEightBitImage) {
    FakeBufferSuite suite;
    // Not const, because its background is replaced below while its spots remain.
    Scene scene;
    // Specks of every strength, so that many pixels sit near the thresholds.
    const std::vector<int> specks = SpeckledLevels(Scene::kWidth, Scene::kHeight, 5);
    // The limits leave room for the channel offset of 10: level 10 becomes 20, 10, 0 and level 240
    // becomes 250, 240, 230. Clipping at 0 or 255 would spoil the channel sums of 3 times the
    // level on which the exact 8-bit mean depends.
    for (size_t p = 0; p < specks.size(); ++p) scene.background[p] = std::clamp(specks[p], 10, 240);
    const Image<uint8_t> eight = scene.image<uint8_t>(3);
    const Image<float> floats = scene.image<float>(3);

    Dissolve<uint8_t> engine8(kRGB, 3);
    Dissolve<float> engineFloat(kRGB, 3);
    // Both engines get the same settings, mask and intensity, so a difference in the flags can
    // come only from the samples.
    const FilterSettings settings = Settings(true, true, 8);
    const std::vector<uint8_t> neutral(size_t(Scene::kWidth) * Scene::kHeight, 128);
    engine8.Prepare(eight.data(), eight.rowBytes(), eight.colBytes(), eight.rect());
    engineFloat.Prepare(floats.data(), floats.rowBytes(), floats.colBytes(), floats.rect());
    CPUStageOverAll(engine8, settings, eight.size());
    CPUStageOverAll(engineFloat, settings, floats.size());
    engine8.MarkDefects(nullptr, nullptr, 0, eight.size(), 0, 8, neutral.data(), nullptr,
                        Scene::kWidth, VPointZero);
    engineFloat.MarkDefects(nullptr, nullptr, 0, floats.size(), 0, 8, neutral.data(), nullptr,
                            Scene::kWidth, VPointZero);

    int flagged = 0, atThreshold = 0;
    for (int32_t y = 0; y < Scene::kHeight; ++y)
        for (int32_t x = 0; x < Scene::kWidth; ++x) {
            // Both grey planes are on the 0 to 255 scale, so they can be compared directly.
            ASSERT_NEAR(engineFloat.greyAt(y, x), engine8.greyAt(y, x), 1e-3) << y << ", " << x;
            flagged += engine8.defectAt(y, x);
            if (engine8.defectAt(y, x) == engineFloat.defectAt(y, x)) continue;
            // 0.597647 is the marking limit for intensity 8 and mask bytes of 128; it has to
            // change along with either of them. A contrast of 0.5977 is within 1e-4 of it and may
            // be flagged differently, one of 0.5979 may not.
            const bool roundingDecides = std::fabs(engine8.contrastAt(y, x) - 0.597647f) < 1e-4f;
            ASSERT_TRUE(roundingDecides)
                << "flags differ at " << y << ", " << x << ": contrast " << engine8.contrastAt(y, x)
                << " / " << engineFloat.contrastAt(y, x);
            ++atThreshold;
        }
    // Keeps the comparison from passing on two planes that agree because almost nothing was
    // flagged.
    EXPECT_GT(flagged, 100);
    // Integer division: below 1000 flagged pixels no difference is tolerated at all, and 2500
    // would allow 2.
    EXPECT_LE(atThreshold, flagged / 1000);
}

}  // namespace
