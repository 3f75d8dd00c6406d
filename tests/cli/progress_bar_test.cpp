// The progress line's text and how often it is redrawn.

#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace moravel::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, RowsPerCentRateElapsedAndTimeLeft)
{
    EXPECT_EQ(progressLine(0, 8000, 100, 0ms),
              "[....................]  0/8000 rows  0%  -- px/s  0:00 elapsed  -:-- left");
    // 2000 rows of 7000 pixels in 3.5 s: 4 million pixels a second.
    EXPECT_EQ(progressLine(2000, 8000, 7000, 3500ms),
              "[#####...............]  2000/8000 rows  25%  4.0 Mpx/s  0:03 elapsed  0:10 left");
    EXPECT_EQ(progressLine(7999, 8000, 1, 100s),
              "[###################.]  7999/8000 rows  99%  79 px/s  1:40 elapsed  0:00 left");
    EXPECT_EQ(progressLine(1, 3, 3725, 3725s),
              "[######..............]  1/3 rows  33%  1 px/s  1:02:05 elapsed  2:04:10 left");
    EXPECT_EQ(progressLine(380, 380, 380, 61s),
              "[####################]  380/380 rows  100%  2.4 kpx/s  1:01 elapsed  0:00 left");
}

TEST(ProgressLine, TheWorkGivesThePerCentAndTheTimeLeft)
{
    // A quarter of the rows, half of the work.
    EXPECT_EQ(progressLine(2000, 8000, 7000, 3500ms, WorkDone{0.5, 3500ms}),
              "[##########..........]  2000/8000 rows  50%  4.0 Mpx/s  0:03 elapsed  0:03 left");
    // The cheap top tenth of the rows, a hundredth of the work.
    EXPECT_EQ(progressLine(100, 1000, 100, 2s, WorkDone{0.01, 198s}),
              "[....................]  100/1000 rows  1%  5.0 kpx/s  0:02 elapsed  3:18 left");
    EXPECT_EQ(progressLine(10, 1000, 100, 2s, WorkDone{0.001, std::nullopt}),
              "[....................]  10/1000 rows  0%  500 px/s  0:02 elapsed  -:-- left");
}

TEST(RateText, PrefixesForThousandsWithOneDecimal)
{
    EXPECT_EQ(rateText(0), "-- px/s");
    EXPECT_EQ(rateText(999), "999 px/s");
    EXPECT_EQ(rateText(1000), "1.0 kpx/s");
    EXPECT_EQ(rateText(999949), "999.9 kpx/s");
    EXPECT_EQ(rateText(999950), "1.0 Mpx/s"); // would read "1000.0 kpx/s"
    EXPECT_EQ(rateText(2.345e9), "2.3 Gpx/s");
}

TEST(ClockText, MinutesAndSecondsThenHours)
{
    EXPECT_EQ(clockText(0s), "0:00");
    EXPECT_EQ(clockText(59s), "0:59");
    EXPECT_EQ(clockText(600s), "10:00");
    EXPECT_EQ(clockText(3599s), "59:59");
    EXPECT_EQ(clockText(3600s), "1:00:00");
    EXPECT_EQ(clockText(-5s), "0:00");
}

// A bar on a clock that the test moves by hand.
struct ScriptedBar {
    explicit ScriptedBar(std::int32_t rows, ProgressStyle style = ProgressStyle::Bar)
        : bar(rows, 1000, style, [this](std::string_view text) { written.emplace_back(text); }, [this] { return now; })
    {
    }
    ProgressBar::Clock::time_point now{};
    std::vector<std::string> written;
    ProgressBar bar;
};

TEST(ProgressBar, RedrawsInPlaceAtMostTenTimesASecond)
{
    ScriptedBar s(1000);
    ASSERT_EQ(s.written.size(), 1u); // the empty bar at the start
    EXPECT_EQ(s.written[0], "\r[....................]  0/1000 rows  0%  -- px/s  0:00 elapsed  -:-- left");
    for (int row = 1; row <= 1000; ++row) {
        s.now += 1ms; // a second for the whole picture
        s.bar.update(row);
    }
    EXPECT_EQ(s.written.size(), 11u);
    for (const std::string &text : s.written)
        EXPECT_EQ(text.front(), '\r');
    s.bar.finish();
    s.bar.finish();
    ASSERT_EQ(s.written.size(), 13u);
    EXPECT_EQ(s.written[11], "\r[####################]  1000/1000 rows  100%  1.0 Mpx/s  0:01 elapsed  0:00 left");
    EXPECT_EQ(s.written[12], "\n");
    s.bar.update(1000);
    EXPECT_EQ(s.written.size(), 13u);
}

