// The portable row kernel: the kernels' design in plain C++ (the screen in
// SSE2 scalar doubles, the steps on the x87 unit as the compiler schedules
// them). Every x86-64 CPU runs it; it also finishes the last orbits of a
// job for the assembly kernels, once four or fewer are left.

#include "rows/kernel_lanes.h"

#include <algorithm>

namespace moravel {
namespace lanes {
namespace {

// Rounds between two looks at the stop flag: a few thousand steps.
constexpr std::int64_t kRoundsPerStopCheck = 256;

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

} // namespace

template <std::int32_t Kind, bool SkipRepeats>
bool finish(const KernelJob &job, KernelLanes &lanes, KernelProgress &progress)
{
    int slots = gather(lanes);
    progress.live = slots;
    // The earliest deadline, and the earliest round a lane keeps a new state
    // at, are known only after a look at all of them; an ended lane that
    // takes a new point keeps its first state kFirstSaveAfter rounds on.
    std::int64_t due = progress.round;
    std::int64_t saveDue = progress.round;
    auto ended = [&](int l, std::int64_t n) {
        endLane(job, lanes, l, n, slots, progress);
        saveDue = std::min(saveDue, progress.round + kFirstSaveAfter);
    };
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
                ended(l, round - lanes.deadline[l] + job.iterations - 1);
        }
        if constexpr (SkipRepeats) {
            // After the escape tests: a lane refilled there keeps nothing yet.
            if (round % kLookEvery == 0) {
                for (int l = 0; l < slots; ++l) {
                    if (repeats(lanes, l))
                        due = std::min(due, shortenToCycle(lanes, l, round));
                }
                if (round >= saveDue) {
                    saveDue = kNever;
                    for (int l = 0; l < slots; ++l) {
                        saveIfDue(lanes, l, round);
                        saveDue = std::min(saveDue, lanes.nextSave[l]);
                    }
                }
            }
        }
        if (round >= due) {
            for (int l = slots - 1; l >= 0; --l) {
                if (lanes.deadline[l] == round)
                    ended(l, job.iterations);
            }
            due = kNever;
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

template bool finish<kMandelbrot2, true>(const KernelJob &, KernelLanes &, KernelProgress &);
template bool finish<kMandelbrot3, true>(const KernelJob &, KernelLanes &, KernelProgress &);
template bool finish<kMandelbrot2, false>(const KernelJob &, KernelLanes &, KernelProgress &);
template bool finish<kMandelbrot3, false>(const KernelJob &, KernelLanes &, KernelProgress &);

} // namespace lanes

namespace kernels {
namespace {

template <std::int32_t Kind, bool SkipRepeats>
bool portableKernel(const KernelJob &job)
{
    KernelLanes lanes;
    KernelProgress progress;
    lanes::start(job, lanes, progress);
    return lanes::finish<Kind, SkipRepeats>(job, lanes, progress);
}

bool always() { return true; }

} // namespace

extern const RowKernel kPortable{"portable", always, portableKernel<kMandelbrot2, true>,
                                 portableKernel<kMandelbrot3, true>};
extern const RowKernel kPortableEveryStep{"portable_every_step", always, portableKernel<kMandelbrot2, false>,
                                          portableKernel<kMandelbrot3, false>};

} // namespace kernels
} // namespace moravel
