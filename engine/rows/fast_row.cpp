#include "engine/rows/fast_row.h"

#include "engine/core/orbit_step.h"
#include "engine/core/x87_status.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace moravel {
namespace {

// Orbits in flight per row: enough to hide the latency of one step.
constexpr int kLanes = 6;

// Escape counts up to this many get a table of grey levels.
constexpr std::int32_t kGreyTableLimit = 1 << 16;

// How many rounds over the lanes between two looks at the stop flag.
constexpr unsigned kRoundsPerStopCheck = 256;

// One step from the stored parts r and i, with their squares rr and ii
// already formed for the escape test: the same products the step needs.
template <std::int32_t Kind>
inline void stepWithSquares(double &zr, double &zi, long double r, long double i, long double rr,
                            long double ii, double cr, double ci)
{
    if constexpr (Kind == kMandelbrot2) {
        zr = static_cast<double>((rr - ii) + cr);
        zi = static_cast<double>(((2.0L * r) * i) + ci);
    } else {
        const long double r3 = 3.0L * r;
        zr = static_cast<double>(((rr * r) - ((r3 * i) * i)) + cr);
        zi = static_cast<double>((((r3 * r) * i) - (ii * i)) + ci);
    }
}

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

// The interleaved row. The lanes 0 .. live-1 each follow the orbit of one
// column; a lane whose orbit ends writes its grey level and takes the next
// column. Columns are taken left to right, and x advances as in the plain
// loop, once after every column, the last one included.
//
// A round of a lane tests the current z and then steps from it, so the
// squares of the test serve the step as well. That also tests the start of
// the Mandelbrot orbits, z = 0, which is always inside and raises nothing.
//
// Finding the first fault without a second pass rests on this: with the
// exceptions masked and rounding to nearest, every fault of the orbit
// arithmetic leaves its result infinite or NaN (an invalid operation gives a
// NaN, which every later operation keeps; an overflow happens only where a
// part is stored, and stores an infinity), and so does a faulting advance of
// x. So an orbit that faulted meets the escape test at its next round with
// a square that is not finite, and no orbit that ends with a finite one has
// faulted. Only the orbits that end that way, which are rare and short (their
// start or constant is not finite), are checked again with the plain
// one-point loop, and only advances whose result is not finite. The first
// event found limits the columns still needed; the rest are dropped.
//
// Returns false when stopped; otherwise the plain loop's outcome is in outcome.
template <std::int32_t Kind>
bool interleavedRow(const FastRowPlan &plan, double y, std::uint8_t *out, const std::atomic<bool> *stop,
                    RowOutcome &outcome)
{
    const RowParams &params = plan.params();
    const std::int32_t iterations = params.iterations;
    const std::int32_t width = params.width;
    const std::uint8_t *greyByCount = plan.greyByCount().empty() ? nullptr : plan.greyByCount().data();
    double x = params.re_min;
    double dx = params.dx;
    double c[2] = {params.re_c, params.im_c};
    x87::clearFlags(x, dx, y, c);

    double zr[kLanes], zi[kLanes], cr[kLanes], ci[kLanes], xs[kLanes];
    std::int32_t steps[kLanes], column[kLanes];
    std::int32_t nextColumn = 0;
    FirstFault first;
    unsigned unexplained = 0;  // fault flags seen before a check cleared them

    const auto grey = [&](std::int32_t n) {
        return greyByCount ? greyByCount[n] : greyLevel(n, iterations).g;
    };
    // Puts the next column into lane l.
    const auto load = [&](int l) {
        if (nextColumn >= width || !first.needs(nextColumn))
            return false;
        const std::int32_t j = nextColumn++;
        if constexpr (Kind == kJulia) {
            zr[l] = x;
            zi[l] = y;
            cr[l] = c[0];
            ci[l] = c[1];
        } else {
            zr[l] = 0;
            zi[l] = 0;
            cr[l] = x;
            ci[l] = y;
        }
        xs[l] = x;
        const double next = static_cast<double>(static_cast<long double>(x) + dx);
        if (!std::isfinite(next)) {
            unexplained |= x87::faultFlags(x, zr, zi);
            first.advanceAfter(j, advanceFault(x, dx));
        }
        x = next;
        steps[l] = 0;
        column[l] = j;
        return true;
    };
    // The pixel of lane l, whose orbit ended after n steps inside with the
    // square m: its grey level, or the fault that the plain loop finds there.
    const auto finishPixel = [&](int l, std::int32_t n, long double m) {
        if (!std::isfinite(m)) {
            unexplained |= x87::faultFlags(x, zr, zi);
            const EscapeResult e = escapeCount(Kind, xs[l], y, c[0], c[1], iterations);
            if (e.fault != FpFault::None) {
                first.pixel(column[l], e.fault);
                return;
            }
            n = e.n;
        }
        out[column[l]] = grey(n);
    };

    int live = 0;
    while (live < kLanes && load(live))
        ++live;

    unsigned rounds = 0;
    while (live > 0) {
        for (int l = 0; l < live;) {
            const long double r = zr[l];
            const long double i = zi[l];
            const long double rr = r * r;
            const long double ii = i * i;
            const long double m = rr + ii;
            const std::int32_t k = steps[l];
            if (m < 2 && k < iterations) {
                stepWithSquares<Kind>(zr[l], zi[l], r, i, rr, ii, cr[l], ci[l]);
                steps[l] = k + 1;
                ++l;
                continue;
            }
            // The orbit ended: out of the disc after k - 1 steps inside (the
            // Mandelbrot start counts as none), or inside for all of them.
            // A column after the first event is not needed any more.
            if (first.needs(column[l]))
                finishPixel(l, m < 2 ? iterations : (k > 0 ? k - 1 : 0), m);
            if (load(l)) {
                ++l;
                continue;
            }
            // No column left: the last lane moves into this one and takes
            // its round in this one still.
            --live;
            zr[l] = zr[live];
            zi[l] = zi[live];
            cr[l] = cr[live];
            ci[l] = ci[live];
            xs[l] = xs[live];
            steps[l] = steps[live];
            column[l] = column[live];
        }
        if (first.found()) {
            // Lanes on columns after the first event stop here.
            for (int l = 0; l < live;) {
                if (first.needs(column[l])) {
                    ++l;
                    continue;
                }
                --live;
                zr[l] = zr[live];
                zi[l] = zi[live];
                cr[l] = cr[live];
                ci[l] = ci[live];
                xs[l] = xs[live];
                steps[l] = steps[live];
                column[l] = column[live];
            }
        }
        if (stop && ++rounds % kRoundsPerStopCheck == 0 && stop->load(std::memory_order_relaxed))
            return false;
    }

    unexplained |= x87::faultFlags(x, zr, zi);
    if (!first.found() && unexplained != 0) {
        // A fault flag without a fault found: the argument above does not
        // hold for this unit's state. Cannot happen with the control word the
        // runs use; the plain loop keeps the outcome exact if it ever did.
        assert(!"fault flags raised by a row without a faulting pixel");
        outcome = renderRow(params, y, out);
        return true;
    }
    outcome = first.outcome(width);
    return true;
}

} // namespace

FastRowPlan::FastRowPlan(const RowParams &params) : params_(params)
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
    // Without steps there is nothing to interleave; and the plain loop finds
    // the faults of N = 0.
    if (params.iterations < 1 || params.width <= 0) {
        outcome = renderRow(params, y, out);
        return true;
    }
    switch (params.kind) {
    case kJulia:
        return interleavedRow<kJulia>(plan, y, out, stop, outcome);
    case kMandelbrot2:
        return interleavedRow<kMandelbrot2>(plan, y, out, stop, outcome);
    default:
        return interleavedRow<kMandelbrot3>(plan, y, out, stop, outcome);
    }
}

} // namespace moravel
