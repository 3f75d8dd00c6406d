// The escape count of single points and the grey level of a count.

#include "engine/escape.h"
#include "engine/fp_fault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FpFaultMessage, NamesEveryFault)
{
    EXPECT_STREQ(fpFaultMessage(FpFault::ZeroDivide), "Floating point division by zero");
    EXPECT_STREQ(fpFaultMessage(FpFault::InvalidOp), "Invalid floating point operation");
    EXPECT_STREQ(fpFaultMessage(FpFault::Overflow), "Floating point overflow");
    EXPECT_STREQ(fpFaultMessage(FpFault::None), "");
}

TEST(GreyLevel, RoundsTheQuotientBeforeTruncating)
{
    // 60 and 80 land one below the exact 102 and 51.
    const struct { int n; int g; } cases[] = {{0, 255}, {1, 252}, {50, 127}, {60, 101},
                                              {80, 50}, {99, 2},  {100, 0}};
    for (const auto &c : cases) {
        const GreyResult r = greyLevel(c.n, 100);
        EXPECT_EQ(r.fault, FpFault::None) << c.n;
        EXPECT_EQ(r.g, c.g) << "n = " << c.n;
    }
}

TEST(GreyLevel, EdgeStepLimits)
{
    EXPECT_EQ(greyLevel(0, 1).g, 255);
    EXPECT_EQ(greyLevel(1, 1).g, 0);
    EXPECT_EQ(greyLevel(0, -5).g, 255);   // 0 / -5 is -0
    EXPECT_EQ(greyLevel(0, -5).fault, FpFault::None);
    EXPECT_EQ(greyLevel(0, 0).fault, FpFault::InvalidOp);   // 0 / 0
    EXPECT_EQ(greyLevel(0x7fffffff, 0x7fffffff).g, 0);
}

struct PointCase {
    const char *what;
    std::int32_t kind;
    double x, y, cr, ci;
    std::int32_t iterations;
    std::int32_t n;
    FpFault fault;
};

void PrintTo(const PointCase &c, std::ostream *os) { *os << c.what; }

class EscapeCountTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(EscapeCountTest, CountsTheStepsInside)
{
    const PointCase &c = GetParam();
    const EscapeResult r = escapeCount(c.kind, c.x, c.y, c.cr, c.ci, c.iterations);
    EXPECT_EQ(r.fault, c.fault) << c.what;
    if (c.fault == FpFault::None) {
        EXPECT_EQ(r.n, c.n) << c.what;
    }
}

constexpr FpFault kOk = FpFault::None;
constexpr FpFault kInvalid = FpFault::InvalidOp;

