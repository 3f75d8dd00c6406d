// The AVX2 + FMA row kernels: C++ fills the lanes, the assembly rounds of
// row_kernel_avx2.S run while enough lanes are live, and the portable
// kernel finishes the last few orbits, where sixteen lanes would mostly step
// idle ones.

#include "rows/kernel_lanes.h"

#include <cstddef>

extern "C" {
int moravel_rows_avx2_square(const moravel::KernelJob *job, moravel::KernelLanes *lanes,
                             moravel::KernelProgress *progress);
int moravel_rows_avx2_cube(const moravel::KernelJob *job, moravel::KernelLanes *lanes,
                           moravel::KernelProgress *progress);
int moravel_rows_avx2_square_every_step(const moravel::KernelJob *job, moravel::KernelLanes *lanes,
                                        moravel::KernelProgress *progress);
int moravel_rows_avx2_cube_every_step(const moravel::KernelJob *job, moravel::KernelLanes *lanes,
                                      moravel::KernelProgress *progress);
}

namespace moravel::kernels {
namespace {

// The offsets and constants the assembly reads.
static_assert(offsetof(KernelJob, x) == 0 && offsetof(KernelJob, count) == 8 && offsetof(KernelJob, y) == 16 &&
              offsetof(KernelJob, cr) == 24 && offsetof(KernelJob, ci) == 32 &&
              offsetof(KernelJob, iterations) == 40 && offsetof(KernelJob, counts) == 48 &&
              offsetof(KernelJob, zr) == 56 && offsetof(KernelJob, zi) == 64 && offsetof(KernelJob, stop) == 72 &&
              offsetof(KernelJob, kind) == 80 && offsetof(KernelJob, screen) == 88 &&
              offsetof(KernelJob, stopRequest) == 96 && offsetof(KernelJob, ys) == 112);
static_assert(offsetof(KernelLanes, zr) == 0 && offsetof(KernelLanes, zi) == 128 &&
              offsetof(KernelLanes, twiceZr) == 256 && offsetof(KernelLanes, cr) == 384 &&
              offsetof(KernelLanes, ci) == 512 && offsetof(KernelLanes, deadline) == 640 &&
              offsetof(KernelLanes, point) == 768 && offsetof(KernelLanes, savedZr) == 896 &&
              offsetof(KernelLanes, savedZi) == 1024 && offsetof(KernelLanes, savedRound) == 1152 &&
              offsetof(KernelLanes, nextSave) == 1280);
static_assert(offsetof(KernelProgress, round) == 0 && offsetof(KernelProgress, next) == 8 &&
              offsetof(KernelProgress, live) == 16 && offsetof(KernelProgress, handBackAt) == 24);
static_assert(sizeof(std::atomic<bool>) == 1 && kJulia == 0);
static_assert(kFirstSaveAfter == 32 && kLookEvery == 8 && kWindowGrowthShift == 3 &&
              kNothingSaved == 0x7FF4000000000000);

// Below this many live lanes the portable kernel is faster than stepping
// sixteen lanes.
constexpr std::int64_t kHandBackAt = 4;

template <std::int32_t Kind, KernelRounds rounds, bool SkipRepeats>
bool avx2Kernel(const KernelJob &job)
{
    KernelLanes lanes;
    KernelProgress progress;
    lanes::start(job, lanes, progress);
    progress.handBackAt = kHandBackAt;
    if (progress.live > kHandBackAt) {
        const int stopped = job.callRounds ? job.callRounds(rounds, &job, &lanes, &progress)
                                           : rounds(&job, &lanes, &progress);
        if (stopped != 0)
            return false;
    }
    return lanes::finish<Kind, SkipRepeats>(job, lanes, progress);
}

bool cpuHasAvx2AndFma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

} // namespace

extern const RowKernel kAvx2{"avx2", cpuHasAvx2AndFma, avx2Kernel<kMandelbrot2, moravel_rows_avx2_square, true>,
                             avx2Kernel<kMandelbrot3, moravel_rows_avx2_cube, true>};
extern const RowKernel kAvx2EveryStep{"avx2_every_step", cpuHasAvx2AndFma,
                                      avx2Kernel<kMandelbrot2, moravel_rows_avx2_square_every_step, false>,
                                      avx2Kernel<kMandelbrot3, moravel_rows_avx2_cube_every_step, false>};

} // namespace moravel::kernels
