#include "view/strict_number.h"

#include "view/number_reader.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace moravel {

namespace {

// strtod and strtol skip leading white space and stop at a NUL; neither is
// part of a strict number.
bool startsLikeANumber(std::string_view text)
{
    return !text.empty() && !std::isspace(static_cast<unsigned char>(text.front()))
           && text.find('\0') == std::string_view::npos;
}

} // namespace

std::optional<double> parseReal(std::string_view text)
{
    if (!startsLikeANumber(text))
        return std::nullopt;
    const std::string terminated(text);
    char *end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, cLocale());
    if (end != terminated.c_str() + terminated.size())
        return std::nullopt;
    // ERANGE is not checked: overflow and underflow read as a field reads them.
    return value;
}

std::optional<std::int32_t> parseInt32(std::string_view text)
{
    if (!startsLikeANumber(text))
        return std::nullopt;
    const std::string terminated(text);
    char *end = nullptr;
    errno = 0;
    const long long value = strtoll_l(terminated.c_str(), &end, 10, cLocale());
    if (end != terminated.c_str() + terminated.size() || errno == ERANGE)
        return std::nullopt;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string exactRealText(double value)
{
    if (std::isnan(value)) {
        // The payload below the quiet bit, as strtod's "nan(0x...)" sets it.
        const std::uint64_t payload = std::bit_cast<std::uint64_t>(value) & ((std::uint64_t(1) << 51) - 1);
        char text[40];
        std::snprintf(text, sizeof text, "%snan(0x%llx)", std::signbit(value) ? "-" : "",
                      static_cast<unsigned long long>(payload));
        return text;
    }
    // to_chars ignores the locale and gives the shortest text that reads back exactly.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

} // namespace moravel
