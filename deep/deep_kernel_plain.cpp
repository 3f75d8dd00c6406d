// The written algorithm as an entry of the deep kernels' table, one pixel
// after the other: the reference the kernel checker holds the others to.

#include "deep/perturbation.h"

namespace moravel::deep {
namespace {

bool always() { return true; }
bool plainDouble(const DeepJob<double> &job) { return perturbation::followRowOfKind(job); }
bool plainExtended(const DeepJob<long double> &job) { return perturbation::followRowOfKind(job); }
bool plainWide(const DeepJob<WideReal> &job) { return perturbation::followRowOfKind(job); }

} // namespace

extern const DeepKernel kPlainDeepKernel{"plain", always, plainDouble, plainExtended, plainWide};

} // namespace moravel::deep
