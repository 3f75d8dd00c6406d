#include "rows/row_kernels.h"

#include <cstdlib>
#include <cstring>

namespace moravel::kernels {

extern const RowKernel kPlainLoop;
extern const RowKernel kPortable;
extern const RowKernel kPortableEveryStep;
#if MORAVEL_AVX2_KERNEL
extern const RowKernel kAvx2;
extern const RowKernel kAvx2EveryStep;
#endif

namespace {

// Slowest first: the choice takes the last one the CPU runs.
const RowKernel *const kKernels[] = {
    &kPortable,
#if MORAVEL_AVX2_KERNEL
    &kAvx2,
#endif
};

const RowKernel *const kEveryStep[] = {
    &kPortableEveryStep,
#if MORAVEL_AVX2_KERNEL
    &kAvx2EveryStep,
#endif
};

const RowKernel *namedIn(std::span<const RowKernel *const> entries, const char *name)
{
    for (const RowKernel *k : entries) {
        if (std::strcmp(k->name, name) == 0)
            return k;
    }
    return nullptr;
}

const RowKernel &choose()
{
    if (const char *name = std::getenv("MORAVEL_ROW_KERNEL")) {
        const RowKernel *named = namedIn(kKernels, name);
        if (!named)
            named = namedIn(kEveryStep, name);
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

const RowKernel &plainLoop() { return kPlainLoop; }

std::span<const RowKernel *const> built() { return kKernels; }

std::span<const RowKernel *const> everyStep() { return kEveryStep; }

const RowKernel *named(const char *name)
{
    if (std::strcmp(kPlainLoop.name, name) == 0)
        return &kPlainLoop;
    const RowKernel *kernel = namedIn(kKernels, name);
    return kernel ? kernel : namedIn(kEveryStep, name);
}

const RowKernel &chosen()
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

} // namespace moravel::kernels
