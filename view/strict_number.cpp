#include "view/strict_number.h"

#include "view/number_reader.h"

#include <cctype>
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

} // namespace moravel
