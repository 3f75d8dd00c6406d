/*
 * Converts between K/N texts, parts and row ranges, in whole numbers only.
 */
#include "formats/picture_part.h"

#include "view/strict_number.h"

namespace moravel {

RowRange partRows(PicturePart part, std::int32_t height)
{
    // In 64 bits: K * H reaches 2^62 for the largest parts and pictures.
    const auto boundary = [&](std::int64_t k) {
        // Rounds down: 10 rows in 3 parts have the boundaries 0, 3, 6 and 10. One part's end is
        // computed just as the next one's start, so no row is lost or doubled.
        return static_cast<std::int32_t>(k * std::int64_t(height) / part.count);
    };
    return {boundary(part.index), boundary(std::int64_t(part.index) + 1)};
}

std::optional<PicturePart> parsePicturePart(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // Digits alone admit no sign, so k needs no test against 0 below, and the second slash in
    // "1/2/3" is refused.
    const auto digitsOnly = [](std::string_view digits) {
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view index = text.substr(0, slash);
    const std::string_view count = text.substr(slash + 1);
    if (!digitsOnly(index) || !digitsOnly(count))
        return std::nullopt;
    const auto k = parseInt32(index);
    const auto n = parseInt32(count);
    if (!k || !n || *n < 1 || *k >= *n)
        return std::nullopt;
    return PicturePart{*k, *n};
}

std::string partText(PicturePart part) { return std::to_string(part.index) + "/" + std::to_string(part.count); }

} // namespace moravel
