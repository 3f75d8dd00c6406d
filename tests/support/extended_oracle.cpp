#include "tests/support/extended_oracle.h"

// The intmax_t functions (mpfr_set_sj, mpfr_get_sj) are declared on request.
#define MPFR_USE_INTMAX_T 1
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <optional>

namespace moravel::test::oracle {
namespace {

// MPFR writes a number as m * 2^e with 1/2 <= m < 1, and emin is the
// exponent of the smallest subnormal when mpfr_subnormalize emulates them.
// The x87 extended format: 64 bits, largest finite below 2^16384, smallest
// normal 2^-16382, smallest subnormal 2^-16445.
constexpr mpfr_prec_t kExtendedBits = 64;
constexpr mpfr_exp_t kExtendedEmax = 16384;
constexpr mpfr_exp_t kExtendedEmin = -16444;
// The double: 53 bits, largest finite below 2^1024, smallest subnormal 2^-1074.
constexpr mpfr_prec_t kDoubleBits = 53;
constexpr mpfr_exp_t kDoubleEmax = 1024;
constexpr mpfr_exp_t kDoubleEmin = -1073;

void useRange(mpfr_exp_t emin, mpfr_exp_t emax)
{
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
}

class Number {
public:
    explicit Number(mpfr_prec_t bits = kExtendedBits) { mpfr_init2(m_value, bits); }
    ~Number() { mpfr_clear(m_value); }
    Number(const Number &) = delete;
    Number &operator=(const Number &) = delete;

    operator mpfr_ptr() { return m_value; }
    operator mpfr_srcptr() const { return m_value; }

private:
    mpfr_t m_value;
};

// The arithmetic unit: extended operations and stores, with the first fault.
class Unit {
public:
    Unit() { useRange(kExtendedEmin, kExtendedEmax); }

    FpFault fault() const { return m_fault; }
    bool faulted() const { return m_fault != FpFault::None; }
    unsigned raised() const { return m_raised; }

    // Exact: a double and a 32-bit integer fit the extended format.
    void set(mpfr_ptr r, double d) { mpfr_set_d(r, d, MPFR_RNDN); }
    void set(mpfr_ptr r, std::int64_t n) { mpfr_set_sj(r, n, MPFR_RNDN); }

    void add(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) { operation(mpfr_add, r, a, b); }
    void sub(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) { operation(mpfr_sub, r, a, b); }
    void mul(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) { operation(mpfr_mul, r, a, b); }
    void div(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) { operation(mpfr_div, r, a, b); }

    // The extended value stored as a double: rounded to 53 bits, then put
    // into the double's range (overflow to an infinity, subnormals rounded
    // once from the extended value, not twice).
    double store(mpfr_srcptr e)
    {
        if (mpfr_nan_p(e))
            return std::numeric_limits<double>::quiet_NaN();
        mpfr_clear_flags();
        int ternary = mpfr_set(m_stored, e, MPFR_RNDN);
        useRange(kDoubleEmin, kDoubleEmax);
        ternary = mpfr_check_range(m_stored, ternary, MPFR_RNDN);
        mpfr_subnormalize(m_stored, ternary, MPFR_RNDN);
        const double d = mpfr_get_d(m_stored, MPFR_RNDN);
        useRange(kExtendedEmin, kExtendedEmax);
        note();
        return d;
    }

    // The escape test e >= 2; a NaN in it is an invalid operation, and the
    // orbit stops there either way.
    bool atLeastTwo(mpfr_srcptr e)
    {
        if (mpfr_nan_p(e)) {
            noteFault(FpFault::InvalidOp);
            return true;
        }
        return mpfr_cmp_ui(e, 2) >= 0;
    }

    // Truncation toward zero to a 64-bit signed integer.
    std::optional<std::int64_t> trunc(mpfr_srcptr e)
    {
        if (mpfr_nan_p(e) || !mpfr_fits_intmax_p(e, MPFR_RNDZ)) {
            noteFault(FpFault::InvalidOp);
            return std::nullopt;
        }
        return static_cast<std::int64_t>(mpfr_get_sj(e, MPFR_RNDZ));
    }

private:
    template <typename Operation>
    void operation(Operation op, mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b)
    {
        // A NaN operand gives a NaN without an event; MPFR would flag it.
        if (mpfr_nan_p(a) || mpfr_nan_p(b)) {
            mpfr_set_nan(r);
            return;
        }
        mpfr_clear_flags();
        const int ternary = op(r, a, b, MPFR_RNDN);
        mpfr_subnormalize(r, ternary, MPFR_RNDN);
        note();
    }

