#include "engine/rows/fast_row.h"

#include "engine/core/orbit_step.h"
#include "engine/core/x87_status.h"

#include <cassert>
#include <cmath>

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

// The interleaved row. The lanes 0 .. live-1 each follow the orbit of one
// column; a lane whose orbit ends writes its grey level and takes the next
// column. Columns are taken left to right, and x advances as in the plain
// loop, once after every column, the last one included.
//
// A round of a lane tests the current z and then steps from it, so the
// squares of the test serve the step as well. That also tests the start of
// the Mandelbrot orbits, z = 0, which is always inside and raises nothing.
//
// Returns false when stopped; otherwise flags holds the fault flags of the
// whole row.
template <std::int32_t Kind>
bool interleavedRow(const FastRowPlan &plan, double y, std::uint8_t *out, const std::atomic<bool> *stop,
                    unsigned &flags)
{
    const RowParams &params = plan.params();
    const std::int32_t iterations = params.iterations;
    const std::int32_t width = params.width;
    const std::uint8_t *greyByCount = plan.greyByCount().empty() ? nullptr : plan.greyByCount().data();
    double x = params.re_min;
    double dx = params.dx;
    double c[2] = {params.re_c, params.im_c};
    x87::clearFlags(x, dx, y, c);

    double zr[kLanes], zi[kLanes], cr[kLanes], ci[kLanes];
    std::int32_t steps[kLanes], column[kLanes];
    std::int32_t nextColumn = 0;
    bool nanTested = false;

    const auto grey = [&](std::int32_t n) {
        return greyByCount ? greyByCount[n] : greyLevel(n, iterations).g;
    };
    // Puts the next column into lane l.
    const auto load = [&](int l) {
        if (nextColumn >= width)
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
        x = static_cast<double>(static_cast<long double>(x) + dx);
        steps[l] = 0;
        column[l] = j;
        return true;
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
            std::int32_t n;
            if (!(m < 2)) {
                nanTested |= std::isnan(m);
                n = k > 0 ? k - 1 : 0;
            } else if (k == iterations) {
                n = iterations;
            } else {
                stepWithSquares<Kind>(zr[l], zi[l], r, i, rr, ii, cr[l], ci[l]);
                steps[l] = k + 1;
                ++l;
                continue;
            }
            out[column[l]] = grey(n);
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
            steps[l] = steps[live];
            column[l] = column[live];
        }
        if (stop && ++rounds % kRoundsPerStopCheck == 0 && stop->load(std::memory_order_relaxed))
            return false;
    }

    flags = x87::faultFlags(x, zr, zi);
    if (nanTested)
        flags |= x87::kInvalid;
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
    unsigned flags = 0;
    bool finished;
    switch (params.kind) {
    case kJulia:
        finished = interleavedRow<kJulia>(plan, y, out, stop, flags);
        break;
    case kMandelbrot2:
        finished = interleavedRow<kMandelbrot2>(plan, y, out, stop, flags);
        break;
    default:
        finished = interleavedRow<kMandelbrot3>(plan, y, out, stop, flags);
        break;
    }
    if (!finished)
        return false;
    if (flags != 0) {
        // Some pixel or advance raised a fault: the plain loop tells which
        // one came first and writes the pixels before it.
        outcome = renderRow(params, y, out);
        return true;
    }
    outcome = {params.width, FpFault::None};
    return true;
}

} // namespace moravel
