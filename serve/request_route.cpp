/*
 * Checks a request's method and target, then matches the path against the fixed endpoints, the
 * tile paths and last the page table. The first check that fails or path that matches decides the
 * Route, so the order of the tests is part of the behaviour. Nothing is kept between calls.
 */
#include "serve/request_route.h"

#include <algorithm>
#include <variant>

namespace moravel::serve {

namespace {

Route refused(int status, std::string message)
{
    Route route;
    route.status = status;
    route.message = std::move(message);
    return route;
}

Route simple(Route::Kind kind)
{
    Route route;
    route.kind = kind;
    return route;
}

bool printable(std::string_view text)
{
    // The test holds for signed and unsigned char alike: a byte from 0x80 up is either negative or
    // above 0x7e. A space fails too.
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

} // namespace

Route routeRequest(std::string_view method, std::string_view target, const PageFiles &pages,
                   const TileLimits &limits)
{
    if (method != "GET" && method != "HEAD")
        return refused(405, "only GET and HEAD are served");
    if (target.size() > kMaxTargetLength)
        return refused(414, "the path is longer than " + std::to_string(kMaxTargetLength) + " characters");
    if (!target.starts_with('/'))
        return refused(400, "the target must be a path beginning with '/'");
    if (!printable(target))
        return refused(400, "the path holds a character that is not printable ASCII");
    // Without a '?', find gives npos and substr keeps the whole target; "/healthz?x=1" becomes
    // "/healthz".
    const std::string_view path = target.substr(0, target.find('?'));

    if (path == "/healthz")
        return simple(Route::Kind::Health);
    if (path == "/metrics")
        return simple(Route::Kind::Metrics);
    // This must come before the "/v1/" test, which would hand the path to the tile parser.
    if (path == "/v1/settings.json")
        return simple(Route::Kind::Settings);
    if (path.starts_with("/v1/")) {
        auto parsed = parseTilePath(path, limits);
        if (auto *refusal = std::get_if<PathRefusal>(&parsed))
            return refused(refusal->status, std::move(refusal->message));
        Route route = simple(Route::Kind::Tile);
        route.tile = std::get<TileAddress>(parsed);
        route.tileKey = canonicalTileText(route.tile);
        // Only deep tiles are redirected; another tile is answered under whatever spelling the
        // parser took. The query is already cut off, so it neither causes a redirect nor appears
        // in the location.
        if (route.tile.deep) {
            std::string onePath = "/v1/" + route.tileKey + ".png";
            if (path != onePath) {
                Route moved = simple(Route::Kind::Moved);
                moved.message = "this tile's path is " + onePath;
                moved.location = std::move(onePath);
                return moved;
            }
        }
        return route;
    }
    // The route points into pages, so the table must outlive it.
    if (const PageFile *page = pages.find(path)) {
        Route route = simple(Route::Kind::Page);
        route.page = page;
        return route;
    }
    return refused(404, "no such page");
}

std::string settingsJson(const TileLimits &limits)
{
    return "{\"tileSize\":" + std::to_string(kTileSide) + ",\"deepestLevel\":" + std::to_string(deepestTileLevel())
           + ",\"deepestDeepLevel\":" + std::to_string(kDeepestDeepLevel)
           + ",\"maxIterations\":" + std::to_string(limits.maxIterations) + "}\n";
}

} // namespace moravel::serve
