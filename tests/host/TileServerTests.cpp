/*
 * Drives a TileServer through the steps a plug-in would take and checks the pixels at each one. A
 * test puts its rectangles and planes in the shared record with request(), and advance() answers
 * with buffer pointers and strides in that same record. What the test writes through outData
 * reaches the image only at the following advance() or at commit(), so the order of these calls
 * matters. Rectangles are given as top, left, bottom, right, with bottom and right exclusive.
 */
#include "TileServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A 6 x 4 RGBA 16-bit image whose sample values name their position.
HostImage Numbered() {
    HostImage image;
    image.width = 6;
    image.height = 4;
    image.depth = 16;
    image.mode = ImageColorMode::RGB;
    image.colorChannels = 3;
    image.hasAlpha = true;
    image.pixels.resize(size_t(image.rowBytes()) * image.height);
    auto* s = reinterpret_cast<uint16_t*>(image.pixels.data());
    // Row counts in thousands, column in tens and channel in ones, so row 2, column 3, channel 1
    // holds 2031. No two samples are equal, and a wrong offset shows up as a wrong value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c) s[(y * 6 + x) * 4 + c] = uint16_t(y * 1000 + x * 10 + c);
    return image;
}

// The row length of 6 and the 4 channels are fixed here, so this suits only images shaped like the
// one from Numbered().
uint16_t Sample(const HostImage& image, int y, int x, int c) {
    return reinterpret_cast<const uint16_t*>(image.pixels.data())[(y * 6 + x) * 4 + c];
}

class TileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The rectangles live in big, which the record only points to, so both must stay alive
        // together as members of the fixture.
        record.bigDocumentData = &big;
        record.wantsAbsolute = 1;
        record.inputRate = record.maskRate = kFixedOne;
        big.filterRect32 = {0, 0, 4, 6};
    }
    // Input and output get the same plane range, with hi inclusive: 1, 2 asks for two planes. The
    // mask rectangle and the rates are left as they were.
    void request(VRect32 in, VRect32 out, int16_t lo, int16_t hi) {
        big.inRect32 = in;
        big.outRect32 = out;
        record.inLoPlane = record.outLoPlane = lo;
        record.inHiPlane = record.outHiPlane = hi;
    }
    HostImage image = Numbered();
    FilterRecord record{};
    BigDocumentStruct big{};
};

TEST_F(TileServerTest, ServesExactlyTheRequestedRectangleAndPlanesInterleaved) {
    TileServer server(image, nullptr);
    request({1, 2, 3, 5}, {1, 2, 3, 5}, 1, 2);
    ASSERT_EQ(server.advance(record), noErr);
    // Two planes of 2 bytes make a column step of 4, and three columns make a row of 12.
    EXPECT_EQ(record.inColumnBytes, 4);
    EXPECT_EQ(record.inRowBytes, 12);
    const auto* in = static_cast<const uint16_t*>(record.inData);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(in[(y * 3 + x) * 2 + c], Sample(image, 1 + y, 2 + x, 1 + c));
    // The output starts as the image's pixels.
    EXPECT_EQ(std::memcmp(record.outData, record.inData, 2 * 12), 0);
}

TEST_F(TileServerTest, OutputIsTakenBackAtTheNextRequestOnlyIntoItsPlanes) {
    const HostImage before = image;
    TileServer server(image, nullptr);
    request({0, 0, 2, 2}, {0, 0, 2, 2}, 0, 0);  // plane 0 of a 2 x 2 tile
    ASSERT_EQ(server.advance(record), noErr);
    auto* out = static_cast<uint16_t*>(record.outData);
    for (int i = 0; i < 4; ++i) out[i] = 7;
    EXPECT_EQ(image.pixels, before.pixels) << "nothing is taken back before the next request";

    // This tile lies in the opposite corner from the first, so the request brings back the first
    // output without its own buffer covering any of the same pixels.
    request({2, 4, 4, 6}, {2, 4, 4, 6}, 0, 2);
    ASSERT_EQ(server.advance(record), noErr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            for (int c = 0; c < 4; ++c) {
                const bool written = y < 2 && x < 2 && c == 0;
                EXPECT_EQ(Sample(image, y, x, c), written ? 7 : Sample(before, y, x, c));
            }
        }
    }
    // The last output is taken back by commit, once.
    static_cast<uint16_t*>(record.outData)[0] = 9;
    server.commit();
    EXPECT_EQ(Sample(image, 2, 4, 0), 9);
    // Byte 0 belongs to the first tile, which wrote 7 there. If the 1 survives, the second commit
    // did not write that tile again.
    image.pixels[0] = 1;
    server.commit();
    EXPECT_EQ(image.pixels[0], 1);
    ASSERT_EQ(server.servedOut().size(), 2u);
}

