// The program's own output must read back: atof of FloatToPointStr(x) equals
// x to 15 significant digits for every finite x, whether the system writes
// "." or "," as its separator. The one exception is at the very top: from
// about 1.797693134862315E308 on, 15 digits round above the largest double,
// and that text reads back as an infinity.
#include "view/decimal_text.h"
#include "view/number_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using moravel::cAtof;
using moravel::FloatToPointStr;
using moravel::FloatToStr;

namespace {

// The seeded sample: random bit patterns, random values in the decades the
// fields use, subnormals, and the values at the ends and at powers of ten.
std::vector<double> sampleValues()
{
    std::mt19937_64 random(0x5eed);
    std::vector<double> values;
    values.reserve(800'000);

    while (values.size() < 320'000) {
        const double x = std::bit_cast<double>(random());
        if (std::isfinite(x))
            values.push_back(x);
    }
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> decade(-20, 20);
    for (int i = 0; i < 400'000; ++i) {
        const double x = mantissa(random) * std::pow(10.0, decade(random));
        values.push_back(random() & 1 ? x : -x);
    }
    for (int i = 0; i < 80'000; ++i)
        values.push_back(std::bit_cast<double>(random() & 0x800f'ffff'ffff'ffffULL));

    for (const double x : {DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1.0, 0.1}) {
        for (const double signedX : {x, -x}) {
            values.push_back(signedX);
            values.push_back(std::nextafter(signedX, 0.0));
            if (x != DBL_MAX)
                values.push_back(std::nextafter(signedX, signedX * 2));
        }
    }
    for (int k = -320; k <= 308; ++k) {
        const double power = std::pow(10.0, k);
        values.push_back(std::nextafter(power, DBL_MAX));
        double below = power;
        for (int step = 0; step < 4; ++step, below = std::nextafter(below, 0.0))
            values.push_back(below);
    }
    return values;
}

// The magnitude correctly rounded to a number of significant digits, e.g.
// "1.23456789012346e+17" for 15, NUL-padded.
using Scientific = std::array<char, 32>;

Scientific scientific(double x, int digits)
{
    Scientific text{};
    std::to_chars(text.data(), text.data() + text.size() - 1, std::fabs(x),
                  std::chars_format::scientific, digits - 1);
    return text;
}

// True when the correctly rounded 18-digit expansion of x ends, after its
// 15th digit, in "500": the general format rounds that half up, even when
// the exact value lies below the half.
bool isEighteenDigitTie(double x)
{
    const Scientific text = scientific(x, 18);
    return text[16] == '5' && text[17] == '0' && text[18] == '0';
}

// The texts of the largest magnitudes: 15 digits round them above the
// largest double, so they read back as an infinity.
bool isBeyondTheLargestDouble(const std::string &text)
{
    return text == "1.79769313486232E308" || text == "-1.79769313486232E308";
}

TEST(RoundTrip, TextReadsBackTo15Digits)
{
    const std::vector<double> values = sampleValues();
    int failures = 0;
    int ties = 0;
    for (const double x : values) {
        const std::string text = FloatToPointStr(x, ",");
        const std::string pointText = FloatToPointStr(x, ".");
        const double back = cAtof(text);
        if (isBeyondTheLargestDouble(text)) {
            EXPECT_EQ(back, x > 0 ? INFINITY : -INFINITY);
            continue;
        }
        const bool sameDigits = scientific(back, 15) == scientific(x, 15)
                                && (x == 0 || std::signbit(back) == std::signbit(x));
        const bool tie = !sameDigits && isEighteenDigitTie(x);
        ties += tie;
        if (text != pointText || !(sameDigits || tie) || FloatToStr(back, ".") != text) {
            ADD_FAILURE() << "value " << scientific(x, 17).data() << " (bits 0x" << std::hex
                          << std::bit_cast<std::uint64_t>(x) << std::dec << "): text \"" << text
                          << "\" / \"" << pointText << "\" reads back as " << scientific(back, 17).data();
            if (++failures == 10)
                break;
        }
    }
    // The sample holds some values that the double rounding moves; make sure
    // they were seen and stay rare.
    EXPECT_GT(ties, 0);
    EXPECT_LT(ties, static_cast<int>(values.size() / 500));
}

} // namespace
