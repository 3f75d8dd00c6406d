// Any bytes read as a number: no crash, no read past the text, and the
// results follow the "C" library's rules.
#include "view/number_reader.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fputs(what, stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool sameReading(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// The number the field rules alone recognise at the start of the text:
// white space, a sign, digits with at most one '.', an exponent with digits.
// Empty when there is none. Stops at the first NUL like the C library.
std::string decimalPrefix(std::string_view text)
{
    std::size_t end = text.find('\0');
    text = text.substr(0, end);
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return {};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return std::string(text.substr(start, i - start));
}

// True when the text starts (after white space and a sign) with a spelling
// that only the C library's extensions read: a hexadecimal number, or "inf"
// or "nan" in any case.
bool startsWithExtension(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::string_view rest = text.substr(i);
    auto startsNoCase = [&](const char *word) {
        const std::size_t length = std::strlen(word);
        if (rest.size() < length)
            return false;
        for (std::size_t k = 0; k < length; ++k) {
            if ((rest[k] | 0x20) != word[k])
                return false;
        }
        return true;
    };
    return startsNoCase("0x") || startsNoCase("inf") || startsNoCase("nan");
}

// A 32-bit wrap of the digits, checked against strtoll where that cannot overflow.
void checkAtol(std::string_view text, std::int32_t value)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == digitsStart) {
        check(value == 0, "cAtol: no digits must give 0");
        return;
    }
    while (digitsStart < i && text[digitsStart] == '0')
        ++digitsStart;
    if (i - digitsStart > 18)
        return;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string number(text.substr(start, i - start));
    const long long wide = strtoll_l(number.c_str(), nullptr, 10, c);
    check(value == static_cast<std::int32_t>(static_cast<std::uint32_t>(wide)),
          "cAtol must wrap the value modulo 2^32");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Read under a comma locale where there is one, as the program does
    // under Qt; the reader must not notice.
    static const bool commaLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    (void)commaLocale;

    // An exact-size copy, so that a read past the end is caught by ASan.
    const auto bytes = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const std::string_view text(bytes.get(), size);

    const double value = moravel::cAtof(text);
    checkAtol(text, moravel::cAtol(text));

    // Our rule: cAtof reads what strtod_l in the "C" locale reads.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string terminated(text);
    check(sameReading(value, strtod_l(terminated.c_str(), nullptr, c)),
          "cAtof must agree with strtod_l in the \"C\" locale");

    // And the field rules hold on their own: a decimal number in front is
    // read as exactly that number, and no number at all reads as 0.
    const std::string prefix = decimalPrefix(text);
    if (!prefix.empty() && !startsWithExtension(text))
        check(sameReading(value, strtod_l(prefix.c_str(), nullptr, c)),
              "cAtof must read the decimal number in front");
    if (prefix.empty() && !startsWithExtension(text))
        check(value == 0, "text without a number must read as 0");
    return 0;
}
