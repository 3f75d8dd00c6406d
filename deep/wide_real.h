#pragma once

// The wide form of the deep arithmetic: a real with a 53-bit significand
// and an exponent without bounds, for views too deep for the 64-bit reals'
// exponent. Every operation gives the exact result rounded once to 53 bits,
// to nearest with ties to even, as a 64-bit real would if its exponent had
// no end: nothing overflows, nothing underflows, nothing is subnormal.
//
// The value is mantissa * 2^exponent with 1 <= |mantissa| < 2, or a zero
// (mantissa +0 or -0, exponent kZeroExponent). Each operation is a few
// operations on 64-bit reals that are exact or round exactly once in their
// normal range, so the results do not depend on the compiler or the CPU.

#include "core/arithmetic_contract.h"

#include <bit>
#include <cstdint>

namespace moravel::deep {

struct WideReal {
    double mantissa = 0;
    std::int64_t exponent = kZeroExponent;

    // Below every exponent a nonzero value can have, so that zeros compare
    // below them; far enough from the type's end that no sum of two
    // exponents of values overflows.
    static constexpr std::int64_t kZeroExponent = -(std::int64_t{1} << 60);
};

namespace wide {

// The bits of a 64-bit real's exponent field and of its sign.
inline constexpr std::uint64_t kExponentField = 0x7FF0000000000000;
inline constexpr std::uint64_t kSignBit = 0x8000000000000000;
inline constexpr int kExponentBias = 1023;

// A normal 64-bit real's binary exponent: v = f * 2^e with 1 <= |f| < 2.
inline std::int64_t exponentOf(double v)
{
    return static_cast<std::int64_t>((std::bit_cast<std::uint64_t>(v) & kExponentField) >> 52) - kExponentBias;
}

// v with its exponent set to 0, the sign and significand kept: exact.
inline double mantissaOf(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    return std::bit_cast<double>((bits & ~kExponentField) | (std::uint64_t{kExponentBias} << 52));
}

// 2^e as a 64-bit real, for -1022 <= e <= 1023.
inline double powerOfTwo(std::int64_t e)
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + kExponentBias) << 52);
}

// A normal or zero 64-bit real times 2^exponent.
inline WideReal normalised(double v, std::int64_t exponent)
{
    if (v == 0)
        return {v, WideReal::kZeroExponent};
    return {mantissaOf(v), exponent + exponentOf(v)};
}

inline bool isZero(const WideReal &a) { return a.mantissa == 0; }

inline WideReal negated(const WideReal &a) { return {-a.mantissa, a.exponent}; }

inline WideReal absolute(const WideReal &a)
{
    return {std::bit_cast<double>(std::bit_cast<std::uint64_t>(a.mantissa) & ~kSignBit), a.exponent};
}

// The product of the mantissas lies in [1, 4) and is rounded once, in the
// normal range; a zero factor gives a zero with the product's sign.
inline WideReal times(const WideReal &a, const WideReal &b)
{
    const double m = a.mantissa * b.mantissa;
    if (m == 0)
        return {m, WideReal::kZeroExponent};
    return normalised(m, a.exponent + b.exponent);
}

// a * 2^k, exactly.
inline WideReal scaled(const WideReal &a, std::int64_t k)
{
    return isZero(a) ? a : WideReal{a.mantissa, a.exponent + k};
}

// The smaller operand is brought to the larger one's exponent. When it lies
// 64 or more binary places below, it is below half a unit in the last place
// of the larger one in every case, and so is its scaled-down stand-in at 64
// places: the sum rounds to the larger operand either way. Scaled by at
// most 2^-64, the stand-in stays a normal real and is exact, so the one
// rounding of the sum is the exact sum's.
inline WideReal plus(const WideReal &a, const WideReal &b)
{
    if (isZero(a) && isZero(b))
        return {a.mantissa + b.mantissa, WideReal::kZeroExponent};  // -0 + -0 = -0, otherwise +0
    if (isZero(b))
        return a;
    if (isZero(a))
        return b;
    const WideReal &big = a.exponent >= b.exponent ? a : b;
    const WideReal &small = a.exponent >= b.exponent ? b : a;
    std::int64_t gap = small.exponent - big.exponent;
    if (gap < -64)
        gap = -64;
    return normalised(big.mantissa + small.mantissa * powerOfTwo(gap), big.exponent);
}

inline WideReal minus(const WideReal &a, const WideReal &b) { return plus(a, negated(b)); }

// a / b for b not zero: the quotient of the mantissas lies in (1/2, 2) and
// is rounded once.
inline WideReal divided(const WideReal &a, const WideReal &b)
{
    if (isZero(a))
        return {a.mantissa / b.mantissa, WideReal::kZeroExponent};
    return normalised(a.mantissa / b.mantissa, a.exponent - b.exponent);
}

// a < b for values that are not negative (zeros included).
inline bool lessNonNegative(const WideReal &a, const WideReal &b)
{
    if (a.exponent != b.exponent)
        return a.exponent < b.exponent;
    return a.mantissa < b.mantissa;
}

inline WideReal fromDouble(double v)
{
    if (v == 0)
        return {v, WideReal::kZeroExponent};
    // A subnormal real is brought into the normal range first, exactly.
    if (std::bit_cast<std::uint64_t>(v) << 1 >> 53 == 0)
        return normalised(v * 0x1p64, -64);
    return normalised(v, 0);
}

// The value rounded once to a 32-bit float: beyond its range an infinity,
// below its smallest subnormal's half a zero, as a float conversion gives.
inline float toFloat(const WideReal &a)
{
    if (isZero(a))
        return static_cast<float>(a.mantissa);
    if (a.exponent > 200)
        return static_cast<float>(a.mantissa * 0x1p200);  // overflows the float to an infinity
    if (a.exponent < -200)
        return static_cast<float>(a.mantissa * 0x1p-200);  // underflows it to a signed zero
    // Exact as a 64-bit real here; the conversion rounds once.
    return static_cast<float>(a.mantissa * powerOfTwo(a.exponent));
}

} // namespace wide
} // namespace moravel::deep
