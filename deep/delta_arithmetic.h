#pragma once

// The two forms of the deep arithmetic's small numbers (the deltas, the
// reference orbit as they see it, the bilinear steps), behind one set of
// operations so that the algorithm is written once:
//
//   Double: IEEE binary64 with its subnormals, round to nearest, every
//           operation rounded once (no contraction, no fast-math). For views
//           whose pixel spacing leaves room in its normal range.
//   Wide:   a 53-bit significand with an exponent without bounds (wide_real.h).
//
// The order of the operations of every formula is the order of the calls.

#include "deep/wide_real.h"

#include <bit>
#include <cstdint>

namespace moravel::deep {

enum class DeltaForm { Double, Extended, Wide };

template <typename Real> struct Arithmetic;

template <> struct Arithmetic<double> {
    static constexpr DeltaForm kForm = DeltaForm::Double;
    static double zero() { return 0; }
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double mul(double a, double b) { return a * b; }
    static double div(double a, double b) { return a / b; }
    // a * 2^k, for the small k of the formulas (doubling, halving, the
    // tolerance): exact in the range the form is used in.
    static double scaled(double a, int k) { return a * std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }
    static double abs(double a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~wide::kSignBit); }
    static bool less(double a, double b) { return a < b; }  // for values that are not negative
    static bool isZero(double a) { return a == 0; }
    static bool positive(double a) { return a > 0; }
    static double fromWide(const WideReal &a);
    static float toFloat(double a) { return static_cast<float>(a); }
    static double fromInt(std::int64_t k) { return static_cast<double>(k); }  // |k| < 2^53: exact
    // The bit patterns that make up a value, for comparing states.
    static bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
};

template <> struct Arithmetic<long double> {
    static constexpr DeltaForm kForm = DeltaForm::Extended;
    using L = long double;
    static L zero() { return 0; }
    static L add(L a, L b) { return a + b; }
    static L sub(L a, L b) { return a - b; }
    static L mul(L a, L b) { return a * b; }
    static L div(L a, L b) { return a / b; }
    static L scaled(L a, int k) { return a * powerOfTwo(k); }
    static L abs(L a) { return __builtin_fabsl(a); }
    static bool less(L a, L b) { return a < b; }
    static bool isZero(L a) { return a == 0; }
    static bool positive(L a) { return a > 0; }
    static L fromWide(const WideReal &a);
    static float toFloat(L a) { return static_cast<float>(a); }
    static L fromInt(std::int64_t k) { return static_cast<L>(k); }
    static bool same(L a, L b)
    {
        // The 80 bits that make up the value.
        unsigned char x[10], y[10];
        __builtin_memcpy(x, &a, 10);
        __builtin_memcpy(y, &b, 10);
        return __builtin_memcmp(x, y, 10) == 0;
    }
    // 2^k exactly, for |k| within the extended format's normal range.
    static L powerOfTwo(std::int64_t k)
    {
        L v = 1;
        L step = k >= 0 ? 2.0L : 0.5L;
        for (std::uint64_t n = static_cast<std::uint64_t>(k >= 0 ? k : -k); n != 0; n >>= 1) {
            if (n & 1)
                v *= step;
            step *= step;
        }
        return v;
    }
};

inline long double Arithmetic<long double>::fromWide(const WideReal &a)
{
    if (wide::isZero(a))
        return a.mantissa;
    return static_cast<long double>(a.mantissa) * powerOfTwo(a.exponent);
}

template <> struct Arithmetic<WideReal> {
    static constexpr DeltaForm kForm = DeltaForm::Wide;
    static WideReal zero() { return {}; }
    static WideReal add(const WideReal &a, const WideReal &b) { return wide::plus(a, b); }
    static WideReal sub(const WideReal &a, const WideReal &b) { return wide::minus(a, b); }
    static WideReal mul(const WideReal &a, const WideReal &b) { return wide::times(a, b); }
    static WideReal div(const WideReal &a, const WideReal &b) { return wide::divided(a, b); }
    static WideReal scaled(const WideReal &a, int k) { return wide::scaled(a, k); }
    static WideReal abs(const WideReal &a) { return wide::absolute(a); }
    static bool less(const WideReal &a, const WideReal &b) { return wide::lessNonNegative(a, b); }
    static bool isZero(const WideReal &a) { return wide::isZero(a); }
    static bool positive(const WideReal &a) { return a.mantissa > 0; }
    static WideReal fromWide(const WideReal &a) { return a; }
    static float toFloat(const WideReal &a) { return wide::toFloat(a); }
    static WideReal fromInt(std::int64_t k) { return wide::fromDouble(static_cast<double>(k)); }
    static bool same(const WideReal &a, const WideReal &b)
    {
        return std::bit_cast<std::uint64_t>(a.mantissa) == std::bit_cast<std::uint64_t>(b.mantissa)
               && a.exponent == b.exponent;
    }
};

// A wide value as a 64-bit real: exact in the normal range, rounded once
// to a subnormal below it; the deep arithmetic uses the double form only
// where its values do not leave the range.
inline double Arithmetic<double>::fromWide(const WideReal &a)
{
    if (wide::isZero(a))
        return a.mantissa;
    if (a.exponent >= -1022)
        return a.mantissa * wide::powerOfTwo(a.exponent);
    if (a.exponent < -1200)
        return a.mantissa * 0x1p-1000 * 0x1p-1000;  // a signed zero
    return a.mantissa * wide::powerOfTwo(a.exponent + 200) * 0x1p-200;  // one rounding, at the last product
}

template <typename Real> struct Complex {
    Real re;
    Real im;
};

} // namespace moravel::deep
