// The row loop: the steps of a run, rows of grey levels, the advance between
// rows and the progress bar.

#include "engine/render_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct StepsCase {
    const char *what;
    double reMin, reMax, imMin, imMax;
    std::int32_t width, height;
    FpFault fault;
    int computed;   // how many of dx, dy, q were stored before the fault
};

void PrintTo(const StepsCase &c, std::ostream *os) { *os << c.what; }

class RunStepsTest : public ::testing::TestWithParam<StepsCase> {};

TEST_P(RunStepsTest, StopsAtTheFirstFault)
{
    const StepsCase &c = GetParam();
    const RunSteps s = computeRunSteps(c.reMin, c.reMax, c.imMin, c.imMax, c.width, c.height);
    EXPECT_EQ(s.fault, c.fault) << c.what;
    const double stored[] = {s.dx, s.dy, s.q};
    for (int k = c.computed; k < 3; ++k)
        EXPECT_EQ(stored[k], 0) << c.what << ": field " << k << " after the fault";
    EXPECT_EQ(c.computed == 3, s.q != 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, RunStepsTest,
    ::testing::Values(
        StepsCase{"default view", -1.4, 1.4, -1.4, 1.4, 380, 380, FpFault::None, 3},
        StepsCase{"width 0", -1, 1, -1, 1, 0, 10, FpFault::ZeroDivide, 0},
        StepsCase{"width 0, equal bounds", 1, 1, -1, 1, 0, 10, FpFault::InvalidOp, 0},
        StepsCase{"height 0", -1, 1, -1, 1, 10, 0, FpFault::ZeroDivide, 1},
        StepsCase{"height 0, equal bounds", -1, 1, 2, 2, 10, 0, FpFault::InvalidOp, 1},
        StepsCase{"both 0: dx fails first", 1, 1, -1, 1, 0, 0, FpFault::InvalidOp, 0},
        StepsCase{"NaN over 0 is no event; dy then is", kNaN, 1, -1, 1, 0, 0, FpFault::ZeroDivide, 1},
        StepsCase{"NaN over 0 twice; q divides by 0", kNaN, 1, 0, kNaN, 0, 0, FpFault::ZeroDivide, 2},
        StepsCase{"infinite over 0 is no event", -kInf, 1, 0, 0, 0, 5, FpFault::None, 3},
        StepsCase{"huge bounds overflow dx", -1e308, 1e308, -1, 1, 1, 20, FpFault::Overflow, 0},
        StepsCase{"huge bounds fit when halved", -1e308, 1e308, -1, 1, 2, 20, FpFault::None, 3},
        StepsCase{"huge bounds overflow dy", -1, 1, -1e308, 1e308, 5, 1, FpFault::Overflow, 1},
        StepsCase{"inf - inf", kInf, kInf, -1, 1, 5, 5, FpFault::InvalidOp, 0},
        StepsCase{"infinite width of view", -kInf, kInf, -1, 1, 5, 5, FpFault::None, 3},
        StepsCase{"all bounds 0", 0, 0, 0, 0, 5, 5, FpFault::None, 3},
        StepsCase{"mirrored", 1, -1, 1, -1, 5, 5, FpFault::None, 3}));

TEST(RunSteps, DefaultViewSteps)
{
    const RunSteps s = computeRunSteps(-1.4, 1.4, -1.4, 1.4, 380, 380);
    EXPECT_EQ(s.dx, s.dy);
    EXPECT_NEAR(s.dx, 2.8 / 380, 1e-18);
    // q is stored just below 100 / 380, which is what puts the bar at 49 after row 190.
    EXPECT_LT(static_cast<long double>(s.q), 100.0L / 380);
}

TEST(BarPosition, FollowsTheRowIndex)
{
    const double q380 = computeRunSteps(0, 1, 0, 1, 1, 380).q;
    EXPECT_EQ(barPosition(0, q380), 0);
    EXPECT_EQ(barPosition(190, q380), 49);
    EXPECT_EQ(barPosition(379, q380), 99);
    EXPECT_EQ(barPosition(0, computeRunSteps(0, 1, 0, 1, 1, 1).q), 0);
    EXPECT_EQ(barPosition(1079, computeRunSteps(0, 1, 0, 1, 1, 1080).q), 99);
}

TEST(AdvanceRow, StoresTheDifference)
{
    EXPECT_EQ(advanceRow(1.5, 0.25).value, 1.25);
    EXPECT_EQ(advanceRow(1.5, 0.25).fault, FpFault::None);
    EXPECT_EQ(advanceRow(-1e308, 1e308).fault, FpFault::Overflow);
    EXPECT_EQ(advanceRow(kInf, kInf).fault, FpFault::InvalidOp);
    EXPECT_EQ(advanceRow(kInf, -kInf).fault, FpFault::None);
    EXPECT_EQ(advanceRow(kNaN, kInf).fault, FpFault::None);
    EXPECT_EQ(advanceColumn(1e308, 1e308).fault, FpFault::Overflow);
    EXPECT_EQ(advanceColumn(-kInf, kInf).fault, FpFault::InvalidOp);
    // The sum is rounded twice: to the 64-bit significand, where the last
    // bit of the step is lost and a tie remains, then to even in the double.
    // A sum rounded once would go up to 1 + 2^-52.
    EXPECT_EQ(advanceColumn(1.0, 0x1.0000000000001p-53).value, 1.0);
    EXPECT_EQ(advanceColumn(1.0, 0x1.0000000000001p-52).value, 1.0 + 0x1p-52);
}

std::vector<std::uint8_t> row(const RowSpec &spec, double y, RowOutcome *outcome = nullptr)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(spec.width, 0)), 0xAB);
    const RowOutcome r = renderRow(spec, y, out.data());
    if (outcome)
        *outcome = r;
    else
        EXPECT_EQ(r.fault, FpFault::None);
    return out;
}