TEST(ProgressBar, AShorterLineBlanksWhatALongerOneLeft)
{
    ScriptedBar s(100000);
    s.now += 2h;
    s.bar.update(50000); // "2:00:00 elapsed  2:00:00 left"
    s.now += 1s;
    s.bar.update(99999); // "13.9 kpx/s ... 2:00:01 elapsed  0:00 left": two characters shorter in all
    ASSERT_EQ(s.written.size(), 3u);
    EXPECT_EQ(s.written[2].size(), s.written[1].size());
    EXPECT_TRUE(s.written[2].ends_with("0:00 left  ")) << s.written[2];
}

TEST(ProgressBar, TheLogPrintsALineEveryThirtySecondsAndALastOne)
{
    ScriptedBar s(1000, ProgressStyle::Log);
    for (int row = 1; row <= 1000; ++row) {
        s.now += 100ms; // 100 s for the whole picture
        s.bar.update(row);
    }
    s.bar.finish();
    s.bar.finish();
    const std::vector<std::string> expected = {
        "moravel-render: 300/1000 rows  30%  10.0 kpx/s  0:30 elapsed  1:10 left\n",
        "moravel-render: 600/1000 rows  60%  10.0 kpx/s  1:00 elapsed  0:40 left\n",
        "moravel-render: 900/1000 rows  90%  10.0 kpx/s  1:30 elapsed  0:10 left\n",
        "moravel-render: 1000/1000 rows  100%  10.0 kpx/s  1:40 elapsed  0:00 left\n",
    };
    EXPECT_EQ(s.written, expected);
}

// Half the rows take 1 step a pixel, the other half 9, and each row of 1000
// pixels 10 ms besides its steps (b = 10 s for all the pixels) and 20 ms a
// step a pixel (a = 100 s for all the steps): 30 ms and 190 ms a row, 110 s
// in all. The first line comes at 30.01 s, after 500 + 79 rows, with the
// share of the work (100 * 1211 / 5000 + 10 * 0.579) / 110 = 27.3 % and
// 110 - 30.01 = 79.99 s left; the rows alone would tell 57 % and 21 s.
TEST(ProgressBar, TheTimeLeftFollowsTheStepsOfTheRowsLeft)
{
    std::vector<double> steps{0};
    for (int row = 0; row < 1000; ++row)
        steps.push_back(steps.back() + (row < 500 ? 1000 : 9000));
    for (const bool withSteps : {true, false}) {
        ScriptedBar s(1000, ProgressStyle::Log);
        if (withSteps)
            s.bar.setRowSteps(steps);
        for (int row = 1; row <= 579; ++row) {
            s.now += row <= 500 ? 30ms : 190ms;
            s.bar.update(row);
        }
        ASSERT_EQ(s.written.size(), 1u);
        EXPECT_EQ(s.written[0], withSteps ? "moravel-render: 579/1000 rows  27%  19.3 kpx/s  0:30 elapsed  1:19 left\n"
                                          : "moravel-render: 579/1000 rows  57%  19.3 kpx/s  0:30 elapsed  0:21 left\n");
    }
    // Steps for another number of rows are no steps.
    ScriptedBar s(1000, ProgressStyle::Bar);
    s.bar.setRowSteps({0, 1, 2});
    s.now += 1s;
    s.bar.update(500);
    EXPECT_EQ(s.written.back(), "\r[##########..........]  500/1000 rows  50%  500.0 kpx/s  0:01 elapsed  0:01 left");
}

TEST(ProgressBar, TheLogStaysSilentForARunShorterThanThirtySeconds)
{
    ScriptedBar s(100, ProgressStyle::Log);
    for (int row = 1; row <= 100; ++row) {
        s.now += 299ms;
        s.bar.update(row);
    }
    s.bar.finish();
    EXPECT_TRUE(s.written.empty());
}

TEST(ProgressBar, OffPrintsNothing)
{
    ScriptedBar s(10, ProgressStyle::Off);
    for (int row = 1; row <= 10; ++row) {
        s.now += 1s;
        s.bar.update(row);
    }
    s.bar.finish();
    EXPECT_TRUE(s.written.empty());
}

} // namespace
} // namespace moravel::cli
