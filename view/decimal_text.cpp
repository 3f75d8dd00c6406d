#include "view/decimal_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace moravel {

namespace {

constexpr int kExpansionDigits = 18;  // digits of the first decimal expansion
constexpr int kShownDigits = 15;      // significant digits a text carries

// The magnitude of a finite non-zero value as digits d1..dn (no trailing
// zeros) and an exponent such that the magnitude is 0.d1...dn x 10^exponent.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// The value is first expanded to 18 significant digits (correctly rounded),
// and that expansion is rounded half-up at its 16th digit. Rounding twice
// like this is deliberate: it is how the general number format has always
// behaved, and a value whose digits 16 to 18 read "500" after the first step
// rounds up even when its exact expansion lies just below the half.
DecimalDigits roundTo15Digits(double magnitude)
{
    // "d.ddddddddddddddddde-XX": 1 + 1 + 17 + 1 + sign + up to 3 digits.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                      std::chars_format::scientific, kExpansionDigits - 1);
    // A double always fits; the check keeps a broken library from reading garbage.
    if (result.ec != std::errc())
        return {"0", 1};

    std::string digits;
    digits.reserve(kExpansionDigits);
    const char *cursor = buffer;
    for (; cursor != result.ptr && *cursor != 'e'; ++cursor) {
        if (*cursor != '.')
            digits += *cursor;
    }
    int scientificExponent = 0;
    if (cursor != result.ptr)
        std::from_chars(cursor + 1 + (cursor[1] == '+'), result.ptr, scientificExponent);

    DecimalDigits rounded{digits.substr(0, kShownDigits), scientificExponent + 1};
    if (digits[kShownDigits] >= '5') {
        int position = kShownDigits - 1;
        while (position >= 0 && rounded.digits[position] == '9')
            rounded.digits[position--] = '0';
        if (position >= 0) {
            ++rounded.digits[position];
        } else {
            rounded.digits = "1";
            ++rounded.exponent;
        }
    }
    const auto lastNonZero = rounded.digits.find_last_not_of('0');
    rounded.digits.erase(lastNonZero + 1);
    return rounded;
}

std::string fixedForm(const DecimalDigits &number, const std::string &separator)
{
    const int count = static_cast<int>(number.digits.size());
    const int exponent = number.exponent;
    if (exponent <= 0)
        return "0" + separator + std::string(-exponent, '0') + number.digits;
    if (count <= exponent)
        return number.digits + std::string(exponent - count, '0');
    return number.digits.substr(0, exponent) + separator + number.digits.substr(exponent);
}

std::string scientificForm(const DecimalDigits &number, const std::string &separator)
{
    std::string text(1, number.digits[0]);
    if (number.digits.size() > 1)
        text += separator + number.digits.substr(1);
    return text + "E" + std::to_string(number.exponent - 1);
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
    const bool fixed = number.exponent >= -3 && number.exponent <= 15;
    const std::string body = fixed ? fixedForm(number, decimalSeparator)
                                   : scientificForm(number, decimalSeparator);
    return std::signbit(value) ? "-" + body : body;
}

std::string FloatToPointStr(double value, const std::string &decimalSeparator)
{
    return CommaToPoint(FloatToStr(value, decimalSeparator));
}

} // namespace moravel
