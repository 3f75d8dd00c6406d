#pragma once

// The row kernels: routines that follow the orbits of a batch of points of
// one row, all with exactly the results of the plain loop (escapeCount): the
// same escape counts, the same final z, bit for bit, and the same x87 fault
// flags. They differ only in how many orbits they keep in flight and what
// hardware they use for it, so every machine gets the fastest one it can run.
//
// All of them follow one design. Sixteen orbits are in flight, their state
// stored by field (KernelLanes). A round first screens the escape test of
// every lane in double precision against a threshold a little below 2, so
// that only a lane whose |z|^2 may have reached 2 gets the exact test in
// extended precision (the double sum is within 2.2 * 2^-53 of the exact one,
// far closer than the threshold's 2^-48); then every lane takes one step on
// the x87 unit, rounding as the plain loop does. A lane whose orbit ends is
// refilled with the next point at once. A lane knows the round at which it
// has taken its N steps (its deadline), so the count of steps is kept once
// for all lanes, not per lane.

#include "core/escape.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace moravel::rows {

constexpr int kKernelLanes = 16;

// What a kernel computes: the orbits of count points on one row. For Julia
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
};

// Below 2 by far more than the error of the double screen, and far less
// than anything a picture can tell: 2 - 2^-48.
constexpr double kScreenThreshold = 2.0 - 0x1p-48;

// The orbits in flight, by field. A lane whose point is -1 is idle: it holds
// z = c = 0, which steps to itself and raises nothing.
struct alignas(64) KernelLanes {
    double zr[kKernelLanes];                // 0
    double zi[kKernelLanes];                // 128
    double twiceZr[kKernelLanes];           // 256: 2 zr, exact in double; the square kernels' own
    double cr[kKernelLanes];                // 384
    double ci[kKernelLanes];                // 512
    std::int64_t deadline[kKernelLanes];    // 640: the round after its N-th step
    std::int64_t point[kKernelLanes];       // 768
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

// Every kernel this build contains, the portable one first.
std::span<const RowKernel *const> builtKernels();

// The kernel renderRowFast uses: the one named by the environment variable
// MORAVEL_ROW_KERNEL when the CPU can run it, else the fastest one it can.
const RowKernel &chosenKernel();

// The kernel of that name, or nullptr when the build has none.
const RowKernel *kernelNamed(const char *name);

// Runs the kernel for the job's kind.
inline bool runKernel(const RowKernel &kernel, const KernelJob &job)
{
    return job.kind == kMandelbrot2 ? kernel.square(job) : kernel.cube(job);
}

// True when the floating-point environment is the one the kernels rely on:
// the x87 control word at its default (64-bit significand, round to
// nearest, exceptions masked) and MXCSR without flush-to-zero,
// denormals-are-zero or a directed rounding.
bool defaultFloatingPointEnvironment();

} // namespace moravel::rows
