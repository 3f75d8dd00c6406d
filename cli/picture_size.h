#pragma once

// The picture size argument, WIDTHxHEIGHT, within the bitmap cap that the
// window's bitmaps and the bitmap writer share.

#include "formats/bmp_codec.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace moravel::cli {

inline constexpr int kMaxPictureSide = kMaxBmpSide;
inline constexpr std::int64_t kMaxPicturePixels = kMaxBmpPixels;

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

// Two decimal numbers without signs joined by 'x' (or 'X'), each from 1 to
// kMaxPictureSide, with at most kMaxPicturePixels pixels in all.
std::optional<PictureSize> parsePictureSize(std::string_view text);

} // namespace moravel::cli
