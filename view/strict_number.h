#pragma once

// Numbers on the command line and in picture files are read strictly: the
// whole text must be the number, with the "C" locale's rules whatever the
// process locale says. A window field forgives trailing junk; a script that
// typed "1,5" wants to hear about it instead of getting a picture of 1. And
// a real written for a program to read back is written exactly.

#include <algorithm>
#include <array>
#include <cstddef>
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

// Exactly N reals, each as parseReal reads one, with one separator between
// two of them: "-2 1 -1.5 1.5" with ' ', "0.1,-0.6" with ','.
template <std::size_t N> std::optional<std::array<double, N>> parseReals(std::string_view text, char separator)
{
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t end = i + 1 < N ? text.find(separator) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto value = parseReal(text.substr(0, end));
        if (!value)
            return std::nullopt;
        values[i] = *value;
        text.remove_prefix(std::min(text.size(), end + 1));
    }
    return values;
}

// The shortest decimal text that parseReal (and strtod in the "C" locale)
// reads back as the same 64-bit value: "0.1", "1e-300", "-0", "inf",
// "-inf"; a NaN is "nan(0xPAYLOAD)" or "-nan(0xPAYLOAD)", read back bit for
// bit.
std::string exactRealText(double value);

} // namespace moravel
