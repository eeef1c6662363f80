// ZUVBuffer, the factory, Prepare and the grey conversion.
#include <gtest/gtest.h>

#include <typeinfo>

#include "EngineTestSupport.h"

namespace {

using namespace zuvtest;

// ---- ZUVBuffer ----

TEST(ZUVBufferTest, TakesItsStorageFromTheBufferSuite) {
    // The suite sits outside the inner block so that it outlives the buffer: the block's end runs
    // the buffer's destructor, and the live count can still be read afterwards.
    FakeBufferSuite suite;
    {
        ZUVBuffer<uint16_t> buffer(VSize{7, 3});
        ASSERT_TRUE(buffer.granted());
        EXPECT_EQ(buffer.width, 7);
        EXPECT_EQ(buffer.height, 3);
        EXPECT_EQ(buffer.elementSize, 2);
        EXPECT_EQ(buffer.rowBytes, 14);
        // Rows are packed, 7 samples of 2 bytes with no padding, so row 2 starts 14 samples into
        // the data. The origin is given as {v, h}: v is added to the row and h to the column.
        EXPECT_EQ(buffer.rowPointer(2, {0, 1}), buffer.data + 2 * 7 + 1);
        EXPECT_EQ(buffer.rowPointer(1, {1, 3}), buffer.data + 2 * 7 + 3);  // row + origin.v
        EXPECT_EQ(suite.liveBuffers(), 1u);
    }
    EXPECT_EQ(suite.liveBuffers(), 0u);  // disposed through the suite
}

// One request for storage and its outcome. The `granted` and `requests` fields are separate
// because an answer can be known without asking the suite, both for a size that is too large and
// for an empty one.
struct GrantCase {
    const char* name;
    FakeBufferSuite::Answer answer;
    VSize size;
    bool granted;
    int requests;  // New calls made
};

class ZUVBufferGrantTest : public ::testing::TestWithParam<GrantCase> {};

TEST_P(ZUVBufferGrantTest, HoldsStorageOnlyWhenGrantedWhole) {
    const GrantCase& c = GetParam();
    FakeBufferSuite suite;
    // The answer has to be set before the buffer is built, since the constructor is what makes the
    // request.
    suite.answerFrom(0, c.answer);
    ZUVBuffer<uint8_t> buffer(c.size);
    EXPECT_EQ(buffer.granted(), c.granted);
    // Being granted does not imply a pointer: an empty buffer of 0 x 10 counts as granted while
    // its data stays null. The product is widened to 64 bits because 65536 x 65536 does not fit in
    // 32.
    EXPECT_EQ(buffer.data != nullptr, c.granted && int64_t(c.size.width) * c.size.height > 0);
    EXPECT_EQ(suite.newCalls(), c.requests);
    EXPECT_EQ(suite.liveBuffers(), buffer.data ? 1u : 0u);  // a short grant is given back
}

// The Empty case pairs a refusing suite with an expected grant, so it passes only if no request is
// made. GrantedShort makes one request like Refused, but storage does arrive and has to be
// returned, which the live count of 0 checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZUVBufferGrantTest,
    ::testing::Values(
        GrantCase{"Granted", FakeBufferSuite::Answer::Grant, {10, 10}, true, 1},
        GrantCase{"Refused", FakeBufferSuite::Answer::Refuse, {10, 10}, false, 1},
        GrantCase{"GrantedShort", FakeBufferSuite::Answer::GrantShort, {10, 10}, false, 1},
        // 4 GiB cannot be expressed in the suite's 32-bit sizes: never asked.
        GrantCase{"FourGiB", FakeBufferSuite::Answer::Grant, {65536, 65536}, false, 0},
        GrantCase{"Empty", FakeBufferSuite::Answer::Refuse, {0, 10}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A row and origin whose sum falls outside a buffer of 4 x 3. The message is used as a pattern
// that must be found in the dying process's error output.
struct RowPointerDeath {
    const char* name;
    int32_t row;
    VPoint origin;
    const char* message;
};

class ZUVBufferDeathTest : public ::testing::TestWithParam<RowPointerDeath> {};

TEST_P(ZUVBufferDeathTest, RowOutsideTheBufferStops) {
    // The threadsafe style starts the test binary afresh for the child instead of carrying on from
    // a bare fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RowPointerDeath& c = GetParam();
    // Suite and buffer are made inside the statement, so they exist only in the child process and
    // the parent has nothing to dispose of.
    EXPECT_DEATH(
        {
            FakeBufferSuite suite;
            ZUVBuffer<uint8_t> buffer(VSize{4, 3});
            buffer.rowPointer(c.row, c.origin);
        },
        c.message);
}

// The limit applies to row + origin.v, not to the row alone. With height 3, row 2 is valid by
// itself but 2 + 1 = 3 is not, and row 1 with origin -2 gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZUVBufferDeathTest,
    ::testing::Values(RowPointerDeath{"RowIsHeight", 3, {0, 0}, "ZUVBuffer: row < height"},
                      RowPointerDeath{
                          "RowPlusOriginIsHeight", 2, {1, 0}, "ZUVBuffer: row < height"},
                      RowPointerDeath{"NegativeSum", 1, {-2, 0}, "ZUVBuffer: row >= 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- createFilter ----

struct DepthCase {
    int32_t depth;
    // Held as a pointer because std::type_info cannot be copied; the objects behind typeid live
    // until the program ends.
    const std::type_info* engineType;
};

class CreateFilterTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(CreateFilterTest, MakesTheEngineOfTheDepth) {
    // No FakeBufferSuite is set up here, so making an engine must not depend on storage from the
    // host.
    std::unique_ptr<FilterBase> engine = createFilter(kRGB, 3, GetParam().depth);
    ASSERT_NE(engine, nullptr);
    // Dereferencing makes typeid report the dynamic type behind the FilterBase pointer. The null
    // check above must stop the test first, as typeid on a dereferenced null pointer throws.
    EXPECT_EQ(typeid(*engine), *GetParam().engineType);
    EXPECT_FALSE(engine->BufferRefused());
}

// Depths 1 and 0 are not sample sizes of their own: both give the 8-bit engine.
INSTANTIATE_TEST_SUITE_P(Depths, CreateFilterTest,
                         ::testing::Values(DepthCase{8, &typeid(Dissolve<uint8_t>)},
                                           DepthCase{1, &typeid(Dissolve<uint8_t>)},
                                           DepthCase{0, &typeid(Dissolve<uint8_t>)},
                                           DepthCase{16, &typeid(Dissolve<uint16_t>)},
                                           DepthCase{32, &typeid(Dissolve<float>)}),
                         [](const auto& info) {
                             return "Depth" + std::to_string(info.param.depth);
                         });

TEST(CreateFilterDeathTest, FiveChannelsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(createFilter(kRGB, 5, 8), "ZUVDissolve: numChannels <= maxChannels");
}

// ---- Grey conversion ----

struct GreyCase {
    const char* name;
    int16_t colorSpace;
    // The length of this list is also the channel count given to the engine and the image.
    std::vector<double> samples;  // in the engine's own sample scale
    double grey;
};

template <typename T>
double GreyOfOnePixel(int16_t colorSpace, const std::vector<double>& samples) {
    // Declared before the engine so that it is destroyed after it, and the engine's buffers can
    // still be given back to the suite.
    FakeBufferSuite suite;
    Dissolve<T> engine(colorSpace, int16_t(samples.size()));
    Image<T> image(1, 1, int16_t(samples.size()));
    for (size_t c = 0; c < samples.size(); ++c) image.at(0, 0)[c] = T(samples[c]);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    return double(engine.greyAt(0, 0));
}

class Grey8Test : public ::testing::TestWithParam<GreyCase> {};
TEST_P(Grey8Test, Converts) {
    EXPECT_EQ(GreyOfOnePixel<uint8_t>(GetParam().colorSpace, GetParam().samples), GetParam().grey);
}
// Integer results are truncated, not rounded: (10 + 20 + 30 + 255) / 4 = 78.75 gives 78. In CMYK
// the mean of the first three samples is multiplied by the fourth, so a fourth sample of 0 gives 0
// whatever the inks are.
INSTANTIATE_TEST_SUITE_P(
    Cases, Grey8Test,
    ::testing::Values(GreyCase{"RgbTruncatesTheMean", kRGB, {10, 20, 31}, 20},  // 61 / 3 = 20.33
                      GreyCase{"FourthSampleTakesPart", kRGB, {10, 20, 30, 255}, 78},
                      GreyCase{"GreyOneChannel", kGrey, {123}, 123},
                      GreyCase{"CmykWithoutBlackIsZero", kCMYK, {200, 100, 50, 0}, 0},
                      GreyCase{"CmykFull", kCMYK, {255, 255, 255, 255}, 255},
                      GreyCase{"CmykOneInk", kCMYK, {255, 0, 0, 255}, 85},  // 1 x 1 / 3 x 255
                      GreyCase{"LabIsLightness", kLab, {77, 200, 3}, 77}),
    [](const auto& info) { return std::string(info.param.name); });

class Grey16Test : public ::testing::TestWithParam<GreyCase> {};
TEST_P(Grey16Test, Converts) {
    EXPECT_EQ(GreyOfOnePixel<uint16_t>(GetParam().colorSpace, GetParam().samples), GetParam().grey);
}
// Full scale is 32768 here, not 65535, so four full CMYK samples must give exactly 32768. The mean
// truncates as in 8 bits: 6001 / 3 = 2000.33 gives 2000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Grey16Test,
    ::testing::Values(GreyCase{"RgbTruncatesTheMean", kRGB, {1000, 2000, 3001}, 2000},
                      GreyCase{"CmykFull", kCMYK, {32768, 32768, 32768, 32768}, 32768},
                      GreyCase{"CmykWithoutBlackIsZero", kCMYK, {32768, 100, 50, 0}, 0},
                      GreyCase{"LabIsLightness", kLab, {12345, 32768, 0}, 12345}),
    [](const auto& info) { return std::string(info.param.name); });

class GreyFloatTest : public ::testing::TestWithParam<GreyCase> {};
TEST_P(GreyFloatTest, Converts) {
    // The float conversion raises samples to a power, so the result is compared with a tolerance
    // instead of exactly.
    EXPECT_NEAR(GreyOfOnePixel<float>(GetParam().colorSpace, GetParam().samples), GetParam().grey,
                1e-3);
}
// Except for Lab, float samples become grey on a 0..255 scale. RgbMixed gives 1.4629373 / 3 x 255,
// about 124.35, which differs from the plain mean of the samples because the power is applied to
// each sample before averaging.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreyFloatTest,
    ::testing::Values(
        // Lab keeps its first sample as it is, on the samples' own scale.
        GreyCase{"LabIsLightness", kLab, {0.3, 0.9, 0.1}, 0.3},
        // mean(s ^ 0.5555556) x 255: 1 -> 255, 0 -> 0, 0.25 ^ (1/1.8) = 0.46294
        GreyCase{"RgbWhite", kRGB, {1.0, 1.0, 1.0}, 255.0},
        GreyCase{"RgbMixed", kRGB, {1.0, 0.0, 0.25}, (1.0 + 0.0 + 0.4629373) / 3.0 * 255.0},
        GreyCase{"GreyOneChannel", kGrey, {0.25}, 0.4629373 * 255.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareTest, ReadsPixelsThroughRowAndColumnBytes) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kRGB, 3);
    // Pixels 4 bytes apart (a padding byte each) and rows with 2 pixels of padding.
    Image<uint8_t> image(3, 2, 4, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            uint8_t* p = image.at(y, x);
            // Each pixel has its own grey, 10 to 60, so a wrong step in either direction shows. If
            // the padding byte were averaged in, the first pixel would give (30 + 250) / 4 = 70
            // instead of 10.
            p[0] = p[1] = p[2] = uint8_t(10 * (y * 3 + x) + 10);
            p[3] = 250;  // not one of the engine's 3 channels
        }
    // The rectangle is {top, left, bottom, right}: 42 - 40 = 2 rows and 10 - 7 = 3 columns. Its
    // corner must not shift the reading, which starts at the data pointer.
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), {40, 7, 42, 10});
    ASSERT_EQ(engine.preparedSize(), (VSize{3, 2}));  // the rectangle gives only the size
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(engine.greyAt(y, x), 10 * (y * 3 + x) + 10);
}

TEST(PrepareTest, WhileAbortingMakesTheBuffersButNoGrey) {
    FakeBufferSuite suite;
    Dissolve<uint8_t> engine(kGrey, 1);
    CallbackRecorder recorder;
    recorder.install(engine);
    Image<uint8_t> small(4, 4, 1);
    small.fill(9);
    // A complete first run leaves the engine with a 4 x 4 grey image of 9, so the aborted run
    // below has old contents and an old size to replace.
    engine.Prepare(small.data(), small.rowBytes(), small.colBytes(), small.rect());

    recorder.abort = true;
    // Drops the questions counted during the first Prepare. The reset leaves the abort flag alone,
    // so setting it beforehand is fine.
    recorder.reset();
    Image<uint8_t> image(6, 5, 1);
    image.fill(42);
    engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect());
    EXPECT_EQ(engine.preparedSize(), (VSize{6, 5}));
    EXPECT_EQ(recorder.abortQuestions, 1);  // once, before the conversion
    // Reading the suite's fill byte everywhere shows that the storage is newly granted and that no
    // pixel was converted: neither the old 9 nor the new 42 may appear.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(engine.greyAt(y, x), suite.fillByte);
}

TEST(PrepareTest, WithoutAHostBufferSuiteThrowsTheSuiteError) {
    // No host call under way: the suite cannot be acquired, and the error is
    // meant to reach the host entry.
    ZUVSuites::SetBasicSuite(nullptr);
    // Constructed outside EXPECT_THROW: the constructor must not throw, only Prepare, where the
    // storage is needed.
    Dissolve<uint8_t> engine(kGrey, 1);
    Image<uint8_t> image(2, 2, 1);
    EXPECT_THROW(engine.Prepare(image.data(), image.rowBytes(), image.colBytes(), image.rect()),
                 HostSuiteError);
}

TEST(GreyDeathTest, CmykNeedsFourChannels) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GreyOfOnePixel<uint8_t>(kCMYK, {1, 2, 3}), "ZUVDissolve: numChannels == 4");
}

TEST(GreyDeathTest, FloatCmykIsNotSupported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Four samples are passed so that the channel count is right and the sample type is what stops
    // the engine.
    EXPECT_DEATH(GreyOfOnePixel<float>(kCMYK, {0.1, 0.2, 0.3, 0.4}),
                 "ZUVDissolve: std::is_integral<T>::value");
}

}  // namespace
