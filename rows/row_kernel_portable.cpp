// The portable row kernel: the kernels' design in plain C++ (the screen in
// SSE2 scalar doubles, the steps on the x87 unit as the compiler schedules
// them). Every x86-64 CPU runs it; it also finishes the last orbits of a
// row for the assembly kernels, once too few are left to fill their lanes.

#include "rows/kernel_lanes.h"

namespace moravel::rows {
namespace lanes {
namespace {

// Rounds between two looks at the stop flag: a few thousand steps.
constexpr std::int64_t kRoundsPerStopCheck = 256;

// Moves the orbit of lane from into lane to.
void moveLane(KernelLanes &lanes, int from, int to)
{
    lanes.zr[to] = lanes.zr[from];
    lanes.zi[to] = lanes.zi[from];
    lanes.cr[to] = lanes.cr[from];
    lanes.ci[to] = lanes.ci[from];
    lanes.deadline[to] = lanes.deadline[from];
    lanes.point[to] = lanes.point[from];
}

// Lane l of slots ended with count n: it takes the next point, or the last
// slot moves into it. The lanes are visited from the last one down, so the
// one that moves has had its turn in this round already.
void endLane(const KernelJob &job, KernelLanes &lanes, int l, std::int64_t n, int &slots,
             KernelProgress &progress)
{
    record(job, lanes, l, n);
    if (refill(job, lanes, l, progress))
        return;
    --slots;
    --progress.live;
    moveLane(lanes, slots, l);
}

// Moves the live lanes to the front; returns how many there are.
int compact(KernelLanes &lanes)
{
    int slots = 0;
    for (int l = 0; l < kKernelLanes; ++l) {
        if (lanes.point[l] < 0)
            continue;
        moveLane(lanes, l, slots);
        ++slots;
    }
    return slots;
}

} // namespace

template <std::int32_t Kind>
bool finishLanes(const KernelJob &job, KernelLanes &lanes, KernelProgress &progress)
{
    int slots = compact(lanes);
    progress.live = slots;
    // The earliest deadline is known only after a look at all of them.
    std::int64_t due = progress.round;
    while (slots > 0) {
        const std::int64_t round = progress.round;
        unsigned fired = 0;
        for (int l = 0; l < slots; ++l) {
            const double s = lanes.zr[l] * lanes.zr[l] + lanes.zi[l] * lanes.zi[l];
            fired |= static_cast<unsigned>(!(s < job.screen)) << l;
        }
        for (int l = slots - 1; fired != 0 && l >= 0; --l) {
            if ((fired >> l & 1) == 0)
                continue;
            fired &= ~(1u << l);
            if (escapes(lanes.zr[l], lanes.zi[l]))
                endLane(job, lanes, l, round - lanes.deadline[l] + job.iterations - 1, slots, progress);
        }
        if (round >= due) {
            for (int l = slots - 1; l >= 0; --l) {
                if (lanes.deadline[l] == round)
                    endLane(job, lanes, l, job.iterations, slots, progress);
            }
            due = std::numeric_limits<std::int64_t>::max();
            for (int l = 0; l < slots; ++l)
                due = lanes.deadline[l] < due ? lanes.deadline[l] : due;
        }
        for (int l = 0; l < slots; ++l)
            orbit::step<Kind>(lanes.zr[l], lanes.zi[l], lanes.cr[l], lanes.ci[l]);
        progress.round = round + 1;
        if (progress.round % kRoundsPerStopCheck == 0 &&
            ((job.stop && job.stop->load(std::memory_order_relaxed)) ||
             (job.stopRequest && job.stopRequest->load(std::memory_order_relaxed))))
            return false;
    }
    return true;
}

template bool finishLanes<kMandelbrot2>(const KernelJob &, KernelLanes &, KernelProgress &);
template bool finishLanes<kMandelbrot3>(const KernelJob &, KernelLanes &, KernelProgress &);

} // namespace lanes

namespace {

template <std::int32_t Kind>
bool portableKernel(const KernelJob &job)
{
    KernelLanes lanes;
    KernelProgress progress;
    lanes::startLanes(job, lanes, progress);
    return lanes::finishLanes<Kind>(job, lanes, progress);
}

bool always() { return true; }

} // namespace

extern const RowKernel kPortableKernel{"portable", always, portableKernel<kMandelbrot2>,
                                       portableKernel<kMandelbrot3>};

} // namespace moravel::rows