    // One operation raises at most one of the three.
    void note()
    {
        if (mpfr_nanflag_p())
            noteFault(FpFault::InvalidOp);
        else if (mpfr_divby0_p())
            noteFault(FpFault::ZeroDivide);
        else if (mpfr_overflow_p())
            noteFault(FpFault::Overflow);
    }

    void noteFault(FpFault fault)
    {
        m_raised |= 1u << static_cast<unsigned>(fault);
        if (m_fault == FpFault::None)
            m_fault = fault;
    }

    FpFault m_fault = FpFault::None;
    unsigned m_raised = 0;
    Number m_stored{kDoubleBits};
};

// The orbit of one point, with its temporaries made once.
class Orbit {
public:
    explicit Orbit(Unit &unit) : m_u(unit)
    {
        m_u.set(m_two, 2.0);
        m_u.set(m_three, 3.0);
    }

    Count count(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations)
    {
        double zr = 0;
        double zi = 0;
        if (kind == kJulia) {
            zr = x;
            zi = y;
            if (outside(zr, zi))
                return {0, m_u.fault()};
        } else {
            cr = x;
            ci = y;
        }
        for (std::int64_t k = 1; k <= iterations; ++k) {
            step(kind, zr, zi, cr, ci);
            if (m_u.faulted())
                return {0, m_u.fault()};
            if (outside(zr, zi))
                return {m_u.faulted() ? 0 : static_cast<std::int32_t>(k - 1), m_u.fault()};
        }
        return {iterations < 1 ? 0 : iterations, FpFault::None};
    }

    // Both new parts from the old stored ones, each stored as a double.
    void step(std::int32_t kind, double &zr, double &zi, double cr, double ci)
    {
        m_u.set(m_r, zr);
        m_u.set(m_i, zi);
        m_u.set(m_cr, cr);
        m_u.set(m_ci, ci);
        if (kind == kMandelbrot2) {
            // ((zr * zr) - (zi * zi)) + cr
            m_u.mul(m_a, m_r, m_r);
            m_u.mul(m_b, m_i, m_i);
            m_u.sub(m_a, m_a, m_b);
            m_u.add(m_a, m_a, m_cr);
            zr = m_u.store(m_a);
            // ((2 * zr) * zi) + ci
            m_u.mul(m_a, m_two, m_r);
            m_u.mul(m_a, m_a, m_i);
            m_u.add(m_a, m_a, m_ci);
            zi = m_u.store(m_a);
        } else {
            // (((zr * zr) * zr) - (((3 * zr) * zi) * zi)) + cr
            m_u.mul(m_a, m_r, m_r);
            m_u.mul(m_a, m_a, m_r);
            m_u.mul(m_b, m_three, m_r);
            m_u.mul(m_b, m_b, m_i);
            m_u.mul(m_b, m_b, m_i);
            m_u.sub(m_a, m_a, m_b);
            m_u.add(m_a, m_a, m_cr);
            zr = m_u.store(m_a);
            // ((((3 * zr) * zr) * zi) - ((zi * zi) * zi)) + ci
            m_u.mul(m_a, m_three, m_r);
            m_u.mul(m_a, m_a, m_r);
            m_u.mul(m_a, m_a, m_i);
            m_u.mul(m_b, m_i, m_i);
            m_u.mul(m_b, m_b, m_i);
            m_u.sub(m_a, m_a, m_b);
            m_u.add(m_a, m_a, m_ci);
            zi = m_u.store(m_a);
        }
    }

private:
    // (zr * zr) + (zi * zi) >= 2, from the stored parts.
    bool outside(double zr, double zi)
    {
        m_u.set(m_r, zr);
        m_u.set(m_i, zi);
        m_u.mul(m_a, m_r, m_r);
        m_u.mul(m_b, m_i, m_i);
        m_u.add(m_a, m_a, m_b);
        return m_u.atLeastTwo(m_a);
    }

