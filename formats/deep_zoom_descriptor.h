#pragma once

// Deep Zoom pyramids, the tiled form in which zooming web viewers show
// pictures far larger than a screen: FOLDER/NAME.dzi, the descriptor, and
// FOLDER/NAME_files/LEVEL/COLUMN_ROW.png, the tiles. The deepest level holds
// the pixels unchanged (with PNG tiles), each level above it half the size,
// down to one pixel. What the descriptor says, worked out without libvips:
// the page that shows a pyramid needs it too (formats/viewer_page.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

enum class TileFormat {
    Png,   // lossless: the deepest level is the picture
    Jpeg,  // small files, not exact
};

// "png" or "jpeg", as --tile-format names them; none for anything else.
std::optional<TileFormat> tileFormatNamed(std::string_view name);

// What the .dzi file says: the fields a viewer needs to fetch the tiles.
struct DeepZoomDescriptor {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int tileSize = 254;  // tiles of 254 pixels plus 1 of overlap at each inner edge: 256
    int overlap = 1;
    std::string format;  // the tiles' file extension: "png" or "jpg"

    // Levels 0 (one pixel) ... deepestLevel() (the picture itself).
    int deepestLevel() const;
};

DeepZoomDescriptor deepZoomDescriptor(std::int64_t width, std::int64_t height, TileFormat tiles);

} // namespace moravel
