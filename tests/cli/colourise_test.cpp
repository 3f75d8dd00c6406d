// Colouring by table: the same channels as the core's colourPixel, and a
// factor that fails only for some grey levels fails only where they occur.

#include "cli/colourise.h"

#include "engine/core/colour.h"
#include "tests/support/foreign_modes.h"

#include <gtest/gtest.h>

#include <limits>

namespace moravel::cli {
namespace {

GreyPicture everyLevel()
{
    GreyPicture grey{16, 16, {}};
    for (int g = 0; g < 256; ++g)
        grey.levels.push_back(std::uint8_t(g));
    return grey;
}

TEST(Colourise, EveryGreyLevelGetsTheCoresChannels)
{
    const PaintFactors factors{1.5, -0.5, 1.0 / 3.0};
    const GreyPicture grey = everyLevel();
    ColourPicture colour;
    ASSERT_EQ(colourisePicture(grey, factors, colour), FpFault::None);
    ASSERT_EQ(colour.pixels.size(), 256u);
    for (int g = 0; g < 256; ++g) {
        const ColourResult c = colourPixel(std::uint8_t(g), factors.red, factors.green, factors.blue);
        EXPECT_EQ(colour.pixels[g], 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b) << g;
    }
    // 382.5 wraps to 126, -127.5 to 129, and 255 times the double below 1/3 is just under 85.
    EXPECT_EQ(colour.pixels[255], 0xFF7E8154u);
}

TEST(Colourise, AFactorTooLargeFailsOnlyWhereTheGreyLevelIsHighEnough)
{
    // 1e17 * g leaves the 64-bit range from g = 93 on.
    const PaintFactors factors{1, 1e17, 1};
    GreyPicture grey{5, 4, std::vector<std::uint8_t>(20, 92)};
    ColourPicture colour;
    EXPECT_EQ(colourisePicture(grey, factors, colour), FpFault::None);

    grey.levels.back() = 93; // the bottom right pixel, met last
    EXPECT_EQ(colourisePicture(grey, factors, colour), FpFault::InvalidOp);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(colourisePicture(GreyPicture{1, 1, {0}}, PaintFactors{1, 1, nan}, colour), FpFault::InvalidOp);
}

// The double nearest to 1/3 times 3 lies just below 1 and truncates to 0;
// a caller at 53-bit precision would round the product up to 1.
TEST(Colourise, AForeignCallerStillGetsTheExactProducts)
{
    const GreyPicture grey{1, 1, {3}};
    const PaintFactors factors{1.0 / 3.0, 1, 1};
    for (const test::ForeignModes &modes : test::kForeignModes) {
        const test::ForeignModeScope foreign(modes);
        const std::uint16_t callerControl = test::controlWordBits();
        ColourPicture colour;
        ASSERT_EQ(colourisePicture(grey, factors, colour), FpFault::None) << modes;
        EXPECT_EQ(colour.pixels[0], 0xFF000303u) << modes;
        EXPECT_EQ(test::controlWordBits(), callerControl) << modes;
    }
    const test::ForeignModeScope foreign(test::kForeignModes[0]);
    EXPECT_EQ(colourPixel(3, 1.0 / 3.0, 1, 1).r, 1) << "53 bits round the product up";
}

} // namespace
} // namespace moravel::cli
