#pragma once

// Deep Zoom pyramids, the tiled form in which zooming web viewers show
// pictures far larger than a screen: FOLDER/NAME.dzi, the descriptor, and
// FOLDER/NAME_files/LEVEL/COLUMN_ROW.png, the tiles, written by libvips from
// the rows as they come. The deepest level holds the pixels unchanged (with
// PNG tiles), each level above it half the size, down to one pixel.
// The same picture gives the same files, byte for byte.

#include "formats/picture_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace moravel {

enum class TileFormat {
    Png,   // lossless: the deepest level is the picture
    Jpeg,  // small files, not exact
};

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

// Writes the pyramid of `info` into FOLDER (which must exist, NAME_files
// not) as NAME.dzi
// and NAME_files/. The text pairs are not stored: the pyramid has no place
// for them. Destroying the writer before finish() leaves an incomplete
// pyramid for the caller to remove.
std::unique_ptr<RowWriter> makeDeepZoomWriter(const PictureInfo &info, TileFormat tiles, const std::string &folder,
                                              const std::string &name);

} // namespace moravel
