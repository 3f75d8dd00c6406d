#include "view/axis_map.h"

#include "tests/support/foreign_modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using moravel::TAxisMap;

namespace {

// How many doubles lie between a and b (both finite, same sign).
std::int64_t ulpsBetween(double a, double b)
{
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

TEST(TAxisMap, RisingAxis)
{
    const TAxisMap map(0, 256, -2, 2);
    EXPECT_EQ(map.scale, 0.015625);
    EXPECT_EQ(map.offset, -2);
    const struct {
        double pixel, value;
    } cases[] = {{64, -1}, {192, 1}, {0, -2}, {256, 2}, {128, 0}, {-64, -3}, {512, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(map.PixelToValue(c.pixel), c.value) << "pixel " << c.pixel;
}

TEST(TAxisMap, FallingAxis)
{
    const TAxisMap map(0, 256, 2, -2);
    EXPECT_EQ(map.scale, -0.015625);
    EXPECT_EQ(map.offset, 2);
    EXPECT_EQ(map.PixelToValue(32), 1.5);
    EXPECT_EQ(map.PixelToValue(96), 0.5);
    EXPECT_EQ(map.PixelToValue(256), -2);
}

TEST(TAxisMap, InexactScaleStaysWithinTheLastBit)
{
    const TAxisMap map(0, 380, -1.4, 1.4);
    EXPECT_EQ(map.PixelToValue(0), -1.4);
    EXPECT_LE(ulpsBetween(map.PixelToValue(380), 1.4), 1);
    EXPECT_LE(ulpsBetween(map.PixelToValue(95), -0.7), 1);
    EXPECT_LE(std::fabs(map.PixelToValue(190)), 0x1p-52);
    // Beyond the first pair the map goes on in a straight line.
    EXPECT_LE(ulpsBetween(map.PixelToValue(-10), -1.4 - 10 * 2.8 / 380), 1);
}

TEST(TAxisMap, PairsNeedNotStartAtZero)
{
    // Both pairs come back, whichever way round they were given.
    const TAxisMap forward(100, 300, 0.25, 0.75);
    const TAxisMap backward(300, 100, 0.75, 0.25);
    for (const TAxisMap &map : {forward, backward}) {
        EXPECT_EQ(map.scale, 0.0025);
        EXPECT_EQ(map.PixelToValue(100), 0.25);
        EXPECT_EQ(map.PixelToValue(300), 0.75);
        EXPECT_EQ(map.PixelToValue(200), 0.5);
    }
}

TEST(TAxisMap, OffsetFromZeroIsTheFirstValueExactly)
{
    // With P1 = 0 the offset is V1 * P2 / P2. The extended format holds that
    // product exactly, so V1 comes back unchanged; in doubles about one value
    // in eight would come back a bit off.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-2, 2);
    for (int i = 0; i < 1000; ++i) {
        const double v1 = value(random), v2 = value(random);
        const double size = static_cast<double>(100 + random() % 1900);
        const TAxisMap map(0, size, v1, v2);
        ASSERT_EQ(map.offset, v1) << "size " << size;
        ASSERT_EQ(map.PixelToValue(0), v1);
        ASSERT_LE(std::fabs(map.PixelToValue(size) - v2), 0x1p-50) << v1 << ' ' << v2 << ' ' << size;
    }
}

// scale is the double nearest to 1/3 and offset -1, so at pixel 3 the value
// is 3 * scale - 1 = -2^-54 exactly in extended precision; a caller at
// 53-bit precision would round 3 * scale to 1 and get 0.
TEST(TAxisMap, AForeignCallerStillGetsTheExtendedResult)
{
    for (const moravel::test::ForeignModes &modes : moravel::test::kForeignModes) {
        const moravel::test::ForeignModeScope foreign(modes);
        const std::uint16_t callerControl = moravel::test::controlWordBits();
        const TAxisMap map(0, 3, -1, 0);
        EXPECT_EQ(map.scale, 1.0 / 3.0) << modes;
        EXPECT_EQ(map.offset, -1) << modes;
        EXPECT_EQ(map.PixelToValue(3), -0x1p-54) << modes;
        EXPECT_EQ(moravel::test::controlWordBits(), callerControl) << modes;
    }
}

} // namespace
