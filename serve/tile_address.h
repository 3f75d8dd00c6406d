#pragma once

// The tiles that moravel-serve offers, named by their path:
//
//   /v1/KIND/ITERATIONS/RE_C,IM_C/PAINT/L/X/Y.png
//
// KIND is julia, mandelbrot2 or mandelbrot3; PAINT is "grey" or the three
// factors "R,G,B"; reals are read as moravel-render reads them (c "inf" and
// "nan" included: the tile is then what moravel-render draws, or its
// arithmetic error); L, X and Y are whole numbers with an optional sign and
// any leading zeros. Tile (L, X, Y)
// is 256 x 256 pixels over re -2 + 4X/2^L ... -2 + 4(X+1)/2^L and
// im 2 - 4(Y+1)/2^L ... 2 - 4Y/2^L: level 0 is the square from -2 to 2, and Y
// grows downwards. The bounds are dyadic, so every one is exact, and the
// tiles of one level are the samples of one whole picture.
//
// Deep tiles, drawn in the deep arithmetic at every level to
// kDeepestDeepLevel (deep_tile.h), have the same rectangles and a path of
// their own, with the escape bound E on |z|^2 first:
//
//   /v1/deep/E/KIND/ITERATIONS/RE_C,IM_C/PAINT/L/X/Y.png
//
// where L is plain decimal digits and X and Y are lowercase hexadecimal,
// both without leading zeros ("0" for zero): one path for each tile, which
// every cache on the way keeps once.

#include "rows/render_driver.h"
#include "rows/row_painter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace moravel::serve {

inline constexpr std::int32_t kTileSide = 256;

// The deepest level of deep tiles, about 1e-4515 a tile: the path of such a
// tile, with the longest texts of every other field, is below 7700
// characters, so that its request line fits the 8 KiB that nginx's default
// buffers (and this server's, kMaxTargetLength) take; X and Y have 3750
// hexadecimal digits there. It also keeps every deep tile past level 94 in
// the extended form of the deltas (the wide one begins at level 15995).
inline constexpr std::int32_t kDeepestDeepLevel = 15000;

// What decides a tile's pixels.
// A deep tile's own: its bound and its long X and Y.
struct DeepTileIndex {
    double escape = 2;  // |z|^2 >= escape escapes
    std::string x;      // lowercase hexadecimal, no leading zeros
    std::string y;

    bool operator==(const DeepTileIndex &) const = default;
};

struct TileAddress {
    std::int32_t kind = 0;
    std::int32_t iterations = 0;
    double re_c = 0;
    double im_c = 0;
    std::optional<PaintFactors> paint;  // none: grey
    std::int32_t level = 0;
    std::int64_t x = 0;                 // of a tile of the exact arithmetic
    std::int64_t y = 0;
    std::optional<DeepTileIndex> deep;  // a deep tile: X and Y are here instead
};

// A path that names no tile: the status to answer and a one-line reason.
struct PathRefusal {
    int status = 404;
    std::string message;
};

struct TileLimits {
    std::int32_t maxIterations = 100000;
};

// The tile a path names (the part of the target before any '?'), or why
// it names none: 404 for what does not exist (an unknown kind, a level
// deeper than deepestTileLevel(), X or Y at or beyond 2^L however long, a
// malformed path, a deep tile's X, Y or L written otherwise than its one
// way), 400 for values that cannot be (a non-number, a negative level, X or
// Y, iterations above the limit, an escape bound or a deep Julia set's c
// that the deep arithmetic refuses).
std::variant<TileAddress, PathRefusal> parseTilePath(std::string_view path, const TileLimits &limits);

// The picture moravel-render draws for a tile of the exact arithmetic:
// --view of its rectangle, --size 256x256, the kind, c and iterations.
PictureParams tilePicture(const TileAddress &tile);

// The deepest level whose 256 columns (and rows) still have distinct
// coordinates in every tile, as the renderer forms them: dx from the
// bounds, then x += dx after each column. Worked out once.
std::int32_t deepestTileLevel();

// The same question for one level: whether the tiles at both ends of a
// row and of a column of tiles, where the reals are coarsest, still have
// 256 distinct column and row coordinates.
bool levelHasDistinctCoordinates(std::int32_t level);

// The one text of a tile's parameters, the same for every way of writing
// them in a path ("0.5" and "5e-1"): kind, iterations, c, paint, L, X, Y,
// after "deep/E/" for a deep tile.
std::string canonicalTileText(const TileAddress &tile);

} // namespace moravel::serve
