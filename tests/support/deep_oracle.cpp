/*
 * Counts one pixel's iterations directly in MPFR. The pixel's offset is formed first, with its
 * roundings to 53 bits, then added to the centre at the caller's precision; the orbit runs from
 * there until its squared modulus reaches the escape value or the iterations run out. Nothing is
 * kept between calls, so the view's texts are read again for each pixel.
 */
#include "tests/support/deep_oracle.h"

#include <mpfr.h>

#include <stdexcept>

namespace moravel::test {

namespace {

class Big {
public:
    explicit Big(long precision) { mpfr_init2(v, precision); }
    ~Big() { mpfr_clear(v); }
    Big(const Big &) = delete;
    Big &operator=(const Big &) = delete;
    mpfr_t v;
};

void readInto(mpfr_t target, const std::string &text)
{
    if (mpfr_set_str(target, text.c_str(), 10, MPFR_RNDN) != 0 && !mpfr_number_p(target))
        throw std::invalid_argument("not a number: " + text);
}

// A pixel's delta: k s rounded once to 53 bits, then halved; s = 4 / (zoom H)
// rounded once to 53 bits (formed at 512 bits first, far beyond any double
// rounding that could matter).
void pixelDelta(mpfr_t delta, const DeepOracleView &view, long k)
{
    Big zoom(512), s512(512), s(53);
    readInto(zoom.v, view.zoom);
    mpfr_mul_si(s512.v, zoom.v, view.height, MPFR_RNDN);
    mpfr_si_div(s512.v, 4, s512.v, MPFR_RNDN);
    mpfr_set(s.v, s512.v, MPFR_RNDN);
    Big product(53);
    mpfr_mul_si(product.v, s.v, k, MPFR_RNDN);
    // Halving only lowers the exponent, so it adds no second rounding to the product.
    mpfr_div_2ui(product.v, product.v, 1, MPFR_RNDN);
    mpfr_set(delta, product.v, MPFR_RNDN);
}

} // namespace

std::int32_t deepOracleCount(const DeepOracleView &view, std::int32_t i, std::int32_t j, long precision)
{
    Big dre(precision), dim(precision), pre(precision), pim(precision);
    // k counts half pixels from the view's middle to the pixel's centre: a width of 4 gives -3,
    // -1, 1, 3. Rows run the other way, so row 0 has the largest imaginary part.
    pixelDelta(dre.v, view, 2L * i + 1 - view.width);
    pixelDelta(dim.v, view, static_cast<long>(view.height) - 2L * j - 1);
    Big centre(precision + 64);
    readInto(centre.v, view.centreRe);
    mpfr_add(pre.v, centre.v, dre.v, MPFR_RNDN);
    readInto(centre.v, view.centreIm);
    mpfr_add(pim.v, centre.v, dim.v, MPFR_RNDN);

    Big zr(precision), zi(precision), cr(precision), ci(precision), a(precision), b(precision), t(precision),
        u(precision), m(precision);
    // A Julia orbit starts at the pixel with the view's c, and a start already outside counts 0.
    // The other kinds start at 0 and take the pixel as c.
    if (view.kind == 0) {
        mpfr_set(zr.v, pre.v, MPFR_RNDN);
        mpfr_set(zi.v, pim.v, MPFR_RNDN);
        mpfr_set_d(cr.v, view.re_c, MPFR_RNDN);
        mpfr_set_d(ci.v, view.im_c, MPFR_RNDN);
        mpfr_sqr(a.v, zr.v, MPFR_RNDN);
        mpfr_sqr(b.v, zi.v, MPFR_RNDN);
        mpfr_add(m.v, a.v, b.v, MPFR_RNDN);
        if (view.iterations < 1 || mpfr_cmp_d(m.v, view.escape) >= 0)
            return 0;
    } else {
        mpfr_set_zero(zr.v, 1);
        mpfr_set_zero(zi.v, 1);
        mpfr_set(cr.v, pre.v, MPFR_RNDN);
        mpfr_set(ci.v, pim.v, MPFR_RNDN);
    }
    for (std::int32_t n = 1; n <= view.iterations; ++n) {
        mpfr_sqr(a.v, zr.v, MPFR_RNDN);
        mpfr_sqr(b.v, zi.v, MPFR_RNDN);
        if (view.kind == 1) {
            // zi is overwritten before zr, which works because a and b already hold the squares of
            // both old parts.
            mpfr_mul(t.v, zr.v, zi.v, MPFR_RNDN);
            mpfr_mul_2ui(zi.v, t.v, 1, MPFR_RNDN);
            mpfr_add(zi.v, zi.v, ci.v, MPFR_RNDN);
            mpfr_sub(zr.v, a.v, b.v, MPFR_RNDN);
            mpfr_add(zr.v, zr.v, cr.v, MPFR_RNDN);
        } else {
            // z^3 = (zr^3 - 3 zr zi^2) + i (3 zr^2 zi - zi^3)
            mpfr_mul_ui(t.v, b.v, 3, MPFR_RNDN);
            mpfr_sub(t.v, a.v, t.v, MPFR_RNDN);
            mpfr_mul(t.v, t.v, zr.v, MPFR_RNDN);
            mpfr_mul_ui(u.v, a.v, 3, MPFR_RNDN);
            mpfr_sub(u.v, u.v, b.v, MPFR_RNDN);
            mpfr_mul(u.v, u.v, zi.v, MPFR_RNDN);
            mpfr_add(zr.v, t.v, cr.v, MPFR_RNDN);
            mpfr_add(zi.v, u.v, ci.v, MPFR_RNDN);
        }
        mpfr_sqr(a.v, zr.v, MPFR_RNDN);
        mpfr_sqr(b.v, zi.v, MPFR_RNDN);
        mpfr_add(m.v, a.v, b.v, MPFR_RNDN);
        // The squared modulus is compared with escape as given. The step that leaves is not
        // counted: for kind 1, c = 1 and escape 2, z goes 1, 2 and m goes 1, 4, so the result is
        // 1. An escaping orbit thus gives at most iterations - 1, distinct from the full count
        // below.
        if (mpfr_cmp_d(m.v, view.escape) >= 0)
            return n - 1;
    }
    return view.iterations;
}

} // namespace moravel::test
