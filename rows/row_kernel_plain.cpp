// The plain loop as an entry of the kernel table: escapeCount's own loop,
// one point after the other, giving what the kernels give (count, final z,
// flags). The reference the kernel checker holds every kernel to.

#include "core/x87_status.h"
#include "rows/row_kernels.h"

namespace moravel::kernels {
namespace {

bool stopped(const KernelJob &job)
{
    return (job.stop && job.stop->load(std::memory_order_relaxed)) ||
           (job.stopRequest && job.stopRequest->load(std::memory_order_relaxed));
}

bool plainLoopKernel(const KernelJob &job)
{
    for (std::int64_t j = 0; j < job.count; ++j) {
        if (stopped(job))
            return false;
        const PlainOrbit o = plainOrbit(job.kind, job.x[j], job.ys ? job.ys[j] : job.y, job.cr, job.ci,
                                        static_cast<std::int32_t>(job.iterations));
        // The loop's compare is the quiet one; the test it stands for raises
        // the invalid operation on a NaN, as the kernels' does.
        if (o.nanTested)
            x87::raiseInvalid();
        job.counts[j] = o.n;
        job.zr[j] = o.zr;
        job.zi[j] = o.zi;
    }
    return true;
}

bool always() { return true; }

} // namespace

extern const RowKernel kPlainLoop{"plain", always, plainLoopKernel, plainLoopKernel};

} // namespace moravel::kernels
