#pragma once

// What every row kernel does the same way: the exact escape test, loading
// a point into a lane and giving a finished orbit its results, and the
// bookkeeping of repeated states. Used by the portable kernel and by the C++
// around the assembly kernels, which fills the lanes before their rounds
// and gathers the live ones between them once fewer are left.

#include "core/orbit_step.h"
#include "rows/row_kernels.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace moravel::lanes {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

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

// Lane l keeps no state; it keeps one at the first multiple of kLookEvery
// from round `next` on, and its window starts at `round`.
inline void keepNothing(KernelLanes &lanes, int l, std::int64_t round, std::int64_t next)
{
    lanes.savedZr[l] = lanes.savedZi[l] = kNothingSaved;
    lanes.savedRound[l] = round;
    lanes.nextSave[l] = next;
}

inline void makeIdle(KernelLanes &lanes, int l)
{
    lanes.zr[l] = lanes.zi[l] = lanes.twiceZr[l] = lanes.cr[l] = lanes.ci[l] = 0;
    lanes.deadline[l] = kNever;
    lanes.point[l] = -1;
    keepNothing(lanes, l, 0, kNever);
}

// Loads the next point into lane l at the current round; a Julia point that
// starts outside ends at once with count 0. False, with the lane idle, when
// no point is left.
inline bool refill(const KernelJob &job, KernelLanes &lanes, int l, KernelProgress &progress)
{
    while (progress.next < job.count) {
        const std::int64_t j = progress.next++;
        const double x = job.x[j];
        const double y = job.ys ? job.ys[j] : job.y;
        lanes.point[l] = j;
        lanes.deadline[l] = progress.round + job.iterations;
        lanes.twiceZr[l] = 0;
        keepNothing(lanes, l, progress.round, progress.round + kFirstSaveAfter);
        if (job.kind == kJulia) {
            lanes.zr[l] = x;
            lanes.zi[l] = y;
            lanes.cr[l] = job.cr;
            lanes.ci[l] = job.ci;
            if (escapes(x, y)) {
                record(job, lanes, l, 0);
                continue;
            }
        } else {
            lanes.zr[l] = 0;
            lanes.zi[l] = 0;
            lanes.cr[l] = x;
            lanes.ci[l] = y;
        }
        return true;
    }
    makeIdle(lanes, l);
    return false;
}

// Moves the orbit of lane from into lane to (the square kernels' 2 zr is
// formed again at every round).
inline void moveLane(KernelLanes &lanes, int from, int to)
{
    lanes.zr[to] = lanes.zr[from];
    lanes.zi[to] = lanes.zi[from];
    lanes.cr[to] = lanes.cr[from];
    lanes.ci[to] = lanes.ci[from];
    lanes.deadline[to] = lanes.deadline[from];
    lanes.point[to] = lanes.point[from];
    lanes.savedZr[to] = lanes.savedZr[from];
    lanes.savedZi[to] = lanes.savedZi[from];
    lanes.savedRound[to] = lanes.savedRound[from];
    lanes.nextSave[to] = lanes.nextSave[from];
}

// Moves the live lanes to the front, in order, and makes the others idle;
// returns how many are live.
inline int gather(KernelLanes &lanes)
{
    int live = 0;
    for (int l = 0; l < kKernelLanes; ++l) {
        if (lanes.point[l] < 0)
            continue;
        if (l != live)
            moveLane(lanes, l, live);
        ++live;
    }
    for (int l = live; l < kKernelLanes; ++l)
        makeIdle(lanes, l);
    return live;
}

// Fills every lane at round 0; the live ones come first.
inline void start(const KernelJob &job, KernelLanes &lanes, KernelProgress &progress)
{
    progress.round = 0;
    progress.next = 0;
    progress.live = 0;
    for (int l = 0; l < kKernelLanes; ++l) {
        if (refill(job, lanes, l, progress))
            ++progress.live;
    }
}

// True when lane l's z is the state it keeps, bit for bit.
inline bool repeats(const KernelLanes &lanes, int l)
{
    return std::bit_cast<std::uint64_t>(lanes.zr[l]) == lanes.savedZr[l] &&
           std::bit_cast<std::uint64_t>(lanes.zi[l]) == lanes.savedZi[l];
}

// Lane l's z at this round, after k steps, is the state it kept p rounds
// ago, bit for bit. The state between steps is exactly these two stored
// reals (c is fixed), so every later step repeats one of the last p (p is
// a multiple of the period, as both rounds are multiples of kLookEvery):
// the orbit stays inside (each of those states passed the escape test) and
// its count is N; its z after N steps is the one (N - k) mod p steps on, so
// the lane takes those steps and ends at that new deadline with count N and
// the plain loop's final z. No fault flag is lost: the p steps were taken
// once and raised none (their results are finite and inside the disc), and
// the skipped ones repeat them operand for operand. Nothing is kept any more.
// The assembly kernels do the same (row_kernel_avx2.S).
inline std::int64_t shortenToCycle(KernelLanes &lanes, int l, std::int64_t round)
{
    const std::int64_t period = round - lanes.savedRound[l];
    lanes.deadline[l] = round + (lanes.deadline[l] - round) % period;
    keepNothing(lanes, l, round, kNever);
    return lanes.deadline[l];
}

// At a round that is a multiple of kLookEvery, after the look for a repeat:
// lane l keeps its z when its window is over, and the next window is an
// eighth longer.
inline void saveIfDue(KernelLanes &lanes, int l, std::int64_t round)
{
    if (lanes.nextSave[l] > round)
        return;
    lanes.savedZr[l] = std::bit_cast<std::uint64_t>(lanes.zr[l]);
    lanes.savedZi[l] = std::bit_cast<std::uint64_t>(lanes.zi[l]);
    const std::int64_t window = round - lanes.savedRound[l];
    lanes.nextSave[l] = round + window + (window >> kWindowGrowthShift);
    lanes.savedRound[l] = round;
}

// Follows the live lanes of a run that stands between rounds to their end,
// with the portable kernel; with SkipRepeats, the lanes that repeat a state
// end early as above. Kind is kMandelbrot2 or kMandelbrot3 (the Julia step
// is the cube too).
template <std::int32_t Kind, bool SkipRepeats>
bool finish(const KernelJob &job, KernelLanes &lanes, KernelProgress &progress);

} // namespace moravel::lanes
