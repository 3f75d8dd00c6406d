// Painting row by row: the same channels as the core's colourPixel, a factor
// that fails only for some grey levels fails only where they occur, and of
// the division by the width comes before every pixel.

#include "rows/row_painter.h"

#include "core/colour.h"
#include "tests/support/foreign_modes.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace moravel {
namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// Paints the rows from the top; returns the painter's fault.
FpFault paintRows(const PaintFactors &factors, const Rows &rows, std::vector<std::uint8_t> *lastRgb = nullptr)
{
    const auto width = static_cast<std::int32_t>(rows.front().size());
    RowPainter painter(factors, width);
    std::vector<std::uint8_t> rgb(rows.front().size() * 3);
    for (const auto &row : rows)
        painter.paintRow(row.data(), rgb.data());
    if (lastRgb)
        *lastRgb = rgb;
    return painter.fault();
}

TEST(RowPainter, EveryGreyLevelGetsTheCoresChannels)
{
    const PaintFactors factors{1.5, -0.5, 1.0 / 3.0};
    std::vector<std::uint8_t> levels(256);
    for (int g = 0; g < 256; ++g)
        levels[g] = std::uint8_t(g);
    std::vector<std::uint8_t> rgb;
    ASSERT_EQ(paintRows(factors, {levels}, &rgb), FpFault::None);
    for (int g = 0; g < 256; ++g) {
        const ColourResult c = colourPixel(std::uint8_t(g), factors.red, factors.green, factors.blue);
        EXPECT_EQ(rgb[3 * g], c.r) << g;
        EXPECT_EQ(rgb[3 * g + 1], c.g) << g;
        EXPECT_EQ(rgb[3 * g + 2], c.b) << g;
    }
    // 382.5 wraps to 126, -127.5 to 129, and 255 times the double below 1/3 is just under 85.
    EXPECT_EQ(rgb[3 * 255], 0x7E);
    EXPECT_EQ(rgb[3 * 255 + 1], 0x81);
    EXPECT_EQ(rgb[3 * 255 + 2], 0x54);
}

TEST(RowPainter, AFactorTooLargeFailsOnlyWhereTheGreyLevelIsHighEnough)
{
    // 1e17 * g leaves the 64-bit range from g = 93 on.
    const PaintFactors factors{1, 1e17, 1};
    Rows rows(4, std::vector<std::uint8_t>(5, 92));
    EXPECT_EQ(paintRows(factors, rows), FpFault::None);

    rows.back().back() = 93; // the bottom right pixel, met last
    EXPECT_EQ(paintRows(factors, rows), FpFault::InvalidOp);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(paintRows(PaintFactors{1, 1, nan}, {{0}}), FpFault::InvalidOp);
}

TEST(RowPainter, AFaultingPixelAnywhereIsFoundAfterTheRowsAfterIt)
{
    // 1e17 * 93 leaves the 64-bit range; every other pixel is fine.
    const PaintFactors factors{1, 1e17, 1};
    for (const auto &[row, column] : {std::pair{0, 0}, {0, 4}, {2, 0}, {3, 4}, {1, 2}}) {
        Rows rows(4, std::vector<std::uint8_t>(5, 92));
        rows[std::size_t(row)][std::size_t(column)] = 93;
        EXPECT_EQ(paintRows(factors, rows), FpFault::InvalidOp) << row << ", " << column;
    }
    // Two faulting pixels, one left of the other in a later row.
    Rows rows(3, std::vector<std::uint8_t>(5, 92));
    rows[0][3] = 93;
    rows[2][1] = 255;
    EXPECT_EQ(paintRows(factors, rows), FpFault::InvalidOp);
}

TEST(RowPainter, TheDivisionByTheWidthComesFirst)
{
    // A picture's Paint starts with 1 / width; a width of 0 cannot be drawn,
    // but the scale's fault is the painter's before any pixel is seen.
    const PaintScale scale = paintScale(0);
    RowPainter painter(PaintFactors{1, 1, 1}, 0);
    EXPECT_EQ(painter.fault(), scale.fault);
}

// The double nearest to 1/3 times 3 lies just below 1 and truncates to 0;
// a caller at 53-bit precision would round the product up to 1.
TEST(RowPainter, AForeignCallerStillGetsTheExactProducts)
{
    const PaintFactors factors{1.0 / 3.0, 1, 1};
    for (const test::ForeignModes &modes : test::kForeignModes) {
        const test::ForeignModeScope foreign(modes);
        const std::uint16_t callerControl = test::controlWordBits();
        std::vector<std::uint8_t> rgb;
        ASSERT_EQ(paintRows(factors, Rows{{3}}, &rgb), FpFault::None) << modes;
        EXPECT_EQ(rgb, (std::vector<std::uint8_t>{0, 3, 3})) << modes;
        EXPECT_EQ(test::controlWordBits(), callerControl) << modes;
    }
    const test::ForeignModeScope foreign(test::kForeignModes[0]);
    EXPECT_EQ(colourPixel(3, 1.0 / 3.0, 1, 1).r, 1) << "53 bits round the product up";
}

} // namespace
} // namespace moravel