// Column 2 is the critical one: the first output zeroes it and the second input reads it as
// margin. The image then holds 0 at row 1, column 2, channel 0, while the served input must still
// hold 1020.
TEST_F(TileServerTest, InputIsTheImageBeforeTheRunAfterOutputsWereTakenBack) {
    const HostImage before = image;
    TileServer server(image, nullptr);
    // Two tiles whose inputs overlap each other's outputs, as a plug-in that
    // reads a margin around each tile asks.
    request({0, 0, 4, 4}, {0, 0, 4, 3}, 0, 2);
    ASSERT_EQ(server.advance(record), noErr);
    std::memset(record.outData, 0, size_t(record.outRowBytes) * 4);
    request({0, 2, 4, 6}, {0, 3, 4, 6}, 0, 2);
    ASSERT_EQ(server.advance(record), noErr);
    const auto* in = static_cast<const uint16_t*>(record.inData);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(in[(y * 4 + x) * 3 + c], Sample(before, y, 2 + x, c)) << y << " " << x;
    EXPECT_EQ(Sample(image, 1, 2, 0), 0) << "the first output was taken back";
    std::memset(record.outData, 0, size_t(record.outRowBytes) * 4);
    server.commit();
    EXPECT_EQ(Sample(image, 3, 5, 1), 0);
    // Only planes 0 to 2 were requested, so clearing the whole output buffer leaves the alpha
    // sample at 3053.
    EXPECT_EQ(Sample(image, 3, 5, 3), Sample(before, 3, 5, 3)) << "alpha is not served";
}

TEST_F(TileServerTest, EmptyRectanglesServeNothing) {
    TileServer server(image, nullptr);
    // The output rectangle is 2 columns wide but has no rows, which is enough to make it empty. An
    // empty request succeeds with null pointers and adds no entry to servedOut().
    request({0, 0, 0, 0}, {3, 3, 3, 5}, 0, 2);
    ASSERT_EQ(server.advance(record), noErr);
    EXPECT_EQ(record.inData, nullptr);
    EXPECT_EQ(record.outData, nullptr);
    EXPECT_TRUE(server.servedOut().empty());
}

TEST_F(TileServerTest, BadRequestsAreRefusedBeforeAnythingIsServed) {
    struct Case {
        const char* name;
        VRect32 in, out;
        int16_t lo, hi;
        Fixed rate;
    };
    // The image has 4 rows, 6 columns and colour planes 0 to 2. Each case breaks one rule, for
    // example a bottom of 5 or a right edge of 7.
    const Case cases[] = {
        {"inverted", {2, 0, 1, 3}, {0, 0, 1, 1}, 0, 2, kFixedOne},
        {"below the image", {3, 0, 5, 3}, {0, 0, 1, 1}, 0, 2, kFixedOne},
        {"left of the image", {0, -1, 1, 3}, {0, 0, 1, 1}, 0, 2, kFixedOne},
        {"output past the right", {0, 0, 1, 1}, {0, 5, 1, 7}, 0, 2, kFixedOne},
        {"the alpha plane", {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 3, kFixedOne},
        {"planes inverted", {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 1, kFixedOne},
        {"negative plane", {0, 0, 1, 1}, {0, 0, 1, 1}, -1, 1, kFixedOne},
        {"half rate", {0, 0, 2, 2}, {0, 0, 1, 1}, 0, 2, kFixedOne / 2},
    };
    for (const Case& c : cases) {
        TileServer server(image, nullptr);
        // Starting from null makes the checks below show that a refused request set neither
        // pointer.
        record.inData = record.outData = nullptr;
        request(c.in, c.out, c.lo, c.hi);
        record.inputRate = c.rate;
        EXPECT_EQ(server.advance(record), kHostBadRequest) << c.name;
        EXPECT_FALSE(server.lastError().empty()) << c.name;
        EXPECT_EQ(record.inData, nullptr) << c.name;
        EXPECT_EQ(record.outData, nullptr) << c.name;
        record.inputRate = kFixedOne;
    }
}

TEST_F(TileServerTest, MaskIsServedOnlyWithASelection) {
    std::vector<uint8_t> selection(24);
    // Each mask byte holds its own index, row * 6 + column, so (2, 3) holds 15.
    for (size_t i = 0; i < selection.size(); ++i) selection[i] = uint8_t(i);
    TileServer server(image, &selection);
    request({1, 1, 3, 4}, {1, 1, 3, 4}, 0, 2);
    big.maskRect32 = {1, 1, 3, 4};
    // The server already has a selection here, yet haveMask at 0 keeps the mask pointer null. The
    // same request is then repeated with the flag set.
    record.haveMask = 0;
    ASSERT_EQ(server.advance(record), noErr);
    EXPECT_EQ(record.maskData, nullptr);

    record.haveMask = 1;
    ASSERT_EQ(server.advance(record), noErr);
    ASSERT_NE(record.maskData, nullptr);
    EXPECT_EQ(record.maskRowBytes, 3);
    const auto* mask = static_cast<const uint8_t*>(record.maskData);
    EXPECT_EQ(mask[0], 7);       // (1, 1)
    EXPECT_EQ(mask[3 + 2], 15);  // (2, 3)
}

TEST_F(TileServerTest, RelativeRequestsAreMovedByTheFilterRectangle) {
    TileServer server(image, nullptr);
    big.filterRect32 = {1, 2, 4, 6};
    record.wantsAbsolute = 0;
    // Relative (0, 0) moves by the filter rectangle's top 1 and left 2 to the image's (1, 2),
    // whose first sample is 1020. The output is left empty because only the input is checked.
    request({0, 0, 1, 1}, {0, 0, 0, 0}, 0, 0);
    ASSERT_EQ(server.advance(record), noErr);
    EXPECT_EQ(*static_cast<const uint16_t*>(record.inData), Sample(image, 1, 2, 0));
}

}  // namespace
