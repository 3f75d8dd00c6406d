/*
 * Builds what the pixels of a deep picture follow: the reference orbits of a set-up, the bilinear
 * tables made from them, and the escape bound in the same number form. Orbits computed here and
 * orbits handed in by a caller end in the same function, so equal orbits and set-ups give equal
 * tables.
 */
#include "deep/deep_reference.h"

namespace moravel::deep {

template <typename Real>
std::optional<DeepReference<Real>> buildReference(const DeepSetup &setup, const std::atomic<bool> *stopRequest)
{
    ReferenceOrbits<Real> orbits = referenceOrbits<Real>(setup, stopRequest);
    // An empty main orbit means the computation was stopped, so no tables are built from it.
    if (orbits.main.re.empty())
        return std::nullopt;
    return referenceAround(setup, std::move(orbits));
}

template <typename Real> DeepReference<Real> referenceAround(const DeepSetup &setup, ReferenceOrbits<Real> orbits)
{
    DeepReference<Real> reference;
    reference.orbits = std::move(orbits);
    const std::int32_t kind = setup.view.kind;
    const int tolerance = kToleranceBits<Real>;
    // Reads the orbits from the member, since the parameter was moved from above.
    reference.mainTable = BilinearTable<Real>(reference.orbits.main, kind, setup.boundExponent, tolerance);
    // Other kinds leave the critical table default-built.
    if (kind == kJulia)
        reference.criticalTable = BilinearTable<Real>(reference.orbits.critical, kind, setup.boundExponent, tolerance);
    reference.escape = Arithmetic<Real>::fromWide(wide::fromDouble(setup.view.location.escape));
    return reference;
}

template std::optional<DeepReference<double>> buildReference<double>(const DeepSetup &, const std::atomic<bool> *);
template std::optional<DeepReference<long double>> buildReference<long double>(const DeepSetup &, const std::atomic<bool> *);
template std::optional<DeepReference<WideReal>> buildReference<WideReal>(const DeepSetup &, const std::atomic<bool> *);
template DeepReference<double> referenceAround<double>(const DeepSetup &, ReferenceOrbits<double>);
template DeepReference<long double> referenceAround<long double>(const DeepSetup &, ReferenceOrbits<long double>);
template DeepReference<WideReal> referenceAround<WideReal>(const DeepSetup &, ReferenceOrbits<WideReal>);

} // namespace moravel::deep
