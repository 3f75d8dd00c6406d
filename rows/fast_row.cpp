#include "rows/fast_row.h"

#include "core/orbit_step.h"
#include "core/x87_control.h"
#include "core/x87_status.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace moravel {
namespace {

// Escape counts up to this many get a table of grey levels.
constexpr std::int32_t kGreyTableLimit = 1 << 16;

// The first event of a row in the plain loop's order: pixel 0, the advance
// of x after it, pixel 1, ... as 2j for pixel j and 2j + 1 for the advance
// after it, so that the smaller key is the earlier event.
class FirstFault {
public:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

    void pixel(std::int32_t j, FpFault fault) { note(2 * std::int64_t{j}, fault); }
    void advanceAfter(std::int32_t j, FpFault fault) { note(2 * std::int64_t{j} + 1, fault); }

    // Column j is still needed while its pixel comes before the first event.
    bool needs(std::int32_t j) const { return 2 * std::int64_t{j} < m_key; }
    bool found() const { return m_key != kNone; }
    // The plain loop's outcome: the pixels before the event are written, and
    // the pixel before a faulting advance too.
    RowOutcome outcome(std::int32_t width) const
    {
        if (!found())
            return {width, FpFault::None};
        return {static_cast<std::int32_t>((m_key + 1) / 2), m_fault};
    }

private:
    void note(std::int64_t key, FpFault fault)
    {
        if (fault != FpFault::None && key < m_key) {
            m_key = key;
            m_fault = fault;
        }
    }

