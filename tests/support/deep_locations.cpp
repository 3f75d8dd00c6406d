/*
 * Works out, as decimal text, points where deep views keep showing structure. One kind is returned
 * as exact literals; the others come from a closed-form square root or from Newton's method, both
 * run in MPFR with 64 bits beyond the caller's request so that their rounding errors stay below
 * it, and are then printed.
 */
#include "tests/support/deep_locations.h"

#include <mpfr.h>

#include <cmath>
#include <memory>

namespace moravel::test {

namespace {

struct Complex {
    explicit Complex(long bits)
    {
        mpfr_init2(re, bits);
        mpfr_init2(im, bits);
    }
    ~Complex()
    {
        mpfr_clear(re);
        mpfr_clear(im);
    }
    Complex(const Complex &) = delete;
    mpfr_t re, im;
};

std::string decimal(mpfr_srcptr value, long bits)
{
    // 0.30103 is log10(2), so this turns bits into decimal digits with ten to spare: 164 bits give
    // 49 + 10 = 59 digits after the point.
    const auto digits = static_cast<std::size_t>(static_cast<double>(bits) * 0.30103) + 10;
    char *text = nullptr;
    mpfr_asprintf(&text, "%.*Re", static_cast<int>(digits), value);
    std::string result(text);
    mpfr_free_str(text);
    return result;
}

// sqrt(a + i b), the root with a non-negative real part.
void complexSqrt(Complex &out, mpfr_srcptr a, mpfr_srcptr b, long bits)
{
    mpfr_t r, t;
    mpfr_inits2(bits, r, t, static_cast<mpfr_ptr>(nullptr));
    // With r = |a + ib|, the parts are sqrt((r + a) / 2) and sqrt((r - a) / 2), the second given
    // b's sign. For a = -1.5 and b = 0.866, r is 1.732 and the root 0.3406 + 1.2712 i. Both a and
    // b are still read after out is first written, so neither may be a part of out.
    mpfr_hypot(r, a, b, MPFR_RNDN);
    mpfr_add(t, r, a, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sqrt(out.re, t, MPFR_RNDN);
    mpfr_sub(t, r, a, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sqrt(out.im, t, MPFR_RNDN);
    if (mpfr_sgn(b) < 0)
        mpfr_neg(out.im, out.im, MPFR_RNDN);
    mpfr_clears(r, t, static_cast<mpfr_ptr>(nullptr));
}

// Newton's method on z^3 - z + c = 0 from z = 1: the fixed point of z^3 + c.
void juliaFixedPoint(Complex &z, long bits)
{
    mpfr_t cr, ci, ar, ai, fr, fi, dr, di, t, u, n;
    mpfr_inits2(bits, cr, ci, ar, ai, fr, fi, dr, di, t, u, n, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(cr, kLocationJuliaRe, MPFR_RNDN);
    mpfr_set_d(ci, kLocationJuliaIm, MPFR_RNDN);
    mpfr_set_ui(z.re, 1, MPFR_RNDN);
    mpfr_set_ui(z.im, 0, MPFR_RNDN);
    // Quadratic convergence: log2(bits) + a margin of steps.
    const int steps = static_cast<int>(std::log2(static_cast<double>(bits))) + 30;
    // The number of steps is fixed, with no test for convergence: 164 bits give 7 + 30 = 37. The
    // first step has f = c and f' = 2, and moves z from 1 to 1 - c / 2 = 1.2 - 0.3 i.
    for (int k = 0; k < steps; ++k) {
        // a = z^2
        mpfr_sqr(t, z.re, MPFR_RNDN);
        mpfr_sqr(u, z.im, MPFR_RNDN);
        mpfr_sub(ar, t, u, MPFR_RNDN);
        mpfr_mul(ai, z.re, z.im, MPFR_RNDN);
        mpfr_mul_2ui(ai, ai, 1, MPFR_RNDN);
        // f = z a - z + c
        mpfr_mul(t, z.re, ar, MPFR_RNDN);
        mpfr_mul(u, z.im, ai, MPFR_RNDN);
        mpfr_sub(fr, t, u, MPFR_RNDN);
        mpfr_sub(fr, fr, z.re, MPFR_RNDN);
        mpfr_add(fr, fr, cr, MPFR_RNDN);
        mpfr_mul(t, z.re, ai, MPFR_RNDN);
        mpfr_mul(u, z.im, ar, MPFR_RNDN);
        mpfr_add(fi, t, u, MPFR_RNDN);
        mpfr_sub(fi, fi, z.im, MPFR_RNDN);
        mpfr_add(fi, fi, ci, MPFR_RNDN);
        // f' = 3 a - 1
        mpfr_mul_ui(dr, ar, 3, MPFR_RNDN);
        mpfr_sub_ui(dr, dr, 1, MPFR_RNDN);
        mpfr_mul_ui(di, ai, 3, MPFR_RNDN);
        // z -= f / f'
        mpfr_sqr(n, dr, MPFR_RNDN);
        mpfr_sqr(t, di, MPFR_RNDN);
        mpfr_add(n, n, t, MPFR_RNDN);
        // The quotient is f times the conjugate of f', over n = |f'|^2. Both are held apart from
        // z, so changing z.re first does not disturb the step of z.im.
        mpfr_mul(t, fr, dr, MPFR_RNDN);
        mpfr_mul(u, fi, di, MPFR_RNDN);
        mpfr_add(t, t, u, MPFR_RNDN);
        mpfr_div(t, t, n, MPFR_RNDN);
        mpfr_sub(z.re, z.re, t, MPFR_RNDN);
        mpfr_mul(t, fi, dr, MPFR_RNDN);
        mpfr_mul(u, fr, di, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_div(t, t, n, MPFR_RNDN);
        mpfr_sub(z.im, z.im, t, MPFR_RNDN);
    }
    mpfr_clears(cr, ci, ar, ai, fr, fi, dr, di, t, u, n, static_cast<mpfr_ptr>(nullptr));
}

} // namespace

BoundaryPoint boundaryPoint(std::int32_t kind, long bits)
{
    if (kind == 1)
        return {"0", "1"};
    const long work = bits + 64;
    Complex point(work);
    if (kind == 2) {
        // w - 1 = -3/2 + i sqrt(3) / 2
        mpfr_t a, b;
        mpfr_inits2(work, a, b, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_d(a, -1.5, MPFR_RNDN);
        mpfr_sqrt_ui(b, 3, MPFR_RNDN);
        mpfr_div_2ui(b, b, 1, MPFR_RNDN);
        complexSqrt(point, a, b, work);
        mpfr_clears(a, b, static_cast<mpfr_ptr>(nullptr));
    } else {
        juliaFixedPoint(point, work);
    }
    return {decimal(point.re, work), decimal(point.im, work)};
}

} // namespace moravel::test
