// The fast row routine against the plain row loop, with every row kernel:
// the same grey levels, the same outcome, the same failing pixel.

#include "engine/rows/fast_row.h"
#include "tests/support/row_cases.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace moravel {
namespace {

FpFault expectSameRow(const RowParams &params, double y, const rows::RowKernel *kernel)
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
    for (const rows::RowKernel *kernel : rows::builtKernels()) {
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

TEST(FastRow, StopsWhenAsked)
{
    // A row of points that never escape, with a stop already raised.
    const RowParams params{kMandelbrot2, 2000000000, 0, 0, -0.1, 0.001, 64};
    std::vector<std::uint8_t> out(64);
    const std::atomic<bool> stop{true};
    RowOutcome outcome;
    EXPECT_FALSE(renderRowFast(FastRowPlan(params), 0, out.data(), outcome, &stop));
}

} // namespace
} // namespace moravel
