#pragma once

// Numbers on the command line and in picture files are read strictly: the
// whole text must be the number, with the "C" locale's rules whatever the
// process locale says. A window field forgives trailing junk; a script that
// typed "1,5" wants to hear about it instead of getting a picture of 1. And
// a real written for a program to read back is written exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

// A 64-bit real as strtod reads it in the "C" locale: decimal or hexadecimal,
// with an exponent; "inf", "infinity" and "nan" in any case and with or
// without a sign (everything a window field reads as a number). Too large a
// magnitude gives an infinity, too small a 0, as in a field. Nothing else may
// stand before or after it, white space included.
std::optional<double> parseReal(std::string_view text);

// A whole decimal number from -2^31 to 2^31 - 1 with an optional sign.
std::optional<std::int32_t> parseInt32(std::string_view text);

// The shortest decimal text that parseReal (and strtod in the "C" locale)
// reads back as the same 64-bit value: "0.1", "1e-300", "-0", "inf",
// "-inf"; a NaN is "nan(0xPAYLOAD)" or "-nan(0xPAYLOAD)", read back bit for
// bit.
std::string exactRealText(double value);

} // namespace moravel
