// The run's step sizes, the row loop and its faults, the progress bar.

#include "core/render_core.h"
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace moravel {
namespace {

// Checks the renderer's arithmetic and its faults at three levels: the step sizes of a run, a
// single row of pixels, and a whole picture. The levels build on one another, since a row takes
// its start and dx as given and a fault in the steps ends a picture with 0 pixels. For rows and
// pictures the fault comes with a count of pixels written, so the tables check where the work
// stopped as well as why. Row buffers are prefilled with 0xAA, which shows whether pixels past the
// stop were touched.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Quiet on purpose: sums and divisions pass a quiet NaN along without raising invalid, so the
// fault appears later, where the value is compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RunSteps, DefaultView)
{
    const RunSteps s = computeRunSteps(-1.4, 1.4, -1.4, 1.4, 380, 380);
    ASSERT_EQ(s.fault, FpFault::None);
    // The expected step is worked out in long double and rounded to double once, at the end.
    // Comparison is exact, so an extra rounding on the way could fail it.
    EXPECT_EQ(s.dx, static_cast<double>((1.4L - -1.4L) / 380));
    EXPECT_EQ(s.dy, s.dx);
    EXPECT_EQ(s.q, static_cast<double>(100.0L / 380));
}

TEST(RunSteps, Faults)
{
    // The first fault wins, and the real axis goes before the imaginary one: with both sizes zero
    // and equal real bounds, 0 / 0 gives InvalidOp although dy alone would give ZeroDivide. The
    // bounds of 1e308 show where overflow is judged: their difference, 2e308, is beyond a double,
    // yet divided by 2 it is 1e308 and passes. Rounding the difference to double before dividing
    // would break that case.
    const struct {
        const char *name;
        double re_min, re_max, im_min, im_max;
        std::int32_t width, height;
        FpFault fault;
    } cases[] = {
        {"zero width", -1, 1, -1, 1, 0, 10, FpFault::ZeroDivide},
        {"zero width equal bounds", 1, 1, -1, 1, 0, 10, FpFault::InvalidOp},
        {"zero width before zero height", 0, 0, -1, 1, 0, 0, FpFault::InvalidOp},
        {"zero height", -1, 1, -1, 1, 10, 0, FpFault::ZeroDivide},
        {"zero height equal bounds", -1, 1, 2, 2, 10, 0, FpFault::InvalidOp},
        // NaN / 0 raises nothing; the next division does.
        {"nan over zero, then dy", kNaN, 1, -1, 1, 0, 0, FpFault::ZeroDivide},
        {"nan over zero alone", kNaN, 1, -1, 1, 0, 5, FpFault::None},
        // inf / 0 raises nothing either.
        {"infinite over zero", -kInf, 1, -1, 1, 0, 5, FpFault::None},
        {"inf - inf", kInf, kInf, -1, 1, 5, 5, FpFault::InvalidOp},
        {"inf - inf imaginary", -1, 1, -kInf, -kInf, 5, 5, FpFault::InvalidOp},
        {"step too large", -1e308, 1e308, -1, 1, 1, 1, FpFault::Overflow},
        {"step too large imaginary", -1, 1, -1e308, 1e308, 1, 1, FpFault::Overflow},
        {"huge step that fits", -1e308, 1e308, -1e308, 1e308, 2, 2, FpFault::None},
        {"negative sizes", -1, 1, -1, 1, -3, -4, FpFault::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeRunSteps(c.re_min, c.re_max, c.im_min, c.im_max, c.width, c.height).fault, c.fault);
    }
}

TEST(BarPosition, StaysBelowAHundred)
{
    const double q = computeRunSteps(-1, 1, -1, 1, 380, 380).q;
    EXPECT_EQ(barPosition(0, q), 0);
    EXPECT_EQ(barPosition(190, q), 49);  // q is stored just below 100 / 380
    // 379 * 100 / 380 is about 99.7 and the fraction is dropped, so the last index of 380 does not
    // reach 100.
    EXPECT_EQ(barPosition(379, q), 99);
    EXPECT_EQ(barPosition(0, computeRunSteps(-1, 1, -1, 1, 380, 1).q), 0);
}

// Draws one row into a fresh buffer and hands the outcome back through the reference. A negative
// width becomes an empty buffer, because cast straight to size_t it would be an enormous length.
std::vector<std::uint8_t> row(const RowParams &params, double y, RowOutcome &outcome)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(params.width > 0 ? params.width : 0), 0xAA);
    outcome = renderRow(params, y, out.data());
    return out;
}

