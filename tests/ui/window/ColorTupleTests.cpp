/*
 * Checks the colour conversions both ways between a QColor and its stored four-integer form, then
 * the one-way conversion to the five-slot component array of each colour space.
 */
#include <gtest/gtest.h>

#include "bridge/ZUVProxy.h"
#include "window/ColorTuple.h"

namespace {

TEST(ColorTuple, StoredFormRoundTrip) {
    const auto red = ColorTuple::persistent(QColor::fromRgbF(1, 0, 0, 1));
    // Full scale is 32767 for a component of 1.0, alpha included, so 0.5 gives 16383.5 before the
    // cut to a whole number.
    EXPECT_EQ(red, (std::array<int32_t, 4>{32767, 0, 0, 32767}));
    const int32_t stored[4] = {32767, 0, 0, 32767};
    const QColor back = ColorTuple::color(stored);
    EXPECT_FLOAT_EQ(back.redF(), 1);
    EXPECT_FLOAT_EQ(back.greenF(), 0);
    EXPECT_FLOAT_EQ(back.blueF(), 0);
    EXPECT_FLOAT_EQ(back.alphaF(), 1);
    // Truncated toward zero, never rounded up.
    EXPECT_EQ(ColorTuple::persistent(QColor::fromRgbF(0.5f, 0.25f, 0, 0.5f))[0], 16383);
}

// Alpha directly follows the colour components, at index 1 for Gray, 3 for Rgb and Lab, 4 for
// Cmyk, and slots after it are 0. Black in Cmyk is K alone, with C, M and Y at 0.
TEST(ColorTuple, NativeComponentsPerSpace) {
    const struct {
        QColor color;
        std::optional<ProxyColorSpace> space;
        std::optional<NativeColor> expected;
    } cases[] = {
        {QColor::fromRgbF(1, 1, 1, 0.5f), ProxyColorSpace::Gray, NativeColor{1, 0.5f, 0, 0, 0}},
        {QColor::fromRgbF(1, 0, 0, 1), ProxyColorSpace::Rgb, NativeColor{1, 0, 0, 1, 0}},
        {QColor::fromRgbF(1, 0, 0, 1), ProxyColorSpace::Cmyk, NativeColor{0, 1, 1, 0, 1}},
        {QColor::fromRgbF(0, 0, 0, 1), ProxyColorSpace::Cmyk, NativeColor{0, 0, 0, 1, 1}},
        {QColor::fromRgbF(1, 1, 1, 1), ProxyColorSpace::Lab, NativeColor{100, 0, 0, 1, 0}},
        {QColor::fromRgbF(1, 0, 0, 1), ProxyColorSpace::Lab,
         NativeColor{53.24f, 80.09f, 67.20f, 1, 0}},
        {QColor::fromRgbF(1, 0, 0, 1), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto native = ColorTuple::native(c.color, c.space);
        // Must precede the loop below, which dereferences both optionals; the case without a space
        // ends here.
        ASSERT_EQ(native.has_value(), c.expected.has_value());
        if (!native) continue;
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR((*native)[i], (*c.expected)[i], 0.02)
                << "space " << int(*c.space) << " #" << i;
    }
}

}  // namespace
