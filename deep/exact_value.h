#pragma once

// Exact rationals and correctly rounded reals (GMP and MPFR) for the deep
// arithmetic's set-up: the decimals of a view become rationals without loss,
// and every real the arithmetic starts from is one such rational rounded
// once, to nearest.

#include "deep/decimal_number.h"
#include "deep/wide_real.h"

#include <gmp.h>
#include <mpfr.h>

namespace moravel::deep {

class Rational {
public:
    Rational() { mpq_init(m_value); }
    explicit Rational(const DecimalNumber &number);
    ~Rational() { mpq_clear(m_value); }
    Rational(const Rational &other) : Rational() { mpq_set(m_value, other.m_value); }
    Rational &operator=(const Rational &other)
    {
        mpq_set(m_value, other.m_value);
        return *this;
    }

    mpq_srcptr get() const { return m_value; }
    mpq_ptr get() { return m_value; }

private:
    mpq_t m_value;
};

class BigReal {
public:
    explicit BigReal(mpfr_prec_t precision) { mpfr_init2(m_value, precision); mpfr_set_zero(m_value, 1); }
    ~BigReal() { mpfr_clear(m_value); }
    BigReal(const BigReal &other) : BigReal(mpfr_get_prec(other.m_value)) { mpfr_set(m_value, other.m_value, MPFR_RNDN); }
    BigReal &operator=(const BigReal &other)
    {
        mpfr_set_prec(m_value, mpfr_get_prec(other.m_value));
        mpfr_set(m_value, other.m_value, MPFR_RNDN);
        return *this;
    }

    mpfr_srcptr get() const { return m_value; }
    mpfr_ptr get() { return m_value; }

private:
    mpfr_t m_value;
};

// q rounded to nearest at the precision.
BigReal roundedTo(const Rational &q, mpfr_prec_t precision);

// The value rounded to nearest into the wide form (53 bits, no bounds on the exponent).
WideReal wideOf(mpfr_srcptr value);
WideReal wideOf(const Rational &q);

// The exact value of a real of MPFR.
Rational rationalOf(mpfr_srcptr value);

// a - b, exactly.
Rational difference(const Rational &a, const Rational &b);

} // namespace moravel::deep
