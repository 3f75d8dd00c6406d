// The AVX2 + FMA row kernels: C++ fills the lanes, the assembly rounds of
// row_kernel_avx2.S run while enough lanes are live, and the portable
// kernel finishes the last few orbits, where sixteen lanes would mostly step
// idle ones.

#include "rows/kernel_lanes.h"

#include <cstddef>

extern "C" {
int moravel_rows_avx2_square(const moravel::rows::KernelJob *job, moravel::rows::KernelLanes *lanes,
                             moravel::rows::KernelProgress *progress);
int moravel_rows_avx2_cube(const moravel::rows::KernelJob *job, moravel::rows::KernelLanes *lanes,
                           moravel::rows::KernelProgress *progress);
}

namespace moravel::rows {
namespace {

// The offsets the assembly reads.
static_assert(offsetof(KernelJob, x) == 0 && offsetof(KernelJob, count) == 8 && offsetof(KernelJob, y) == 16 &&
              offsetof(KernelJob, cr) == 24 && offsetof(KernelJob, ci) == 32 &&
              offsetof(KernelJob, iterations) == 40 && offsetof(KernelJob, counts) == 48 &&
              offsetof(KernelJob, zr) == 56 && offsetof(KernelJob, zi) == 64 && offsetof(KernelJob, stop) == 72 &&
              offsetof(KernelJob, kind) == 80 && offsetof(KernelJob, screen) == 88 &&
              offsetof(KernelJob, stopRequest) == 96);
static_assert(offsetof(KernelLanes, zr) == 0 && offsetof(KernelLanes, zi) == 128 &&
              offsetof(KernelLanes, twiceZr) == 256 && offsetof(KernelLanes, cr) == 384 &&
              offsetof(KernelLanes, ci) == 512 && offsetof(KernelLanes, deadline) == 640 &&
              offsetof(KernelLanes, point) == 768);
static_assert(offsetof(KernelProgress, round) == 0 && offsetof(KernelProgress, next) == 8 &&
              offsetof(KernelProgress, live) == 16 && offsetof(KernelProgress, handBackAt) == 24);
static_assert(sizeof(std::atomic<bool>) == 1 && kJulia == 0);

// Below this many live lanes the portable kernel is faster than stepping
// sixteen lanes.
constexpr std::int64_t kHandBackAt = 4;

using Rounds = int (*)(const KernelJob *, KernelLanes *, KernelProgress *);

template <std::int32_t Kind, Rounds rounds>
bool avx2Kernel(const KernelJob &job)
{
    KernelLanes lanes;
    KernelProgress progress;
    lanes::startLanes(job, lanes, progress);
    progress.handBackAt = kHandBackAt;
    if (progress.live > kHandBackAt && rounds(&job, &lanes, &progress) != 0)
        return false;
    return lanes::finishLanes<Kind>(job, lanes, progress);
}

bool cpuHasAvx2AndFma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

} // namespace

extern const RowKernel kAvx2Kernel{"avx2", cpuHasAvx2AndFma,
                                   avx2Kernel<kMandelbrot2, moravel_rows_avx2_square>,
                                   avx2Kernel<kMandelbrot3, moravel_rows_avx2_cube>};

} // namespace moravel::rows
