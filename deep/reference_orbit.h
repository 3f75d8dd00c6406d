#pragma once

// The reference orbits of a deep view, iterated in MPFR at the view's
// precision by one written sequence of correctly rounded operations, and
// each value rounded to nearest into the form of the deltas.
//
//   Mandelbrot sets: Z_0 = 0, Z_(m+1) = Z_m^d + R, R the reference point.
//   Julia set:       Z_0 = R, Z_(m+1) = Z_m^3 + c, and the orbit of the
//                    critical point 0 (W_0 = 0), which rebased pixels follow.
//
// An orbit ends at the first m with |Z_m|^2 >= escape, or at m = N: it
// holds Z_0 .. Z_M.

#include "deep/deep_setup.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace moravel::deep {

template <typename Real> struct Orbit {
    std::vector<Real> re;
    std::vector<Real> im;

    std::int64_t last() const { return static_cast<std::int64_t>(re.size()) - 1; }  // M
};

template <typename Real> struct ReferenceOrbits {
    Orbit<Real> main;      // the reference point's (for the Mandelbrot sets, from 0)
    Orbit<Real> critical;  // Julia only: the critical point's
};

// One orbit: from `start` (none: 0) under z -> z^d + c, d = 2 for
// mandelbrot2, else 3. Empty when stopped (stopRequest raised meanwhile).
template <typename Real>
Orbit<Real> iterateOrbit(std::int32_t kind, mpfr_prec_t precision, const BigReal *startRe, const BigReal *startIm,
                         mpfr_srcptr cRe, mpfr_srcptr cIm, std::int64_t iterations, double escape,
                         const std::atomic<bool> *stopRequest);

// The orbits a view needs; empty ones when stopped.
template <typename Real>
ReferenceOrbits<Real> referenceOrbits(const DeepSetup &setup, const std::atomic<bool> *stopRequest);

// The most values an orbit of this view may hold (N + 1, at least 1).
std::int64_t orbitValues(const DeepView &view);

} // namespace moravel::deep