TEST(RenderRow, DefaultTopLeftPixelIsWhite)
{
    const RunSteps s = computeRunSteps(-1.4, 1.4, -1.4, 1.4, 380, 380);
    RowOutcome o;
    const auto out = row({kJulia, 100, 0.104945, 0.788569, -1.4, s.dx, 380}, 1.4, o);
    EXPECT_EQ(o.fault, FpFault::None);
    EXPECT_EQ(o.written, 380);
    EXPECT_EQ(out[0], 255);  // 1.4^2 + 1.4^2 = 3.92
}

TEST(RenderRow, FaultsStopTheRowAtTheRightPixel)
{
    const double big = DBL_MAX;
    // written is also the column at which a pixel failed. With a step of DBL_MAX, columns 0 and 1
    // sample 0 and DBL_MAX, then the next sum overflows, giving 2. The advance runs after the last
    // pixel too, so a complete row can still carry a fault, as the width of 1 shows. Adding NaN to
    // x raises nothing by itself; column 1 then fails on it, leaving 1 pixel.
    const struct {
        const char *name;
        RowParams params;
        double y;
        std::int32_t written;
        FpFault fault;
    } cases[] = {
        {"no iterations", {kMandelbrot2, 0, 0, 0, -1, 0.5, 4}, 0, 0, FpFault::InvalidOp},
        {"nan constant", {kJulia, 50, kNaN, 0, 0, 0.1, 4}, 0, 0, FpFault::InvalidOp},
        {"nan row", {kJulia, 50, 0, 0, 0, 0.1, 4}, kNaN, 0, FpFault::InvalidOp},
        // -inf is white, and then -inf + inf is invalid.
        {"infinite start", {kMandelbrot2, 50, 0, 0, -kInf, kInf, 4}, 0, 1, FpFault::InvalidOp},
        {"advance overflows", {kMandelbrot2, 50, 0, 0, 0, big, 4}, 0, 2, FpFault::Overflow},
        {"advance after the last pixel", {kMandelbrot2, 50, 0, 0, big, big, 1}, 0, 1, FpFault::Overflow},
        {"nan reached by the advance", {kMandelbrot2, 50, 0, 0, 0, kNaN, 3}, 0, 1, FpFault::InvalidOp},
        {"negative iterations", {kMandelbrot3, -3, 0, 0, -1, 0.01, 64}, 0, 64, FpFault::None},
        {"empty row", {kJulia, 100, 0, 0, 0, 0.1, 0}, 0, 0, FpFault::None},
        {"negative width", {kJulia, 100, 0, 0, 0, 0.1, -2}, 0, 0, FpFault::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RowOutcome o;
        const auto out = row(c.params, c.y, o);
        EXPECT_EQ(o.fault, c.fault);
        EXPECT_EQ(o.written, c.written);
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (static_cast<std::int32_t>(j) >= o.written) {
                EXPECT_EQ(out[j], 0xAA) << j;  // left alone
            } else if (c.params.iterations < 0) {
                EXPECT_EQ(out[j], 255) << j;
            }
        }
    }
}

TEST(RenderRow, InvertedBoundsMirrorTheRow)
{
    // On a grid of exact steps the inverted row samples the same points from
    // the other end; re_max is never sampled, so the mirror is off by one.
    const RowParams forward{kMandelbrot2, 200, 0, 0, -2, 4.0 / 256, 256};
    const RowParams backward{kMandelbrot2, 200, 0, 0, 2, -4.0 / 256, 256};
    for (const double y : {0.0, 0.5, -0.640625}) {
        RowOutcome a, b;
        const auto fw = row(forward, y, a);
        const auto bw = row(backward, y, b);
        ASSERT_EQ(a.written, 256);
        ASSERT_EQ(b.written, 256);
        // Starts at 1 because backward column 0 samples 2, and its partner would be index 256,
        // past the end of the forward row.
        for (int j = 1; j < 256; ++j)
            ASSERT_EQ(bw[j], fw[256 - j]) << j;
    }
}

