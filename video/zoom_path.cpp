/*
 * Works out where each frame and keyframe of a dive lies. The constructor finds the number of
 * doublings from the target zoom; frame() then splits a frame's depth into a keyframe and a
 * remainder, while the keyframe methods give that view's zoom and iterations. Zooms stay decimals,
 * multiplied as big integers, so halving loses nothing. Only the fractional powers of two are
 * rounded, by MPFR at 128 bits and then to a fixed number of digits or bits.
 */
#include "video/zoom_path.h"

#include "deep/exact_value.h"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <string>

namespace moravel::video {

namespace {

// 2^k exactly, as a rational.
deep::Rational powerOfTwo(std::int64_t k)
{
    // k must not be negative, since it is cast to an unsigned bit count.
    deep::Rational q;
    mpq_set_ui(q.get(), 1, 1);
    mpq_mul_2exp(q.get(), q.get(), static_cast<mp_bitcnt_t>(k));
    return q;
}

// An integer of GMP, cleared at the end.
struct BigInteger {
    mpz_t value;
    BigInteger() { mpz_init(value); }
    ~BigInteger() { mpz_clear(value); }
    BigInteger(const BigInteger &) = delete;
    BigInteger &operator=(const BigInteger &) = delete;
};

// The decimal of digits * 10^power, digits > 0.
deep::DecimalNumber decimalOf(const BigInteger &digits, std::int64_t power)
{
    // mpz_sizeinbase may be one too large, and mpz_get_str wants two more characters for a sign
    // and the closing null; the resize below cuts to the real length.
    std::string text(mpz_sizeinbase(digits.value, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, digits.value);
    text.resize(std::char_traits<char>::length(text.c_str()));
    // The length is taken before the trailing zeros go, so the exponent stays right: 1500 * 10^-2
    // has length 4 and becomes 0.15 * 10^2.
    const std::int64_t length = std::int64_t(text.size());
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    return {false, std::move(text), power + length};
}

// The digits of a positive decimal as an integer: value = digits * 10^(exponent - length).
void digitsOf(const deep::DecimalNumber &number, BigInteger &digits)
{
    mpz_set_str(digits.value, number.digits.c_str(), 10);
}

} // namespace

std::int64_t doublingsTo(const deep::DecimalNumber &zoom)
{
    // The 53-bit rounding only supplies a first guess; the exact rational comparisons decide. For
    // 1024 the binary exponent is 11, and the first loop lowers it to 10 because 2^10 >= 1024 but
    // 2^9 is not. A zoom of 1 or less gives 0.
    const deep::Rational z(zoom);
    const deep::BigReal rounded = deep::roundedTo(z, 53);
    std::int64_t m = std::max<std::int64_t>(mpfr_get_exp(rounded.get()), 0);  // 2^m near or above the zoom
    while (m > 0 && mpq_cmp(powerOfTwo(m - 1).get(), z.get()) >= 0)
        --m;
    while (mpq_cmp(powerOfTwo(m).get(), z.get()) < 0)
        ++m;
    return m;
}

std::optional<deep::DecimalNumber> halved(const deep::DecimalNumber &zoom, std::int64_t halvings)
{
    if (halvings == 0)
        return zoom;
    // zoom / 2^j = digits * 5^j * 10^(exponent - length - j); about 0.7 j more digits.
    const std::int64_t expected = std::int64_t(zoom.digits.size()) + halvings * 7 / 10;
    // Refuses by estimate before the power of five is computed, which could be huge; the exact
    // text length is tested at the end.
    if (expected > std::int64_t(deep::kMaxDecimalCharacters) - 16)
        return std::nullopt;
    BigInteger digits, five;
    digitsOf(zoom, digits);
    mpz_ui_pow_ui(five.value, 5, static_cast<unsigned long>(halvings));
    mpz_mul(digits.value, digits.value, five.value);
    const std::int64_t length = std::int64_t(zoom.digits.size());
    // For 1.5 (digits 15, exponent 1) halved once: 15 * 5 = 75, power 1 - 2 - 1 = -2, so 0.75.
    deep::DecimalNumber result = decimalOf(digits, zoom.exponent - length - halvings);
    if (deep::decimalText(result).size() > deep::kMaxDecimalCharacters)
        return std::nullopt;
    return result;
}

deep::DecimalNumber raisedByFraction(const deep::DecimalNumber &zoom, std::int64_t p, std::int64_t q)
{
    if (p == 0)
        return zoom;
    mpfr_t power;
    mpfr_init2(power, 128);
    mpfr_set_si(power, long(p), MPFR_RNDN);
    mpfr_div_si(power, power, long(q), MPFR_RNDN);
    mpfr_exp2(power, power, MPFR_RNDN);
    // 20 significant digits of 2^(p/q), which lies in [1, 2): 0.DIGITS * 10^1.
    mpfr_exp_t exponent = 0;
    char *text = mpfr_get_str(nullptr, &exponent, 10, 20, power, MPFR_RNDN);
    BigInteger factor, digits;
    mpz_set_str(factor.value, text, 10);
    mpfr_free_str(text);
    mpfr_clear(power);
    // exp2 keeps constants of its own for the thread; the frames are made on many.
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    digitsOf(zoom, digits);
    mpz_mul(digits.value, digits.value, factor.value);
    const std::int64_t length = std::int64_t(zoom.digits.size());
    // MPFR's text means 0.DIGITS * 10^exponent, so the factor as an integer is 10^(20 - exponent)
    // too large. For zoom 3 and p / q = 1/2, 3 * 14142135623730950488 is taken with power 1 - 1 +
    // 1 - 20 = -19, giving 4.2426406871192851464.
    return decimalOf(digits, zoom.exponent - length + std::int64_t(exponent) - 20);
}

std::uint64_t shrinkScale(std::int64_t p, std::int64_t q)
{
    if (p == 0)
        return kScaleOne;
    mpfr_t value;
    mpfr_init2(value, 128);
    mpfr_set_si(value, -long(p), MPFR_RNDN);
    mpfr_div_si(value, value, long(q), MPFR_RNDN);
    mpfr_exp2(value, value, MPFR_RNDN);
    // Multiplying by 2^40 changes only the exponent, so the rounding to an integer happens once,
    // in mpfr_get_ui. For p / q = 1/2 the result is 777472127994.
    mpfr_mul_2ui(value, value, kScaleBits, MPFR_RNDN);
    const std::uint64_t scale = mpfr_get_ui(value, MPFR_RNDN);
    mpfr_clear(value);
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    return scale;
}

std::int32_t iterationsAt(std::int32_t start, std::int32_t end, std::int64_t numerator, std::int64_t denominator)
{
    const std::int64_t difference = std::int64_t(end) - start;
    // Rounding works on the magnitude, since integer division truncates towards zero. From 0 to 5
    // at 1/2 gives (10 + 2) / 4 = 3; from 5 to 0 the same 3 is subtracted, giving 2.
    const std::int64_t product = (difference < 0 ? -difference : difference) * numerator;
    const std::int64_t rounded = (2 * product + denominator) / (2 * denominator);
    return std::int32_t(start + (difference < 0 ? -rounded : rounded));
}

// At least one doubling, even for a target zoom of 1 or less, also keeps the divisor in
// keyframeIterations from being zero.
ZoomPath::ZoomPath(const ZoomDescription &description)
    : m_description(description), m_doublings(std::max<std::int64_t>(doublingsTo(description.target.zoom), 1))
{
}

FramePlace ZoomPath::frame(std::int32_t index) const
{
    const std::int64_t last = m_description.frames - 1;
    // With 10 doublings and 300 frames, frame 100 has depth 1000: keyframe 1000 / 299 = 3, step
    // 103. The last frame divides evenly, so it lands on the last keyframe with step 0 and full
    // scale.
    const std::int64_t depth = m_doublings * index;  // in units of 1 / (F - 1) doublings
    FramePlace place;
    place.keyframe = depth / last;
    place.step = depth % last;
    place.scale = shrinkScale(place.step, last);
    place.iterations = iterationsAt(m_description.startIterations, m_description.endIterations, index, last);
    return place;
}

std::optional<deep::DecimalNumber> ZoomPath::keyframeZoom(std::int64_t k) const
{
    // The last keyframe has no halvings and so returns the target's zoom unchanged.
    return halved(m_description.target.zoom, m_doublings - k);
}

std::int32_t ZoomPath::keyframeIterations(std::int64_t k) const
{
    const auto at = [&](std::int64_t depth) {
        return iterationsAt(m_description.startIterations, m_description.endIterations, depth, m_doublings);
    };
    // Iterations run steadily up or down with depth, so the larger of the two ends covers
    // everything between. From 100 to 1000 over 10 doublings, keyframe 3 takes max(280, 460) =
    // 460.
    return std::max(at(std::max<std::int64_t>(k - 1, 0)), at(std::min(k + 1, m_doublings)));
}

} // namespace moravel::video
