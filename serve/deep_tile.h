#pragma once

// Deep tiles: tile (L, X, Y) of tile_address.h drawn in the deep arithmetic
// as moravel-render draws a deep view, so that the file is byte for byte
// that of
//
//   moravel-render --center RE IM --zoom 2^L --reference RE_R IM_R --escape E
//                  --size 256x256 (kind, c, iterations, paint) -o tile.png
//
// RE IM the exact centre of the tile's square, and RE_R IM_R its reference
// point, which the address alone decides: the centre of the tile's ancestor
// cell at referenceLevel(L). The tiles of kOrbitSharingLevels levels under
// one such cell all follow its orbit (one computation for a whole screen
// and for the next levels of a zoom), since the orbit depends only on the
// point, the precision (the same within each 64 levels), the form, the
// kind, c, the iterations and the bound.

#include "deep/deep_setup.h"
#include "formats/picture_description.h"
#include "serve/tile_address.h"

#include <cstdint>

namespace moravel::serve {

// Levels 4q .. 4q + 3 follow the centres of the cells of level 4q - 4,
// 4 to 7 levels up (level 0 for the first eight): a screen of 1280 x 800
// lies over one to four of them. A multiple of the 64 levels of one
// precision, so that no group straddles two.
inline constexpr std::int32_t kOrbitSharingLevels = 4;

std::int32_t referenceLevel(std::int32_t level);

// The deep tile's location: its centre, zoom 2^L, its reference point and
// bound, with the bilinear steps on.
deep::DeepLocation deepTileLocation(const TileAddress &tile);

// Everything moravel-render writes into the tile's file.
PictureDescription deepTileDescription(const TileAddress &tile);

} // namespace moravel::serve
