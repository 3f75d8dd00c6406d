// Escape counts and grey levels of single points.

#include "core/escape.h"
#include "core/orbit_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GreyLevel, FallsWithTheCountAndRoundsTheQuotientFirst)
{
    // 60 and 80 come out one below the exact 102 and 51.
    const struct { std::int32_t n; int g; } cases[] = {
        {0, 255}, {1, 252}, {50, 127}, {60, 101}, {80, 50}, {99, 2}, {100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        const GreyResult r = greyLevel(c.n, 100);
        EXPECT_EQ(r.fault, FpFault::None);
        EXPECT_EQ(r.g, c.g);
    }
}

TEST(GreyLevel, ZeroIterationsIsAFaultNegativeIsWhite)
{
    EXPECT_EQ(greyLevel(0, 0).fault, FpFault::InvalidOp);   // 0 / 0
    EXPECT_EQ(greyLevel(3, 0).fault, FpFault::ZeroDivide);  // 3 / 0
    const GreyResult negative = greyLevel(0, -7);
    EXPECT_EQ(negative.fault, FpFault::None);
    EXPECT_EQ(negative.g, 255);
    EXPECT_EQ(greyLevel(1, 1).g, 0);
}

struct PointCase {
    const char *name;
    std::int32_t kind;
    double x, y, cr, ci;
    std::int32_t iterations;
    std::int32_t n;
    FpFault fault;
};

const PointCase kPoints[] = {
    // Mandelbrot^2, c the point.
    {"m2 origin stays", kMandelbrot2, 0, 0, 0, 0, 100, 100, FpFault::None},
    {"m2 -1 cycles", kMandelbrot2, -1, 0, 0, 0, 100, 100, FpFault::None},
    {"m2 2 leaves at once", kMandelbrot2, 2, 0, 0, 0, 100, 0, FpFault::None},
    {"m2 1+i reaches exactly 2", kMandelbrot2, 1, 1, 0, 0, 100, 0, FpFault::None},
    {"m2 1 then 2", kMandelbrot2, 1, 0, 0, 0, 100, 1, FpFault::None},
    {"m2 one half", kMandelbrot2, 0.5, 0, 0, 0, 100, 3, FpFault::None},
    {"m2 constant ignored", kMandelbrot2, 0.5, 0, 9, 9, 100, 3, FpFault::None},
    // Mandelbrot^3: i cycles between i and 0; 1 goes 1, 2.
    {"m3 i cycles", kMandelbrot3, 0, 1, 0, 0, 100, 100, FpFault::None},
    {"m3 1 then 2", kMandelbrot3, 1, 0, 0, 0, 100, 1, FpFault::None},
    // Julia, z starts at the point: the cube, not the square.
    {"julia first step leaves", kJulia, 0, 0, 1.5, 0, 100, 0, FpFault::None},
    {"julia starts outside", kJulia, 1.5, 0.5, 0, 0, 100, 0, FpFault::None},
    {"julia fixed point 1", kJulia, 1, 0, 0, 0, 100, 100, FpFault::None},
    {"julia 1.2 cubes out", kJulia, 1.2, 0, 0, 0, 100, 0, FpFault::None},
    // One step only.
    {"n1 survives", kMandelbrot2, 0, 0, 0, 0, 1, 1, FpFault::None},
    {"n1 leaves", kMandelbrot2, 1, 1, 0, 0, 1, 0, FpFault::None},
    // No step at all for N < 1; Julia still tests its start.
    {"no steps m2", kMandelbrot2, 0, 0, 0, 0, -5, 0, FpFault::None},
    {"no steps m3 zero", kMandelbrot3, 0, 0, 0, 0, 0, 0, FpFault::None},
    {"no steps julia", kJulia, 0, 0, 0, 0, -1, 0, FpFault::None},
    {"no steps m2 nan c untouched", kMandelbrot2, kNaN, 0, 0, 0, -1, 0, FpFault::None},
    {"no steps julia nan start tested", kJulia, kNaN, 0, 0, 0, -1, 0, FpFault::InvalidOp},
    // A NaN that reaches the escape test is an invalid operation.
    {"m2 nan c", kMandelbrot2, kNaN, 0, 0, 0, 100, 0, FpFault::InvalidOp},
    {"m3 nan imaginary c", kMandelbrot3, 0, kNaN, 0, 0, 100, 0, FpFault::InvalidOp},
    {"julia nan start", kJulia, 0, kNaN, 0, 0, 100, 0, FpFault::InvalidOp},
    {"julia nan constant", kJulia, 0, 0, kNaN, 0, 100, 0, FpFault::InvalidOp},
    // Infinities leave the disc without any event.
    {"m2 infinite c", kMandelbrot2, kInf, -kInf, 0, 0, 100, 0, FpFault::None},
    {"m3 infinite c", kMandelbrot3, -kInf, 0, 0, 0, 100, 0, FpFault::None},
    {"julia infinite start", kJulia, kInf, 0, 0, 0, 100, 0, FpFault::None},
    {"julia infinite constant", kJulia, 0.5, 0.5, -kInf, kInf, 100, 0, FpFault::None},
    // Huge finite values: squares far beyond a double stay in extended.
    {"m2 huge c", kMandelbrot2, 1.7e308, 1.7e308, 0, 0, 100, 0, FpFault::None},
    {"julia huge constant", kJulia, 0.5, 0.5, 1.7976931348623157e308, 0, 100, 0, FpFault::None},
    {"julia tiny start", kJulia, 4.9e-324, -4.9e-324, 0, 0, 10, 10, FpFault::None},
};

TEST(EscapeCount, Points)
{
    for (const PointCase &c : kPoints) {
        SCOPED_TRACE(c.name);
        const EscapeResult r = escapeCount(c.kind, c.x, c.y, c.cr, c.ci, c.iterations);
        EXPECT_EQ(r.fault, c.fault);
        if (c.fault == FpFault::None) {
            EXPECT_EQ(r.n, c.n);
        }
        // The step-by-step checked replay must agree.
        const EscapeResult checked = escapeCountChecked(c.kind, c.x, c.y, c.cr, c.ci, c.iterations);
        EXPECT_EQ(checked.fault, r.fault);
        EXPECT_EQ(checked.n, r.n);
    }
}

TEST(EscapeCount, MaskedAndCheckedAgreeOnAGrid)
{
    // Both ways of looking at the flags over an area that has every count.
    for (std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3}) {
        for (int i = 0; i <= 40; ++i) {
            for (int j = 0; j <= 40; ++j) {
                const double x = -2.0 + j * 0.1;
                const double y = -2.0 + i * 0.1;
                const EscapeResult a = escapeCount(kind, x, y, 0.104945, 0.788569, 64);
                const EscapeResult b = escapeCountChecked(kind, x, y, 0.104945, 0.788569, 64);
                ASSERT_EQ(a.n, b.n) << kind << " " << x << " " << y;
                ASSERT_EQ(a.fault, b.fault);
            }
        }
    }
}