INSTANTIATE_TEST_SUITE_P(
    Points, EscapeCountTest,
    ::testing::Values(
        // Mandelbrot^2 with N = 100.
        PointCase{"M2 c=0 never escapes", kMandelbrot2, 0, 0, 0, 0, 100, 100, kOk},
        PointCase{"M2 c=-1 cycles", kMandelbrot2, -1, 0, 0, 0, 100, 100, kOk},
        PointCase{"M2 c=2 first step gives 4", kMandelbrot2, 2, 0, 0, 0, 100, 0, kOk},
        PointCase{"M2 c=1+i first step gives exactly 2", kMandelbrot2, 1, 1, 0, 0, 100, 0, kOk},
        PointCase{"M2 c=1: z=1, then 2", kMandelbrot2, 1, 0, 0, 0, 100, 1, kOk},
        PointCase{"M2 c=0.5: 0.5, 0.75, 1.0625, 1.62890625", kMandelbrot2, 0.5, 0, 0, 0, 100, 3, kOk},
        PointCase{"M2 c=i: i, -1+i", kMandelbrot2, 0, 1, 0, 0, 100, 1, kOk},
        // Mandelbrot^3.
        PointCase{"M3 c=0", kMandelbrot3, 0, 0, 0, 0, 100, 100, kOk},
        PointCase{"M3 c=1: 1, then 2", kMandelbrot3, 1, 0, 0, 0, 100, 1, kOk},
        PointCase{"M3 c=-1: -1, then -2", kMandelbrot3, -1, 0, 0, 0, 100, 1, kOk},
        PointCase{"M3 c=i: i, 0, i, ...", kMandelbrot3, 0, 1, 0, 0, 100, 100, kOk},
        // Julia z^3 + c.
        PointCase{"Julia c=1.5 at 0: first step 2.25", kJulia, 0, 0, 1.5, 0, 100, 0, kOk},
        PointCase{"Julia start outside", kJulia, -1.4, 1.4, 0.104945, 0.788569, 100, 0, kOk},
        PointCase{"Julia start exactly on 2", kJulia, 1, 1, 0, 0, 100, 0, kOk},
        PointCase{"Julia c=0 at 0.5 stays", kJulia, 0.5, 0, 0, 0, 100, 100, kOk},
        PointCase{"Julia c=0 at 1.2: 1.728 escapes", kJulia, 1.2, 0, 0, 0, 100, 0, kOk},
        PointCase{"Julia c=0 at 1.1: 1.331, 2.357...", kJulia, 1.1, 0, 0, 0, 100, 1, kOk},
        // Step limits.
        PointCase{"N=1 survives", kMandelbrot2, 0, 0, 0, 0, 1, 1, kOk},
        PointCase{"N=1 escapes", kMandelbrot2, 2, 0, 0, 0, 1, 0, kOk},
        PointCase{"N=0 no step", kMandelbrot2, 0, 0, 0, 0, 0, 0, kOk},
        PointCase{"negative N no step", kMandelbrot3, 0, 0, 0, 0, -7, 0, kOk},
        PointCase{"negative N Julia", kJulia, 0, 0, 0, 0, -1, 0, kOk},
        // Infinite and NaN inputs.
        PointCase{"Julia infinite start escapes", kJulia, kInf, 0, 0, 0, 100, 0, kOk},
        PointCase{"Julia infinite c escapes on the first step", kJulia, 0, 0, -kInf, 0, 100, 0, kOk},
        PointCase{"M2 infinite c escapes", kMandelbrot2, kInf, -kInf, 0, 0, 100, 0, kOk},
        PointCase{"M3 infinite c escapes", kMandelbrot3, 0, kInf, 0, 0, 100, 0, kOk},
        PointCase{"Julia NaN start: the first test", kJulia, kNaN, 0, 0, 0, 100, 0, kInvalid},
        PointCase{"Julia NaN start is tested even with no step", kJulia, 0, kNaN, 0, 0, -3, 0, kInvalid},
        PointCase{"Julia inf and NaN start", kJulia, kInf, kNaN, 0, 0, 100, 0, kInvalid},
        PointCase{"Julia NaN c: the test after step 1", kJulia, 0, 0, 0.1, kNaN, 100, 0, kInvalid},
        PointCase{"M2 NaN c", kMandelbrot2, kNaN, 0, 0, 0, 100, 0, kInvalid},
        PointCase{"M3 NaN c", kMandelbrot3, 0.1, kNaN, 0, 0, 100, 0, kInvalid},
        PointCase{"M2 NaN c with no step is no event", kMandelbrot2, kNaN, kNaN, 0, 0, 0, 0, kOk},
        PointCase{"M2 huge c", kMandelbrot2, 1e308, -1e308, 0, 0, 100, 0, kOk},
        PointCase{"Julia huge c", kJulia, 0, 0, std::numeric_limits<double>::max(), 0, 100, 0, kOk}));

TEST(EscapeCount, MandelbrotIsSymmetricUnderConjugation)
{
    for (double x = -2; x < 1; x += 0.0625)
        for (double y = 0.0625; y < 1.5; y += 0.125)
            for (std::int32_t kind : {kMandelbrot2, kMandelbrot3})
                ASSERT_EQ(escapeCount(kind, x, y, 0, 0, 200).n, escapeCount(kind, x, -y, 0, 0, 200).n)
                    << kind << " " << x << " " << y;
}

} // namespace
} // namespace moravel