TEST(RenderRow, DefaultViewTopLeftIsWhite)
{
    const RunSteps s = computeRunSteps(-1.4, 1.4, -1.4, 1.4, 380, 380);
    const RowSpec spec{kJulia, 100, 0.104945, 0.788569, -1.4, s.dx, 380};
    RowOutcome outcome;
    const auto top = row(spec, 1.4, &outcome);
    EXPECT_EQ(outcome.written, 380);
    EXPECT_EQ(outcome.fault, FpFault::None);
    EXPECT_EQ(top[0], 255);
}

TEST(RenderRow, SmallMandelbrotPictureByHand)
{
    // -2..2 over 4 x 4: dx = dy = 1, every sample point a small integer pair.
    const RunSteps s = computeRunSteps(-2, 2, -2, 2, 4, 4);
    ASSERT_EQ(s.dx, 1);
    ASSERT_EQ(s.dy, 1);
    const RowSpec spec{kMandelbrot2, 100, 0, 0, -2, s.dx, 4};
    const std::vector<std::uint8_t> expected[] = {
        {255, 255, 255, 255},   // y = 2: every |c|^2 >= 4
        {255, 255, 252, 255},   // y = 1: c = i escapes on its second step
        {255, 0, 0, 252},       // y = 0: -2 escapes, -1 and 0 stay, 1 takes two steps
        {255, 255, 252, 255},   // y = -1: the mirror of y = 1
    };
    double y = 2;
    for (const auto &e : expected) {
        EXPECT_EQ(row(spec, y), e) << "y = " << y;
        y = advanceRow(y, s.dy).value;
    }
}

TEST(RenderRow, NegativeIterationsAreAllWhite)
{
    for (std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3}) {
        const RowSpec spec{kind, -5, 0, 0, -1.5, 0.01, 300};
        EXPECT_EQ(row(spec, 0.3), std::vector<std::uint8_t>(300, 255)) << kind;
    }
}

