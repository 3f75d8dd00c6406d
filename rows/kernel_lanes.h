#pragma once

// What every row kernel does the same way: the exact escape test, loading
// a point into a lane and giving a finished orbit its results. Used by the
// portable kernel and by the C++ around the assembly kernels, which fills
// the lanes before and finishes the last few orbits after.

#include "core/orbit_step.h"
#include "rows/row_kernels.h"

#include <cstdint>
#include <limits>

namespace moravel::rows::lanes {

// The exact escape test of the plain loop: |z|^2 in extended against 2. The
// compare is the signalling one, so a NaN raises the invalid operation, as
// the plain loop's test counts it.
inline bool escapes(double zr, double zi)
{
    const long double m = orbit::modulus2(zr, zi);
    const long double two = 2.0L;
    bool inside;
    // fcomi sets CF and ZF on "below", "equal" and "unordered"; seta is true
    // only for 2 > m.
    asm("fcomi %%st(1), %%st\n\t"
        "seta %0"
        : "=q"(inside)
        : "t"(two), "u"(m)
        : "cc");
    return !inside;
}

// The orbit of lane l ended with count n: its results go to its point.
inline void record(const KernelJob &job, const KernelLanes &lanes, int l, std::int64_t n)
{
    const std::int64_t j = lanes.point[l];
    job.counts[j] = static_cast<std::int32_t>(n);
    job.zr[j] = lanes.zr[l];
    job.zi[j] = lanes.zi[l];
}

inline void makeIdle(KernelLanes &lanes, int l)
{
    lanes.zr[l] = lanes.zi[l] = lanes.twiceZr[l] = lanes.cr[l] = lanes.ci[l] = 0;
    lanes.deadline[l] = std::numeric_limits<std::int64_t>::max();
    lanes.point[l] = -1;
}

// Loads the next point into lane l at the current round; a Julia point that
// starts outside ends at once with count 0. False, with the lane idle, when
// no point is left.
inline bool refill(const KernelJob &job, KernelLanes &lanes, int l, KernelProgress &progress)
{
    while (progress.next < job.count) {
        const std::int64_t j = progress.next++;
        const double x = job.x[j];
        lanes.point[l] = j;
        lanes.deadline[l] = progress.round + job.iterations;
        lanes.twiceZr[l] = 0;
        if (job.kind == kJulia) {
            lanes.zr[l] = x;
            lanes.zi[l] = job.y;
            lanes.cr[l] = job.cr;
            lanes.ci[l] = job.ci;
            if (escapes(x, job.y)) {
                record(job, lanes, l, 0);
                continue;
            }
        } else {
            lanes.zr[l] = 0;
            lanes.zi[l] = 0;
            lanes.cr[l] = x;
            lanes.ci[l] = job.y;
        }
        return true;
    }
    makeIdle(lanes, l);
    return false;
}

// Fills every lane at round 0; the live ones come first.
inline void startLanes(const KernelJob &job, KernelLanes &lanes, KernelProgress &progress)
{
    progress.round = 0;
    progress.next = 0;
    progress.live = 0;
    for (int l = 0; l < kKernelLanes; ++l) {
        if (refill(job, lanes, l, progress))
            ++progress.live;
    }
}

// Follows the live lanes of a run that stands between rounds to their end,
// with the portable kernel. Kind is kMandelbrot2 or kMandelbrot3 (the
// Julia step is the cube too).
template <std::int32_t Kind>
bool finishLanes(const KernelJob &job, KernelLanes &lanes, KernelProgress &progress);

} // namespace moravel::rows::lanes
