// The wide form against MPFR: every operation is the exact result rounded
// once to 53 bits, to nearest with ties to even, with an exponent that
// neither overflows nor underflows; zeros keep IEEE's signs.

#include "deep/wide_real.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <random>

namespace moravel::deep {
namespace {

class Exact {
public:
    explicit Exact(const WideReal &a)
    {
        mpfr_init2(v, 53);
        mpfr_set_d(v, a.mantissa, MPFR_RNDN);
        if (!wide::isZero(a))
            mpfr_mul_2si(v, v, static_cast<long>(a.exponent), MPFR_RNDN);
    }
    Exact() { mpfr_init2(v, 53); }
    ~Exact() { mpfr_clear(v); }
    Exact(const Exact &) = delete;
    mpfr_t v;
};

// Whether the wide value is the MPFR value, a zero's sign included, and in its normal form.
::testing::AssertionResult same(const WideReal &got, const Exact &want)
{
    const Exact mine(got);
    const bool normal = wide::isZero(got) ? got.exponent == WideReal::kZeroExponent
                                          : std::fabs(got.mantissa) >= 1 && std::fabs(got.mantissa) < 2;
    if (mpfr_equal_p(mine.v, want.v) && mpfr_signbit(mine.v) == mpfr_signbit(want.v) && normal)
        return ::testing::AssertionSuccess();
    char text[200];
    mpfr_snprintf(text, sizeof text, "%.20Re", want.v);
    return ::testing::AssertionFailure() << "got " << got.mantissa << " * 2^" << got.exponent << ", want " << text;
}

// Operands of every kind: random significands and exponents far apart and
// close together, zeros of both signs, powers of two, halfway cases.
std::vector<WideReal> operands()
{
    std::mt19937_64 random(27);
    std::vector<WideReal> values{{0.0, WideReal::kZeroExponent}, {-0.0, WideReal::kZeroExponent},
                                 {1.0, 0}, {-1.0, 0}, {1.0, -1}, {std::nextafter(2.0, 0.0), 5}};
    for (int k = 0; k < 400; ++k) {
        const std::uint64_t bits = random();
        const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFF) | 0x3FF0000000000000);
        const std::int64_t e = static_cast<std::int64_t>(random() % 6001) - 3000;
        values.push_back({(bits >> 63) ? -m : m, k % 3 == 0 ? e : e % 70});
    }
    return values;
}

TEST(WideReal, SumsAndDifferencesAreRoundedOnce)
{
    const std::vector<WideReal> values = operands();
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); j += 7) {
            const WideReal &a = values[i];
            const WideReal &b = values[(i + j) % values.size()];
            const Exact x(a), y(b);
            Exact sum, difference;
            mpfr_add(sum.v, x.v, y.v, MPFR_RNDN);
            mpfr_sub(difference.v, x.v, y.v, MPFR_RNDN);
            ASSERT_TRUE(same(wide::plus(a, b), sum)) << i << " + " << j;
            ASSERT_TRUE(same(wide::minus(a, b), difference)) << i << " - " << j;
        }
    }
}

TEST(WideReal, SumsAtTheEdgesOfTheGapRound)
{
    // b at 52 to 70 places below a: half a unit in the last place, just
    // above or below it, ties to even on both sides of a power of two.
    for (const double m : {1.0, 1.5, std::nextafter(1.0, 2.0), std::nextafter(2.0, 1.0)}) {
        for (int gap = 50; gap <= 70; ++gap) {
            for (const double bm : {1.0, -1.0, std::nextafter(1.0, 2.0), -std::nextafter(1.0, 2.0), 1.5, -1.5}) {
                const WideReal a{m, 100}, b{bm, 100 - gap};
                const Exact x(a), y(b);
                Exact sum;
                mpfr_add(sum.v, x.v, y.v, MPFR_RNDN);
                ASSERT_TRUE(same(wide::plus(a, b), sum)) << m << " gap " << gap << " " << bm;
                ASSERT_TRUE(same(wide::plus(b, a), sum)) << m << " gap " << gap << " " << bm;
            }
        }
    }
    // Exact cancellation is +0; -0 + -0 is -0.
    EXPECT_FALSE(std::signbit(wide::minus({1.25, 7}, {1.25, 7}).mantissa));
    EXPECT_TRUE(wide::isZero(wide::minus({1.25, 7}, {1.25, 7})));
    EXPECT_TRUE(std::signbit(wide::plus({-0.0, WideReal::kZeroExponent}, {-0.0, WideReal::kZeroExponent}).mantissa));
    EXPECT_FALSE(std::signbit(wide::plus({0.0, WideReal::kZeroExponent}, {-0.0, WideReal::kZeroExponent}).mantissa));
}

TEST(WideReal, ProductsAndQuotientsAreRoundedOnce)
{
    const std::vector<WideReal> values = operands();
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); j += 5) {
            const WideReal &a = values[i];
            const WideReal &b = values[(i + j) % values.size()];
            const Exact x(a), y(b);
            Exact product;
            mpfr_mul(product.v, x.v, y.v, MPFR_RNDN);
            ASSERT_TRUE(same(wide::times(a, b), product)) << i << " * " << j;
            if (!wide::isZero(b)) {
                Exact quotient;
                mpfr_div(quotient.v, x.v, y.v, MPFR_RNDN);
                ASSERT_TRUE(same(wide::divided(a, b), quotient)) << i << " / " << j;
            }
        }
        Exact scaled;
        mpfr_mul_2si(scaled.v, Exact(values[i]).v, -1000, MPFR_RNDN);
        ASSERT_TRUE(same(wide::scaled(values[i], -1000), scaled));
    }
}

TEST(WideReal, ComparesAndConvertsExactly)
{
    const std::vector<WideReal> values = operands();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const WideReal a = wide::absolute(values[i]);
        const WideReal b = wide::absolute(values[(i * 13 + 5) % values.size()]);
        const Exact x(a), y(b);
        EXPECT_EQ(wide::lessNonNegative(a, b), mpfr_less_p(x.v, y.v) != 0) << i;
        EXPECT_FALSE(wide::lessNonNegative(a, a));
        // To a float: MPFR's rounding, overflow and underflow included.
        const float f = wide::toFloat(values[i]);
        const float want = mpfr_get_flt(Exact(values[i]).v, MPFR_RNDN);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(want)) << i;
    }
    // Subnormal doubles come in exactly.
    const double tiny = std::numeric_limits<double>::denorm_min() * 3;
    const WideReal t = wide::fromDouble(tiny);
    EXPECT_EQ(t.mantissa, 1.5);
    EXPECT_EQ(t.exponent, -1073);
    EXPECT_EQ(wide::fromDouble(-6.0).mantissa, -1.5);
    EXPECT_EQ(wide::fromDouble(-6.0).exponent, 2);
    EXPECT_TRUE(wide::isZero(wide::fromDouble(-0.0)));
    EXPECT_TRUE(std::signbit(wide::fromDouble(-0.0).mantissa));
}

} // namespace
} // namespace moravel::deep
