#pragma once

// trunc(v): an extended value truncated toward zero to a 64-bit signed
// integer. A NaN or a value whose truncation does not fit is an invalid
// operation; the range test is exact because both limits are extended values.

#include <cstdint>
#include <optional>

namespace moravel {

inline std::optional<std::int64_t> truncToInt64(long double v)
{
    constexpr long double kAbove = 9223372036854775808.0L;   // 2^63
    constexpr long double kBelow = -9223372036854775809.0L;  // -(2^63 + 1)
    if (!(v > kBelow && v < kAbove))                         // also false for a NaN
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

} // namespace moravel
