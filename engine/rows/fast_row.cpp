#include "engine/rows/fast_row.h"

#include "engine/core/x87_status.h"

#include <cassert>

namespace moravel {
namespace {

// Escape counts up to this many get a table of grey levels.
constexpr std::int32_t kGreyTableLimit = 1 << 16;

// What a row hands its kernel and gets back, kept per thread so that rows
// do not allocate.
struct RowScratch {
    std::vector<double> x, zr, zi;
    std::vector<std::int32_t> counts;

    void resize(std::size_t width)
    {
        x.resize(width);
        zr.resize(width);
        zi.resize(width);
        counts.resize(width);
    }
};

// The kernel's escape counts of the row, with the x of every column formed
// as the plain loop forms it: x advances once after every column, the last
// one included. Returns false when stopped; otherwise flags holds the fault
// flags of the whole row.
bool countRow(const FastRowPlan &plan, double y, const std::atomic<bool> *stop, RowScratch &scratch,
              unsigned &flags)
{
    const RowParams &params = plan.params();
    scratch.resize(static_cast<std::size_t>(params.width));
    double x = params.re_min;
    double dx = params.dx;
    double c[2] = {params.re_c, params.im_c};
    x87::clearFlags(x, dx, y, c);
    for (double &column : scratch.x) {
        column = x;
        x = static_cast<double>(static_cast<long double>(x) + dx);
    }
    rows::KernelJob job;
    job.x = scratch.x.data();
    job.count = params.width;
    job.y = y;
    job.cr = c[0];
    job.ci = c[1];
    job.iterations = params.iterations;
    job.counts = scratch.counts.data();
    job.zr = scratch.zr.data();
    job.zi = scratch.zi.data();
    job.stop = stop;
    job.kind = params.kind;
    job.screen = rows::kScreenThreshold;
    if (!rows::runKernel(plan.kernel(), job))
        return false;
    flags = x87::faultFlags(x);
    return true;
}

} // namespace

FastRowPlan::FastRowPlan(const RowParams &params, const rows::RowKernel *kernel)
    : params_(params), kernel_(kernel ? kernel : &rows::chosenKernel())
{
    if (params.iterations >= 1 && params.iterations <= kGreyTableLimit) {
        greyByCount_.resize(static_cast<std::size_t>(params.iterations) + 1);
        for (std::int32_t n = 0; n <= params.iterations; ++n)
            greyByCount_[static_cast<std::size_t>(n)] = greyLevel(n, params.iterations).g;
    }
}

bool renderRowFast(const FastRowPlan &plan, double y, std::uint8_t *out, RowOutcome &outcome,
                   const std::atomic<bool> *stop)
{
    const RowParams &params = plan.params();
    assert(isKnownKind(params.kind));
    // Without steps there is nothing to interleave, and the plain loop finds
    // the faults of N = 0. The kernels' screen relies on the default
    // floating-point environment; the plain loop does not need it.
    if (params.iterations < 1 || params.width <= 0 || !rows::defaultFloatingPointEnvironment()) {
        outcome = renderRow(params, y, out);
        return true;
    }
    thread_local RowScratch scratch;
    unsigned flags = 0;
    if (!countRow(plan, y, stop, scratch, flags))
        return false;
    if (flags != 0) {
        // Some pixel or advance raised a fault: the plain loop tells which
        // one came first and writes the pixels before it.
        outcome = renderRow(params, y, out);
        return true;
    }
    const std::vector<std::uint8_t> &table = plan.greyByCount();
    for (std::int32_t j = 0; j < params.width; ++j) {
        const std::int32_t n = scratch.counts[static_cast<std::size_t>(j)];
        out[j] = table.empty() ? greyLevel(n, params.iterations).g : table[static_cast<std::size_t>(n)];
    }
    outcome = {params.width, FpFault::None};
    return true;
}

} // namespace moravel
