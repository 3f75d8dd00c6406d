// The coarse pass that estimates the steps the rows of a render take: its
// size, and its estimate against the escape counts of every pixel of the
// run, counted one point at a time.

#include "cli/work_estimate.h"

#include "core/escape.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace moravel::cli {
namespace {

TEST(CoarseGrid, AThousandthOfThePixelsInTheRunsShape)
{
    const struct {
        std::int32_t width, rows;
        CoarseGrid grid;  // by hand: samples = min(w * h / 1024, 2^20), width = round(sqrt(samples * w / h))
    } cases[] = {
        {42520, 30324, {1213, 864}},  // 2^20 samples (a 1259156th part would be more)
        {8504, 6065, {266, 189}},     // 50367 samples
        {42520, 948, {1329, 29}},     // a part of 32: 39364 samples
        {1024, 1024, {32, 32}},       // the fewest samples: 1024
        {1023, 1024, {}},             // 1023 samples: too small a run
        {380, 380, {}},
        {1000000, 2, {31249, 1}},     // 1953 samples in the one row there is room for
        {2, 1000000, {1, 1953}},
        {0, 5000, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.rows));
        const CoarseGrid grid = coarseGridFor(c.width, c.rows);
        EXPECT_EQ(grid.width, c.grid.width);
        EXPECT_EQ(grid.height, c.grid.height);
    }
}

// The steps the rows of the picture really take: every pixel's escape
// count, one point at a time.
std::vector<double> countedRowSteps(const PictureParams &p, RowRange range)
{
    const double dx = (p.re_max - p.re_min) / p.width;
    const double dy = (p.im_max - p.im_min) / p.height;
    std::vector<double> cumulative{0};
    for (std::int32_t row = range.first; row < range.last; ++row) {
        double steps = 0;
        for (std::int32_t column = 0; column < p.width; ++column)
            steps += escapeCount(p.kind, p.re_min + column * dx, p.im_max - row * dy, p.re_c, p.im_c, p.iterations).n;
        cumulative.push_back(cumulative.back() + steps);
    }
    return cumulative;
}

TEST(WorkEstimate, FollowsTheEscapeCountsOfTheRowsFromASixteenthOfTheirPixels)
{
    RowPool pool(3);
    PictureParams mandelbrot{kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 200, 320, 240};
    PictureParams julia;  // the window's cubic Julia set
    julia.iterations = 300;
    julia.width = julia.height = 256;
    const struct {
        const char *name;
        PictureParams picture;
        RowRange range;
        CoarseGrid grid;
    } cases[] = {
        {"the whole Mandelbrot set", mandelbrot, {0, 240}, {80, 60}},
        {"a part of it across the real axis", mandelbrot, {100, 160}, {80, 15}},
        {"the Julia set", julia, {0, 256}, {64, 64}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> estimate = estimateRowSteps(c.picture, c.range, c.grid, pool);
        const std::vector<double> counted = countedRowSteps(c.picture, c.range);
        ASSERT_EQ(estimate.size(), counted.size());
        EXPECT_EQ(estimate.front(), 0);
        // The whole within a tenth, and the share of the work done by every row within three points.
        EXPECT_NEAR(estimate.back() / counted.back(), 1, 0.1);
        for (std::size_t rows = 1; rows < counted.size(); ++rows)
            ASSERT_NEAR(estimate[rows] / estimate.back(), counted[rows] / counted.back(), 0.03) << "rows " << rows;
    }
}

TEST(WorkEstimate, NoneWhereTheCoarsePictureCannotTell)
{
    RowPool pool(2);
    const PictureParams fine{kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 100, 320, 240};
    PictureParams infinite = fine;
    infinite.im_max = INFINITY;
    PictureParams faulting = fine;
    faulting.iterations = 0;  // the grey level's 0 / 0
    std::atomic<bool> stop{true};
    EXPECT_FALSE(estimateRowSteps(fine, {0, 240}, {40, 30}, pool).empty());
    EXPECT_TRUE(estimateRowSteps(fine, {0, 240}, {40, 30}, pool, &stop).empty());
    EXPECT_TRUE(estimateRowSteps(infinite, {0, 240}, {40, 30}, pool).empty());
    EXPECT_TRUE(estimateRowSteps(faulting, {0, 240}, {40, 30}, pool).empty());
    EXPECT_TRUE(estimateRowSteps(fine, {0, 240}, {}, pool).empty());
    EXPECT_TRUE(estimateRowSteps(fine, {10, 10}, {40, 30}, pool).empty());
}

} // namespace
} // namespace moravel::cli
