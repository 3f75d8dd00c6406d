#pragma once

// The picture size argument, WIDTHxHEIGHT. The sides are limited by what
// moravel-render draws (kMaxPictureSide); what a format holds in all is
// checked once the output file's format is known (pictureSizeProblem).

#include "formats/picture_writer.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace moravel {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

// Two decimal numbers without signs joined by 'x' (or 'X'), each from 1 to kMaxPictureSide.
std::optional<PictureSize> parsePictureSize(std::string_view text);

} // namespace moravel
