// A deep view's set-up by the written rules: the spacing rounded once from
// the exact zoom, the precision from the zoom's exponent, the form of the
// deltas from the spacing, the offset of the centre from the reference
// point, the bound of the pixels' delta c, and the views refused.

#include "deep/deep_setup.h"

#include <gtest/gtest.h>
#include <mpfr.h>

namespace moravel::deep {
namespace {

DecimalNumber number(const char *text) { return *readDecimal(text).number; }

DeepView viewAt(const char *re, const char *im, const char *zoom, std::int32_t width = 640, std::int32_t height = 360)
{
    DeepView view;
    view.kind = kMandelbrot2;
    view.location.centre = {number(re), number(im)};
    view.location.zoom = number(zoom);
    view.width = width;
    view.height = height;
    return view;
}

DeepSetup setUp(const DeepView &view)
{
    auto setup = setUpDeepView(view);
    if (const auto *problem = std::get_if<std::string>(&setup))
        ADD_FAILURE() << *problem;
    return std::get<DeepSetup>(setup);
}

// s = 4 / (zoom * H) at 2000 bits, then rounded to 53: a second way to round it.
void independentSpacing(mpfr_t s53, const char *zoom, long height)
{
    mpfr_t z, s;
    mpfr_inits2(2000, z, s, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(z, zoom, 10, MPFR_RNDN);
    mpfr_mul_si(s, z, height, MPFR_RNDN);
    mpfr_si_div(s, 4, s, MPFR_RNDN);
    mpfr_set(s53, s, MPFR_RNDN);
    mpfr_clears(z, s, static_cast<mpfr_ptr>(nullptr));
}

TEST(DeepSetup, SpacingIsFourOverZoomTimesHeightRoundedOnce)
{
    const struct {
        const char *zoom;
        std::int32_t height;
    } cases[] = {{"1", 360}, {"1", 3}, {"1e1000", 1080}, {"2.56203307883E157", 1080}, {"3", 7},
                 {"0.1", 1}, {"1e-12", 999}, {"7.0000000000000000000000000001e300", 1023}, {"1e100000", 256}};
    for (const auto &c : cases) {
        const DeepSetup setup = setUp(viewAt("0", "0", c.zoom, 100, c.height));
        mpfr_t expected, got;
        mpfr_init2(expected, 53);
        mpfr_init2(got, 53);
        independentSpacing(expected, c.zoom, c.height);
        mpfr_set_d(got, setup.spacing.mantissa, MPFR_RNDN);
        mpfr_mul_2si(got, got, static_cast<long>(setup.spacing.exponent), MPFR_RNDN);
        EXPECT_TRUE(mpfr_equal_p(got, expected)) << c.zoom << " " << c.height;
        mpfr_clears(expected, got, static_cast<mpfr_ptr>(nullptr));
    }
}

TEST(DeepSetup, PrecisionAndFormFollowTheZoomAndSpacing)
{
    const struct {
        const char *zoom;
        std::int32_t height;
        mpfr_prec_t precision;
        DeltaForm form;
    } cases[] = {
        // 64 bits more than the zoom's exponent, rounded up to 64.
        {"1", 360, 128, DeltaForm::Double},        // 1 = 0.5 * 2^1: 1 + 64 bits
        {"0.5", 360, 64, DeltaForm::Double},       // exponent 0
        {"1e-10", 360, 64, DeltaForm::Double},     // below 1: 64 bits
        {"1.844674407370955e19", 1, 128, DeltaForm::Double},      // below 2^64 after rounding to 53 bits
        {"1.8446744073709551615e19", 1, 192, DeltaForm::Double},  // 2^64 - 1 rounds to 2^64
        {"1.8446744073709551616e19", 1, 192, DeltaForm::Double},  // 2^64: exponent 65
        // s = 2^-100 is the last of the double form; just below it, extended.
        {"1267650600228228275596796362752", 4, 192, DeltaForm::Double},
        {"1267650600228230527396610048000", 4, 192, DeltaForm::Extended},
        {"1e50", 1080, 256, DeltaForm::Extended},
        {"2.56203307883E157", 1080, 640, DeltaForm::Extended},
        {"1e1000", 1080, 3392, DeltaForm::Extended},
        {"1e4800", 1080, 16064, DeltaForm::Extended},
        {"1e4900", 1080, 16384, DeltaForm::Wide},
    };
    for (const auto &c : cases) {
        const DeepSetup setup = setUp(viewAt("0", "0", c.zoom, 100, c.height));
        EXPECT_EQ(setup.precision, c.precision) << c.zoom;
        EXPECT_EQ(setup.form, c.form) << c.zoom;
    }
}

TEST(DeepSetup, OffsetIsTheCentreLessTheReferencePointRoundedOnce)
{
    // A centre of more digits than the precision: the reference point is it
    // rounded to 128 bits, the offset what that rounding left, to 53 bits.
    const char *centre = "0.1000000000000000000000000000000000000000000000000000000000000000000000000000000001";
    const DeepSetup setup = setUp(viewAt(centre, "-2", "1"));
    // 4000 bits stand for the exact decimal, far past any rounding that matters.
    mpfr_t exact, rounded, offset;
    mpfr_init2(exact, 4000);
    mpfr_init2(rounded, 128);
    mpfr_init2(offset, 53);
    mpfr_set_str(exact, centre, 10, MPFR_RNDN);
    mpfr_set(rounded, exact, MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(rounded, setup.referenceRe->get()));
    mpfr_sub(offset, exact, rounded, MPFR_RNDN);
    mpfr_t got;
    mpfr_init2(got, 53);
    mpfr_set_d(got, setup.offset[0].mantissa, MPFR_RNDN);
    mpfr_mul_2si(got, got, static_cast<long>(setup.offset[0].exponent), MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(got, offset));
    // -2 is exact at any precision: no offset.
    EXPECT_TRUE(wide::isZero(setup.offset[1]));
    mpfr_clears(exact, rounded, offset, got, static_cast<mpfr_ptr>(nullptr));

    // A reference point of its own: the offset is the whole difference.
    DeepView shared = viewAt("0.25", "0.5", "1e30");
    shared.location.reference = {{number("0.25"), number("0.49")}};
    const DeepSetup sharedSetup = setUp(shared);
    EXPECT_TRUE(wide::isZero(sharedSetup.offset[0]));
    mpfr_init2(got, 53);
    mpfr_set_d(got, sharedSetup.offset[1].mantissa, MPFR_RNDN);
    mpfr_mul_2si(got, got, static_cast<long>(sharedSetup.offset[1].exponent), MPFR_RNDN);
    EXPECT_EQ(mpfr_cmp_d(got, 0.01), 0);  // 0.5 - 0.49 to the nearest double
    mpfr_clear(got);
}

TEST(DeepSetup, BoundsEveryPixelsDeltaC)
{
    // W s and H s below 2^(b - 2), so the sum of |o|, (W/2) s and (H/2) s is below 2^b.
    // s = 1/64 < 2^-5 and W < 2^9: W s < 2^4, b = 4 + 2.
    const DeepSetup square = setUp(viewAt("0", "0", "1", 256, 256));
    EXPECT_EQ(square.boundExponent, 6);
    const DeepSetup narrow = setUp(viewAt("0", "0", "1", 255, 256));
    EXPECT_EQ(narrow.boundExponent, 6);
    const DeepSetup wider = setUp(viewAt("0", "0", "1", 512, 256));  // W < 2^10
    EXPECT_EQ(wider.boundExponent, 7);
    DeepView far = viewAt("0", "0", "1e20", 10, 10);
    far.location.reference = {{number("0"), number("1e-5")}};         // |o| = 1e-5 < 2^-16
    EXPECT_EQ(setUp(far).boundExponent, -14);
}

TEST(DeepSetup, RefusesViewsItCannotDraw)
{
    const struct {
        DeepView view;
        const char *problem;
    } cases[] = {
        {viewAt("0", "0", "0"), "the zoom must be positive"},
        {viewAt("0", "0", "-1e10"), "the zoom must be positive"},
        {viewAt("0", "0", "1e100001"), "the zoom is beyond the deepest the arithmetic draws (about 1e100000)"},
        {viewAt("0", "0", "1e-13"), "the zoom is below the widest the arithmetic draws (2^-41)"},
        {viewAt("3e18", "0", "1"), "the view reaches points of 2^62 or more in size"},
        {viewAt("0", "0", "1e-12", 1000000, 1), "the view reaches points of 2^62 or more in size"},
    };
    for (const auto &c : cases) {
        const auto setup = setUpDeepView(c.view);
        ASSERT_TRUE(std::holds_alternative<std::string>(setup)) << c.problem;
        EXPECT_EQ(std::get<std::string>(setup), c.problem);
    }
    for (const double escape : {0.0, -4.0, 0x1p129, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}) {
        DeepView view = viewAt("0", "0", "1");
        view.location.escape = escape;
        const auto setup = setUpDeepView(view);
        ASSERT_TRUE(std::holds_alternative<std::string>(setup)) << escape;
        EXPECT_EQ(std::get<std::string>(setup), "the escape bound must be a number above 0 and at most 2^128");
    }
    DeepView julia = viewAt("0", "0", "1");
    julia.kind = kJulia;
    julia.re_c = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(std::holds_alternative<std::string>(setUpDeepView(julia)));
    EXPECT_EQ(std::get<std::string>(setUpDeepView(julia)), "c must be a finite number below 2^62 in size for a deep view");
}

} // namespace
} // namespace moravel::deep
