// The fast row routine against the plain row loop, with every row kernel:
// the same grey levels, the same outcome, the same failing pixel.

#include "rows/fast_row.h"
#include "tests/support/row_cases.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <limits>
#include <set>
#include <vector>

namespace moravel {
namespace {

FpFault expectSameRow(const RowParams &params, double y, const RowKernel *kernel)
{
    const std::size_t width = params.width > 0 ? static_cast<std::size_t>(params.width) : 0;
    std::vector<std::uint8_t> plain(width, 0xAA), fast(width, 0x55);
    const RowOutcome a = renderRow(params, y, plain.data());
    RowOutcome b;
    EXPECT_TRUE(renderRowFast(FastRowPlan(params, kernel), y, fast.data(), b));
    EXPECT_EQ(a.written, b.written);
    EXPECT_EQ(a.fault, b.fault);
    for (std::int32_t j = 0; j < a.written && j < b.written; ++j) {
        if (plain[j] != fast[j]) {
            ADD_FAILURE() << "column " << j;
            break;
        }
    }
    return a.fault;
}

// With every kernel that this CPU runs (the kernel test fails for the others).
FpFault expectSameRow(const RowParams &params, double y)
{
    FpFault fault = FpFault::None;
    std::vector<const RowKernel *> every(kernels::built().begin(), kernels::built().end());
    every.insert(every.end(), kernels::everyStep().begin(), kernels::everyStep().end());
    for (const RowKernel *kernel : every) {
        if (kernel->supported()) {
            SCOPED_TRACE(kernel->name);
            fault = expectSameRow(params, y, kernel);
        }
    }
    return fault;
}

TEST(FastRow, SameAsPlainOnRandomViews)
{
    for (const test::RowCase &c : test::randomRows(3000, 12345)) {
        SCOPED_TRACE(test::describe(c));
        expectSameRow(c.params, c.y);
    }
}

TEST(FastRow, SameAsPlainOnEdgeValues)
{
    std::set<FpFault> faults;
    for (const test::RowCase &c : test::edgeRows()) {
        SCOPED_TRACE(test::describe(c));
        faults.insert(expectSameRow(c.params, c.y));
    }
    // The cases reach both faults that a row can raise.
    EXPECT_EQ(faults, (std::set<FpFault>{FpFault::None, FpFault::InvalidOp, FpFault::Overflow}));
}

// Rows whose grey levels are formed per pixel: above 65536 steps there is
// no table. Along the real axis just right of the cusp at c = 1/4, a point
// 1/4 + e leaves after about pi / sqrt(e) steps, so these rows reach every
// scale of count; the others hold points that leave at once (white), after
// one step (254) and that never leave (black).
TEST(FastRow, SameAsPlainAboveTheGreyTable)
{
    const test::RowCase shapes[] = {
        {{kMandelbrot2, 0, 0, 0, 0.25 + 1e-7, 2e-7, 24}, 0},
        {{kMandelbrot2, 0, 0, 0, 0.25 + 2e-10, 4e-10, 24}, 0},
        {{kMandelbrot2, 0, 0, 0, 0.25 + 2e-12, 4e-12, 24}, 0},
        {{kMandelbrot2, 0, 0, 0, -2.1, 0.11, 24}, 0.3},
        {{kMandelbrot3, 0, 0, 0, -1.5, 0.125, 24}, 0.1},
        {{kJulia, 0, 0.104945, 0.788569, -1.4, 0.12, 24}, 0.2},
    };
    for (const std::int32_t iterations : {65536, 65537, 100003, 1 << 20}) {
        std::set<std::uint8_t> levels;
        for (test::RowCase c : shapes) {
            c.params.iterations = iterations;
            SCOPED_TRACE(test::describe(c));
            expectSameRow(c.params, c.y);
            std::vector<std::uint8_t> grey(static_cast<std::size_t>(c.params.width));
            renderRow(c.params, c.y, grey.data());
            levels.insert(grey.begin(), grey.end());
        }
        EXPECT_TRUE(levels.count(255) && levels.count(254) && levels.count(0)) << iterations;
        EXPECT_GE(levels.size(), 30u) << iterations;
    }
}

// Rows whose first fault comes late: the advance of x overflows near the
// end of the row, after the last pixel, or just not; a long orbit is still
// in flight when it happens, and the pixels before it must all be written.
TEST(FastRow, LateFaultsAreThePlainLoops)
{
    // Pixel 0 is c = 0, which never leaves; the others leave at once, until
    // x overflows.
    const RowParams wide{kMandelbrot2, 200000, 0, 0, 0, DBL_MAX / 37, 60};
    std::vector<std::uint8_t> grey(60);
    const RowOutcome plain = renderRow(wide, 0, grey.data());
    ASSERT_EQ(plain.fault, FpFault::Overflow);
    ASSERT_GT(plain.written, 30);
    const struct { std::int32_t width; FpFault fault; } cases[] = {
        {plain.written - 1, FpFault::None},       // the row ends just before it
        {plain.written, FpFault::Overflow},       // the advance after the last pixel
        {plain.written + 1, FpFault::Overflow},   // one pixel after it, not computed
        {60, FpFault::Overflow},
    };
    for (const auto &c : cases) {
        for (const std::int32_t kind : {kMandelbrot2, kMandelbrot3}) {
            RowParams params = wide;
            params.kind = kind;
            params.width = c.width;
            SCOPED_TRACE(test::describe({params, 0}));
            EXPECT_EQ(expectSameRow(params, 0), c.fault);
            std::vector<std::uint8_t> fast(static_cast<std::size_t>(c.width), 0x55);
            RowOutcome outcome;
            ASSERT_TRUE(renderRowFast(FastRowPlan(params), 0, fast.data(), outcome));
            EXPECT_EQ(fast[0], 0) << "the long orbit before the fault";
        }
    }

    // Interior Julia points, and x running into infinity, which is not a
    // fault (an infinite start leaves at once); then inf - inf in the advance.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(expectSameRow({kJulia, 100000, 0, 0, -0.5, 0.25, 9}, 0), FpFault::None);
    EXPECT_EQ(expectSameRow({kJulia, 100000, 0, 0, inf, -inf, 9}, 0), FpFault::InvalidOp);
    EXPECT_EQ(expectSameRow({kJulia, 100000, 0, 0, -0.5, DBL_MAX, 9}, 0), FpFault::Overflow);
    EXPECT_EQ(expectSameRow({kJulia, 100000, 0, 0, -DBL_MAX, DBL_MAX, 9}, 0), FpFault::Overflow);
}

// Signalling NaNs raise the invalid flag where they are loaded, before any
// NaN meets the escape test.
TEST(FastRow, SignallingNaNsAreThePlainLoops)
{
    const double s = std::numeric_limits<double>::signaling_NaN();
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (const std::int32_t n : {1, 7, 100}) {
            for (int place = 0; place < 5; ++place) {
                RowParams params{kind, n, 0.3, -0.4, -1.5, 0.25, 13};
                double y = 0.2;
                double *const values[] = {&params.re_min, &params.dx, &params.re_c, &params.im_c, &y};
                *values[place] = s;
                SCOPED_TRACE(test::describe({params, y}));
                expectSameRow(params, y);
            }
        }
    }
}

// Rows computed together (one kernel job for all their points) against the
// plain loop, row by row: the grey levels, the outcome, and each written
// pixel's count and final modulus as plainOrbit gives them. Each case is a
// row of the random or edge cases with the rows below it; in the edge cases
// a row that faults sits among rows that do not.
void expectRowsTogetherArePlain(const RowParams &params, const std::vector<double> &ys, const RowKernel *kernel)
{
    const std::size_t width = params.width > 0 ? static_cast<std::size_t>(params.width) : 0;
    const std::size_t rows = ys.size();
    std::vector<std::uint8_t> grey(rows * width + 1, 0x55);
    std::vector<std::int32_t> counts(rows * width + 1, -1);
    std::vector<float> moduli(rows * width + 1, -1);
    std::vector<FastRowTarget> targets;
    for (std::size_t k = 0; k < rows; ++k)
        targets.push_back({grey.data() + k * width, {counts.data() + k * width, moduli.data() + k * width}});
    std::vector<RowOutcome> outcomes(rows);
    FastRowScratch scratch;
    ASSERT_TRUE(renderRowsFast(FastRowPlan(params, kernel), ys, targets, outcomes, nullptr, nullptr, scratch));
    for (std::size_t k = 0; k < rows; ++k) {
        std::vector<std::uint8_t> plain(width + 1, 0xAA);
        const RowOutcome want = renderRow(params, ys[k], plain.data());
        ASSERT_EQ(outcomes[k].written, want.written) << "row " << k;
        ASSERT_EQ(outcomes[k].fault, want.fault) << "row " << k;
        double x = params.re_min;
        for (std::int32_t j = 0; j < want.written; ++j) {
            const std::size_t cell = k * width + static_cast<std::size_t>(j);
            const PlainOrbit o = plainOrbit(params.kind, x, ys[k], params.re_c, params.im_c, params.iterations);
            const float modulus = static_cast<float>(static_cast<long double>(o.zr) * o.zr +
                                                     static_cast<long double>(o.zi) * o.zi);
            if (grey[cell] != plain[static_cast<std::size_t>(j)] || counts[cell] != o.n ||
                !(moduli[cell] == modulus || (std::isnan(moduli[cell]) && std::isnan(modulus)))) {
                ADD_FAILURE() << "row " << k << " column " << j << ": grey " << int(grey[cell]) << " count "
                              << counts[cell] << " modulus " << moduli[cell] << ", plain loop "
                              << int(plain[static_cast<std::size_t>(j)]) << " " << o.n << " " << modulus;
                return;
            }
            x = static_cast<double>(static_cast<long double>(x) + params.dx);
        }
    }
}

TEST(FastRows, TogetherAsThePlainLoopRowByRow)
{
    std::vector<test::RowCase> cases = test::randomRows(300, 777);
    const std::vector<test::RowCase> edges = test::edgeRows();
    cases.insert(cases.end(), edges.begin(), edges.end());
    std::set<FpFault> faults;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const test::RowCase &c = cases[k];
        // Rows below it, and for the edge cases the next case's row among
        // them (its own y with these parameters): 1 to 5 rows.
        std::vector<double> ys{c.y};
        for (std::size_t r = 1; r < 1 + k % 5; ++r)
            ys.push_back(r == 2 && k + 1 < cases.size() ? cases[k + 1].y : c.y - 0.01 * static_cast<double>(r));
        for (const RowKernel *kernel : kernels::built()) {
            if (!kernel->supported())
                continue;
            SCOPED_TRACE(test::describe(c) + " " + kernel->name + " rows " + std::to_string(ys.size()));
            expectRowsTogetherArePlain(c.params, ys, kernel);
        }
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(std::max(c.params.width, 0)) + 1);
        for (const double y : ys)
            faults.insert(renderRow(c.params, y, grey.data()).fault);
    }
    EXPECT_EQ(faults, (std::set<FpFault>{FpFault::None, FpFault::InvalidOp, FpFault::Overflow}));
}

