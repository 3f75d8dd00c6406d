#pragma once

// Reading numbers from field texts with the C library's rules in the "C"
// locale, whatever locale the process runs in. Nothing ever fails: text that
// holds no number reads as 0.

#include <cstdint>
#include <locale.h>
#include <string_view>

namespace moravel {

// The "C" locale, for every reading of numbers that must not follow the
// process locale.
locale_t cLocale();

// atof in the "C" locale: leading white space, sign, digits with one '.',
// exponent; "INF"/"NAN" after a sign; the longest such prefix, 0 if none.
// Overflow gives an infinity of the number's sign, underflow 0. Like strtod
// in the "C" locale it also reads "inf", "infinity" and "nan" in any case
// and without a sign, and hexadecimal numbers ("0x1p3" is 8).
double cAtof(std::string_view text);

// atol in the "C" locale, for a 32-bit long: white space, sign, digits up to
// the first other character; no digits give 0; no range check (the value
// wraps modulo 2^32).
std::int32_t cAtol(std::string_view text);

} // namespace moravel
