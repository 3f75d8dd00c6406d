/*
 * Turns text into an exact decimal, turns that decimal back into text, and gives the exact decimal
 * of a double. The reader walks the text once with a single position, checking sign, digits, point
 * and exponent in order, and fails unless that position ends at the end. It then strips zeros from
 * both ends, so equal values have identical fields and the writer can place the point from the
 * digit count and exponent alone. Doubles go through the same reader, so they get the same form.
 */
#include "deep/decimal_number.h"

#include <cassert>
#include <charconv>
#include <cmath>

namespace moravel::deep {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of text from `at` on, advancing `at` past them.
std::string_view digitsAt(std::string_view text, std::size_t &at)
{
    // No digits gives an empty view and leaves `at` where it was; the callers decide whether that
    // is an error. The view points into the caller's text.
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return text.substr(start, at - start);
}

DecimalReading problem(std::string message) { return {std::nullopt, std::move(message)}; }

} // namespace

DecimalReading readDecimal(std::string_view text)
{
    if (text.size() > kMaxDecimalCharacters)
        return problem("has more than " + std::to_string(kMaxDecimalCharacters) + " characters");
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::string_view whole = digitsAt(text, at);
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = digitsAt(text, at);
    }
    if (whole.empty() && fraction.empty())
        return problem("is not a decimal number");
    std::int64_t power = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativePower = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativePower = text[at++] == '-';
        const std::string_view powerDigits = digitsAt(text, at);
        if (powerDigits.empty())
            return problem("is not a decimal number");
        // Checking the bound after each digit keeps power below about ten million before it is
        // refused, so a very long run of digits cannot overflow it. The sign comes later, so the
        // limit is the same both ways.
        for (const char c : powerDigits) {
            power = power * 10 + (c - '0');
            if (power > kMaxDecimalExponent)
                return problem("has an exponent beyond " + std::to_string(kMaxDecimalExponent) + " either way");
        }
        if (negativePower)
            power = -power;
    }
    if (at != text.size())
        return problem("is not a decimal number");

    // 0.DIGITS * 10^exponent: the point goes before the first digit of the
    // whole part; leading zeros move it, trailing ones go.
    std::string digits;
    digits.reserve(whole.size() + fraction.size());
    digits.append(whole).append(fraction);
    // For "0012.500e3" this is 4 + 3 = 7; dropping two leading zeros makes it 5 and the digits end
    // as "125", so the value is 0.125 * 10^5 = 12500.
    std::int64_t exponent = static_cast<std::int64_t>(whole.size()) + power;
    const std::size_t first = digits.find_first_not_of('0');
    // Any spelling of zero, such as "-0.00e7", loses its sign and power here, which keeps zero
    // unique.
    if (first == std::string::npos)
        return {DecimalNumber{}, {}};
    exponent -= static_cast<std::int64_t>(first);
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    // The digits are at most kMaxDecimalCharacters, so the exponent of the
    // number itself stays within the power's bound and that.
    if (exponent > kMaxDecimalExponent || exponent < -kMaxDecimalExponent)
        return problem("has an exponent beyond " + std::to_string(kMaxDecimalExponent) + " either way");
    return {DecimalNumber{negative, std::move(digits), exponent}, {}};
}

std::string decimalText(const DecimalNumber &number)
{
    if (number.isZero())
        return "0";
    std::string text = number.negative ? "-" : "";
    const std::string &d = number.digits;
    const std::int64_t q = number.exponent;  // the point stands q places after the first digit's left
    const auto count = static_cast<std::int64_t>(d.size());
    if (q >= -4 && q <= 21) {
        if (q <= 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-q), '0');
            text += d;
        } else if (q >= count) {
            text += d;
            text.append(static_cast<std::size_t>(q - count), '0');
        } else {
            text.append(d, 0, static_cast<std::size_t>(q));
            text += '.';
            text.append(d, static_cast<std::size_t>(q));
        }
        return text;
    }
    text += d[0];
    if (count > 1) {
        text += '.';
        text.append(d, 1);
    }
    text += 'e';
    // The point moves from before the first digit to after it, so the power is one less: digits
    // "12" with q = 31 give "1.2e30".
    text += std::to_string(q - 1);
    return text;
}

DecimalNumber decimalOf(double value)
{
    assert(std::isfinite(value));
    // 767 digits after the point hold every double's exact expansion;
    // to_chars ignores the locale.
    char text[800];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 767);
    DecimalReading reading = readDecimal(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
    assert(reading.number);
    return *reading.number;
}

} // namespace moravel::deep