    std::int64_t m_key = kNone;
    FpFault m_fault = FpFault::None;
};

// x + dx as the plain loop forms it, with the fault that raises.
FpFault advanceFault(double x, double dx)
{
    x87::clearFlags(x, dx);
    double next = static_cast<double>(static_cast<long double>(x) + dx);
    return x87::faultOf(x87::faultFlags(next));
}

// The kernel's escape counts and final z of `count` points into scratch:
// point j at (xs[j], y), or at (xs[j], ys[j]) when ys is given. Returns
// false when stopped; otherwise flags holds the fault flags of all of them,
// the advances of x included.
bool countPoints(const FastRowPlan &plan, const double *xs, const double *ys, std::size_t count, double y,
                 const std::atomic<bool> *stop, const std::atomic<bool> *stopRequest, FastRowScratch &scratch,
                 unsigned &flags)
{
    const RowParams &params = plan.params();
    double c[2] = {params.re_c, params.im_c};
    x87::clearFlags(y, c);
    KernelJob job;
    job.x = xs;
    job.ys = ys;
    job.count = static_cast<std::int64_t>(count);
    job.y = y;
    job.cr = c[0];
    job.ci = c[1];
    job.iterations = params.iterations;
    job.counts = scratch.counts.data();
    job.zr = scratch.zr.data();
    job.zi = scratch.zi.data();
    job.stop = stop;
    job.stopRequest = stopRequest;
    job.kind = params.kind;
    job.screen = kScreenThreshold;
    if (!kernels::run(plan.kernel(), job))
        return false;
    flags = x87::faultFlags(y) | plan.columnFlags();
    return true;
}

// The kernel's escape counts and final z of the row at y into scratch.
bool countRow(const FastRowPlan &plan, double y, const std::atomic<bool> *stop,
              const std::atomic<bool> *stopRequest, FastRowScratch &scratch, unsigned &flags)
{
    const auto width = static_cast<std::size_t>(plan.params().width);
    scratch.resize(width);
    return countPoints(plan, plan.columns().data(), nullptr, width, y, stop, stopRequest, scratch, flags);
}

// The first `written` levels of a row (and its count cells) from the
// kernel's counts and final z at scratch[offset ...]. Unless allFinite, an
// orbit whose z is not finite there was computed again one point at a time,
// and ends where the plain loop's does.
void putRow(const FastRowPlan &plan, double y, const FastRowScratch &scratch, std::size_t offset,
            std::int32_t written, bool allFinite, std::uint8_t *out, const RowCountCells &countCells)
{
    const RowParams &params = plan.params();
    const std::vector<std::uint8_t> &table = plan.greyByCount();
    const std::int32_t *counts = scratch.counts.data() + offset;
    for (std::int32_t j = 0; j < written; ++j) {
        const std::int32_t n = counts[j];
        out[j] = table.empty() ? greyLevel(n, params.iterations).g : table[static_cast<std::size_t>(n)];
    }
    if (!countCells.counts)
        return;
    for (std::int32_t j = 0; j < written; ++j) {
        const auto column = static_cast<std::size_t>(j);
        countCells.counts[j] = counts[j];
        double zr = scratch.zr[offset + column];
        double zi = scratch.zi[offset + column];
        if (!allFinite && (!std::isfinite(zr) || !std::isfinite(zi))) {
            const PlainOrbit o = plainOrbit(params.kind, plan.columns()[column], y, params.re_c, params.im_c,
                                            params.iterations);
            zr = o.zr;
            zi = o.zi;
        }
        countCells.finalModulus[j] = static_cast<float>(orbit::modulus2(zr, zi));
    }
}

// The plain loop's outcome of a row whose kernel raised a fault flag, with
// the counts of the pixels before the first fault corrected.
//
// Finding the first fault without a second pass rests on this: with the
// exceptions masked and rounding to nearest, every fault of the orbit
// arithmetic leaves its result infinite or NaN (an invalid operation gives a
// NaN, which every later operation keeps; an overflow happens only where a
// part is stored, and stores an infinity), and so does a faulting advance of
// x. An orbit that faulted therefore ends at its next escape test with a z
// that is not finite, and no orbit that ends with a finite z has faulted.
// Only those orbits, which are rare and short (their start or constant is
// out of range), are computed again one point at a time, and only advances
// whose result is not finite. The columns after the first event are not
// looked at.
RowOutcome firstFaultOfRow(const FastRowPlan &plan, double y, FastRowScratch &scratch)
{
    const RowParams &params = plan.params();
    const std::vector<double> &x = plan.columns();
    FirstFault first;
    for (std::int32_t j = 0; j < params.width && first.needs(j); ++j) {
        const auto column = static_cast<std::size_t>(j);
        if (!std::isfinite(scratch.zr[column]) || !std::isfinite(scratch.zi[column])) {
            const EscapeResult e =
                escapeCount(params.kind, x[column], y, params.re_c, params.im_c, params.iterations);
            if (e.fault != FpFault::None)
                first.pixel(j, e.fault);
            else
                scratch.counts[column] = e.n;
        }
        if (!std::isfinite(x[column + 1]))
            first.advanceAfter(j, advanceFault(x[column], params.dx));
    }
    return first.outcome(params.width);
}

// The counts and final moduli of the written pixels as the plain loop gives
// them, one point at a time: for the rows the plain loop computes itself.
void plainCounts(const RowParams &params, double y, std::int32_t written, const RowCountCells &cells)
{
    double x = params.re_min;
    for (std::int32_t j = 0; j < written; ++j) {
        const PlainOrbit o = plainOrbit(params.kind, x, y, params.re_c, params.im_c, params.iterations);
        cells.counts[j] = o.n;
        cells.finalModulus[j] = static_cast<float>(orbit::modulus2(o.zr, o.zi));
        x = static_cast<double>(static_cast<long double>(x) + params.dx);
    }
}

} // namespace

FastRowPlan::FastRowPlan(const RowParams &params, const RowKernel *kernel)
    : m_params(params), m_kernel(kernel ? kernel : &kernels::chosen())
{
    if (params.iterations >= 1 && params.iterations <= kGreyTableLimit) {
        m_greyByCount.resize(static_cast<std::size_t>(params.iterations) + 1);
        for (std::int32_t n = 0; n <= params.iterations; ++n)
            m_greyByCount[static_cast<std::size_t>(n)] = greyLevel(n, params.iterations).g;
    }
    // Every row starts from re_min and adds dx after each column, so the
    // columns' x are the same in every row: formed once, in the run's modes.
    const x87::ArithmeticModeScope modes;
    m_columns.resize(static_cast<std::size_t>(std::max(params.width, 0)) + 1);
    double x = params.re_min;
    double dx = params.dx;
    x87::clearFlags(x, dx);
    for (double &column : m_columns) {
        column = x;
        x = static_cast<double>(static_cast<long double>(x) + dx);
    }
    m_columnFlags = x87::faultFlags(x);
}

