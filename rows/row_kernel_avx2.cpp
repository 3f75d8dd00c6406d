// The AVX2 + FMA row kernels: C++ fills the lanes, the assembly rounds of
// row_kernel_avx2.S run on sixteen of them, then on twelve and eight as the
// last orbits of the job end, and the portable kernel finishes the last
// four, where the rounds would mostly step idle lanes.

#include "rows/kernel_lanes.h"

#include <algorithm>
#include <array>
#include <cstddef>

// The rounds on all sixteen lanes, and on the first 12 and 8 of them.
#define MORAVEL_AVX2_ROUNDS(name)                                                                             \
    int name(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);                 \
    int name##_12(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);            \
    int name##_8(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);

extern "C" {
MORAVEL_AVX2_ROUNDS(moravel_rows_avx2_square)
MORAVEL_AVX2_ROUNDS(moravel_rows_avx2_cube)
MORAVEL_AVX2_ROUNDS(moravel_rows_avx2_square_every_step)
MORAVEL_AVX2_ROUNDS(moravel_rows_avx2_cube_every_step)
}

#undef MORAVEL_AVX2_ROUNDS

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

// Below this many live lanes the portable kernel is faster than the rounds
// (it steps the live lanes alone, and four or fewer orbits wait on their
// own steps anyway).
constexpr std::int64_t kHandBackAt = 4;

// The rounds of one kind, by the groups of four lanes they step: 8, 12 and
// all 16 lanes.
using RoundsByGroups = std::array<KernelRounds, kKernelLanes / 4 - 1>;

// Sixteen lanes while points are left to refill them. Then the orbits end
// one by one and are not replaced: whenever the live lanes fit in a group of
// four lanes fewer, they gather at the front and the rounds step only the
// groups that hold them (an idle lane's step costs as much as a live one's),
// down to two groups; the portable kernel finishes the last four orbits.
template <std::int32_t Kind, const RoundsByGroups &rounds, bool SkipRepeats>
bool avx2Kernel(const KernelJob &job)
{
    KernelLanes lanes;
    KernelProgress progress;
    lanes::start(job, lanes, progress);
    while (progress.live > kHandBackAt) {
        const auto groups = static_cast<std::size_t>((progress.live + 3) / 4);
        progress.handBackAt = std::max(kHandBackAt, 4 * static_cast<std::int64_t>(groups - 1));
        const KernelRounds round = rounds[groups - 2];
        const int stopped =
            job.callRounds ? job.callRounds(round, &job, &lanes, &progress) : round(&job, &lanes, &progress);
        if (stopped != 0)
            return false;
        progress.live = lanes::gather(lanes);
    }
    return lanes::finish<Kind, SkipRepeats>(job, lanes, progress);
}

constexpr RoundsByGroups kSquare{moravel_rows_avx2_square_8, moravel_rows_avx2_square_12, moravel_rows_avx2_square};
constexpr RoundsByGroups kCube{moravel_rows_avx2_cube_8, moravel_rows_avx2_cube_12, moravel_rows_avx2_cube};
constexpr RoundsByGroups kSquareEveryStep{moravel_rows_avx2_square_every_step_8,
                                          moravel_rows_avx2_square_every_step_12,
                                          moravel_rows_avx2_square_every_step};
constexpr RoundsByGroups kCubeEveryStep{moravel_rows_avx2_cube_every_step_8, moravel_rows_avx2_cube_every_step_12,
                                        moravel_rows_avx2_cube_every_step};

// kernels::run does not ask this again, so whoever picks an entry has to.
bool cpuHasAvx2AndFma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

} // namespace

extern const RowKernel kAvx2{"avx2", cpuHasAvx2AndFma, avx2Kernel<kMandelbrot2, kSquare, true>,
                             avx2Kernel<kMandelbrot3, kCube, true>};
extern const RowKernel kAvx2EveryStep{"avx2_every_step", cpuHasAvx2AndFma,
                                      avx2Kernel<kMandelbrot2, kSquareEveryStep, false>,
                                      avx2Kernel<kMandelbrot3, kCubeEveryStep, false>};

} // namespace moravel::kernels
