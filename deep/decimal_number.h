#pragma once

// The exact decimal numbers of deep views: a location's centre and zoom as
// people share them, with as many digits as they like ("-1.94157603241643846702580102...",
// "1e1000", "2.56203307883E157"). A number is kept as its digits and a power
// of ten, never as a binary real, so that nothing of it is lost before the
// arithmetic rounds it once, to the precision the view needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel::deep {

// The longest decimal text read, in characters: ten times the longest
// location in use (about 10000 digits a coordinate), and small enough that
// nothing read from a file or a request can make a number huge.
inline constexpr std::size_t kMaxDecimalCharacters = 100000;
// The largest power of ten a decimal's exponent may reach either way.
inline constexpr std::int64_t kMaxDecimalExponent = 1000000;

// value = (negative ? -1 : 1) * 0.DIGITS * 10^exponent, DIGITS without
// leading or trailing zeros; zero has no digits (and is never negative).
struct DecimalNumber {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;

    bool isZero() const { return digits.empty(); }
    bool operator==(const DecimalNumber &) const = default;
};

struct DecimalReading {
    std::optional<DecimalNumber> number;
    std::string problem;  // without a number: what is wrong, e.g. "is not a decimal number"
};

// [+|-] DIGITS [. DIGITS] [(e|E) [+|-] DIGITS], with at least one digit
// before the exponent: nothing else, no white space, no infinity or NaN,
// no hexadecimal, in any locale.
DecimalReading readDecimal(std::string_view text);

// The one text of a number: the fewest digits, "0" for zero, plain notation
// ("-1.5", "0.0076", "123") from 1e-5 up to below 1e21 in size, otherwise
// scientific with one digit before the point ("1e1000", "-3.0013824e-34").
// readDecimal reads it back as the same number.
std::string decimalText(const DecimalNumber &number);

// The number of a double, exactly: every double is a finite decimal.
DecimalNumber decimalOf(double value);

} // namespace moravel::deep
