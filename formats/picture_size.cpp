/*
 * Turns a WIDTHxHEIGHT argument into two sides or nothing: the text is cut at its first x, and
 * each half must pass the same digit check.
 */
#include "formats/picture_size.h"

namespace moravel {

namespace {

// Digits only; stops counting past the cap so nothing can overflow.
std::optional<std::int32_t> parseSide(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMaxPictureSide)
            return std::nullopt;
    }
    if (value < 1)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<PictureSize> parsePictureSize(std::string_view text)
{
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string_view::npos)
        return std::nullopt;
    const auto width = parseSide(text.substr(0, cross));
    // A second x stays in this half and fails the digit check: 10x20x30 leaves 20x30 for the
    // height.
    const auto height = parseSide(text.substr(cross + 1));
    if (!width || !height)
        return std::nullopt;
    return PictureSize{*width, *height};
}

} // namespace moravel