TEST(FastRows, StopWhenAsked)
{
    const RowParams params{kMandelbrot2, 2000000000, 0, 0, 0.25, 0x1p-54, 64};
    std::vector<std::uint8_t> out(3 * 64);
    const std::vector<double> ys{0, 0, 0};
    const std::vector<FastRowTarget> targets{{out.data(), {}}, {out.data() + 64, {}}, {out.data() + 128, {}}};
    std::vector<RowOutcome> outcomes(3);
    FastRowScratch scratch;
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(renderRowsFast(FastRowPlan(params), ys, targets, outcomes, &stop, nullptr, scratch));
    EXPECT_FALSE(renderRowsFast(FastRowPlan(params), ys, targets, outcomes, nullptr, &stop, scratch));
}

TEST(FastRow, StopsWhenAsked)
{
    // A row of points that take some 10^8 steps (within ulps of the cusp
    // c = 1/4, they creep past the fixed point 1/2 without repeating a
    // state), with a stop already raised.
    const RowParams params{kMandelbrot2, 2000000000, 0, 0, 0.25, 0x1p-54, 64};
    std::vector<std::uint8_t> out(64);
    const std::atomic<bool> stop{true};
    RowOutcome outcome;
    EXPECT_FALSE(renderRowFast(FastRowPlan(params), 0, out.data(), outcome, &stop));
}

} // namespace
} // namespace moravel
