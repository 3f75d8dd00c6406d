#pragma once

// The iterations of the three fractals, written once over an arithmetic
// flavour (extended_arith.h). The plain loop, its checked replay and the
// interleaved fast routine all perform exactly these operations, in this
// order, so they round alike to the last bit.

#include "escape.h"
#include "extended_arith.h"

#include <cstdint>

namespace moravel {

// z <- z^3 + c, from the stored parts. Both new parts use the old z; the real
// part is computed and stored first, then the imaginary part.
struct CubePlusC {
    template <class Arith> void operator()(Arith &a, double &zr, double &zi, double cr, double ci) const
    {
        const auto r = a.lift(zr);
        const auto i = a.lift(zi);
        const auto three = a.lift(3);
        const double newRe = a.store((((r * r) * r) - (((three * r) * i) * i)) + cr);
        const double newIm = a.store(((((three * r) * r) * i) - ((i * i) * i)) + ci);
        zr = newRe;
        zi = newIm;
    }
};

// z <- z^2 + c, from the stored parts, in the same manner.
struct SquarePlusC {
    template <class Arith> void operator()(Arith &a, double &zr, double &zi, double cr, double ci) const
    {
        const auto r = a.lift(zr);
        const auto i = a.lift(zi);
        const auto two = a.lift(2);
        const double newRe = a.store(((r * r) - (i * i)) + cr);
        const double newIm = a.store(((two * r) * i) + ci);
        zr = newRe;
        zi = newIm;
    }
};

// The escape test zr^2 + zi^2 >= 2 on the stored parts.
template <class Arith> inline bool isOutside(Arith &a, double zr, double zi)
{
    const auto r = a.lift(zr);
    const auto i = a.lift(zi);
    return a.outside((r * r) + (i * i));
}

// Where an orbit ended: its escape count and the last stored z.
struct OrbitEnd {
    std::int32_t n = 0;
    double zr = 0;
    double zi = 0;
};

// Steps from z until the escape test or the step limit stops it.
template <class Arith, class Step>
inline OrbitEnd iterate(Arith &a, Step step, double zr, double zi, double cr, double ci, std::int32_t iterations)
{
    for (std::int32_t n = 0; n < iterations; ++n) {
        step(a, zr, zi, cr, ci);
        if (isOutside(a, zr, zi))
            return {n, zr, zi};
    }
    return {iterations < 0 ? 0 : iterations, zr, zi};
}

// The orbit of the sample point (x, y) for a known kind.
template <class Arith>
inline OrbitEnd runOrbit(Arith &a, std::int32_t kind, double x, double y, double cr, double ci,
                         std::int32_t iterations)
{
    switch (kind) {
    case kJulia:
        // Julia starts at the point itself, which may already be outside.
        if (isOutside(a, x, y))
            return {0, x, y};
        return iterate(a, CubePlusC{}, x, y, cr, ci, iterations);
    case kMandelbrot2:
        return iterate(a, SquarePlusC{}, 0, 0, x, y, iterations);
    default:
        return iterate(a, CubePlusC{}, 0, 0, x, y, iterations);
    }
}

} // namespace moravel
