#include "rows/row_kernels.h"

#include <cstdlib>
#include <cstring>

namespace moravel::rows {

extern const RowKernel kPortableKernel;
#if MORAVEL_AVX2_KERNEL
extern const RowKernel kAvx2Kernel;
#endif

namespace {

// Slowest first: the choice takes the last one the CPU runs.
const RowKernel *const kKernels[] = {
    &kPortableKernel,
#if MORAVEL_AVX2_KERNEL
    &kAvx2Kernel,
#endif
};

const RowKernel &choose()
{
    if (const char *name = std::getenv("MORAVEL_ROW_KERNEL")) {
        const RowKernel *named = kernelNamed(name);
        if (named && named->supported())
            return *named;
    }
    const RowKernel *best = kKernels[0];
    for (const RowKernel *k : kKernels) {
        if (k->supported())
            best = k;
    }
    return *best;
}

} // namespace

std::span<const RowKernel *const> builtKernels() { return kKernels; }

const RowKernel *kernelNamed(const char *name)
{
    for (const RowKernel *k : kKernels) {
        if (std::strcmp(k->name, name) == 0)
            return k;
    }
    return nullptr;
}

const RowKernel &chosenKernel()
{
    static const RowKernel &kernel = choose();
    return kernel;
}

bool defaultFloatingPointEnvironment()
{
    unsigned short control;
    unsigned mxcsr;
    asm volatile("fnstcw %0\n\t"
                 "stmxcsr %1"
                 : "=m"(control), "=m"(mxcsr));
    // x87: exception masks, 64-bit precision, round to nearest. MXCSR:
    // exception masks, round to nearest, neither FTZ nor DAZ (the flags
    // in the low six bits do not matter).
    return (control & 0x0F3F) == 0x033F && (mxcsr & 0xFFC0) == 0x1F80;
}

} // namespace moravel::rows
