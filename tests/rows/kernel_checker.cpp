/*
 * Runs a row kernel over a batch of points and holds its results against those of the plain loop.
 * A batch becomes a KernelJob whose result pointers lead into a fresh Outcome, and the comparison
 * then goes through two outcomes point by point, reporting differences as test failures. The
 * checked assembly calls keep their findings outside the Outcome, so these are taken after each
 * run, before the next one adds its own. Further helpers build the batches and list the kernels to
 * try.
 */
#include "tests/rows/kernel_checker.h"

#include "core/x87_status.h"
#include "tests/rows/checked_call.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace moravel::test {

// A j past the end prints x as 0 and the batch's own y, so describe(b, 0) also works for an empty
// batch.
std::string describe(const Batch &b, std::size_t j)
{
    std::ostringstream text;
    text.precision(17);
    text << "kind " << b.kind << " N " << b.iterations << " point " << j << " of " << b.x.size() << ": x "
         << (j < b.x.size() ? b.x[j] : 0.0) << " y " << (j < b.x.size() ? b.yOf(j) : b.y)
         << (b.ys.empty() ? "" : " (its own)") << " c (" << b.cr << ", " << b.ci << ")";
    return text.str();
}

Outcome runOn(const RowKernel &kernel, const Batch &b, const std::atomic<bool> *stop)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    Outcome out;
    // A point the kernel never writes keeps count -1 and NaN, and so differs from a finite plain
    // loop result.
    out.counts.assign(b.x.size(), -1);
    out.zr.assign(b.x.size(), kNaN);
    out.zi.assign(b.x.size(), kNaN);
    KernelJob job;
    job.x = b.x.data();
    job.count = static_cast<std::int64_t>(b.x.size());
    job.y = b.y;
    job.cr = b.cr;
    job.ci = b.ci;
    job.iterations = b.iterations;
    job.counts = out.counts.data();
    job.zr = out.zr.data();
    job.zi = out.zi.data();
    job.stop = stop;
    job.kind = b.kind;
    job.screen = kScreenThreshold;
    job.callRounds = checkedRounds;
    job.ys = b.ys.empty() ? nullptr : b.ys.data();
    int anchor = 0;
    // Cleared right before the run and read right after it, so that flags raised earlier don't
    // count against this kernel.
    x87::clearFlags(anchor);
    out.finished = kernels::run(kernel, job);
    out.flags = x87::faultFlags(anchor);
    return out;
}

// Comparing bits tells 0.0 from -0.0, which == would not.
bool sameBits(double a, double b)
{
    std::uint64_t u, v;
    std::memcpy(&u, &a, sizeof u);
    std::memcpy(&v, &b, sizeof v);
    return u == v || (std::isnan(a) && std::isnan(b));
}

void expectSame(const RowKernel &kernel, const std::vector<Batch> &batches, const std::vector<Outcome> &expected,
                const std::atomic<bool> *stop)
{
    ASSERT_EQ(batches.size(), expected.size());
    // Drops what earlier runs left, such as the plain loop's in the overload below.
    takeCallsChecked();
    for (std::size_t k = 0; k < batches.size(); ++k) {
        const Batch &b = batches[k];
        const Outcome &want = expected[k];
        const Outcome got = runOn(kernel, b, stop);
        const CallsChecked calls = takeCallsChecked();
        // A failed ASSERT leaves the function, so the remaining batches are not run; differing
        // flags or points let it go on.
        ASSERT_EQ(calls.faults, 0u) << kernel.name << "'s assembly rounds: " << callFaultText(calls.faults);
        ASSERT_TRUE(got.finished) << kernel.name << " stopped: " << describe(b, 0);
        EXPECT_EQ(got.flags, want.flags) << kernel.name << ": " << describe(b, 0);
        int reported = 0;
        for (std::size_t j = 0; j < b.x.size() && reported < 3; ++j) {
            if (got.counts[j] != want.counts[j] || !sameBits(got.zr[j], want.zr[j]) ||
                !sameBits(got.zi[j], want.zi[j])) {
                ADD_FAILURE() << kernel.name << ": " << describe(b, j) << "\n  count " << got.counts[j] << " z ("
                              << got.zr[j] << ", " << got.zi[j] << "), plain loop " << want.counts[j] << " z ("
                              << want.zr[j] << ", " << want.zi[j] << ")";
                ++reported;
            }
        }
    }
}

void expectSame(const RowKernel &kernel, const std::vector<Batch> &batches)
{
    std::vector<Outcome> expected;
    for (const Batch &b : batches)
        expected.push_back(runOn(kernels::plainLoop(), b));
    expectSame(kernel, batches, expected);
}

Batch joinRows(const std::vector<Batch> &rows)
{
    // Throws std::out_of_range when rows is empty. The copy supplies kind, iterations and c; its y
    // goes unused once ys is filled.
    Batch joined = rows.at(0);
    joined.x.clear();
    joined.ys.clear();
    for (const Batch &row : rows) {
        EXPECT_TRUE(row.kind == joined.kind && row.iterations == joined.iterations &&
                    sameBits(row.cr, joined.cr) && sameBits(row.ci, joined.ci));
        for (std::size_t j = 0; j < row.x.size(); ++j) {
            joined.x.push_back(row.x[j]);
            joined.ys.push_back(row.yOf(j));
        }
    }
    return joined;
}

std::vector<double> xChain(double x, double dx, int width)
{
    std::vector<double> xs;
    for (int j = 0; j < width; ++j) {
        xs.push_back(x);
        // Each sum is rounded to double before the next step, so rounding errors carry along the
        // row; x + j * dx could give other bits.
        x = static_cast<double>(static_cast<long double>(x) + dx);
    }
    return xs;
}

std::vector<const RowKernel *> everyKernel()
{
    std::vector<const RowKernel *> all(kernels::built().begin(), kernels::built().end());
    all.insert(all.end(), kernels::everyStep().begin(), kernels::everyStep().end());
    return all;
}

} // namespace moravel::test
