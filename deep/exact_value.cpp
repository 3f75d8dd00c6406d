/*
 * Carries numbers from decimal digits to exact GMP fractions and from there to MPFR reals or
 * mantissa-exponent pairs. A decimal enters through the Rational constructor and stays exact
 * through difference; it loses bits only in roundedTo, which wideOf also goes through.
 */
#include "deep/exact_value.h"

#include <cassert>

namespace moravel::deep {

Rational::Rational(const DecimalNumber &number) : Rational()
{
    if (number.isZero())
        return;
    // 0.DIGITS * 10^exponent = DIGITS * 10^(exponent - digits).
    mpz_t digits, power;
    mpz_init_set_str(digits, number.digits.c_str(), 10);
    mpz_init(power);
    const std::int64_t shift = number.exponent - static_cast<std::int64_t>(number.digits.size());
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(shift < 0 ? -shift : shift));
    if (shift >= 0) {
        mpz_mul(mpq_numref(m_value), digits, power);
        mpz_set_ui(mpq_denref(m_value), 1);
    } else {
        mpz_set(mpq_numref(m_value), digits);
        mpz_set(mpq_denref(m_value), power);
        // GMP's rational arithmetic expects lowest terms. Digits 125 with exponent 1 give shift
        // -2, so 125/100 is reduced to 5/4; the other branch has denominator 1 and needs no
        // reduction.
        mpq_canonicalize(m_value);
    }
    if (number.negative)
        mpq_neg(m_value, m_value);
    mpz_clear(digits);
    mpz_clear(power);
}

BigReal roundedTo(const Rational &q, mpfr_prec_t precision)
{
    BigReal value(precision);
    mpfr_set_q(value.get(), q.get(), MPFR_RNDN);
    return value;
}

WideReal wideOf(mpfr_srcptr value)
{
    if (mpfr_zero_p(value))
        return {mpfr_signbit(value) ? -0.0 : 0.0, WideReal::kZeroExponent};
    assert(mpfr_number_p(value));
    long exponent = 0;
    // 1/2 <= |d| < 1 and d * 2^exponent is the value rounded to 53 bits.
    const double d = mpfr_get_d_2exp(&exponent, value, MPFR_RNDN);
    // MPFR's fraction in [1/2, 1) moves to [1, 2): 5 arrives as 0.625 * 2^3 and leaves as 1.25 *
    // 2^2.
    return {d * 2, static_cast<std::int64_t>(exponent) - 1};
}

// The first rounding already leaves 53 bits, so the second is exact.
WideReal wideOf(const Rational &q) { return wideOf(roundedTo(q, 53).get()); }

Rational rationalOf(mpfr_srcptr value)
{
    Rational q;
    mpfr_get_q(q.get(), value);
    return q;
}

Rational difference(const Rational &a, const Rational &b)
{
    Rational d;
    mpq_sub(d.get(), a.get(), b.get());
    return d;
}

} // namespace moravel::deep
