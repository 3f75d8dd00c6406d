#pragma once

// The deep kernels: routines that follow the pixels of one row of a deep
// picture against its reference (perturbation with rebasing, bilinear steps,
// repeat detection), all with exactly the results of the plain scalar entry:
// the same counts and final moduli, bit for bit. They differ only in how
// many pixels they keep in flight and the hardware they use for it. The
// plain entry is the written algorithm (perturbation.h), the reference the
// kernel checker holds the others to.

#include "deep/deep_reference.h"
#include "rows/row_source.h"

#include <cstdint>
#include <span>

namespace moravel::deep {

// What the kernels did, for the benchmark: steps taken, of them bilinear
// ones, and the iterations they stood for.
struct DeepTally {
    std::int64_t steps = 0;
    std::int64_t bilinearSteps = 0;
    std::int64_t iterations = 0;
};

// The pixels of one row: for the Mandelbrot sets delta[k] is the pixel's
// delta c, its c less the reference point; for the Julia set its delta z_0.
// Results go to counts[k] (the escape count) and moduli[k] (|z|^2 of the z
// it ended at, rounded once to a float).
template <typename Real> struct DeepJob {
    std::int32_t kind = 0;
    std::int64_t iterations = 0;
    const DeepReference<Real> *reference = nullptr;
    bool bilinear = true;
    // The search for a repeating state (off only to check what it skips).
    bool repeatSearch = true;
    const Real *deltaRe = nullptr;
    const Real *deltaIm = nullptr;
    std::int64_t count = 0;
    std::int32_t *counts = nullptr;
    float *moduli = nullptr;
    RowStops stops;
    DeepTally *tally = nullptr;  // added to when given
    // When given (the kernel checker does), each pixel's last state: its
    // delta and its place m on the orbit it followed.
    Real *endRe = nullptr;
    Real *endIm = nullptr;
    std::int64_t *endM = nullptr;
};

// A kernel for each form: false when stopped (results then incomplete),
// true when done. A kernel that leaves a form out (null) has it done by
// the plain entry.
struct DeepKernel {
    const char *name;
    bool (*supported)();
    bool (*doubleForm)(const DeepJob<double> &job);
    bool (*extendedForm)(const DeepJob<long double> &job);
    bool (*wideForm)(const DeepJob<WideReal> &job);
};

namespace deep_kernels {

// The written algorithm, one pixel at a time.
const DeepKernel &plain();

// Every kernel of this build, the plain one first.
std::span<const DeepKernel *const> built();

// The one MORAVEL_DEEP_KERNEL names when the CPU can run it, else the plain
// entry: the vector entry gives the same bits but is slower today (the
// decisions of each lane, the bilinear step's level above all, cost more
// between the vector parts than the vectors save), so it is there for the
// checker and for measuring, until it is faster.
const DeepKernel &chosen();

const DeepKernel *named(const char *name);

} // namespace deep_kernels

// The kernel's function for the job's form, the plain entry's where it has none.
inline auto formOf(const DeepKernel &kernel, const DeepJob<double> &)
{
    return kernel.doubleForm ? kernel.doubleForm : deep_kernels::plain().doubleForm;
}
inline auto formOf(const DeepKernel &kernel, const DeepJob<long double> &)
{
    return kernel.extendedForm ? kernel.extendedForm : deep_kernels::plain().extendedForm;
}
inline auto formOf(const DeepKernel &kernel, const DeepJob<WideReal> &)
{
    return kernel.wideForm ? kernel.wideForm : deep_kernels::plain().wideForm;
}

template <typename Real> bool runKernel(const DeepKernel &kernel, const DeepJob<Real> &job)
{
    return formOf(kernel, job)(job);
}
} // namespace moravel::deep
