// The time left from the steps and pixels of the rows: what a step and a
// pixel take, fitted to the moments the rows were done, and the prior
// weight of a pixel until the rows tell them apart.

#include "cli/time_left.h"

#include <gtest/gtest.h>

#include <cmath>

namespace moravel::cli {
namespace {

// Rows whose steps grow as the square of their number: r^2 steps for row r.
std::vector<double> squareSteps(int rows)
{
    std::vector<double> steps{0};
    for (int r = 0; r < rows; ++r)
        steps.push_back(steps.back() + double(r) * r);
    return steps;
}

// 100 rows of 1 pixel, row r taking r^2 steps, done at t = 0.5 + 30 s * (the
// share of the steps done) + 10 s * (the share of the rows done). After 40
// rows, by hand: the steps of rows 0 .. 39 are 39 * 40 * 79 / 6 = 20540 of
// 99 * 100 * 199 / 6 = 328350, so 30 * (1 - 20540 / 328350) + 10 * 0.6 =
// 34.12334 s are left, and the share done is (30 * 0.0625552 + 10 * 0.4) / 40.
TEST(TimeLeft, FitsWhatAStepAndAPixelTakeToTheRowsDone)
{
    const std::vector<double> steps = squareSteps(100);
    TimeLeftEstimate estimate(steps, 1);
    double seconds = 0;
    for (int done = 1; done <= 40; ++done) {
        seconds = 0.5 + 30 * steps[std::size_t(done)] / steps.back() + 10 * done / 100.0;
        estimate.record(done, seconds);
    }
    const std::optional<double> left = estimate.secondsLeft(40, seconds);
    ASSERT_TRUE(left);
    EXPECT_NEAR(*left, 34.12334, 1e-4);
    EXPECT_NEAR(estimate.shareDone(40), (30 * 20540.0 / 328350 + 4) / 40, 1e-9);
    EXPECT_EQ(estimate.secondsLeft(100, seconds), 0.0);
    EXPECT_EQ(estimate.secondsLeft(0, seconds), std::nullopt);
}

// 5 rows of 10 pixels: two without steps, then 1000 steps each. A pixel
// counts 20 steps (200 a row) until the rows tell more: 1000 * 3 + 200 * 5
// = 4000 in all, and the first row's 200 is 1/20 of it.
TEST(TimeLeft, APixelCountsItsPriorStepsUntilTheRowsTellMore)
{
    const std::vector<double> steps{0, 0, 0, 1000, 2000, 3000};
    const struct {
        const char *name;
        int moments;  // how many rows were recorded (as row 1 at 1 s)
    } cases[] = {{"no moment", 0}, {"too few moments", 15}, {"all in one proportion", 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TimeLeftEstimate estimate(steps, 10);
        for (int i = 0; i < c.moments; ++i)
            estimate.record(1, 1.0);
        EXPECT_DOUBLE_EQ(estimate.shareDone(1), 1.0 / 20);
        // The rest of the work at the pace of the first twentieth: 19 s.
        EXPECT_DOUBLE_EQ(estimate.secondsLeft(1, 1.0).value_or(-1), 19);
    }
}

// Rows that all take the same steps cannot tell a step from a pixel: the
// rows are the work, and the rest goes at their pace.
TEST(TimeLeft, RowsOfOneCostAreTheWork)
{
    const std::vector<double> steps{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    TimeLeftEstimate estimate(steps, 5);
    for (int done = 1; done <= 4; ++done)
        estimate.record(done, 2.0 * done + (done % 2) * 0.3);  // uneven, as a busy machine makes it
    EXPECT_DOUBLE_EQ(estimate.shareDone(4), 0.4);
    EXPECT_DOUBLE_EQ(estimate.secondsLeft(4, 8).value_or(-1), 12);
}

// A fit that makes the steps or the pixels cost less than nothing (here the
// later rows, with more steps a pixel, came faster) is not believed.
TEST(TimeLeft, AFitOfNegativeCostsIsNotBelieved)
{
    const std::vector<double> steps = squareSteps(100);
    TimeLeftEstimate estimate(steps, 1);
    for (int done = 1; done <= 40; ++done)
        estimate.record(done, 20.0 * done / 100 - 5 * steps[std::size_t(done)] / steps.back());
    const double share = estimate.shareDone(40);
    // The prior: 20 steps a pixel besides the steps.
    const double pixels = 20.0 * 100;
    EXPECT_DOUBLE_EQ(share, (steps[40] + 20.0 * 40) / (steps.back() + pixels));
    EXPECT_DOUBLE_EQ(estimate.secondsLeft(40, 7).value_or(-1), 7 * (1 - share) / share);
}

} // namespace
} // namespace moravel::cli
