#include "view/number_reader.h"

#include "core/x87_control.h"

#include <cstdlib>
#include <locale.h>
#include <string>

namespace moravel {

namespace {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// The "C" locale as an object of its own, so reading never depends on the
// process locale (Qt sets that from the environment at start-up). Made once,
// never changed and never freed; glibc hands out its built-in object here.
locale_t cLocale()
{
    static const locale_t locale = [] {
        const locale_t made = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (made == locale_t(nullptr))
            std::abort();  // POSIX guarantees the "C" locale; nothing sensible is left to do
        return made;
    }();
    return locale;
}

// strtod_l in the "C" locale reads everything the field rules ask for: white
// space, a sign, decimal digits with one '.', an exponent, "INF" and "NAN"
// after a sign, overflow to an infinity and underflow to 0. It also reads a
// few more spellings, and we let it: "inf", "infinity" and "nan(...)" in any
// case and without a sign, and hexadecimal numbers such as "0x1p3". A word
// that stops short ("+IN") still reads as 0. The text is copied because
// strtod_l needs a terminating NUL; a NUL inside the text ends the number.
double cAtof(std::string_view text)
{
    const std::string terminated(text);
    const x87::ArithmeticModeScope modes;  // the reading rounds in the current direction
    return strtod_l(terminated.c_str(), nullptr, cLocale());
}

// The digits are gathered modulo 2^32, so a number beyond the 32-bit range
// wraps the way the two's complement sum would, and the sign is applied in
// the same arithmetic; nothing here can overflow.
std::int32_t cAtol(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size() && isCSpace(text[position]))
        ++position;

    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }

    std::uint32_t magnitude = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position)
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[position] - '0');

    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

} // namespace moravel
