#pragma once

// One iteration step and the escape test, shared by every loop that follows
// an orbit so that all of them round the same way. r and i are the stored
// parts of z widened to extended; the brackets are the order of operations.

#include "core/escape.h"

namespace moravel::orbit {

// z^3 + c
inline long double cubeReal(long double r, long double i, long double cr)
{
    return (((r * r) * r) - (((3.0L * r) * i) * i)) + cr;
}
inline long double cubeImag(long double r, long double i, long double ci)
{
    return ((((3.0L * r) * r) * i) - ((i * i) * i)) + ci;
}

// z^2 + c
inline long double squareReal(long double r, long double i, long double cr)
{
    return ((r * r) - (i * i)) + cr;
}
inline long double squareImag(long double r, long double i, long double ci)
{
    return ((2.0L * r) * i) + ci;
}

template <std::int32_t Kind>
inline long double nextReal(long double r, long double i, long double cr)
{
    if constexpr (Kind == kMandelbrot2)
        return squareReal(r, i, cr);
    else
        return cubeReal(r, i, cr);
}

template <std::int32_t Kind>
inline long double nextImag(long double r, long double i, long double ci)
{
    if constexpr (Kind == kMandelbrot2)
        return squareImag(r, i, ci);
    else
        return cubeImag(r, i, ci);
}

// One step from the stored parts; both new parts use the old z and are
// stored as 64-bit reals.
template <std::int32_t Kind>
inline void step(double &zr, double &zi, double cr, double ci)
{
    const long double r = zr;
    const long double i = zi;
    zr = static_cast<double>(nextReal<Kind>(r, i, cr));
    zi = static_cast<double>(nextImag<Kind>(r, i, ci));
}

// Calls stepInside() up to `iterations` times, until it returns false (the
// step took the orbit out of the disc), and returns how many calls stayed
// inside: 0 for a count below 1. The counter stops at `iterations`, so the
// loop ends without overflow even at the largest count of its type.
template <typename Count, typename StepInside>
inline Count countStepsInside(Count iterations, StepInside stepInside)
{
    Count n = 0;
    for (; n < iterations; ++n) {
        if (!stepInside())
            return n;
    }
    return n;
}

// zr^2 + zi^2 from the stored parts, compared with 2 by the caller. The
// comparison must treat a NaN as an invalid operation; the compiler's quiet
// compare would not raise it.
inline long double modulus2(double zr, double zi)
{
    return static_cast<long double>(zr) * zr + static_cast<long double>(zi) * zi;
}

} // namespace moravel::orbit
