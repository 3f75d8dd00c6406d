#pragma once

// The deep arithmetic's iteration of one pixel, as written in README ("The
// deep arithmetic"): every operation in the order of the calls, in the form
// of the deltas. The plain kernel is this; the other kernels give its results.
//
// The pixel is z = Z_m + delta, Z_m the reference orbit's value at m. Each
// step is the longest valid bilinear step from m, or else one perturbation
// step; then z is formed and tested: |z|^2 >= E escapes, and when
// |z|^2 < |delta|^2 or m has reached the orbit's last value, the pixel
// rebases: delta <- z, m <- 0 (on the Julia set's critical orbit, whose
// value at 0 is 0). A state (m, delta, orbit) that comes back bit for bit
// repeats for ever, so whole rounds of it are skipped.

#include "deep/deep_kernels.h"

#include <bit>

namespace moravel::deep::perturbation {

template <typename Real> using A = Arithmetic<Real>;

// delta' for z^2 + c: (2 Z + delta) delta + delta_c.
template <typename Real>
inline void squareStep(const Real &zr, const Real &zi, Real &dr, Real &di, const Real &cr, const Real &ci)
{
    using Ar = A<Real>;
    const Real ar = Ar::add(Ar::scaled(zr, 1), dr);
    const Real ai = Ar::add(Ar::scaled(zi, 1), di);
    const Real nr = Ar::add(Ar::sub(Ar::mul(ar, dr), Ar::mul(ai, di)), cr);
    const Real ni = Ar::add(Ar::add(Ar::mul(ar, di), Ar::mul(ai, dr)), ci);
    dr = nr;
    di = ni;
}

// delta' for z^3 + c: ((3 Z + delta) delta + 3 Z^2) delta (+ delta_c for
// the Mandelbrot set; the Julia set's c is the reference's own).
template <bool WithC, typename Real>
inline void cubeStep(const Real &zr, const Real &zi, Real &dr, Real &di, const Real &cr, const Real &ci)
{
    using Ar = A<Real>;
    const Real three = Ar::fromInt(3);
    const Real tr = Ar::mul(three, Ar::sub(Ar::mul(zr, zr), Ar::mul(zi, zi)));
    const Real ti = Ar::mul(three, Ar::scaled(Ar::mul(zr, zi), 1));
    const Real gr = Ar::add(Ar::mul(three, zr), dr);
    const Real gi = Ar::add(Ar::mul(three, zi), di);
    const Real hr = Ar::add(Ar::sub(Ar::mul(gr, dr), Ar::mul(gi, di)), tr);
    const Real hi = Ar::add(Ar::add(Ar::mul(gr, di), Ar::mul(gi, dr)), ti);
    Real nr = Ar::sub(Ar::mul(hr, dr), Ar::mul(hi, di));
    Real ni = Ar::add(Ar::mul(hr, di), Ar::mul(hi, dr));
    if constexpr (WithC) {
        nr = Ar::add(nr, cr);
        ni = Ar::add(ni, ci);
    }
    dr = nr;
    di = ni;
}

template <std::int32_t Kind, typename Real>
inline void perturbationStep(const Real &zr, const Real &zi, Real &dr, Real &di, const Real &cr, const Real &ci)
{
    if constexpr (Kind == kMandelbrot2)
        squareStep(zr, zi, dr, di, cr, ci);
    else
        cubeStep<Kind == kMandelbrot3>(zr, zi, dr, di, cr, ci);
}

// The level of the longest bilinear step from m that is valid for a delta
// of |delta|_1 = size, or 0 when there is none. Steps from m start at
// levels whose length divides m - 1.
template <typename Real>
inline int bilinearLevel(const BilinearTable<Real> &table, std::int64_t m, const Real &size)
{
    if (m < 1)
        return 0;
    int k = table.levels();
    if (m > 1)
        k = std::min(k, std::countr_zero(static_cast<std::uint64_t>(m - 1)));
    for (; k >= 1; --k) {
        const std::int64_t j = (m - 1) >> k;
        if (j < table.count(k) && A<Real>::less(size, table.step(k, j).radius))
            return k;
    }
    return 0;
}

// delta' = A delta + B delta_c of the step of level k from m.
template <std::int32_t Kind, typename Real>
inline void applyBilinear(const BilinearTable<Real> &table, int k, std::int64_t m, Real &dr, Real &di, const Real &cr,
                          const Real &ci)
{
    using Ar = A<Real>;
    const std::int64_t j = (m - 1) >> k;
    const Complex<Real> &a = table.step(k, j).a;
    Real nr = Ar::sub(Ar::mul(a.re, dr), Ar::mul(a.im, di));
    Real ni = Ar::add(Ar::mul(a.re, di), Ar::mul(a.im, dr));
    if constexpr (Kind != kJulia) {
        const Complex<Real> &b = table.b(k, j);
        nr = Ar::add(nr, Ar::sub(Ar::mul(b.re, cr), Ar::mul(b.im, ci)));
        ni = Ar::add(ni, Ar::add(Ar::mul(b.re, ci), Ar::mul(b.im, cr)));
    }
    dr = nr;
    di = ni;
}

template <typename Real> struct PixelEnd {
    std::int32_t count = 0;
    Real modulus{};
    Real deltaRe{};  // the last state
    Real deltaIm{};
    std::int64_t m = 0;
};

// Follows one pixel: delta is its delta c (Mandelbrot) or delta z_0 (Julia).
// False when stopped. Reads the stop flags every 1024 steps.
template <std::int32_t Kind, typename Real>
bool followPixel(const DeepJob<Real> &job, const Real &deltaRe, const Real &deltaIm, PixelEnd<Real> &end,
                 DeepTally &tally)
{
    using Ar = A<Real>;
    const DeepReference<Real> &ref = *job.reference;
    const std::int64_t n_max = job.iterations;
    Real cr = Ar::zero(), ci = Ar::zero();
    Real dr = Ar::zero(), di = Ar::zero();
    if constexpr (Kind == kJulia) {
        dr = deltaRe;
        di = deltaIm;
    } else {
        cr = deltaRe;
        ci = deltaIm;
    }
    bool critical = false;
    std::int64_t m = 0;
    std::int64_t n = 0;

    const Orbit<Real> *orbit = &ref.orbits.main;
    const BilinearTable<Real> *table = &ref.mainTable;
    const auto rebase = [&](const Real &zr, const Real &zi) {
        dr = zr;
        di = zi;
        m = 0;
        if constexpr (Kind == kJulia) {
            critical = true;
            orbit = &ref.orbits.critical;
            table = &ref.criticalTable;
        }
    };

    // z_0: 0 for the Mandelbrot sets, tested like every later z for the Julia set.
    Real modulus = Ar::zero();
    if constexpr (Kind == kJulia) {
        const Real zr = Ar::add(orbit->re[0], dr);
        const Real zi = Ar::add(orbit->im[0], di);
        modulus = Ar::add(Ar::mul(zr, zr), Ar::mul(zi, zi));
        if (n_max >= 1) {
            if (!Ar::less(modulus, ref.escape)) {
                end = {0, modulus, dr, di, m};
                return true;
            }
            const Real size = Ar::add(Ar::mul(dr, dr), Ar::mul(di, di));
            if (Ar::less(modulus, size) || orbit->last() == 0)
                rebase(zr, zi);
        }
    }

    // The repeat search (Brent's): a kept state, compared with every later
    // one; kept anew after windows of 1, 2, 4, ... steps.
    bool searching = job.repeatSearch;
    std::int64_t keptM = -1;
    Real keptRe = Ar::zero(), keptIm = Ar::zero();
    bool keptCritical = false;
    std::int64_t keptN = 0;
    std::int64_t window = 1;
    std::int64_t inWindow = 0;

    std::int64_t steps = 0;
    while (n < n_max) {
        if ((++steps & 1023) == 0 && job.stops.raised()) {
            tally.steps += steps;
            return false;
        }
        const int k = job.bilinear ? bilinearLevel(*table, m, Ar::add(Ar::abs(dr), Ar::abs(di))) : 0;
        if (k > 0) {
            applyBilinear<Kind>(*table, k, m, dr, di, cr, ci);
            m += std::int64_t{1} << k;
            n += std::int64_t{1} << k;
            ++tally.bilinearSteps;
        } else {
            const auto at = static_cast<std::size_t>(m);
            perturbationStep<Kind>(orbit->re[at], orbit->im[at], dr, di, cr, ci);
            m += 1;
            n += 1;
        }
        const auto at = static_cast<std::size_t>(m);
        const Real zr = Ar::add(orbit->re[at], dr);
        const Real zi = Ar::add(orbit->im[at], di);
        modulus = Ar::add(Ar::mul(zr, zr), Ar::mul(zi, zi));
        if (!Ar::less(modulus, ref.escape)) {
            tally.steps += steps;
            tally.iterations += n;
            end = {static_cast<std::int32_t>(std::min(n - 1, n_max)), modulus, dr, di, m};
            return true;
        }
        const Real size = Ar::add(Ar::mul(dr, dr), Ar::mul(di, di));
        if (Ar::less(modulus, size) || m == orbit->last())
            rebase(zr, zi);

        if (searching) {
            if (m == keptM && critical == keptCritical && Ar::same(dr, keptRe) && Ar::same(di, keptIm)) {
                // Every round of the repeat takes n - keptN iterations and
                // stays inside: skip the whole rounds that fit before N.
                const std::int64_t round = n - keptN;
                n += (n_max - n) / round * round;
                searching = false;
            } else if (++inWindow >= window) {
                keptM = m;
                keptRe = dr;
                keptIm = di;
                keptCritical = critical;
                keptN = n;
                window *= 2;
                inWindow = 0;
            }
        }
    }
    tally.steps += steps;
    tally.iterations += n;
    end = {static_cast<std::int32_t>(n_max < 1 ? 0 : n_max), modulus, dr, di, m};
    return true;
}

template <std::int32_t Kind, typename Real> bool followRow(const DeepJob<Real> &job)
{
    DeepTally tally;
    bool done = true;
    for (std::int64_t k = 0; k < job.count; ++k) {
        PixelEnd<Real> end;
        if (!followPixel<Kind>(job, job.deltaRe[k], job.deltaIm[k], end, tally)) {
            done = false;
            break;
        }
        job.counts[k] = end.count;
        job.moduli[k] = A<Real>::toFloat(end.modulus);
        if (job.endRe) {
            job.endRe[k] = end.deltaRe;
            job.endIm[k] = end.deltaIm;
            job.endM[k] = end.m;
        }
    }
    if (job.tally) {
        job.tally->steps += tally.steps;
        job.tally->bilinearSteps += tally.bilinearSteps;
        job.tally->iterations += tally.iterations;
    }
    return done;
}

template <typename Real> bool followRowOfKind(const DeepJob<Real> &job)
{
    switch (job.kind) {
    case kJulia:
        return followRow<kJulia>(job);
    case kMandelbrot2:
        return followRow<kMandelbrot2>(job);
    default:
        return followRow<kMandelbrot3>(job);
    }
}

} // namespace moravel::deep::perturbation
