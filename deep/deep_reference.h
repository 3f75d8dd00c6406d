#pragma once

// Everything the pixels of one deep picture follow, built once from its
// set-up and shared by every row: the reference orbits in the form of the
// deltas, their tables of bilinear steps, and the escape bound.

#include "deep/bilinear_table.h"
#include "deep/reference_orbit.h"

#include <optional>

namespace moravel::deep {

template <typename Real> struct DeepReference {
    ReferenceOrbits<Real> orbits;
    BilinearTable<Real> mainTable;
    BilinearTable<Real> criticalTable;  // Julia only
    Real escape;

    std::size_t bytes() const
    {
        const std::size_t values = orbits.main.re.size() + orbits.critical.re.size();
        return values * 2 * sizeof(Real) + mainTable.bytes() + criticalTable.bytes();
    }
};

// The reference of a set-up in its form, or none when stopped meanwhile.
template <typename Real>
std::optional<DeepReference<Real>> buildReference(const DeepSetup &setup, const std::atomic<bool> *stopRequest);

// The reference of a set-up around orbits already computed: those of its
// own referenceOrbits, or of another set-up with the same kind, c,
// iterations, escape bound, precision, form and reference point, which
// share them (the tile server's tiles do). The tables follow the set-up's
// bound of the deltas.
template <typename Real> DeepReference<Real> referenceAround(const DeepSetup &setup, ReferenceOrbits<Real> orbits);

} // namespace moravel::deep
