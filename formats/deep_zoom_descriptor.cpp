/*
 * Maps tile format names to values and works out a pyramid's descriptor and depth from the
 * picture's size alone.
 */
#include "formats/deep_zoom_descriptor.h"

#include <algorithm>

namespace moravel {

std::optional<TileFormat> tileFormatNamed(std::string_view name)
{
    if (name == "png")
        return TileFormat::Png;
    if (name == "jpeg")
        return TileFormat::Jpeg;
    return std::nullopt;
}

int DeepZoomDescriptor::deepestLevel() const
{
    int level = 0;
    // Halves round up, so a side of 5 goes 3, 2, 1 and gives level 3; a side of 1 or less gives 0.
    for (std::int64_t side = std::max(width, height); side > 1; side = (side + 1) / 2)
        ++level;
    return level;
}

DeepZoomDescriptor deepZoomDescriptor(std::int64_t width, std::int64_t height, TileFormat tiles)
{
    DeepZoomDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.format = tiles == TileFormat::Png ? "png" : "jpg";
    return descriptor;
}

} // namespace moravel