bool renderRowFast(const FastRowPlan &plan, double y, std::uint8_t *out, RowOutcome &outcome,
                   const std::atomic<bool> *stop, const std::atomic<bool> *stopRequest,
                   FastRowScratch *scratchGiven, const RowCountCells &countCells)
{
    const RowParams &params = plan.params();
    assert(isKnownKind(params.kind));
    // Without steps there is nothing to interleave, and the plain loop finds
    // the faults of N = 0. The kernels' screen relies on the default
    // floating-point environment; the plain loop does not need it.
    if (params.iterations < 1 || params.width <= 0 || !kernels::defaultFloatingPointEnvironment()) {
        outcome = renderRow(params, y, out);
        if (countCells.counts)
            plainCounts(params, y, outcome.written, countCells);
        return true;
    }
    FastRowScratch own;
    FastRowScratch &scratch = scratchGiven ? *scratchGiven : own;
    unsigned flags = 0;
    if (!countRow(plan, y, stop, stopRequest, scratch, flags))
        return false;
    outcome = {params.width, FpFault::None};
    if (flags != 0) {
        outcome = firstFaultOfRow(plan, y, scratch);
        if (outcome.fault == FpFault::None) {
            // A flag without a value out of range: the kernels step the
            // lanes of a round before they know which of them escape, and
            // the step of an orbit that leaves from near the top of the
            // double range can overflow though the plain loop never takes
            // it. Rare (only for c near 1e308), so the plain loop decides.
            outcome = renderRow(params, y, out);
            if (countCells.counts)
                plainCounts(params, y, outcome.written, countCells);
            return true;
        }
    }
    putRow(plan, y, scratch, 0, outcome.written, flags == 0, out, countCells);
    return true;
}

bool renderRowsFast(const FastRowPlan &plan, std::span<const double> ys, std::span<const FastRowTarget> targets,
                    std::span<RowOutcome> outcomes, const std::atomic<bool> *stop,
                    const std::atomic<bool> *stopRequest, FastRowScratch &scratch)
{
    assert(targets.size() == ys.size() && outcomes.size() == ys.size());
    const RowParams &params = plan.params();
    const auto one = [&](std::size_t k) {
        return renderRowFast(plan, ys[k], targets[k].grey, outcomes[k], stop, stopRequest, &scratch,
                             targets[k].countCells);
    };
    if (ys.size() == 1 || params.iterations < 1 || params.width <= 0 ||
        !kernels::defaultFloatingPointEnvironment()) {
        for (std::size_t k = 0; k < ys.size(); ++k) {
            if (!one(k))
                return false;
        }
        return true;
    }
    const auto width = static_cast<std::size_t>(params.width);
    const std::size_t points = width * ys.size();
    scratch.resize(points);
    scratch.xs.resize(points);
    scratch.ys.resize(points);
    const std::vector<double> &columns = plan.columns();
    for (std::size_t k = 0; k < ys.size(); ++k) {
        std::copy_n(columns.begin(), width, scratch.xs.begin() + static_cast<std::ptrdiff_t>(k * width));
        std::fill_n(scratch.ys.begin() + static_cast<std::ptrdiff_t>(k * width), width, ys[k]);
    }
    unsigned flags = 0;
    if (!countPoints(plan, scratch.xs.data(), scratch.ys.data(), points, ys[0], stop, stopRequest, scratch, flags))
        return false;
    if (flags != 0) {
        // Rare (faults come from parameters at the ends of the double
        // range): each row on its own finds its first fault.
        for (std::size_t k = 0; k < ys.size(); ++k) {
            if (!one(k))
                return false;
        }
        return true;
    }
    for (std::size_t k = 0; k < ys.size(); ++k) {
        outcomes[k] = {params.width, FpFault::None};
        putRow(plan, ys[k], scratch, k * width, params.width, true, targets[k].grey, targets[k].countCells);
    }
    return true;
}

} // namespace moravel
