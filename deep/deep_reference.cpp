#include "deep/deep_reference.h"

namespace moravel::deep {

template <typename Real>
std::optional<DeepReference<Real>> buildReference(const DeepSetup &setup, const std::atomic<bool> *stopRequest)
{
    DeepReference<Real> reference;
    reference.orbits = referenceOrbits<Real>(setup, stopRequest);
    if (reference.orbits.main.re.empty())
        return std::nullopt;
    const std::int32_t kind = setup.view.kind;
    const int tolerance = kToleranceBits<Real>;
    reference.mainTable = BilinearTable<Real>(reference.orbits.main, kind, setup.boundExponent, tolerance);
    if (kind == kJulia)
        reference.criticalTable = BilinearTable<Real>(reference.orbits.critical, kind, setup.boundExponent, tolerance);
    reference.escape = Arithmetic<Real>::fromWide(wide::fromDouble(setup.view.location.escape));
    return reference;
}

template std::optional<DeepReference<double>> buildReference<double>(const DeepSetup &, const std::atomic<bool> *);
template std::optional<DeepReference<long double>> buildReference<long double>(const DeepSetup &, const std::atomic<bool> *);
template std::optional<DeepReference<WideReal>> buildReference<WideReal>(const DeepSetup &, const std::atomic<bool> *);

} // namespace moravel::deep
