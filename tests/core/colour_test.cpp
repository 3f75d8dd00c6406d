// The colour channel: trunc(g * factor), wrapped to 8 bits.

#include "core/colour.h"
#include "core/render_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace moravel {
namespace {

// Pins down how a grey level times a factor becomes a colour byte, and when that fails. Each table
// row goes through colourChannel alone. The boundary test then derives the exact factor at which
// 255 stops fitting in a signed 64-bit integer. The last tests check colourPixel, which gives
// three channels and one fault, and paintScale, whose q is passed on to barPosition.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ColourChannel, WrapsTheTruncatedProduct)
{
    // Wrapping keeps the low byte of the signed product: 255 * 10 = 2550 = 9 * 256 + 246, and 255
    // * -0.5 truncates towards zero to -127, whose low byte is 129. The 1/3 row needs the
    // unrounded product, since rounding to double would give 1.
    const struct { int g; double factor; int value; } cases[] = {
        {255, 1, 255}, {0, 1, 0}, {100, 1, 100},     // the default red and green
        {255, 10, 246}, {0, 10, 0}, {100, 10, 232},  // the default blue
        {77, 0, 0}, {255, 0.5, 127}, {255, 1.5, 126},
        {100, -1, 156}, {1, -1, 255}, {0, -1, 0}, {255, -0.5, 129},
        {3, 1.0 / 3.0, 0},                           // the product is just below 1
        {92, 1e17, (9200000000000000000ull) & 0xFF},  // still fits in 64 bits
        {0, 1e300, 0}, {0, -0.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.g << " x " << c.factor);
        const ChannelResult r = colourChannel(static_cast<std::uint8_t>(c.g), c.factor);
        EXPECT_EQ(r.fault, FpFault::None);
        EXPECT_EQ(r.value, c.value);
    }
}

TEST(ColourChannel, ProductsThatDoNotFitAreInvalid)
{
    // 93 * 1e17 = 9.3e18 passes 2^63, about 9.22e18. Grey 0 is no shelter: 0 times infinity is
    // NaN.
    const struct { int g; double factor; } cases[] = {
        {93, 1e17}, {255, 1e17}, {1, -1e19}, {255, 1e300},
        {0, kInf}, {0, -kInf}, {0, kNaN}, {200, kNaN}, {1, kInf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.g << " x " << c.factor);
        EXPECT_EQ(colourChannel(static_cast<std::uint8_t>(c.g), c.factor).fault, FpFault::InvalidOp);
    }
}

TEST(ColourChannel, LimitAtTwoToTheSixtyThreeOver255)
{
    // The smallest factor whose product with 255 reaches 2^63 fails; the
    // factor just below it gives the largest product that still fits.
    const long double limit = 9223372036854775808.0L;
    // The division may round down, so the loop climbs to the first double that reaches the limit.
    double over = static_cast<double>(limit / 255);
    while (255.0L * over < limit)
        over = std::nextafter(over, kInf);
    const double under = std::nextafter(over, 0.0);
    ASSERT_LT(255.0L * under, limit);

    EXPECT_EQ(colourChannel(255, over).fault, FpFault::InvalidOp);
    // 2^63 is no multiple of 255, so this product lies strictly below -2^63, which itself would
    // still fit.
    EXPECT_EQ(colourChannel(255, -over).fault, FpFault::InvalidOp);
    const ChannelResult r = colourChannel(255, under);
    EXPECT_EQ(r.fault, FpFault::None);
    EXPECT_EQ(r.value, static_cast<std::int64_t>(255.0L * under) & 0xFF);
    EXPECT_EQ(colourChannel(254, over).fault, FpFault::None);
}

TEST(ColourPixel, ChannelsInOrderUpToTheFirstFault)
{
    const ColourResult white = colourPixel(255, 1, 1, 10);
    EXPECT_EQ(white.fault, FpFault::None);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 246);

    const ColourResult grey = colourPixel(100, 1, 1, 10);
    EXPECT_EQ(grey.b, 232);

    EXPECT_EQ(colourPixel(0, 1, 1, 10).b, 0);
    // A fault in the middle channel must reach the result although red and blue are fine.
    EXPECT_EQ(colourPixel(10, 1, kNaN, 1).fault, FpFault::InvalidOp);
    EXPECT_EQ(colourPixel(0, 1, 1, kInf).fault, FpFault::InvalidOp);
}

TEST(PaintScale, ZeroWidthDividesByZero)
{
    EXPECT_EQ(paintScale(0).fault, FpFault::ZeroDivide);
    const PaintScale s = paintScale(380);
    ASSERT_EQ(s.fault, FpFault::None);
    EXPECT_EQ(barPosition(0, s.q), 0);
    // Column 190 is half of 380, yet the expected position is 49, not 50.
    EXPECT_EQ(barPosition(190, s.q), 49);
    EXPECT_EQ(barPosition(379, s.q), 99);
    EXPECT_EQ(barPosition(0, paintScale(1).q), 0);
}

} // namespace
} // namespace moravel
