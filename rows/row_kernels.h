#pragma once

// The row kernels: routines that follow the orbits of a batch of points of
// one row, all with exactly the results of the plain loop (escapeCount): the
// same escape counts, the same final z, bit for bit, and the same x87 fault
// flags. They differ only in how many orbits they keep in flight and what
// hardware they use for it, so every machine gets the fastest one it can run.
// The plain loop itself is an entry of the table, with the kernels'
// signature, so that the kernel checker compares entries of one table.
//
// All kernels follow one design. Sixteen orbits are in flight, their state
// stored by field (KernelLanes). A round first screens the escape test of
// every lane in double precision against a threshold a little below 2, so
// that only a lane whose |z|^2 may have reached 2 gets the exact test in
// extended precision (the double sum is within 2.2 * 2^-53 of the exact one,
// far closer than the threshold's 2^-48); then every lane takes one step on
// the x87 unit, rounding as the plain loop does. A lane whose orbit ends is
// refilled with the next point at once; once no point is left, the AVX2
// kernel gathers the live lanes at the front and steps only the groups of
// four that hold them, and the last four orbits are finished by the
// portable code, which steps live lanes alone. A lane knows the round at
// which it has taken its N steps (its deadline), so the count of steps is
// kept once for all lanes, not per lane.
//
// Repeated states. Between two steps the whole state of an orbit is the two
// stored 64-bit reals zr and zi (c is fixed), so once that pair comes back
// bit for bit, every later step repeats: the orbit has a cycle of period p
// and never leaves the disc, because every state of the cycle has already
// passed the escape test. Its count is N, as in the plain loop, and its z
// after N steps is the state (N - k) mod p steps on from the one at step k.
// The kernels look for that with Brent's method: each lane keeps one of its
// states and compares later ones with it (both reals as 64-bit bit
// patterns: +0 and -0 are different states, since a later step can tell them
// apart); the kept state is replaced after windows that grow, so a cycle
// is found in the first window that starts on it and is longer than its
// period. The windows grow by an eighth each time rather than doubling: the
// kept state then lands on the cycle soon after the orbit does, a cycle of
// period p is still found within about 8p steps of a window that long, and
// on the views of the benchmark the steps drop by another 10-20%. They look
// every 8th round only, where the kept states are also taken, so the p
// found is a multiple of the period (8 for a fixed point), which serves as
// well, and the look costs little where no orbit repeats. A lane that finds one takes only the (N - k) mod p steps
// that remain to its z after N steps and ends there, at its new deadline.
// Entries named "..._every_step" are the same kernels without the search,
// kept for the benchmark and the checker.

#include "core/escape.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace moravel {

constexpr int kKernelLanes = 16;

struct KernelJob;
struct KernelLanes;
struct KernelProgress;

// The hand-written part of a kernel: the rounds it runs, between the C++
// that fills the lanes and the C++ that gathers the live ones once fewer
// are left. 0 when the live lanes have dropped to the progress's
// handBackAt, 1 when stopped.
using KernelRounds = int (*)(const KernelJob *job, KernelLanes *lanes, KernelProgress *progress);
// How a kernel calls its rounds. The kernel checker calls them through one
// that checks what they must give back to their caller.
using RoundsCall = int (*)(KernelRounds rounds, const KernelJob *job, KernelLanes *lanes,
                           KernelProgress *progress);

// What a kernel computes: the orbits of count points, of one row at y or,
// with ys, each at its own height ys[j] (the points of several rows in one
// job, so that the lanes stay full from one row into the next). For Julia
// the points are z0 = (x[j], y) with c = (cr, ci); for the Mandelbrot kinds
// z0 = 0 and c = (x[j], y). The results go to counts[j] (the escape count,
// as escapeCount gives it when nothing faults) and zr[j], zi[j] (the z at
// which the orbit ended). The caller clears the x87 flags before and reads
// them after; they then hold what the plain loop would have raised on these
// points. The layout is fixed: the assembly kernels read it by offset.
struct KernelJob {
    const double *x = nullptr;          // 0
    std::int64_t count = 0;             // 8
    double y = 0;                       // 16
    double cr = 0;                      // 24
    double ci = 0;                      // 32
    std::int64_t iterations = 0;        // 40, at least 1
    std::int32_t *counts = nullptr;     // 48
    double *zr = nullptr;               // 56
    double *zi = nullptr;               // 64
    const std::atomic<bool> *stop = nullptr; // 72, read every few thousand steps
    std::int32_t kind = 0;              // 80
    double screen = 0;                  // 88, the screen's threshold (kScreenThreshold)
    // 96, a stop asked for from outside the run (a signal handler raises
    // it), read with stop
    const std::atomic<bool> *stopRequest = nullptr;
    RoundsCall callRounds = nullptr;    // 104, null: the rounds are called directly
    const double *ys = nullptr;         // 112, each point's y; null: y for all
};

