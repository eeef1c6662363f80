/*
 * Tests a descriptor as a keyed container, as encoded bytes and through the procedure table that
 * plug-ins use. The byte tests encode and decode a sample, then damage it by cutting, bit flips
 * and hand-built headers, and expect a single error code for whatever is refused. The suite tests
 * share one descriptor, made before the test body and freed after it.
 */
#include "HostDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "HostHandles.h"

namespace {

// Holds every value type together with awkward values: the smallest 32-bit integer, list items
// beyond 16 bits, an empty list, a fraction with no exact binary form, a key of unprintable bytes
// and an infinity. The round trip, truncation and bit flip tests all start from it.
HostDescriptor EveryType() {
    HostDescriptor d;
    d.put(FourCC("darK"), DescriptorValue::Boolean(true));
    d.put(FourCC("briT"), DescriptorValue::Boolean(false));
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would give a wider type.
    d.put(FourCC("detI"), DescriptorValue::Integer(-2147483647 - 1));
    d.put(FourCC("defC"), DescriptorValue::Integers({32767, -5, 0, 40000}));
    d.put(FourCC("none"), DescriptorValue::Integers({}));
    d.put(FourCC("zooM"), DescriptorValue::UnitFloat(FourCC("#Prc"), 0.1));
    d.put(0x00010203, DescriptorValue::UnitFloat(0, -std::numeric_limits<double>::infinity()));
    return d;
}

// The encoder returns a vector and the decoder takes a string. Building from a range keeps zero
// bytes, which a C string would end at.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(HostDescriptorBytes, RoundTripKeepsEveryTypeAndTheOrder) {
    const HostDescriptor d = EveryType();
    HostDescriptor back;
    ASSERT_EQ(DecodeDescriptor(Bytes(EncodeDescriptor(d)), back), noErr);
    EXPECT_EQ(back, d);
    HostDescriptor empty;
    // No entries is a valid encoding, a header with count 0, and must not be taken for malformed
    // input.
    ASSERT_EQ(DecodeDescriptor(Bytes(EncodeDescriptor(HostDescriptor{})), empty), noErr);
    EXPECT_TRUE(empty.empty());
}

TEST(HostDescriptorBytes, LayoutIsLittleEndian) {
    HostDescriptor d;
    d.put(FourCC("detI"), DescriptorValue::Integer(0x01020304));
    // After the magic come a 2-byte version 1, a 4-byte count 1, the key, the type byte 2 and the
    // value. The key is stored as a number with its low byte first, which is why detI reads
    // backwards.
    const std::vector<uint8_t> expected = {'Z', 'D', 'S', 'C', 1, 0, 1, 0, 0, 0,
                                           'I', 't', 'e', 'd', 2, 4, 3, 2, 1};
    EXPECT_EQ(EncodeDescriptor(d), expected);
}

TEST(HostDescriptorBytes, EveryTruncationIsMalformed) {
    const std::string bytes = Bytes(EncodeDescriptor(EveryType()));
    // Runs from 0 bytes up to one short of the whole. The count in the header promises every
    // entry, so no prefix may pass as a shorter descriptor.
    for (size_t n = 0; n < bytes.size(); ++n) {
        HostDescriptor d;
        EXPECT_EQ(DecodeDescriptor(bytes.substr(0, n), d), errDescriptorMalformed) << n << " bytes";
    }
}

struct MalformedCase {
    const char* name;
    std::string bytes;
};

// Writes the header by hand instead of through the encoder, so that a test can claim a version or
// count that does not match what follows.
std::string Header(uint32_t count, uint16_t version = 1) {
    std::string s = "ZDSC";
    s += char(version & 0xFF);
    s += char(version >> 8);
    for (int i = 0; i < 4; ++i) s += char((count >> (8 * i)) & 0xFF);
    return s;
}
std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}

