#pragma once

// Where a request goes, decided from its method and target alone: a pure
// function, so that every path can be tried without a socket (the tests'
// tables, the fuzz target).

#include "serve/page_files.h"
#include "serve/tile_address.h"

#include <string>
#include <string_view>

namespace moravel::serve {

// The longest target taken; a longer one is 414. With "GET " and
// " HTTP/1.1" its request line fits 8 KiB, nginx's default buffer.
inline constexpr std::size_t kMaxTargetLength = 8176;

struct Route {
    // Moved: a deep tile's path spelt otherwise than its one path (a real's
    // other spelling, "+300" iterations), answered with a permanent
    // redirect, so that every cache on the way keeps each deep tile once.
    enum class Kind { Tile, Moved, Page, Health, Metrics, Settings, Refused };
    Kind kind = Kind::Refused;
    TileAddress tile;                 // for Tile
    std::string tileKey;              // for Tile: canonicalTileText
    std::string location;             // for Moved: the tile's one path
    const PageFile *page = nullptr;   // for Page
    int status = 0;                   // for Refused: 400, 404, 405 or 414
    std::string message;              // for Refused: one line
};

// Methods other than GET and HEAD are 405; the target must be a path
// ('/'...) of printable ASCII; the query, after '?', is ignored.
Route routeRequest(std::string_view method, std::string_view target, const PageFiles &pages,
                   const TileLimits &limits);

// The body of /v1/settings.json: what the page needs to know of this server.
std::string settingsJson(const TileLimits &limits);

} // namespace moravel::serve
