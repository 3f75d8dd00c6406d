// The Y'CbCr rule against BT.709's limited-range values of white, black
// and the primaries (ITU-R BT.709: Y' 16-235, Cb and Cr 16-240 about 128).

#include "video/yuv_conversion.h"

#include <gtest/gtest.h>

#include <array>

namespace moravel::video {
namespace {

std::array<int, 3> convert(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const std::uint8_t pixels[] = {r, g, b, r, g, b, r, g, b, r, g, b};
    std::uint8_t y[4], cb[1], cr[1];
    toYuv420(pixels, PixelLayout::Rgb, 2, 2, {y, 2, cb, 1, cr, 1});
    EXPECT_EQ(y[0], y[3]);
    return {y[0], cb[0], cr[0]};
}

TEST(YuvConversion, PrimariesHaveBt709sLimitedRangeValues)
{
    // Rounded from 16 + 219 E'Y, 128 + 224 E'Cb, 128 + 224 E'Cr.
    EXPECT_EQ(convert(255, 255, 255), (std::array<int, 3>{235, 128, 128}));
    EXPECT_EQ(convert(0, 0, 0), (std::array<int, 3>{16, 128, 128}));
    EXPECT_EQ(convert(255, 0, 0), (std::array<int, 3>{63, 102, 240}));
    EXPECT_EQ(convert(0, 255, 0), (std::array<int, 3>{173, 42, 26}));
    EXPECT_EQ(convert(0, 0, 255), (std::array<int, 3>{32, 240, 118}));
}

TEST(YuvConversion, OddSizesRepeatTheLastColumnAndRow)
{
    const std::uint8_t grey[] = {0, 255, 0, 255, 0, 255, 0, 255, 0};  // 3 x 3
    std::uint8_t y[9], cb[4], cr[4];
    toYuv420(grey, PixelLayout::Grey, 3, 3, {y, 3, cb, 2, cr, 2});
    EXPECT_EQ(y[0], 16);
    EXPECT_EQ(y[1], 235);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cb[i], 128);
        EXPECT_EQ(cr[i], 128);
    }
}

} // namespace
} // namespace moravel::video
