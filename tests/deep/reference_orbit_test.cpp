// The reference orbits: short ones worked out by hand, with the escape at
// the first value whose |Z|^2 reaches the bound, and long ones against a
// second account of the written sequence of MPFR operations, value for
// value after rounding into each form.

#include "deep/reference_orbit.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cstring>

namespace moravel::deep {
namespace {

DecimalNumber number(const char *text) { return *readDecimal(text).number; }

DeepSetup setUp(std::int32_t kind, const char *re, const char *im, const char *zoom, std::int32_t iterations,
                double escape, double cr = 0, double ci = 0)
{
    DeepView view;
    view.kind = kind;
    view.location.centre = {number(re), number(im)};
    view.location.zoom = number(zoom);
    view.location.escape = escape;
    view.iterations = iterations;
    view.re_c = cr;
    view.im_c = ci;
    view.width = view.height = 16;
    return std::get<DeepSetup>(setUpDeepView(view));
}

TEST(ReferenceOrbit, HoldsTheValuesUpToTheFirstEscape)
{
    const struct {
        std::int32_t kind;
        const char *re;
        const char *im;
        std::int32_t iterations;
        double escape;
        std::vector<double> re_values;
        std::vector<double> im_values;
    } cases[] = {
        // c = 1: 0, 1, 2; |2|^2 = 4 reaches both bounds.
        {kMandelbrot2, "1", "0", 100, 4, {0, 1, 2}, {0, 0, 0}},
        {kMandelbrot2, "1", "0", 100, 2, {0, 1, 2}, {0, 0, 0}},
        // c = 1/2: 0, 0.5, 0.75, 1.0625, 1.62890625, 3.1533... (9.94 >= 4)
        {kMandelbrot2, "0.5", "0", 100, 4, {0, 0.5, 0.75, 1.0625, 1.62890625, 1.62890625 * 1.62890625 + 0.5}, {0, 0, 0, 0, 0, 0}},
        // c = -1 never escapes: N steps, N + 1 values.
        {kMandelbrot2, "-1", "0", 5, 4, {0, -1, 0, -1, 0, -1}, {0, 0, 0, 0, 0, 0}},
        // c = i: 0, i, -1 + i, -i, -1 + i: |-1 + i|^2 = 2 reaches the bound 2.
        {kMandelbrot2, "0", "1", 10, 2, {0, 0, -1}, {0, 1, 1}},
        {kMandelbrot2, "0", "1", 4, 4, {0, 0, -1, 0, -1}, {0, 1, 1, -1, 1}},
        // z^3 + 1/2: 0, 0.5, 0.625, 0.744140625
        {kMandelbrot3, "0.5", "0", 3, 4, {0, 0.5, 0.625, 0.744140625}, {0, 0, 0, 0}},
        // N < 1: Z_0 alone.
        {kMandelbrot2, "0.5", "0", 0, 4, {0}, {0}},
        {kMandelbrot2, "0.5", "0", -7, 4, {0}, {0}},
    };
    for (const auto &c : cases) {
        const ReferenceOrbits<double> orbits = referenceOrbits<double>(setUp(c.kind, c.re, c.im, "1", c.iterations, c.escape), nullptr);
        EXPECT_EQ(orbits.main.re, c.re_values) << c.re << " " << c.im << " N " << c.iterations << " E " << c.escape;
        EXPECT_EQ(orbits.main.im, c.im_values) << c.re << " " << c.im;
        EXPECT_TRUE(orbits.critical.re.empty());
    }
}

TEST(ReferenceOrbit, OfTheJuliaSetStartsAtTheReferencePointAndAtZero)
{
    // z^3 + c with c = 1/2: from 1, 1.5, 3.875 (|3.875|^2 >= 4); from 0, 0.5, 0.625, ...
    const ReferenceOrbits<double> orbits = referenceOrbits<double>(setUp(kJulia, "1", "0", "1", 3, 4, 0.5, 0), nullptr);
    EXPECT_EQ(orbits.main.re, (std::vector<double>{1, 1.5, 3.875}));
    EXPECT_EQ(orbits.critical.re, (std::vector<double>{0, 0.5, 0.625, 0.744140625}));
    // A start outside the bound: the orbit is Z_0 alone.
    const ReferenceOrbits<double> outside = referenceOrbits<double>(setUp(kJulia, "3", "0", "1", 3, 4, 0.5, 0), nullptr);
    EXPECT_EQ(outside.main.re, (std::vector<double>{3}));
}

// The written sequence, a second time: at precision p, each operation
// rounded to nearest, for z^2 + c or z^3 + c from (zr, zi).
struct Account {
    explicit Account(long p)
    {
        for (mpfr_ptr v : {zr, zi, a, b, t, u, cr, ci, m})
            mpfr_init2(v, p);
    }
    ~Account()
    {
        for (mpfr_ptr v : {zr, zi, a, b, t, u, cr, ci, m})
            mpfr_clear(v);
    }
    void step(bool square)
    {
        mpfr_sqr(a, zr, MPFR_RNDN);
        mpfr_sqr(b, zi, MPFR_RNDN);
        if (square) {
            mpfr_mul(u, zr, zi, MPFR_RNDN);
            mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
            mpfr_add(zi, u, ci, MPFR_RNDN);
            mpfr_sub(t, a, b, MPFR_RNDN);
            mpfr_add(zr, t, cr, MPFR_RNDN);
        } else {
            mpfr_mul_ui(t, b, 3, MPFR_RNDN);
            mpfr_sub(t, a, t, MPFR_RNDN);
            mpfr_mul(t, zr, t, MPFR_RNDN);
            mpfr_mul_ui(u, a, 3, MPFR_RNDN);
            mpfr_sub(u, u, b, MPFR_RNDN);
            mpfr_mul(u, zi, u, MPFR_RNDN);
            mpfr_add(zr, t, cr, MPFR_RNDN);
            mpfr_add(zi, u, ci, MPFR_RNDN);
        }
    }
    mpfr_t zr, zi, a, b, t, u, cr, ci, m;
};

TEST(ReferenceOrbit, IsTheWrittenSequenceRoundedIntoEachForm)
{
    // Near the boundaries, where the orbits wander long: z^2 + c near the
    // seahorse valley (escapes after some hundred steps), z^3 + c at the
    // cusp 2 / (3 sqrt 3), where it creeps towards the parabolic point.
    const struct {
        std::int32_t kind;
        const char *re;
        const char *im;
    } points[] = {{kMandelbrot2, "-0.74364388703715870475219150611477264975", "0.13182590420531198049241904162633015898"},
                  {kMandelbrot3, "0.38490017945975050967276585366797163709840", "0"}};
    for (const auto &[kind, re, im] : points) {
        const DeepSetup setup = setUp(kind, re, im, "1e30", 3000, 4);
        const ReferenceOrbits<double> asDouble = referenceOrbits<double>(setup, nullptr);
        const ReferenceOrbits<long double> asExtended = referenceOrbits<long double>(setup, nullptr);
        const ReferenceOrbits<WideReal> asWide = referenceOrbits<WideReal>(setup, nullptr);
        Account z(setup.precision);
        mpfr_set_zero(z.zr, 1);
        mpfr_set_zero(z.zi, 1);
        mpfr_set_str(z.cr, re, 10, MPFR_RNDN);
        mpfr_set_str(z.ci, im, 10, MPFR_RNDN);
        ASSERT_GT(asDouble.main.last(), 100) << kind;
        ASSERT_EQ(asExtended.main.last(), asDouble.main.last());
        ASSERT_EQ(asWide.main.last(), asDouble.main.last());
        for (std::int64_t k = 0; k <= asDouble.main.last(); ++k) {
            const auto at = static_cast<std::size_t>(k);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(asDouble.main.re[at]), std::bit_cast<std::uint64_t>(mpfr_get_d(z.zr, MPFR_RNDN))) << k;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(asDouble.main.im[at]), std::bit_cast<std::uint64_t>(mpfr_get_d(z.zi, MPFR_RNDN))) << k;
            const long double extended = mpfr_get_ld(z.zr, MPFR_RNDN);
            ASSERT_EQ(std::memcmp(&asExtended.main.re[at], &extended, 10), 0) << k;
            long exponent = 0;
            const double d = mpfr_get_d_2exp(&exponent, z.zi, MPFR_RNDN);
            if (d != 0) {
                ASSERT_EQ(asWide.main.im[at].mantissa, 2 * d) << k;
                ASSERT_EQ(asWide.main.im[at].exponent, exponent - 1) << k;
            }
            if (k < asDouble.main.last()) {
                // Inside the bound until the last value.
                mpfr_sqr(z.a, z.zr, MPFR_RNDN);
                mpfr_sqr(z.b, z.zi, MPFR_RNDN);
                mpfr_add(z.m, z.a, z.b, MPFR_RNDN);
                ASSERT_LT(mpfr_cmp_d(z.m, 4), 0) << k;
                z.step(kind == kMandelbrot2);
            }
        }
        // The last value reached the bound, or it is the N-th.
        mpfr_sqr(z.a, z.zr, MPFR_RNDN);
        mpfr_sqr(z.b, z.zi, MPFR_RNDN);
        mpfr_add(z.m, z.a, z.b, MPFR_RNDN);
        EXPECT_TRUE(mpfr_cmp_d(z.m, 4) >= 0 || asDouble.main.last() == 3000) << kind;
    }
}

TEST(ReferenceOrbit, StopsWhenAskedTo)
{
    std::atomic<bool> stop{true};
    const DeepSetup setup = setUp(kMandelbrot2, "-1", "0", "1", 100000, 4);
    EXPECT_TRUE(referenceOrbits<double>(setup, &stop).main.re.empty());
    stop = false;
    EXPECT_EQ(referenceOrbits<double>(setup, &stop).main.last(), 100000);
}

} // namespace
} // namespace moravel::deep
