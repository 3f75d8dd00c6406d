#include "view/axis_map.h"

#include "tests/support/foreign_modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

using moravel::FpFault;
using moravel::MappedValue;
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

// The mapped value of a position, which must come without a fault.
double valueAt(const TAxisMap &map, double p)
{
    const MappedValue v = map.PixelToValue(p);
    EXPECT_EQ(v.fault, FpFault::None) << "pixel " << p;
    return v.value;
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
        EXPECT_EQ(valueAt(map, c.pixel), c.value) << "pixel " << c.pixel;
}

TEST(TAxisMap, FallingAxis)
{
    const TAxisMap map(0, 256, 2, -2);
    EXPECT_EQ(map.scale, -0.015625);
    EXPECT_EQ(map.offset, 2);
    EXPECT_EQ(valueAt(map, 32), 1.5);
    EXPECT_EQ(valueAt(map, 96), 0.5);
    EXPECT_EQ(valueAt(map, 256), -2);
}

TEST(TAxisMap, InexactScaleStaysWithinTheLastBit)
{
    const TAxisMap map(0, 380, -1.4, 1.4);
    EXPECT_EQ(valueAt(map, 0), -1.4);
    EXPECT_LE(ulpsBetween(valueAt(map, 380), 1.4), 1);
    EXPECT_LE(ulpsBetween(valueAt(map, 95), -0.7), 1);
    EXPECT_LE(std::fabs(valueAt(map, 190)), 0x1p-52);
    // Beyond the first pair the map goes on in a straight line.
    EXPECT_LE(ulpsBetween(valueAt(map, -10), -1.4 - 10 * 2.8 / 380), 1);
}

TEST(TAxisMap, PairsNeedNotStartAtZero)
{
    // Both pairs come back, whichever way round they were given.
    const TAxisMap forward(100, 300, 0.25, 0.75);
    const TAxisMap backward(300, 100, 0.75, 0.25);
    for (const TAxisMap &map : {forward, backward}) {
        EXPECT_EQ(map.scale, 0.0025);
        EXPECT_EQ(valueAt(map, 100), 0.25);
        EXPECT_EQ(valueAt(map, 300), 0.75);
        EXPECT_EQ(valueAt(map, 200), 0.5);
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
        ASSERT_EQ(valueAt(map, 0), v1);
        ASSERT_LE(std::fabs(valueAt(map, size) - v2), 0x1p-50) << v1 << ' ' << v2 << ' ' << size;
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TAxisMap, ReportsTheFaultOfTheFirstFailingStep)
{
    // Worked by hand: DBL_MAX is about 1.798e308.
    const struct {
        const char *what;
        double p1, p2, v1, v2;
        FpFault build;   // building the map: the scale, then the offset
        double pixel;
        FpFault mapped;  // PixelToValue(pixel) of that map
    } cases[] = {
        {"scale 3.4e308 overflows", 0, 1, -1.7e308, 1.7e308, FpFault::Overflow, 0, FpFault::Overflow},
        {"offset 1e308 + 1.5e308 overflows", 1, 2, 1e308, -0.5e308, FpFault::Overflow, 1, FpFault::Overflow},
        {"scale 3.4e308 / 380 fits, edge 400 does not", 0, 380, -1.7e308, 1.7e308, FpFault::None, 400,
         FpFault::Overflow},
        {"the same map at its own far edge", 0, 380, -1.7e308, 1.7e308, FpFault::None, 380, FpFault::None},
        {"an infinite bound: scale inf, offset inf * 0", 0, 380, -1.4, kInf, FpFault::InvalidOp, 0,
         FpFault::InvalidOp},
        {"two equal infinite bounds: inf - inf", 0, 380, -kInf, -kInf, FpFault::InvalidOp, 0, FpFault::InvalidOp},
        {"equal positions: -1 / 0", 5, 5, 1, 2, FpFault::ZeroDivide, 0, FpFault::ZeroDivide},
        {"equal positions and values: 0 / 0", 5, 5, 1, 1, FpFault::InvalidOp, 0, FpFault::InvalidOp},
        {"scale -1 / 0 comes before offset 0 / 0", 0, 0, 1, 2, FpFault::ZeroDivide, 0, FpFault::ZeroDivide},
        {"a flat map meets an infinite position: 0 * inf", 0, 380, 1, 1, FpFault::None, kInf, FpFault::InvalidOp},
        {"a quiet NaN passes without a fault", 0, 380, kNaN, 1.4, FpFault::None, 95, FpFault::None},
    };
    for (const auto &c : cases) {
        const TAxisMap map(c.p1, c.p2, c.v1, c.v2);
        EXPECT_EQ(map.fault, c.build) << c.what;
        if (map.fault != FpFault::None) {
            EXPECT_EQ(map.offset, 0) << c.what << ": the failing field and those after it stay 0";
        }
        EXPECT_EQ(map.PixelToValue(c.pixel).fault, c.mapped) << c.what;
    }
}

TEST(TAxisMap, FaultsLeaveNoFlagBehindForTheNextMap)
{
    const TAxisMap failed(0, 1, -1.7e308, 1.7e308);
    ASSERT_EQ(failed.fault, FpFault::Overflow);
    const TAxisMap map(0, 256, -2, 2);
    EXPECT_EQ(map.fault, FpFault::None);
    EXPECT_EQ(valueAt(map, 64), -1);
}

TEST(TAxisMap, ValuesNearTheTopOfTheRangeStillMap)
{
    // 3.4e308 / 380 is stored without overflow, and the edges come back.
    const TAxisMap map(0, 380, -1.7e308, 1.7e308);
    ASSERT_EQ(map.fault, FpFault::None);
    EXPECT_EQ(valueAt(map, 0), -1.7e308);
    EXPECT_LE(ulpsBetween(valueAt(map, 380), 1.7e308), 1);
    EXPECT_TRUE(std::isnan(valueAt(TAxisMap(0, 380, kNaN, 1.4), 95)));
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
        EXPECT_EQ(valueAt(map, 3), -0x1p-54) << modes;
        EXPECT_EQ(moravel::test::controlWordBits(), callerControl) << modes;
    }
}

} // namespace