// Below 2 by far more than the error of the double screen, and far less
// than anything a picture can tell: 2 - 2^-48.
constexpr double kScreenThreshold = 2.0 - 0x1p-48;

// The search for repeated states looks at rounds that are multiples of 8:
// it compares each lane's z with the state the lane keeps and keeps a new
// one when its window is over. A lane keeps its first state at the first
// look kFirstSaveAfter rounds or more after it starts; each window is the
// last one and an eighth (a shift by kWindowGrowthShift) longer.
constexpr std::int64_t kFirstSaveAfter = 32;
constexpr std::int64_t kLookEvery = 8;
constexpr int kWindowGrowthShift = 3;
// The kept state of a lane that keeps none: a signalling NaN, which no
// stored result of the unit is (it quiets every NaN it produces), so no z
// ever equals it.
constexpr std::uint64_t kNothingSaved = 0x7FF4000000000000;

// The orbits in flight, by field. A lane whose point is -1 is idle: it holds
// z = c = 0, which steps to itself and raises nothing, and keeps no state.
struct alignas(64) KernelLanes {
    double zr[kKernelLanes];                // 0
    double zi[kKernelLanes];                // 128
    double twiceZr[kKernelLanes];           // 256: 2 zr, exact in double; the square kernels' own
    double cr[kKernelLanes];                // 384
    double ci[kKernelLanes];                // 512
    std::int64_t deadline[kKernelLanes];    // 640: the round after its N-th step
    std::int64_t point[kKernelLanes];       // 768
    std::uint64_t savedZr[kKernelLanes];    // 896: the kept state's bit patterns,
    std::uint64_t savedZi[kKernelLanes];    // 1024  or kNothingSaved
    std::int64_t savedRound[kKernelLanes];  // 1152: the round it was kept at
    std::int64_t nextSave[kKernelLanes];    // 1280: the round from which the next is kept
};

// Where a run stands between rounds: the rounds done, the next point to
// load, the lanes that are not idle, and (for the assembly kernels) the
// number of live lanes at which they hand the rest back to C++.
struct KernelProgress {
    std::int64_t round = 0;                 // 0
    std::int64_t next = 0;                  // 8
    std::int64_t live = 0;                  // 16
    std::int64_t handBackAt = 0;            // 24
};

// A kernel: false when stopped (results then incomplete), true when done.
using KernelFunction = bool (*)(const KernelJob &job);

struct RowKernel {
    const char *name;
    bool (*supported)();        // can this CPU run it
    KernelFunction square;      // Mandelbrot^2
    KernelFunction cube;        // Julia and Mandelbrot^3
};

// The table of kernels. Its entries are called through kernels::run; the
// table is one family, hence one prefix: kernels::chosen(), kernels::built().
namespace kernels {

// The plain loop as an entry, one point at a time: the reference the others
// are checked against. It looks at the stop flags between points only.
const RowKernel &plainLoop();

// Every kernel this build contains, the portable one first, then the ones
// for CPUs with more.
std::span<const RowKernel *const> built();

// The same kernels taking every step, without the search for repeated
// states: what the benchmark and the checker hold the search against.
std::span<const RowKernel *const> everyStep();

// The kernel renderRowFast uses: the one of built() or everyStep() that the
// environment variable MORAVEL_ROW_KERNEL names when the CPU can run it,
// else the last of built() that it can.
const RowKernel &chosen();

// The entry of that name (the plain loop, a kernel, or one taking every
// step), or nullptr when the build has none.
const RowKernel *named(const char *name);

// Runs the kernel for the job's kind.
inline bool run(const RowKernel &kernel, const KernelJob &job)
{
    return job.kind == kMandelbrot2 ? kernel.square(job) : kernel.cube(job);
}

// True when the floating-point environment is the one the kernels rely on:
// the x87 control word at its default (64-bit significand, round to
// nearest, exceptions masked) and MXCSR without flush-to-zero,
// denormals-are-zero or a directed rounding.
bool defaultFloatingPointEnvironment();

} // namespace kernels
} // namespace moravel
