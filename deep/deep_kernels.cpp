/*
 * Lists the kernels compiled into this build and picks one at run time by name from the
 * environment, falling back to the plain entry.
 */
#include "deep/deep_kernels.h"

#include <cstdlib>
#include <cstring>

namespace moravel::deep {

extern const DeepKernel kPlainDeepKernel;
#if MORAVEL_AVX2_KERNEL
extern const DeepKernel kAvx2DeepKernel;
#endif

namespace deep_kernels {

namespace {

const DeepKernel *const kBuilt[] = {
    &kPlainDeepKernel,
#if MORAVEL_AVX2_KERNEL
    &kAvx2DeepKernel,
#endif
};

} // namespace

const DeepKernel &plain() { return kPlainDeepKernel; }

std::span<const DeepKernel *const> built() { return kBuilt; }

const DeepKernel *named(const char *name)
{
    for (const DeepKernel *kernel : kBuilt)
        if (std::strcmp(kernel->name, name) == 0)
            return kernel;
    return nullptr;
}

const DeepKernel &chosen()
{
    // An unset variable, an unknown name and a kernel this CPU cannot run all end quietly at the
    // plain entry. The variable is read on each call.
    if (const char *wanted = std::getenv("MORAVEL_DEEP_KERNEL"))
        if (const DeepKernel *kernel = named(wanted); kernel && kernel->supported())
            return *kernel;
    return kPlainDeepKernel;
}

} // namespace deep_kernels
} // namespace moravel::deep