    Unit &m_u;
    Number m_two, m_three, m_r, m_i, m_cr, m_ci, m_a, m_b;
};

// n / N, then 1 minus that, then times 255, then trunc and the lowest 8 bits.
Grey grey(Unit &u, std::int32_t n, std::int32_t iterations)
{
    Number count, limit, one, factor, v;
    u.set(count, std::int64_t{n});
    u.set(limit, std::int64_t{iterations});
    u.set(one, 1.0);
    u.set(factor, 255.0);
    u.div(v, count, limit);
    u.sub(v, one, v);
    u.mul(v, v, factor);
    if (u.faulted())
        return {0, u.fault()};
    const std::optional<std::int64_t> level = u.trunc(v);
    if (!level)
        return {0, u.fault()};
    return {static_cast<std::uint8_t>(static_cast<std::uint64_t>(*level) & 0xFF), FpFault::None};
}

// (a - b) / d, or a + b, stored as a double.
double storedQuotient(Unit &u, double a, double b, std::int32_t d)
{
    Number na, nb, nd;
    u.set(na, a);
    u.set(nb, b);
    u.set(nd, std::int64_t{d});
    u.sub(na, na, nb);
    u.div(na, na, nd);
    return u.store(na);
}

double storedSum(Unit &u, double a, double b, int sign)
{
    Number na, nb;
    u.set(na, a);
    u.set(nb, b);
    if (sign > 0)
        u.add(na, na, nb);
    else
        u.sub(na, na, nb);
    return u.store(na);
}

} // namespace

Step step(std::int32_t kind, double zr, double zi, double cr, double ci)
{
    Unit unit;
    Orbit orbit(unit);
    orbit.step(kind, zr, zi, cr, ci);
    return {zr, zi, unit.fault(), unit.raised()};
}

Count escapeCount(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations)
{
    Unit unit;
    Orbit orbit(unit);
    return orbit.count(kind, x, y, cr, ci, iterations);
}

Grey greyLevel(std::int32_t n, std::int32_t iterations)
{
    Unit unit;
    return grey(unit, n, iterations);
}

Picture picture(const PictureParams &v)
{
    Picture p;
    Unit steps;
    const double dx = storedQuotient(steps, v.re_max, v.re_min, v.width);
    const double dy = steps.faulted() ? 0 : storedQuotient(steps, v.im_max, v.im_min, v.height);
    if (steps.faulted()) {
        p.fault = steps.fault();
        return p;
    }
    Number q, hundred, rowIndex, barValue;
    steps.set(hundred, 100.0);
    steps.set(rowIndex, std::int64_t{v.height});
    steps.div(q, hundred, rowIndex);
    steps.set(q, steps.store(q));
    if (v.kind != kJulia && v.kind != kMandelbrot2 && v.kind != kMandelbrot3)
        return p;
    p.drawn = true;

    p.grey.assign(static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height), 0);
    Unit unit;
    Orbit orbit(unit);
    double y = v.im_max;
    for (std::int32_t i = 0; i < v.height; ++i) {
        double x = v.re_min;
        for (std::int32_t j = 0; j < v.width; ++j) {
            const Count c = orbit.count(v.kind, x, y, v.re_c, v.im_c, v.iterations);
            if (c.fault != FpFault::None) {
                p.fault = c.fault;
                return p;
            }
            const Grey g = grey(unit, c.n, v.iterations);
            if (g.fault != FpFault::None) {
                p.fault = g.fault;
                return p;
            }
            p.grey[static_cast<std::size_t>(i) * v.width + j] = g.g;
            ++p.pixels;
            x = storedSum(unit, x, dx, +1);
            if (unit.faulted()) {
                p.fault = unit.fault();
                return p;
            }
        }
        y = storedSum(unit, y, dy, -1);
        if (unit.faulted()) {
            p.fault = unit.fault();
            return p;
        }
        steps.set(rowIndex, std::int64_t{i});
        steps.mul(barValue, rowIndex, q);
        p.bars.push_back(static_cast<std::int32_t>(steps.trunc(barValue).value_or(-1)));
    }
    return p;
}

} // namespace moravel::test::oracle
