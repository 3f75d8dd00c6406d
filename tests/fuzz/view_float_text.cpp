// Any 64-bit pattern written as text: no crash, the text is one of the two
// general forms, at most 25 characters, and reads back to 15 digits; from
// about 1.797693134862315E308 on, 15 digits round above the largest double
// and the text reads back as an infinity.
#include "view/decimal_text.h"
#include "view/number_reader.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition, const char *what, const std::string &text)
{
    if (!condition) {
        std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
        std::abort();
    }
}

bool allDigits(const std::string &text, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// [-] digits [sep digits] with no leading zero unless "0" stands alone before
// sep, and no trailing zero after sep.
bool isFixedForm(const std::string &text, char separator)
{
    const std::size_t start = text[0] == '-' ? 1 : 0;
    const std::size_t sep = text.find(separator);
    const std::size_t intEnd = sep == std::string::npos ? text.size() : sep;
    if (!allDigits(text, start, intEnd))
        return false;
    if (text[start] == '0' && intEnd - start > 1)
        return false;
    if (sep == std::string::npos)
        return text[start] != '0' || text.size() - start == 1;
    return allDigits(text, sep + 1, text.size()) && text.back() != '0';
}

// [-] d [sep digits] E [-] digits, the first digit not zero, no trailing
// zero in the mantissa, no leading zero in the exponent.
bool isScientificForm(const std::string &text, char separator)
{
    const std::size_t start = text[0] == '-' ? 1 : 0;
    const std::size_t e = text.find('E');
    if (e == std::string::npos || e <= start || text[start] < '1' || text[start] > '9')
        return false;
    if (e - start > 1) {
        if (text[start + 1] != separator || !allDigits(text, start + 2, e) || text[e - 1] == '0')
            return false;
    }
    const std::size_t expStart = e + 1 + (e + 1 < text.size() && text[e + 1] == '-');
    return allDigits(text, expStart, text.size()) && text[expStart] != '0';
}

// The decimal exponent of x rounded to 15 digits, as in 1.5e-7.
int decimalExponent(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.14e", x);
    return std::atoi(std::strchr(text, 'e') + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
    const double value = std::bit_cast<double>(bits);

    const std::string comma = moravel::FloatToStr(value, ",");
    const std::string point = moravel::FloatToStr(value, ".");
    check(moravel::CommaToPoint(comma) == point, "the separators must give the same text", comma);
    check(moravel::FloatToPointStr(value, ",") == point, "FloatToPointStr must write a point", comma);

    if (!std::isfinite(value)) {
        check(point == (std::isnan(value) ? "NAN" : "INF"), "special values", point);
        return 0;
    }
    check(!point.empty() && point.size() <= 25, "the text must be short", point);
    check(isFixedForm(point, '.') || isScientificForm(point, '.'), "the text must be a general form", point);
    check(isFixedForm(comma, ',') || isScientificForm(comma, ','), "the text must be a general form", comma);

    // The largest magnitudes round to 15 digits above the largest double:
    // that text reads back as an infinity, and nothing else does.
    const double back = moravel::cAtof(point);
    if (point == "1.79769313486232E308" || point == "-1.79769313486232E308") {
        check(back == (value > 0 ? INFINITY : -INFINITY), "the largest texts read back as an infinity", point);
        return 0;
    }
    check(std::isfinite(back), "a finite value's text must read back as a finite number", point);

    // Read back, the text stands for a number that prints the same, within
    // half a unit of the 15th digit (and half a unit of the 18th, which the
    // first rounding may add) and one step of the doubles.
    check(moravel::FloatToStr(back, ".") == point, "the text must read back to itself", point);
    if (value != 0) {
        const double larger = std::fmax(std::fabs(value), std::fabs(back));
        const long double unit = std::pow(10.0L, decimalExponent(larger) - 14);
        const long double error = std::fabs(static_cast<long double>(value) - back);
        const long double ulp = std::nextafter(std::fabs(back), INFINITY) - std::fabs(back);
        check(error <= 0.5005L * unit + ulp, "the text must be within the 15th digit", point);
    }
    return 0;
}