// A step counter whose type ends at kTop, and which fails loudly instead of
// passing it: the counting loop run at the top of this type shows what the
// loop does at the top of int32_t, where an increment past it is undefined.
class TopCount {
public:
    static constexpr int kTop = 1000;
    constexpr TopCount(int value) : m_value(value) {}
    TopCount &operator++()
    {
        if (m_value == kTop)
            throw std::overflow_error("the step count went past the top of its type");
        ++m_value;
        return *this;
    }
    friend bool operator<(TopCount a, TopCount b) { return a.m_value < b.m_value; }
    int value() const { return m_value; }

private:
    int m_value;
};

TEST(CountStepsInside, EndsAtTheTopOfTheCountWithoutPassingIt)
{
    const struct { int iterations; int leavesAtCall; int inside; } cases[] = {
        {TopCount::kTop, 0, TopCount::kTop},          // never leaves: every step counted
        {TopCount::kTop, TopCount::kTop, TopCount::kTop - 1},  // leaves at the very last step
        {TopCount::kTop, 1, 0},
        {TopCount::kTop - 1, 0, TopCount::kTop - 1},
        {3, 2, 1},
        {0, 0, 0},
        {-5, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.iterations << " steps, leaves at call " << c.leavesAtCall);
        int calls = 0;
        TopCount inside = 0;
        ASSERT_NO_THROW(inside = orbit::countStepsInside(TopCount(c.iterations), [&] {
            ++calls;
            return calls != c.leavesAtCall;
        }));
        EXPECT_EQ(inside.value(), c.inside);
        EXPECT_EQ(calls, c.leavesAtCall > 0 ? c.leavesAtCall : std::max(c.iterations, 0));
    }
}

TEST(EscapeCount, TheLargestCount)
{
    // Points that leave early, both ways of looking at the flags; points that
    // stay inside would take 2^31 steps, which the loop above stands for.
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    const PointCase points[] = {
        {"m2 one half", kMandelbrot2, 0.5, 0, 0, 0, kTop, 3, FpFault::None},
        {"m3 1 then 2", kMandelbrot3, 1, 0, 0, 0, kTop, 1, FpFault::None},
        {"julia outside", kJulia, 1.5, 0, 0, 0, kTop, 0, FpFault::None},
        {"m2 NaN", kMandelbrot2, kNaN, 0, 0, 0, kTop, 0, FpFault::InvalidOp},
    };
    for (const PointCase &c : points) {
        SCOPED_TRACE(c.name);
        for (const EscapeResult r : {escapeCount(c.kind, c.x, c.y, c.cr, c.ci, c.iterations),
                                     escapeCountChecked(c.kind, c.x, c.y, c.cr, c.ci, c.iterations)}) {
            EXPECT_EQ(r.fault, c.fault);
            EXPECT_EQ(r.n, c.n);
        }
    }
    // trunc((1 - 3 / (2^31 - 1)) * 255) = 254; the top count itself is black.
    EXPECT_EQ(greyLevel(3, kTop).g, 254);
    EXPECT_EQ(greyLevel(kTop, kTop).g, 0);
    EXPECT_EQ(greyLevel(0, kTop).g, 255);
}

} // namespace
} // namespace moravel
