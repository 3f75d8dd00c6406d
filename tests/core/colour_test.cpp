// The colouriser's arithmetic: channels, pixels and the progress scale.

#include "engine/colour.h"
#include "engine/render_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ChannelCase {
    int g;
    double factor;
    int value;
};

TEST(ColourChannel, WrapsTheTruncatedProductToEightBits)
{
    const ChannelCase cases[] = {
        {255, 1, 255}, {100, 1, 100},   {0, 1, 0},       {255, 0, 0},     {255, 0.5, 127},
        {255, 1.5, 126}, // 382 wraps
        {100, -1, 156},  {1, -1, 255},  {0, -1, 0},      {255, -0.5, 129}, // -127 wraps
        {255, 10, 246},  {100, 10, 232}, {3, 1.0 / 3, 0}, // the double nearest 1/3 lies below it
        {6, 1.0 / 3, 1}, {255, -0.0, 0}, {7, 1e-300, 0},
    };
    for (const ChannelCase &c : cases) {
        const ChannelResult r = colourChannel(static_cast<std::uint8_t>(c.g), c.factor);
        EXPECT_EQ(r.fault, FpFault::None) << c.g << " x " << c.factor;
        EXPECT_EQ(r.value, c.value) << c.g << " x " << c.factor;
    }
}

TEST(ColourChannel, ProductsBeyondInt64AreInvalid)
{
    // 1e17 is exact, so 92e17 fits below 2^63 and 93e17 does not.
    const ChannelResult fits = colourChannel(92, 1e17);
    EXPECT_EQ(fits.fault, FpFault::None);
    EXPECT_EQ(fits.value, 9200000000000000000ULL % 256);
    for (int g : {93, 200, 255})
        EXPECT_EQ(colourChannel(static_cast<std::uint8_t>(g), 1e17).fault, FpFault::InvalidOp) << g;
    EXPECT_EQ(colourChannel(0, 1e17).fault, FpFault::None);
    EXPECT_EQ(colourChannel(255, -1e17).fault, FpFault::InvalidOp);

    // The largest factor that still fits at g = 255, and the next double up.
    double below = std::ldexp(1.0, 63) / 255;
    while (255 * static_cast<long double>(below) >= 0x1p63L)
        below = std::nextafter(below, 0.0);
    const double above = std::nextafter(below, kInf);
    EXPECT_EQ(colourChannel(255, below).fault, FpFault::None);
    EXPECT_EQ(colourChannel(255, -below).fault, FpFault::None);
    EXPECT_EQ(colourChannel(255, above).fault, FpFault::InvalidOp);
    EXPECT_EQ(colourChannel(254, above).fault, FpFault::None);
}

TEST(ColourChannel, NonFiniteFactorsFailEvenOnBlack)
{
    for (double factor : {kInf, -kInf, kNaN})
        for (int g : {0, 1, 255})
            EXPECT_EQ(colourChannel(static_cast<std::uint8_t>(g), factor).fault, FpFault::InvalidOp)
                << g << " x " << factor;
}

TEST(ColourPixel, DefaultFactors)
{
    const struct { int g, r, gr, b; } cases[] = {{255, 255, 255, 246}, {0, 0, 0, 0}, {100, 100, 100, 232}};
    for (const auto &c : cases) {
        const ColourResult p = colourPixel(static_cast<std::uint8_t>(c.g), 1, 1, 10);
        EXPECT_EQ(p.fault, FpFault::None);
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.gr);
        EXPECT_EQ(p.b, c.b);
    }
}

TEST(ColourPixel, StopsAtTheFirstFailingChannel)
{
    const ColourResult p = colourPixel(200, 0.5, kNaN, 2);
    EXPECT_EQ(p.fault, FpFault::InvalidOp);
    EXPECT_EQ(p.r, 100);
    EXPECT_EQ(p.b, 0);
}

TEST(PaintScale, ZeroWidthDividesByZero)
{
    EXPECT_EQ(paintScale(0).fault, FpFault::ZeroDivide);
    const PaintScale s = paintScale(380);
    ASSERT_EQ(s.fault, FpFault::None);
    EXPECT_EQ(barPosition(0, s.q), 0);
    EXPECT_EQ(barPosition(190, s.q), 49);
    EXPECT_EQ(barPosition(379, s.q), 99);
}

} // namespace
} // namespace moravel