TEST(RenderPicture, DegenerateViews)
{
    // All bounds 0: every pixel samples (0, 0), one grey level throughout.
    test::View zero;
    zero.re_min = zero.re_max = zero.im_min = zero.im_max = 0;
    zero.width = 40;
    zero.height = 30;
    const test::Picture p = test::renderPicture(zero);
    ASSERT_EQ(p.fault, FpFault::None);
    EXPECT_EQ(std::set<std::uint8_t>(p.grey.begin(), p.grey.end()).size(), 1u);

    // Equal real bounds: every column the same, rows differ.
    test::View column = zero;
    column.kind = kMandelbrot2;
    column.re_min = column.re_max = -0.75;
    column.im_min = -1;
    column.im_max = 1;
    const test::Picture c = test::renderPicture(column);
    ASSERT_EQ(c.fault, FpFault::None);
    for (int i = 0; i < column.height; ++i)
        for (int j = 1; j < column.width; ++j)
            ASSERT_EQ(c.grey[i * column.width + j], c.grey[i * column.width]);
    // Guards the column check above, which a picture of one constant grey would also pass.
    EXPECT_GT(std::set<std::uint8_t>(c.grey.begin(), c.grey.end()).size(), 1u);

    // Negative iterations: all white.
    test::View white;
    white.iterations = -1;
    white.width = 50;
    white.height = 20;
    const test::Picture w = test::renderPicture(white);
    ASSERT_EQ(w.fault, FpFault::None);
    EXPECT_EQ(std::set<std::uint8_t>(w.grey.begin(), w.grey.end()), std::set<std::uint8_t>{255});
}

TEST(RenderPicture, FaultsOfAWholeRun)
{
    // The fields of a view run kind, four bounds, constant, iterations, width, height, unlike
    // RowParams, where iterations come second. The cases stop at different stages: in the step
    // sizes (0 pixels), inside a row, or between rows (one full row of 8). For the NaN constant dx
    // is 0.14: column 8 has 0.28^2 + 1.4^2 = 2.0384 and still counts as outside, column 9 has
    // 1.9796 and is inside, so 9 pixels are written.
    const struct {
        const char *name;
        test::View view;
        std::int32_t pixels;
        FpFault fault;
    } cases[] = {
        {"zero iterations", {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 0, 20, 20}, 0, FpFault::InvalidOp},
        {"zero width", {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 100, 0, 20}, 0, FpFault::ZeroDivide},
        {"zero height", {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 100, 20, 0}, 0, FpFault::ZeroDivide},
        {"zero width equal", {kJulia, 1, 1, -1.4, 1.4, 0.1, 0.7, 100, 0, 20}, 0, FpFault::InvalidOp},
        // A NaN constant first meets a test at the first point inside the disc,
        // (-0.14, 1.4) in the top row.
        {"nan constant", {kJulia, -1.4, 1.4, -1.4, 1.4, kNaN, 0, 100, 20, 20}, 9, FpFault::InvalidOp},
        // y becomes -inf + inf after the first row.
        {"infinite top", {kMandelbrot2, -2, 2, -kInf, kInf, 0, 0, 10, 8, 8}, 8, FpFault::InvalidOp},
        // The row step overflows a double.
        {"huge imaginary step", {kMandelbrot2, -2, 2, -1e308, 1e308, 0, 0, 10, 8, 1}, 0, FpFault::Overflow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const test::Picture p = test::renderPicture(c.view);
        EXPECT_EQ(p.fault, c.fault);
        EXPECT_EQ(p.pixels, c.pixels);
    }
}

} // namespace
} // namespace moravel
