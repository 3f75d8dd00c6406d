#pragma once

// The pictures a run passes from step to step, row 0 at the top.

#include <cstdint>
#include <vector>

namespace moravel::cli {

// One grey level per pixel, as the window's bmp_gray holds them.
struct GreyPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> levels;  // width * height, row after row

    const std::uint8_t *row(std::int32_t y) const { return levels.data() + std::size_t(y) * std::size_t(width); }
    std::uint8_t *row(std::int32_t y) { return levels.data() + std::size_t(y) * std::size_t(width); }
};

// 0xFFRRGGBB per pixel (Qt's RGB32 and the bitmap writer's layout), as bmp_color after Paint.
struct ColourPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;

    const std::uint32_t *row(std::int32_t y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
};

} // namespace moravel::cli
