#include "view/decimal_text.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace moravel {

namespace {

constexpr int kExpansionDigits = 18;  // digits of the first decimal expansion
constexpr int kShownDigits = 15;      // significant digits a text carries

// The magnitude of a finite non-zero value as digits d1..dn (n >= 1, dn not
// zero) and an exponent such that the magnitude is 0.d1...dn x 10^exponent.
struct DecimalDigits {
    char digits[kShownDigits];
    int count = 0;
    int exponent = 0;

    std::string_view view(int from, int to) const { return {digits + from, std::size_t(to - from)}; }
};

// The value is first expanded to 18 significant digits (correctly rounded),
// and that expansion is rounded half-up at its 16th digit. Rounding twice
// like this is deliberate: it is how the general number format has always
// behaved, and a value whose digits 16 to 18 read "500" after the first step
// rounds up even when its exact expansion lies just below the half.
DecimalDigits roundTo15Digits(double magnitude)
{
    // "d.ddddddddddddddddde-XXX"
    char expansion[32];
    const auto [end, error] = std::to_chars(expansion, expansion + sizeof expansion, magnitude,
                                            std::chars_format::scientific, kExpansionDigits - 1);
    DecimalDigits number;
    if (error != std::errc()) {  // cannot happen: every double fits
        number.digits[0] = '0';
        number.count = 1;
        return number;
    }

    // expansion[0] is d1, expansion[1] the point, then d2..d18, then 'e'.
    const char *const exponentText = expansion + kExpansionDigits + 2;
    int scientificExponent = 0;
    std::from_chars(exponentText + (*exponentText == '+'), end, scientificExponent);
    number.exponent = scientificExponent + 1;

    number.digits[0] = expansion[0];
    for (int i = 1; i < kShownDigits; ++i)
        number.digits[i] = expansion[i + 1];
    number.count = kShownDigits;

    if (expansion[kShownDigits + 1] >= '5') {
        int position = kShownDigits - 1;
        while (position >= 0 && number.digits[position] == '9')
            number.digits[position--] = '0';
        if (position >= 0) {
            ++number.digits[position];
        } else {
            number.digits[0] = '1';
            ++number.exponent;
        }
    }
    while (number.digits[number.count - 1] == '0')
        --number.count;
    return number;
}

void appendFixedForm(std::string &text, const DecimalDigits &number, const std::string &separator)
{
    const int count = number.count;
    const int exponent = number.exponent;
    if (exponent <= 0) {
        text += '0';
        text += separator;
        text.append(std::size_t(-exponent), '0');
        text += number.view(0, count);
    } else if (count <= exponent) {
        text += number.view(0, count);
        text.append(std::size_t(exponent - count), '0');
    } else {
        text += number.view(0, exponent);
        text += separator;
        text += number.view(exponent, count);
    }
}

void appendScientificForm(std::string &text, const DecimalDigits &number, const std::string &separator)
{
    text += number.digits[0];
    if (number.count > 1) {
        text += separator;
        text += number.view(1, number.count);
    }
    char exponent[8];
    const auto end = std::to_chars(exponent, exponent + sizeof exponent, number.exponent - 1).ptr;
    text += 'E';
    text.append(exponent, end);
}

} // namespace

std::string CommaToPoint(std::string text)
{
    const auto comma = text.find(',');
    if (comma != std::string::npos)
        text[comma] = '.';
    return text;
}

std::string FloatToStr(double value, const std::string &decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return "INF";
    if (value == 0)
        return "0";

    const DecimalDigits number = roundTo15Digits(std::fabs(value));
    std::string text;
    text.reserve(24 + decimalSeparator.size());
    if (std::signbit(value))
        text += '-';
    if (number.exponent >= -3 && number.exponent <= 15)
        appendFixedForm(text, number, decimalSeparator);
    else
        appendScientificForm(text, number, decimalSeparator);
    return text;
}

std::string FloatToPointStr(double value, const std::string &decimalSeparator)
{
    return CommaToPoint(FloatToStr(value, decimalSeparator));
}

} // namespace moravel