TEST(HostDescriptorBytes, MalformedInputIsRefusedWithoutACrash) {
    const std::string key = U32(FourCC("detI"));
    // The type bytes are 1 for a boolean, 2 for an integer, 3 for an integer list and 4 for a unit
    // float. Each row breaks one rule: the short unit float, for example, has its 4-byte unit but
    // only 7 of the 8 value bytes.
    const MalformedCase cases[] = {
        {"wrong magic", "ZDSX" + Header(0).substr(4)},
        {"version 2", Header(0, 2)},
        {"version 0", Header(0, 0)},
        {"count beyond the bytes", Header(0xFFFFFFFF)},
        {"count larger than entries", Header(2) + key + char(2) + U32(5)},
        {"unknown type", Header(1) + key + char(9) + U32(5)},
        {"type 0", Header(1) + key + char(0) + U32(5)},
        {"boolean 2", Header(1) + key + char(1) + char(2)},
        {"list count beyond the bytes", Header(1) + key + char(3) + U32(1000000)},
        {"short unit float", Header(1) + key + char(4) + U32(1) + "1234567"},
        {"duplicate key", Header(2) + key + char(2) + U32(1) + key + char(2) + U32(2)},
        {"trailing byte", Header(1) + key + char(2) + U32(1) + "x"},
        {"text", "zuvo-action 1\nplayInfo 0\n"},
    };
    for (const MalformedCase& c : cases) {
        HostDescriptor d;
        d.put(FourCC("keep"), DescriptorValue::Integer(1));
        EXPECT_EQ(DecodeDescriptor(c.bytes, d), errDescriptorMalformed) << c.name;
        // A refused decode leaves the target as it was.
        EXPECT_EQ(d.size(), 1u) << c.name;
    }
}

TEST(HostDescriptorBytes, RandomBytesNeverCrash) {
    // Bit flips over a valid encoding: every result is either a clean decode
    // or errDescriptorMalformed.
    const std::string bytes = Bytes(EncodeDescriptor(EveryType()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = bytes;
            // A flip within an integer's value still decodes, while one in the magic cannot, so
            // the test accepts either code and does not look at the result.
            flipped[i] = char(flipped[i] ^ (1 << bit));
            HostDescriptor d;
            const OSErr err = DecodeDescriptor(flipped, d);
            EXPECT_TRUE(err == noErr || err == errDescriptorMalformed);
        }
    }
}

// Keys are found through an index of positions: it must follow every erase.
TEST(HostDescriptorKeys, FindFollowsPutEraseAndReplace) {
    HostDescriptor d;
    for (int32_t i = 0; i < 5; ++i) d.put(0x61000000u + uint32_t(i), DescriptorValue::Integer(i));
    // Erasing moves the later entries down: the key ending in 2 goes from position 2 to 1, where
    // an index that was not updated would miss it. The second erase finds nothing and says so.
    EXPECT_TRUE(d.erase(0x61000001u));
    EXPECT_FALSE(d.erase(0x61000001u));
    d.put(0x61000003u, DescriptorValue::Integer(30));  // in place
    d.put(0x61000001u, DescriptorValue::Integer(10));  // at the end again
    std::vector<int32_t> order;
    for (const auto& [key, value] : d.entries()) {
        order.push_back(value.integer);
        ASSERT_NE(d.find(key), nullptr);
        EXPECT_EQ(d.find(key)->integer, value.integer);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 30, 4, 10}));
    const HostDescriptor copy = d;
    // This shifts only the entries of d: the key ending in 4 stays at position 3 in the copy and
    // moves to position 2 in d.
    EXPECT_TRUE(d.erase(0x61000000u));
    EXPECT_EQ(copy.find(0x61000004u)->integer, 4) << "a copy keeps its own index";
    EXPECT_EQ(d.find(0x61000004u)->integer, 4);
    EXPECT_EQ(d.find(0x61000000u), nullptr);
}

// The fixture owns d from Make to Free. A test frees only the further descriptors that it is
// handed itself.
class HostDescriptorSuiteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(suite->Make(&d), noErr); }
    void TearDown() override { suite->Free(d); }
    PSActionDescriptorProcs* suite = HostDescriptorSuite();
    PIActionDescriptor d = nullptr;
};