TEST(RenderRow, EqualBoundsGiveOneLevel)
{
    const RunSteps zero = computeRunSteps(0, 0, 0, 0, 50, 50);
    const RowSpec spec{kMandelbrot2, 100, 0, 0, 0, zero.dx, 50};
    EXPECT_EQ(row(spec, 0), std::vector<std::uint8_t>(50, 0));
    const RowSpec julia{kJulia, 30, 0.3, 0.5, 0.7, computeRunSteps(0.7, 0.7, 0, 1, 64, 1).dx, 64};
    const auto levels = row(julia, 0.2);
    EXPECT_EQ(levels, std::vector<std::uint8_t>(64, levels[0]));
}

TEST(RenderRow, MirroredBoundsMirrorTheRow)
{
    // With a step of 1/8 every sample is exact, so the mirrored view samples
    // the same points right to left, one column over (the right bound itself
    // is never sampled).
    for (std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3}) {
        const RowSpec forward{kind, 200, -0.2, 0.7, -2, computeRunSteps(-2, 2, 0, 1, 32, 1).dx, 32};
        const RowSpec backward{kind, 200, -0.2, 0.7, 2, computeRunSteps(2, -2, 0, 1, 32, 1).dx, 32};
        const auto f = row(forward, 0.375);
        const auto b = row(backward, 0.375);
        for (int j = 1; j < 32; ++j)
            EXPECT_EQ(b[j], f[32 - j]) << kind << " column " << j;
    }
}

struct RowFaultCase {
    const char *what;
    RowSpec spec;
    double y;
    std::int32_t written;
    FpFault fault;
};

void PrintTo(const RowFaultCase &c, std::ostream *os) { *os << c.what; }

class RenderRowFaultTest : public ::testing::TestWithParam<RowFaultCase> {};

TEST_P(RenderRowFaultTest, WritesThePixelsBeforeTheFault)
{
    const RowFaultCase &c = GetParam();
    RowOutcome outcome;
    const auto levels = row(c.spec, c.y, &outcome);
    EXPECT_EQ(outcome.fault, c.fault) << c.what;
    EXPECT_EQ(outcome.written, c.written) << c.what;
    for (std::size_t j = static_cast<std::size_t>(c.written); j < levels.size(); ++j)
        ASSERT_EQ(levels[j], 0xAB) << c.what << ": pixel " << j << " written after the fault";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RenderRowFaultTest,
    ::testing::Values(
        RowFaultCase{"0 iterations: 0 / 0 at the first pixel", {kJulia, 0, 0, 0, -1, 0.1, 20}, 0, 0,
                     FpFault::InvalidOp},
        RowFaultCase{"advance overflows after the first pixel", {kJulia, 10, 0, 0, 1e308, 1e308, 20}, 0, 1,
                     FpFault::Overflow},
        RowFaultCase{"advance after the last pixel", {kMandelbrot2, 10, 0, 0, 1.7e308, 1e308, 1}, 0, 1,
                     FpFault::Overflow},
        RowFaultCase{"advance overflows further along", {kMandelbrot3, 10, 0, 0, 1e308, 2e307, 40}, 0, 4,
                     FpFault::Overflow},
        RowFaultCase{"+inf start, -inf step: inf - inf after pixel 0", {kJulia, 100, 0, 0, kInf, -kInf, 20}, 0,
                     1, FpFault::InvalidOp},
        RowFaultCase{"NaN constant at the first pixel inside", {kJulia, 100, kNaN, 0, -3, 1, 8}, 0, 2,
                     FpFault::InvalidOp},
        RowFaultCase{"NaN row", {kMandelbrot2, 100, 0, 0, -1, 0.1, 8}, kNaN, 0, FpFault::InvalidOp}));

TEST(RenderRow, ZeroWidthWritesNothing)
{
    RowOutcome outcome;
    row(RowSpec{kJulia, 10, 0, 0, 0, 0, 0}, 0, &outcome);
    EXPECT_EQ(outcome.written, 0);
    EXPECT_EQ(outcome.fault, FpFault::None);
}

} // namespace
} // namespace moravel
