// The path of a zoom video: its doublings, the keyframes' exact zooms, the
// frames' places and sizes, and the iterations' rule, against values worked
// out by hand and exact rationals.

#include "video/zoom_path.h"

#include <gmp.h>
#include <gtest/gtest.h>

namespace moravel::video {
namespace {

// For literals known to be readable: the result is dereferenced without a check.
deep::DecimalNumber decimal(const char *text) { return *deep::readDecimal(text).number; }

// value * 2^k, exactly, as a rational.
void rationalOf(const deep::DecimalNumber &number, std::int64_t power2, mpq_t q)
{
    mpz_t digits, ten;
    mpz_init_set_str(digits, number.digits.c_str(), 10);
    mpz_init(ten);
    // The digits stand behind a decimal point, 0.digits * 10^exponent. Read as a whole number they
    // need the exponent less their count: digits 125 with exponent 3 give 125 * 10^0.
    const std::int64_t power10 = number.exponent - std::int64_t(number.digits.size());
    mpz_ui_pow_ui(ten, 10, static_cast<unsigned long>(power10 < 0 ? -power10 : power10));
    mpq_set_z(q, digits);
    mpq_t scale;
    mpq_init(scale);
    mpq_set_z(scale, ten);
    // The power of ten was built from the absolute value, since GMP takes an unsigned exponent;
    // its sign decides between dividing and multiplying. The power of two below is handled the
    // same way.
    if (power10 < 0)
        mpq_div(q, q, scale);
    else
        mpq_mul(q, q, scale);
    if (power2 >= 0)
        mpq_mul_2exp(q, q, static_cast<mp_bitcnt_t>(power2));
    else
        mpq_div_2exp(q, q, static_cast<mp_bitcnt_t>(-power2));
    // Only the temporaries are cleared; q is initialised and cleared by the caller.
    mpq_clear(scale);
    mpz_clear(digits);
    mpz_clear(ten);
}

TEST(ZoomPath, DoublingsAreTheLeastPowerOfTwoAtOrAboveTheZoom)
{
    // Zooms up to 1 need no doubling, and the count does not go below 0. An exact power of two
    // keeps its own exponent, 1024 giving 10, while 1025 already needs 11.
    const struct {
        const char *zoom;
        std::int64_t doublings;
    } cases[] = {{"0.3", 0}, {"1", 0}, {"1.5", 1}, {"2", 1}, {"1024", 10}, {"1025", 11}, {"1099511627776", 40},
                 // log2(1e50) = 166.096...
                 {"1e50", 167},
                 // 2^40 - 1 and 2^40 + 1
                 {"1099511627775", 40}, {"1099511627777", 41}};
    for (const auto &c : cases)
        EXPECT_EQ(doublingsTo(decimal(c.zoom)), c.doublings) << c.zoom;
}

TEST(ZoomPath, HalvedZoomsAreExact)
{
    EXPECT_EQ(deep::decimalText(*halved(decimal("1024"), 10)), "1");
    EXPECT_EQ(deep::decimalText(*halved(decimal("1e3"), 3)), "125");
    EXPECT_EQ(deep::decimalText(*halved(decimal("3"), 2)), "0.75");
    EXPECT_EQ(deep::decimalText(*halved(decimal("1"), 1)), "0.5");
    for (const char *zoom : {"1e50", "2.56203307883E157", "1e1000"}) {
        const deep::DecimalNumber z = decimal(zoom);
        const std::int64_t m = doublingsTo(z);
        for (const std::int64_t j : {std::int64_t(1), m / 2, m}) {
            const auto half = halved(z, j);
            ASSERT_TRUE(half);
            mpq_t a, b;
            mpq_init(a);
            mpq_init(b);
            // Multiplying back by 2^j must restore the zoom exactly, so a single digit lost in
            // halving would show. mpq_equal needs both fractions in lowest terms, which the mpq
            // arithmetic provides.
            rationalOf(*half, j, a);  // half * 2^j
            rationalOf(z, 0, b);
            EXPECT_TRUE(mpq_equal(a, b)) << zoom << " / 2^" << j;
            mpq_clear(a);
            mpq_clear(b);
        }
    }
    // A result that would grow too long is refused with an empty optional, not rounded.
    EXPECT_FALSE(halved(decimal("1e1000"), 200000));  // 140000 digits and more
}

TEST(ZoomPath, ShrinkScaleIsTwoToTheMinusFractionRounded)
{
    EXPECT_EQ(shrinkScale(0, 7), kScaleOne);
    EXPECT_EQ(shrinkScale(1, 2), 777472127994u);  // 2^40 / sqrt 2 = 777472127993.87
    EXPECT_EQ(shrinkScale(1, 3), 872682957291u);  // 2^40 * 2^(-1/3) = 872682957291.44
    // Only the ratio of step to steps counts: 2/4 and 1/2 give the same scale.
    EXPECT_EQ(shrinkScale(2, 4), shrinkScale(1, 2));
}

TEST(ZoomPath, IterationsGrowByTheWrittenRule)
{
    // The change is shared out evenly over the keyframes or frames: step 1 of 3 from 100 to 1000
    // adds 900 / 3 = 300.
    EXPECT_EQ(iterationsAt(100, 1000, 0, 3), 100);
    EXPECT_EQ(iterationsAt(100, 1000, 1, 3), 400);
    EXPECT_EQ(iterationsAt(100, 1000, 3, 3), 1000);
    EXPECT_EQ(iterationsAt(100, 101, 1, 2), 101);  // half away from zero
    // It is the change that is rounded away from zero, not the result: -0.5 becomes -1, so 99.5
    // goes down to 99.
    EXPECT_EQ(iterationsAt(100, 99, 1, 2), 99);
    EXPECT_EQ(iterationsAt(1000, 100, 1, 2), 550);
    // The largest 32-bit count must come through without overflow.
    EXPECT_EQ(iterationsAt(1, 2147483647, 1, 1), 2147483647);
}

TEST(ZoomPath, FramesLieEvenlyFromTheFirstKeyframeToTheLast)
{
    ZoomDescription d;
    d.target.zoom = decimal("1099511627776");  // 2^40
    d.frames = 300;
    d.startIterations = 200;
    d.endIterations = 3000;
    const ZoomPath path(d);
    ASSERT_EQ(path.doublings(), 40);
    EXPECT_EQ(path.frame(0).keyframe, 0);
    EXPECT_EQ(path.frame(0).step, 0);
    // Frame i lies i * 40 / 299 doublings along: the quotient is its keyframe and the remainder
    // its step. The last frame therefore falls exactly on keyframe 40 and needs no keyframe 41.
    EXPECT_EQ(path.frame(299).keyframe, 40);
    EXPECT_EQ(path.frame(299).step, 0);
    // 40 * 15 = 600 = 2 * 299 + 2.
    EXPECT_EQ(path.frame(15).keyframe, 2);
    EXPECT_EQ(path.frame(15).step, 2);
    EXPECT_EQ(path.frame(15).scale, shrinkScale(2, 299));
    EXPECT_EQ(deep::decimalText(*path.keyframeZoom(0)), "1");
    EXPECT_EQ(deep::decimalText(*path.keyframeZoom(1)), "2");
    EXPECT_EQ(path.keyframeFactor(), 4);
    // Every keyframe has at least the iterations of every frame that uses it.
    for (std::int32_t i = 0; i < d.frames; ++i) {
        const FramePlace place = path.frame(i);
        EXPECT_LE(place.iterations, path.keyframeIterations(place.keyframe)) << i;
        // Between keyframes a frame also draws on the next one. On a keyframe it does not, and
        // after the last there is none to ask for.
        if (place.step > 0) {
            EXPECT_LE(place.iterations, path.keyframeIterations(place.keyframe + 1)) << i;
        }
        if (i > 0) {
            // The iterations rise from 200 to 3000 here, so no frame may have fewer than the one
            // before it.
            EXPECT_GE(place.iterations, path.frame(i - 1).iterations);
        }
    }
    EXPECT_EQ(path.frame(299).iterations, 3000);
    EXPECT_EQ(path.frame(0).iterations, 200);
}

// The twenty digits are those of the factor: 8 * 1.4142135623730950488 is 11.3137084989847603904,
// which has 21.
TEST(ZoomPath, AFrameDrawnOnItsOwnHasItsZoomToTwentyDigits)
{
    // 2^(1/2) = 1.4142135623730950488016887...
    EXPECT_EQ(deep::decimalText(raisedByFraction(decimal("8"), 1, 2)), "11.3137084989847603904");
    // A fraction of 0 is a factor of 1 and leaves the zoom as it was.
    EXPECT_EQ(deep::decimalText(raisedByFraction(decimal("1e100"), 0, 2)), "1e100");
}

} // namespace
} // namespace moravel::video
