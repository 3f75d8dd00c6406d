#include "core/escape.h"

#include "core/orbit_step.h"
#include "core/trunc_int64.h"
#include "core/x87_status.h"

#include <cassert>
#include <cmath>

namespace moravel {
namespace {

// The orbit as the unit computes it with masked exceptions: an event only
// raises its flag. A NaN that meets the escape test is noted in nanTested,
// because the compiler's compare is the quiet one.
template <std::int32_t Kind>
PlainOrbit followOrbit(double x, double y, double cr, double ci, std::int32_t iterations)
{
    PlainOrbit o;
    if constexpr (Kind == kJulia) {
        o.zr = x;
        o.zi = y;
        const long double m = orbit::modulus2(o.zr, o.zi);
        if (!(m < 2)) {
            o.nanTested = std::isnan(m);
            return o;
        }
    } else {
        cr = x;
        ci = y;
    }
    o.n = orbit::countStepsInside(iterations, [&] {
        orbit::step<Kind>(o.zr, o.zi, cr, ci);
        const long double m = orbit::modulus2(o.zr, o.zi);
        if (m < 2)
            return true;
        o.nanTested = std::isnan(m);
        return false;
    });
    return o;
}

template <std::int32_t Kind>
EscapeResult maskedEscapeCount(double x, double y, double cr, double ci, std::int32_t iterations)
{
    x87::clearFlags(x, y, cr, ci);
    PlainOrbit o = followOrbit<Kind>(x, y, cr, ci, iterations);
    unsigned flags = x87::faultFlags(o.zr, o.zi, o.n);
    if (o.nanTested)
        flags |= x87::kInvalid;
    if (flags == 0)
        return {o.n, FpFault::None};
    if (x87::isSingleFault(flags))
        return {0, x87::faultOf(flags)};
    // Several kinds of event: only a step-by-step replay tells which came first.
    return escapeCountChecked(Kind, x, y, cr, ci, iterations);
}

// The fault raised by storing one new part of z, next(r, i, c) in extended.
// The operands go through the clear so that the work stays after it.
template <typename Next>
FpFault storeChecked(double &part, long double r, long double i, double c, Next next)
{
    x87::clearFlags(r, i, c);
    part = static_cast<double>(next(r, i, c));
    const unsigned flags = x87::faultFlags(part);
    // One statement raises at most one kind: an invalid operation gives a NaN,
    // which neither overflows nor divides, and nothing here divides.
    assert(x87::isSingleFault(flags));
    return x87::faultOf(flags);
}

FpFault testNaN(long double m) { return std::isnan(m) ? FpFault::InvalidOp : FpFault::None; }

template <std::int32_t Kind>
EscapeResult checkedEscapeCount(double x, double y, double cr, double ci, std::int32_t iterations)
{
    double zr = 0;
    double zi = 0;
    if constexpr (Kind == kJulia) {
        zr = x;
        zi = y;
        const long double m = orbit::modulus2(zr, zi);
        if (!(m < 2))
            return {0, testNaN(m)};
    } else {
        cr = x;
        ci = y;
    }
    FpFault fault = FpFault::None;
    const std::int32_t n = orbit::countStepsInside(iterations, [&] {
        const long double r = zr;
        const long double i = zi;
        fault = storeChecked(zr, r, i, cr, orbit::nextReal<Kind>);
        if (fault == FpFault::None)
            fault = storeChecked(zi, r, i, ci, orbit::nextImag<Kind>);
        if (fault != FpFault::None)
            return false;
        const long double m = orbit::modulus2(zr, zi);
        if (m < 2)
            return true;
        fault = testNaN(m);
        return false;
    });
    if (fault != FpFault::None)
        return {0, fault};
    return {n, FpFault::None};
}

} // namespace

PlainOrbit plainOrbit(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations)
{
    switch (kind) {
    case kJulia:
        return followOrbit<kJulia>(x, y, cr, ci, iterations);
    case kMandelbrot2:
        return followOrbit<kMandelbrot2>(x, y, cr, ci, iterations);
    default:
        assert(kind == kMandelbrot3);
        return followOrbit<kMandelbrot3>(x, y, cr, ci, iterations);
    }
}

EscapeResult escapeCount(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations)
{
    switch (kind) {
    case kJulia:
        return maskedEscapeCount<kJulia>(x, y, cr, ci, iterations);
    case kMandelbrot2:
        return maskedEscapeCount<kMandelbrot2>(x, y, cr, ci, iterations);
    default:
        assert(kind == kMandelbrot3);
        return maskedEscapeCount<kMandelbrot3>(x, y, cr, ci, iterations);
    }
}

EscapeResult escapeCountChecked(std::int32_t kind, double x, double y, double cr, double ci,
                                std::int32_t iterations)
{
    switch (kind) {
    case kJulia:
        return checkedEscapeCount<kJulia>(x, y, cr, ci, iterations);
    case kMandelbrot2:
        return checkedEscapeCount<kMandelbrot2>(x, y, cr, ci, iterations);
    default:
        assert(kind == kMandelbrot3);
        return checkedEscapeCount<kMandelbrot3>(x, y, cr, ci, iterations);
    }
}

GreyResult greyLevel(std::int32_t n, std::int32_t iterations)
{
    // n / 0 divides by zero; 0 / 0 is invalid. Any other N gives a finite quotient.
    if (iterations == 0)
        return {0, n == 0 ? FpFault::InvalidOp : FpFault::ZeroDivide};
    const long double quotient = static_cast<long double>(n) / iterations;
    const long double level = (1.0L - quotient) * 255.0L;
    const std::optional<std::int64_t> g = truncToInt64(level);
    if (!g)
        return {0, FpFault::InvalidOp};
    return {static_cast<std::uint8_t>(*g & 0xFF), FpFault::None};
}

} // namespace moravel
