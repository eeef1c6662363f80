#include <gtest/gtest.h>

#include "RectUtilities.h"

namespace {

struct IntersectCase {
    const char* name;
    VRect a, b, expected;
};

class IntersectRectTest : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(IntersectRectTest, GivesTheCommonPart) {
    const IntersectCase& c = GetParam();
    EXPECT_EQ(IntersectRect(c.a, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntersectRectTest,
    ::testing::Values(
        IntersectCase{"Overlapping", {0, 0, 10, 10}, {5, 3, 20, 8}, {5, 3, 10, 8}},
        IntersectCase{"Contained", {0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}},
        // Rectangles that only touch meet in an empty rectangle on the shared
        // edge, not in the all-zero one.
        IntersectCase{"TouchingBelow", {0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},
        IntersectCase{"TouchingRight", {0, 0, 10, 10}, {0, 10, 10, 20}, {0, 10, 10, 10}},
        IntersectCase{"DisjointBelow", {0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}},
        IntersectCase{"DisjointLeft", {0, 20, 10, 30}, {0, 0, 10, 19}, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectFunctionsTest, TableOfResults) {
    const VRect r{10, 20, 30, 50};  // top, left, bottom, right
    EXPECT_EQ(RectWidth(r), 30);
    EXPECT_EQ(RectHeight(r), 20);
    EXPECT_EQ(RectSize(r), (VSize{30, 20}));     // width first
    EXPECT_EQ(RectOrigin(r), (VPoint{10, 20}));  // v is the row
    EXPECT_TRUE(RectIsNull({0, 0, 0, 0}));
    EXPECT_FALSE(RectIsNull({0, 0, 0, 1}));
    EXPECT_FALSE(RectIsNull({5, 5, 5, 5}));  // empty is not null
    EXPECT_EQ(ShrinkRect({10, 10, 20, 20}, -3, -3), (VRect{7, 7, 23, 23}));
    EXPECT_EQ(ShrinkRect({10, 10, 20, 20}, 2, 1), (VRect{11, 12, 19, 18}));  // h acts on columns
    EXPECT_EQ(OffsetRect({10, 10, 20, 20}, 5, -2), (VRect{8, 15, 18, 25}));
    int32_t a[4] = {};
    RectToArray(r, a);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], 20);
    EXPECT_EQ(a[2], 30);
    EXPECT_EQ(a[3], 50);
    EXPECT_EQ(RectFromArray(a), r);
    EXPECT_EQ(VPointZero, (VPoint{0, 0}));
}

}  // namespace
