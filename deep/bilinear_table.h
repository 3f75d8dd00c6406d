#pragma once

// The bilinear steps of a reference orbit: tables of
//
//     delta_(m+l) = A delta_m + B delta_c,   valid while |delta_m|_1 < r,
//
// for l = 2, 4, 8, ... steps from every m with m - 1 a multiple of l, built
// from the orbit alone in one fixed order. |x|_1 is |re| + |im|.
//
// A single step from m drops the perturbation's higher powers of delta:
// A = 2 Z_m (z^2 + c) or 3 Z_m^2 (z^3 + c), B = 1 (the Mandelbrot sets) or
// 0 (the Julia set), valid while |delta| < 2^-t max(|Re Z_m|, |Im Z_m|),
// 2^-t the form's tolerance: the dropped terms are then below 2^-t of the
// kept one. Steps x (from m) then y (from m + l) merge into one of 2l:
//
//     A = A_y A_x,  B = A_y B_x + B_y,
//     r = min(r_x, max(0, (r_y - |B_x|_1 2^b) / |A_x|_1)),
//
// 2^b the bound of the picture's |delta_c|_1 (deep_setup.h), so that after
// x every delta lies within y's radius. A step never goes past the orbit's
// last value M: the table holds a step of l from m only when m + l <= M.

#include "deep/delta_arithmetic.h"
#include "deep/reference_orbit.h"

#include <cstdint>
#include <vector>

namespace moravel::deep {

// The tolerance of each form, 2^-t: the same for every view of the form.
// A looser one skips more steps but moves the counts of the most sensitive
// pixels of long orbits (at the e50 location, 2^-32 changed 13 of 1000
// pixels, 2^-40 3 and 2^-44 the 2 that no tolerance keeps).
template <typename Real> inline constexpr int kToleranceBits = 44;

template <typename Real> struct BilinearStep {
    Complex<Real> a;
    Real radius;
};

template <typename Real> class BilinearTable {
public:
    BilinearTable() = default;
    // withB: the steps carry B (the Mandelbrot sets); boundExponent is b.
    BilinearTable(const Orbit<Real> &orbit, std::int32_t kind, std::int64_t boundExponent, int toleranceBits);

    // Levels 1 .. levels(): level k holds steps of 2^k.
    int levels() const { return static_cast<int>(m_levelStart.size()) - 1; }
    // Steps of level k: the one from m = 1 + j 2^k is entry j, for j below count(k).
    std::int64_t count(int k) const { return m_levelStart[static_cast<std::size_t>(k)] - m_levelStart[static_cast<std::size_t>(k) - 1]; }
    const BilinearStep<Real> &step(int k, std::int64_t j) const { return m_steps[index(k, j)]; }
    // B of that step; the Julia set's steps have none (B = 0).
    const Complex<Real> &b(int k, std::int64_t j) const { return m_b[index(k, j)]; }
    bool hasB() const { return !m_b.empty() || m_steps.empty(); }

    std::size_t bytes() const { return m_steps.size() * sizeof(BilinearStep<Real>) + m_b.size() * sizeof(Complex<Real>); }
    std::size_t steps() const { return m_steps.size(); }

private:
    std::size_t index(int k, std::int64_t j) const
    {
        return static_cast<std::size_t>(m_levelStart[static_cast<std::size_t>(k) - 1] + j);
    }

    std::vector<BilinearStep<Real>> m_steps;  // level 1 first, then 2, ...
    std::vector<Complex<Real>> m_b;           // the same steps' B, or empty
    std::vector<std::int64_t> m_levelStart;   // level k's steps are [start[k-1], start[k])
};

// The table's size for an orbit of M + 1 values, in steps: the sum over
// k >= 1 of floor((M - 1) / 2^k).
std::int64_t bilinearSteps(std::int64_t last);

} // namespace moravel::deep