TEST_F(HostDescriptorSuiteTest, GetAnswersMissingKeyAndWrongType) {
    const int32_t four[4] = {1, 2, 3, 4};
    ASSERT_EQ(suite->PutBoolean(d, FourCC("darK"), 7), noErr);
    ASSERT_EQ(suite->PutInteger(d, FourCC("detI"), 25), noErr);
    ASSERT_EQ(suite->PutIntegers(d, FourCC("defC"), 4, four), noErr);
    ASSERT_EQ(suite->PutUnitFloat(d, FourCC("zooM"), FourCC("#Pxl"), 2.5), noErr);

    Boolean b = 0;
    int32_t i = 0;
    int32_t list[4] = {};
    DescriptorUnitID unit = 0;
    double f = 0;
    EXPECT_EQ(suite->GetBoolean(d, FourCC("darK"), &b), noErr);
    EXPECT_EQ(b, 1);  // any non-zero is stored as true
    EXPECT_EQ(suite->GetInteger(d, FourCC("detI"), &i), noErr);
    EXPECT_EQ(i, 25);
    EXPECT_EQ(suite->GetIntegers(d, FourCC("defC"), 4, list), noErr);
    EXPECT_EQ(list[3], 4);
    EXPECT_EQ(suite->GetUnitFloat(d, FourCC("zooM"), &unit, &f), noErr);
    EXPECT_EQ(unit, FourCC("#Pxl"));
    EXPECT_EQ(f, 2.5);

    // A caller can tell an absent key from a value of another type. Values are not converted: an
    // integer is not read as a boolean, nor a unit float as an integer.
    EXPECT_EQ(suite->GetInteger(d, FourCC("tilE"), &i), errKeyNotFound);
    EXPECT_EQ(suite->GetBoolean(d, FourCC("detI"), &b), errWrongValueType);
    EXPECT_EQ(suite->GetInteger(d, FourCC("zooM"), &i), errWrongValueType);
    EXPECT_EQ(suite->GetUnitFloat(d, FourCC("defC"), &unit, &f), errWrongValueType);
    // A list of another length would fill the caller's record in part.
    EXPECT_EQ(suite->GetIntegers(d, FourCC("defC"), 3, list), errWrongValueType);

    // Starts at 1 so that the 0 checked below must have been written by HasKey.
    Boolean has = 1;
    EXPECT_EQ(suite->Erase(d, FourCC("detI")), noErr);
    EXPECT_EQ(suite->HasKey(d, FourCC("detI"), &has), noErr);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(suite->Erase(d, FourCC("detI")), noErr);  // erasing a missing key is no error
}

TEST_F(HostDescriptorSuiteTest, HandleRoundTripAndBadHandles) {
    ASSERT_EQ(suite->PutInteger(d, FourCC("detI"), 12), noErr);
    Handle h = nullptr;
    // The handle and the descriptor made from it are separate objects: back is freed through the
    // suite, while h is kept for the next part and disposed at the end.
    ASSERT_EQ(suite->AsHandle(d, &h), noErr);
    PIActionDescriptor back = nullptr;
    ASSERT_EQ(suite->HandleToDescriptor(h, &back), noErr);
    EXPECT_EQ(*back, *d);
    suite->Free(back);

    // Cut the handle short: the conversion fails and hands out nothing.
    ASSERT_EQ(HostHandleSuite()->SetSize(h, HostHandleSuite()->GetSize(h) - 1), noErr);
    // Starts as a non-null value, so the check shows that a failed conversion writes null and does
    // not just leave the pointer alone.
    back = reinterpret_cast<PIActionDescriptor>(1);
    EXPECT_EQ(suite->HandleToDescriptor(h, &back), errDescriptorMalformed);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(suite->HandleToDescriptor(nullptr, &back), errDescriptorMalformed);
    DisposeHostHandle(h);
}

}  // namespace
