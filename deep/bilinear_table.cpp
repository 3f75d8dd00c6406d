/*
 * Builds a table of linear shortcuts along a stored orbit, each replacing l consecutive steps (l =
 * 2, 4, 8 and so on) by one map of a small offset d from the orbit and a small change e of c: d
 * becomes a d + b e. Single steps are linearised first, then neighbours are merged level by level,
 * each level reading only the one before it. Each entry carries the radius within which d must lie
 * for the map to be used.
 */
#include "deep/bilinear_table.h"

#include <cmath>

namespace moravel::deep {

namespace {

template <typename Real> using A = Arithmetic<Real>;

template <typename Real> Real norm1(const Complex<Real> &x) { return A<Real>::add(A<Real>::abs(x.re), A<Real>::abs(x.im)); }

template <typename Real> Complex<Real> product(const Complex<Real> &x, const Complex<Real> &y)
{
    using Ar = A<Real>;
    return {Ar::sub(Ar::mul(x.re, y.re), Ar::mul(x.im, y.im)), Ar::add(Ar::mul(x.re, y.im), Ar::mul(x.im, y.re))};
}

// Of the three instantiated forms only double is tested; for the others merged never resets a
// radius on this ground.
template <typename Real> bool finite(const Real &) { return true; }
template <> bool finite<double>(const double &v) { return std::isfinite(v); }

template <typename Real> struct Step {
    Complex<Real> a;
    Complex<Real> b;
    Real radius;
};

// The single step from m.
template <typename Real> Step<Real> single(const Orbit<Real> &orbit, std::int64_t m, std::int32_t kind, int tolerance)
{
    using Ar = A<Real>;
    const auto at = static_cast<std::size_t>(m);
    const Real &zr = orbit.re[at];
    const Real &zi = orbit.im[at];
    Step<Real> s;
    if (kind == kMandelbrot2) {
        s.a = {Ar::scaled(zr, 1), Ar::scaled(zi, 1)};
    } else {
        // 3 Z^2 = (3 (zr zr - zi zi), 3 (2 (zr zi)))
        const Real three = Ar::fromInt(3);
        s.a = {Ar::mul(three, Ar::sub(Ar::mul(zr, zr), Ar::mul(zi, zi))), Ar::mul(three, Ar::scaled(Ar::mul(zr, zi), 1))};
    }
    // The Julia kind keeps c fixed, so no change of c enters and b stays zero through every merge.
    s.b = {kind == kJulia ? Ar::zero() : Ar::fromInt(1), Ar::zero()};
    const Real absRe = Ar::abs(zr);
    const Real absIm = Ar::abs(zi);
    // The step drops the terms in d^2 and above, so d must be small beside Z; the larger part of Z
    // is a lower bound for |Z|.
    s.radius = Ar::scaled(Ar::less(absRe, absIm) ? absIm : absRe, -tolerance);
    return s;
}

// x, then y.
template <typename Real> Step<Real> merged(const Step<Real> &x, const Step<Real> &y, std::int64_t boundExponent)
{
    using Ar = A<Real>;
    Step<Real> s;
    // Putting x's result into y gives y.a (x.a d + x.b e) + y.b e.
    s.a = product(y.a, x.a);
    const Complex<Real> ayBx = product(y.a, x.b);
    s.b = {Ar::add(ayBx.re, y.b.re), Ar::add(ayBx.im, y.b.im)};
    s.radius = x.radius;
    const Real scale = norm1(x.a);
    if (!Ar::isZero(scale)) {
        // After x the offset must still lie within y's radius. With y.radius 8, norm1(x.b) 2,
        // boundExponent 1 and scale 2, room is 4 and reach 2; an x.radius of 3 shrinks to 2.
        const Real room = Ar::sub(y.radius, Ar::scaled(norm1(x.b), static_cast<int>(boundExponent)));
        const Real reach = Ar::positive(room) ? Ar::div(room, scale) : Ar::zero();
        if (Ar::less(reach, s.radius))
            s.radius = reach;
    }
    // Beyond the double form's range a step is of no use: never valid.
    if (!finite(s.a.re) || !finite(s.a.im) || !finite(s.b.re) || !finite(s.b.im) || !finite(s.radius))
        s.radius = Ar::zero();
    return s;
}

} // namespace

// The number of entries the constructor stores: for last = 9 it is 4 + 2 + 1 = 7, and 0 for last
// below 3.
std::int64_t bilinearSteps(std::int64_t last)
{
    std::int64_t total = 0;
    for (std::int64_t l = 2; last - 1 >= l; l *= 2)
        total += (last - 1) / l;
    return total;
}

template <typename Real>
BilinearTable<Real>::BilinearTable(const Orbit<Real> &orbit, std::int32_t kind, std::int64_t boundExponent,
                                   int toleranceBits)
{
    const std::int64_t last = orbit.last();
    const bool withB = kind != kJulia;
    const auto total = static_cast<std::size_t>(bilinearSteps(last));
    m_steps.reserve(total);
    if (withB)
        m_b.reserve(total);
    m_levelStart.push_back(0);
    // The previous level's steps, merged in pairs: level 1 from single steps.
    std::vector<Step<Real>> previous;
    std::vector<Step<Real>> current;
    for (std::int64_t m = 1; m < last; ++m)
        previous.push_back(single(orbit, m, kind, toleranceBits));
    // Entry j of length l starts at orbit index 1 + j * l; an unpaired step at the end is dropped.
    for (std::int64_t l = 2; last - 1 >= l; l *= 2) {
        current.clear();
        const std::int64_t count = (last - 1) / l;
        for (std::int64_t j = 0; j < count; ++j) {
            current.push_back(merged(previous[static_cast<std::size_t>(2 * j)],
                                     previous[static_cast<std::size_t>(2 * j + 1)], boundExponent));
            const Step<Real> &s = current.back();
            m_steps.push_back({s.a, s.radius});
            if (withB)
                m_b.push_back(s.b);
        }
        // Each level's end is the next one's start, so last = 9 gives 0, 4, 6, 7.
        m_levelStart.push_back(static_cast<std::int64_t>(m_steps.size()));
        previous.swap(current);
    }
}

// The constructor's body is visible only here, so another number type needs its own line.
template class BilinearTable<double>;
template class BilinearTable<long double>;
template class BilinearTable<WideReal>;

} // namespace moravel::deep
